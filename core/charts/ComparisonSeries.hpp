// A second symbol's closes indexed to 100 at the start of a range, for comparison overlays.
#pragma once

#include "core/charts/ChartTimeRange.hpp"
#include "core/foundation/Dates.hpp"
#include "core/marketdata/MarketRecords.hpp"

#include <optional>
#include <string>
#include <vector>

namespace lv {

class WallClock;

struct ComparisonPoint {
  Date date{};      // the candle's date, parsed
  double value = 0; // close ÷ base close × 100

  Date id() const { return date; }
  bool operator==(const ComparisonPoint &) const = default;
};

struct ComparisonSeries {
  std::string symbol;                  // exactly as given
  std::vector<ComparisonPoint> points; // empty: the candles cannot be indexed

  // One point per candle whose date reads (parseChartCandleDate), in candle order, indexed to the
  // first candle of the range window measured back from the last readable candle (to the first
  // readable candle without a range or for all). Points before the window are kept. Gives no points
  // when no date reads, or when any readable candle's close is not finite or not above zero.
  static ComparisonSeries normalized(std::string symbol, const std::vector<MarketCandle> &candles,
                                     std::optional<ChartTimeRange> range, const WallClock &clock);
  // Indexed to the first readable candle.
  static ComparisonSeries normalized(std::string symbol, const std::vector<MarketCandle> &candles);
};

} // namespace lv
