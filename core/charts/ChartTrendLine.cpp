// A straight line between two candle-dated prices and its JSON form.
#include "core/charts/ChartTrendLine.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

Json toJson(const ChartTrendLine &value) {
  return JsonObjectWriter()
      .field("id", value.id)
      .field("label", value.label)
      .field("startDate", value.startDate)
      .field("startPrice", value.startPrice)
      .field("endDate", value.endDate)
      .field("endPrice", value.endPrice)
      .done();
}

void fromJson(const JsonReader &reader, ChartTrendLine &out) {
  ChartTrendLine line;
  line.id = reader.required<std::string>("id");
  line.label = reader.required<std::string>("label");
  line.startDate = reader.required<std::string>("startDate");
  line.startPrice = reader.required<double>("startPrice");
  line.endDate = reader.required<std::string>("endDate");
  line.endPrice = reader.required<double>("endPrice");
  out = std::move(line);
}

} // namespace lv
