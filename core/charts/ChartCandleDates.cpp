// Reading a candle's date text as the chart model does.
#include "core/charts/ChartCandleDates.hpp"

namespace lv {

std::optional<Date> parseChartCandleDate(std::string_view text) {
  if (const auto day = parseDayGMT(text))
    return day;
  return parseIso8601(text);
}

} // namespace lv
