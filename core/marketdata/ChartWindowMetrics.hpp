// The eight-figure summary of a window of price bars that the chart's evidence strip shows.
#pragma once

#include "core/marketdata/MarketRecords.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace lv {

struct ChartWindowMetrics {
  std::int64_t barCount = 0;
  std::string startDate;
  std::string endDate;
  double returnPercent = 0;   // first close to last close
  double rangePercent = 0;    // lowest low to highest high, in percent of the low
  double high = 0;
  double low = 0;
  std::int64_t averageVolume = 0;   // negative volumes count as 0, rounded toward zero

  // Nothing for an empty window, a first close that is not positive and finite, no finite high,
  // no finite low or a low of 0 or less, or a last close that is not finite.
  static std::optional<ChartWindowMetrics> make(std::span<const MarketCandle> candles);
  bool operator==(const ChartWindowMetrics &) const = default;
};

} // namespace lv
