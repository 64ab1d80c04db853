// A straight line between two candle-dated prices, as the chart store keeps and layouts save it.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <string>

namespace lv {

// JSON: every field under its own name, all required.
struct ChartTrendLine {
  std::string id;
  std::string label;
  std::string startDate; // a candle's date text: "yyyy-MM-dd" or an internet date-time
  double startPrice = 0;
  std::string endDate;
  double endPrice = 0;

  bool operator==(const ChartTrendLine &) const = default;
};

Json toJson(const ChartTrendLine &value);
void fromJson(const JsonReader &reader, ChartTrendLine &out);

} // namespace lv
