// Small price series for the backtest and walk-forward tests: trading days and candles.
#pragma once

#include "core/backtest/NativeStrategyBacktest.hpp"

#include "core/foundation/Dates.hpp"

#include <cmath>
#include <string>
#include <vector>

namespace lv::test {

inline Date instant(const char *text) { return *parseIso8601(text); }

// Consecutive days from `first`; weekends left out unless `everyDay`.
inline std::vector<std::string> tradingDays(const char *first, std::size_t count, bool everyDay = false) {
  std::vector<std::string> days;
  double seconds = unixSeconds(*parseDayGMT(first));
  while (days.size() < count) {
    const auto dayNumber = static_cast<long long>(std::floor(seconds / 86400));
    const long long weekday = (dayNumber + 4) % 7; // 0 is Sunday
    if (everyDay || (weekday != 0 && weekday != 6))
      days.push_back(formatDayGMT(dateFromUnixSeconds(seconds)));
    seconds += 86400;
  }
  return days;
}

inline MarketCandle bar(const std::string &day, double adjusted, double close = 0) {
  MarketCandle candle;
  candle.date = day + "T00:00:00Z";
  candle.close = close == 0 ? adjusted : close;
  candle.open = candle.close;
  candle.high = candle.close;
  candle.low = candle.close;
  candle.volume = 1000;
  candle.adjustedClose = adjusted;
  return candle;
}

inline std::vector<MarketCandle> bars(const std::vector<std::string> &days, const std::vector<double> &prices) {
  std::vector<MarketCandle> candles;
  for (std::size_t i = 0; i < days.size() && i < prices.size(); ++i)
    candles.push_back(bar(days[i], prices[i]));
  return candles;
}

inline BacktestRunRequest request(std::vector<std::string> tickers, std::string start, std::string end) {
  BacktestRunRequest value;
  value.strategyScript = "score = 1";
  value.tickers = std::move(tickers);
  value.startDate = std::move(start);
  value.endDate = std::move(end);
  value.initialCapital = 100000;
  return value;
}

} // namespace lv::test
