// Reading a candle's date text as the chart model does.
#pragma once

#include "core/foundation/Dates.hpp"

#include <optional>
#include <string_view>

namespace lv {

// "yyyy-MM-dd" at midnight GMT first, then an internet date-time without fractional seconds;
// nothing when neither reads.
std::optional<Date> parseChartCandleDate(std::string_view text);

} // namespace lv
