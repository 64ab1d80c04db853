// The chart's simple price annotations: horizontal levels, trend lines and Fibonacci retracements.
#pragma once

#include "core/charts/ChartDrawingError.hpp"
#include "core/charts/ChartLevelError.hpp"
#include "core/charts/ChartTrendLine.hpp"
#include "core/charts/FibonacciRetracement.hpp"
#include "core/marketdata/MarketRecords.hpp"

#include <span>
#include <string_view>
#include <vector>

namespace lv {

// Rules over the three lists. Prices closer than 0.0001 count as the same. Every throwing operation
// leaves its list as it was.
struct ChartPriceAnnotations {
  // Appends a finite price above zero that no level is closer to than 0.0001, keeping the list highest
  // first (stable). Throws ChartLevelError: nonFinite, nonPositive, duplicate(price).
  static void addSupportLevel(std::vector<double> &levels, double price);
  // The candle's high, low and close in turn; returns the refusals, in that order.
  static std::vector<ChartLevelError> addQuickLevels(std::vector<double> &levels, const MarketCandle &candle);
  // Removes every level closer than 0.0001 to the price; nothing to remove is no error.
  static void removeSupportLevel(std::vector<double> &levels, double price);

  // Both dates must read as candle dates and both prices be finite and above zero (first failure
  // wins); dates may be equal or in either order. Throws ChartDrawingError.
  static void validateTrendLine(const ChartTrendLine &line);
  // Validates, then refuses a line with the same date texts and both prices within 0.0001 (duplicate).
  static void addTrendLine(std::vector<ChartTrendLine> &lines, ChartTrendLine line);
  // "Close trend" from the first to the last candle's close under a new "trend-" identifier; throws
  // insufficientCandles when both carry the same date text (one candle included) or there are none.
  static ChartTrendLine closeTrendLine(std::span<const MarketCandle> candles);
  static void removeTrendLine(std::vector<ChartTrendLine> &lines, std::string_view id);

  // Both prices finite and above zero, and more than 0.0001 apart; either may be the larger.
  static void validateFibonacciRetracement(const FibonacciRetracement &retracement);
  // Validates, then refuses a retracement whose low and high are each within 0.0001 of a stored one's.
  static void addFibonacciRetracement(std::vector<FibonacciRetracement> &retracements, FibonacciRetracement retracement);
  // "<n>-bar range" over the lowest low and highest high of the last max(2, lookback) candles, under
  // a new "fib-" identifier; throws insufficientCandles with fewer than two.
  static FibonacciRetracement recentRangeFibonacci(std::span<const MarketCandle> candles, int lookback);
  static void removeFibonacciRetracement(std::vector<FibonacciRetracement> &retracements, std::string_view id);
};

} // namespace lv
