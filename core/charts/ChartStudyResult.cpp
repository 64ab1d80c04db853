// JSON forms of the study engine's points and series.
#include "core/charts/ChartStudyResult.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

// Writes points and series as JSON objects and reads them back under the same keys, with a series
// carrying its points as a nested list. Both readers fill a local value and move it to the output
// last, so when reading a field throws, the caller's object keeps its old contents.
Json toJson(const ChartStudyPoint &value) {
  return JsonObjectWriter().field("date", value.date).field("value", value.value).done();
}

void fromJson(const JsonReader &reader, ChartStudyPoint &out) {
  ChartStudyPoint point;
  point.date = reader.required<std::string>("date");
  point.value = reader.required<double>("value");
  out = std::move(point);
}

Json toJson(const ChartStudySeries &value) {
  return JsonObjectWriter()
      .field("id", value.id)
      .field("title", value.title)
      .field("overlay", value.overlay)
      .field("points", value.points)
      .done();
}

void fromJson(const JsonReader &reader, ChartStudySeries &out) {
  ChartStudySeries series;
  series.id = reader.required<std::string>("id");
  series.title = reader.required<std::string>("title");
  series.overlay = reader.required<bool>("overlay");
  series.points = reader.required<std::vector<ChartStudyPoint>>("points");
  out = std::move(series);
}

} // namespace lv
