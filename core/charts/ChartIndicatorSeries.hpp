// The chart's two indicator series, a 14-period Wilder RSI and the MACD line, and their cut at a replay date.
#pragma once

#include "core/backtest/BacktestComponents.hpp"
#include "core/charts/ChartReplay.hpp"
#include "core/foundation/Dates.hpp"
#include "core/marketdata/MarketRecords.hpp"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace lv {

// Each series is one linear pass over the candles; points carry the candle's date text unchanged.
// Closes are taken as they are: a value that is not a number spoils the series from there on.
struct ChartIndicatorSeries {
  struct ParsedCandle {
    Date date;
    const MarketCandle *candle = nullptr;
  };

  // Every candle whose date reads (parseChartCandleDate), in candle order, neither sorted nor de-duplicated.
  static std::vector<ParsedCandle> parsedCandleDates(std::span<const MarketCandle> candles);
  // One value per input, starting with the first: e += 2 / (period + 1) × (v − e).
  static std::vector<double> exponentialMovingAverage(std::span<const double> values, int period);
  // Over the candles whose date reads: empty below 15 of them, else one point from the 15th on.
  static std::vector<RollingMetricPoint> rsi(std::span<const MarketCandle> candles);
  // EMA 12 − EMA 26 of every candle's close, one point per candle from the first (which is 0);
  // empty below 27 candles.
  static std::vector<RollingMetricPoint> macd(std::span<const MarketCandle> candles);
  // The points whose own date reads and is at or before `through`; none when `through` is absent or
  // does not read.
  static std::vector<RollingMetricPoint> metricPoints(std::span<const RollingMetricPoint> points,
                                                      std::optional<std::string_view> through);
  // A series as the chart shows it: unchanged outside replay; in replay cut at the last displayed
  // candle's date (empty when no candle is displayed).
  static std::vector<RollingMetricPoint> displayed(std::span<const RollingMetricPoint> points,
                                                   const ChartReplayState &replay, std::span<const MarketCandle> candles);
};

} // namespace lv
