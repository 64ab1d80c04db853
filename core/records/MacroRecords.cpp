// JSON forms of the macro records.
#include "core/records/MacroRecords.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

Json toJson(const MacroSeriesPoint &point) {
  return JsonObjectWriter().field("date", point.date).field("value", point.value).done();
}

void fromJson(const JsonReader &reader, MacroSeriesPoint &out) {
  out.date = reader.required<std::string>("date");
  out.value = reader.optional<double>("value");
}

Json toJson(const MacroSeries &series) {
  return JsonObjectWriter()
      .field("seriesId", series.seriesId)
      .field("title", series.title)
      .field("units", series.units)
      .field("frequency", series.frequency)
      .field("lastUpdated", series.lastUpdated)
      .field("observations", series.observations)
      .field("dataStatus", series.dataStatus)
      .field("dataWarning", series.dataWarning)
      .done();
}

void fromJson(const JsonReader &reader, MacroSeries &out) {
  out.seriesId = reader.required<std::string>("seriesId");
  out.title = reader.required<std::string>("title");
  out.units = reader.required<std::string>("units");
  out.frequency = reader.required<std::string>("frequency");
  out.lastUpdated = reader.required<std::string>("lastUpdated");
  out.observations = reader.required<std::vector<MacroSeriesPoint>>("observations");
  out.dataStatus = reader.optional<std::string>("dataStatus");
  out.dataWarning = reader.optional<std::string>("dataWarning");
}

Json toJson(const MacroSnapshot &snapshot) {
  return JsonObjectWriter()
      .field("fedFundsRate", snapshot.fedFundsRate)
      .field("cpi", snapshot.cpi)
      .field("m2", snapshot.m2)
      .field("unemployment", snapshot.unemployment)
      .field("fetchedAt", snapshot.fetchedAt)
      .done();
}

void fromJson(const JsonReader &reader, MacroSnapshot &out) {
  out.fedFundsRate = reader.optional<MacroSeries>("fedFundsRate");
  out.cpi = reader.optional<MacroSeries>("cpi");
  out.m2 = reader.optional<MacroSeries>("m2");
  out.unemployment = reader.optional<MacroSeries>("unemployment");
  out.fetchedAt = reader.required<std::string>("fetchedAt");
}

} // namespace lv
