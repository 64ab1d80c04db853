// The saved-backtest hero tiles, its trade sort and the run-comparison thinning.
#pragma once

#include "core/backtest/BacktestComponents.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

struct BacktestSummary;

enum class BacktestTradeSort { ticker, pnl, exitDate };

// Stable ascending by the column's key (texts by code unit, an empty exit date first, a non-finite
// P&L below every number); descending is the exact reverse of ascending.
std::vector<BacktestTrade> sortedBacktestTrades(const std::vector<BacktestTrade> &trades, BacktestTradeSort column,
                                                bool ascending);

struct BacktestDetailTile {
  std::string label;
  std::string value;

  bool operator==(const BacktestDetailTile &) const = default;
};

// "Sharpe", "Sortino", "Max DD", "Win Rate", "Profit Factor", "Avg Trade" from the detailed metrics
// when present; else the summary's own Sharpe, Sortino, "Max DD" and "Hit Rate", with "—" for the two
// it lacks (and for a Sortino ratio it did not measure). `locale` empty: the process locale.
std::vector<BacktestDetailTile> backtestDetailTiles(const BacktestSummary &backtest, std::string_view locale = {});

// The positions 0, stride, 2 × stride … plus the last point when its date was not taken.
std::vector<BacktestPoint> downsampleComparisonCurve(const std::vector<BacktestPoint> &points, std::size_t target);
// The right curve: the right points on the thinned left curve's dates, or the thinned right curve
// when fewer than two are shared.
std::vector<BacktestPoint> comparisonRightCurve(const std::vector<BacktestPoint> &left,
                                                const std::vector<BacktestPoint> &right);

} // namespace lv
