// Summary figures of a window of price bars.
#include "core/marketdata/ChartWindowMetrics.hpp"

#include <cmath>

namespace lv {

std::optional<ChartWindowMetrics> ChartWindowMetrics::make(std::span<const MarketCandle> candles) {
  if (candles.empty())
    return std::nullopt;
  const MarketCandle &first = candles.front();
  const MarketCandle &last = candles.back();
  if (!std::isfinite(first.close) || !(first.close > 0))
    return std::nullopt;

  std::optional<double> high;
  std::optional<double> low;
  // Summed wider than the volumes themselves so a huge total cannot overflow.
  __int128 volumeSum = 0;
  for (const auto &candle : candles) {
    if (std::isfinite(candle.high) && (!high || candle.high > *high))
      high = candle.high;
    if (std::isfinite(candle.low) && (!low || candle.low < *low))
      low = candle.low;
    volumeSum += candle.volume > 0 ? candle.volume : 0;
  }
  if (!high || !low || !(*low > 0))
    return std::nullopt;
  if (!std::isfinite(last.close))
    return std::nullopt;

  const auto count = static_cast<std::int64_t>(candles.size());
  return ChartWindowMetrics{
      .barCount = count,
      .startDate = first.date,
      .endDate = last.date,
      .returnPercent = (last.close - first.close) / first.close * 100,
      .rangePercent = (*high - *low) / *low * 100,
      .high = *high,
      .low = *low,
      .averageVolume = static_cast<std::int64_t>(volumeSum / count),
  };
}

} // namespace lv
