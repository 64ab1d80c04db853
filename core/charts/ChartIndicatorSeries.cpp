// The chart's two indicator series, a 14-period Wilder RSI and the MACD line, and their cut at a replay date.
#include "core/charts/ChartIndicatorSeries.hpp"

#include "core/charts/ChartCandleDates.hpp"

#include <cmath>

namespace lv {

namespace {

// Turns candles into dated points for the indicator panes. The RSI uses only candles whose date
// reads and smooths their gains and losses, while the MACD line subtracts two exponential averages
// over every candle. Either result can then pass through displayed, which trims it during replay.
// No state is kept between calls: the date text on each point is all that the trimming needs.
constexpr int kRsiPeriod = 14;
constexpr int kMacdFastPeriod = 12;
constexpr int kMacdSlowPeriod = 26;

// 50 when nothing moved, 100 when nothing fell.
double rsiValue(double averageGain, double averageLoss) {
  if (averageLoss == 0)
    return averageGain == 0 ? 50 : 100;
  return 100 - 100 / (averageGain / averageLoss + 1);
}

} // namespace

// Each entry points at a candle in the caller's span, so the result must not outlive those
// candles.
std::vector<ChartIndicatorSeries::ParsedCandle> ChartIndicatorSeries::parsedCandleDates(std::span<const MarketCandle> candles) {
  std::vector<ParsedCandle> parsed;
  parsed.reserve(candles.size());
  for (const auto &candle : candles)
    if (const auto date = parseChartCandleDate(candle.date))
      parsed.push_back({*date, &candle});
  return parsed;
}

std::vector<double> ChartIndicatorSeries::exponentialMovingAverage(std::span<const double> values, int period) {
  std::vector<double> averages;
  if (values.empty())
    return averages;
  averages.reserve(values.size());
  const double alpha = 2.0 / (period + 1);
  // Starting at the first value makes the first step add 0, so the first output equals the first
  // input. With period 12, values 10 and 13 give 10 and then 10 + 2/13 × 3, about 10.46.
  double average = values.front();
  for (const double value : values) {
    average += alpha * (value - average);
    averages.push_back(average);
  }
  return averages;
}

std::vector<RollingMetricPoint> ChartIndicatorSeries::rsi(std::span<const MarketCandle> candles) {
  const auto parsed = parsedCandleDates(candles);
  std::vector<RollingMetricPoint> points;
  if (parsed.size() < kRsiPeriod + 1)
    return points;
  // The check above keeps this unsigned subtraction from wrapping; 15 candles give one point.
  points.reserve(parsed.size() - kRsiPeriod);
  // Seed: plain means of the first 14 changes; a change of 0 (or not a number) counts in neither sum.
  double gains = 0;
  double losses = 0;
  for (std::size_t k = 1; k <= kRsiPeriod; ++k) {
    const double change = parsed[k].candle->close - parsed[k - 1].candle->close;
    if (change > 0)
      gains += change;
    else if (change < 0)
      losses += change;
  }
  double averageGain = gains / kRsiPeriod;
  double averageLoss = std::abs(losses) / kRsiPeriod;
  // Fourteen changes need fifteen candles, so the seed belongs to the one at index 14. Gains of 14
  // and losses of −7 average to 1 and 0.5, and the value is 100 − 100 / 3, about 66.7.
  points.push_back({parsed[kRsiPeriod].candle->date, rsiValue(averageGain, averageLoss)});
  for (std::size_t i = kRsiPeriod + 1; i < parsed.size(); ++i) {
    const double change = parsed[i].candle->close - parsed[i - 1].candle->close;
    const double gain = change > 0 ? change : 0;
    const double loss = change > 0 ? 0 : std::abs(change);
    // The old average keeps 13 of 14 parts. An average gain of 1 followed by a gain of 15 becomes
    // (13 + 15) / 14 = 2.
    averageGain = (averageGain * (kRsiPeriod - 1) + gain) / kRsiPeriod;
    averageLoss = (averageLoss * (kRsiPeriod - 1) + loss) / kRsiPeriod;
    points.push_back({parsed[i].candle->date, rsiValue(averageGain, averageLoss)});
  }
  return points;
}

std::vector<RollingMetricPoint> ChartIndicatorSeries::macd(std::span<const MarketCandle> candles) {
  std::vector<RollingMetricPoint> points;
  if (candles.size() <= kMacdSlowPeriod)
    return points;
  std::vector<double> closes;
  closes.reserve(candles.size());
  for (const auto &candle : candles)
    closes.push_back(candle.close);
  const auto fast = exponentialMovingAverage(closes, kMacdFastPeriod);
  const auto slow = exponentialMovingAverage(closes, kMacdSlowPeriod);
  points.reserve(candles.size());
  // Both averages hold one value per close, so a single index fits all three lists. Closes 100 and
  // 110 give 0 and then about 101.54 − 100.74 = 0.80.
  for (std::size_t i = 0; i < candles.size(); ++i)
    points.push_back({candles[i].date, fast[i] - slow[i]});
  return points;
}

std::vector<RollingMetricPoint> ChartIndicatorSeries::metricPoints(std::span<const RollingMetricPoint> points,
                                                                   std::optional<std::string_view> through) {
  std::vector<RollingMetricPoint> kept;
  const auto cutoff = through ? parseChartCandleDate(*through) : std::nullopt;
  if (!cutoff)
    return kept;
  for (const auto &point : points)
    if (const auto date = parseChartCandleDate(point.date); date && *date <= *cutoff)
      kept.push_back(point);
  return kept;
}

std::vector<RollingMetricPoint> ChartIndicatorSeries::displayed(std::span<const RollingMetricPoint> points,
                                                                const ChartReplayState &replay,
                                                                std::span<const MarketCandle> candles) {
  if (!replay.modeEnabled)
    return {points.begin(), points.end()};
  // The cut goes by date, not by position, because an RSI series starts fourteen readable candles
  // late and its indexes do not match the candles.
  const MarketCandle *current = ChartReplay::currentCandle(replay, candles);
  return metricPoints(points, current ? std::optional<std::string_view>(current->date) : std::nullopt);
}

} // namespace lv
