// Hand-made and generated backtests for the result-view tests.
#pragma once

#include "core/backtest/BacktestSummary.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace lv::backtest_test {

// Consecutive calendar days from `firstDay` ("yyyy-MM-dd"), equity rising from 100,000.
std::vector<BacktestPoint> dailyPoints(std::size_t count, const std::string &firstDay = "2024-01-01");
BacktestTrade trade(const std::string &id, const std::string &entry, const std::string &exit, double pnl);
// A dozen points in January 2024 and three trades (one open).
BacktestSummary handMadeSummary();

} // namespace lv::backtest_test
