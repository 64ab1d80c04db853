// The built-in technical indicators a chart can switch on, with their legend titles.
#pragma once

#include "core/foundation/EnumText.hpp"

#include <span>
#include <string_view>

namespace lv {

// JSON is the raw value; any other text, "SMA200" or a title such as "SMA 20" included, fails.
enum class ChartIndicator { sma20, sma50, sma200, ema20, rsi, macd, bollinger };

inline constexpr EnumCase<ChartIndicator> kChartIndicatorCases[] = {
    {ChartIndicator::sma20, "sma20"}, {ChartIndicator::sma50, "sma50"}, {ChartIndicator::sma200, "sma200"},
    {ChartIndicator::ema20, "ema20"}, {ChartIndicator::rsi, "rsi"},     {ChartIndicator::macd, "macd"},
    {ChartIndicator::bollinger, "bollinger"},
};
inline EnumCases<ChartIndicator> enumCases(ChartIndicator) { return kChartIndicatorCases; }

// "SMA 20", "SMA 50", "SMA 200", "EMA 20", "RSI", "MACD", "Bollinger".
std::string_view title(ChartIndicator indicator);
std::span<const ChartIndicator> allChartIndicators();

} // namespace lv
