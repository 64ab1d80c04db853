// The built-in technical indicators a chart can switch on, with their legend titles.
#include "core/charts/ChartIndicator.hpp"

namespace lv {

namespace {

// Supplies the indicators and their legend titles; the order of this array is the order callers of
// allChartIndicators receive, and its static storage keeps the returned span valid.
constexpr ChartIndicator kAllChartIndicators[] = {ChartIndicator::sma20, ChartIndicator::sma50, ChartIndicator::sma200,
                                                  ChartIndicator::ema20, ChartIndicator::rsi,   ChartIndicator::macd,
                                                  ChartIndicator::bollinger};

} // namespace

std::string_view title(ChartIndicator indicator) {
  switch (indicator) {
  case ChartIndicator::sma20:
    return "SMA 20";
  case ChartIndicator::sma50:
    return "SMA 50";
  case ChartIndicator::sma200:
    return "SMA 200";
  case ChartIndicator::ema20:
    return "EMA 20";
  case ChartIndicator::rsi:
    return "RSI";
  case ChartIndicator::macd:
    return "MACD";
  case ChartIndicator::bollinger:
    return "Bollinger";
  }
  // Reached only by a value outside the enumerators, since the switch has a case for each one; the
  // title is then empty.
  return {};
}

std::span<const ChartIndicator> allChartIndicators() { return kAllChartIndicators; }

} // namespace lv
