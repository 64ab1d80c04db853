// The text the backtest panel copies as CSV.
#pragma once

#include "core/backtest/BacktestComponents.hpp"

#include <string>
#include <vector>

namespace lv {

// "date,equity,benchmarkEquity,drawdown,dailyReturn,rollingVolatility", then one line per point with
// values in the shortest round-trip text; lines joined by a line feed, none after the last.
std::string backtestEquityCSV(const std::vector<BacktestPoint> &points);

} // namespace lv
