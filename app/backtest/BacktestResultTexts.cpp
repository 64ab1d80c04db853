// The saved-backtest hero tiles, its trade sort and the run-comparison thinning.
#include "app/backtest/BacktestResultTexts.hpp"

#include "app/backtest/BacktestChartTexts.hpp"
#include "core/backtest/BacktestSummary.hpp"
#include "core/foundation/Fmt.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace lv {

namespace {

// Pure functions that turn backtest data into display-ready copies: sorted trades, label and value
// pairs, and curves cut down for drawing. Inputs stay untouched and nothing is kept between calls.
// The two curve functions depend on each other: comparisonRightCurve thins the left curve again
// with this target to learn which dates remain, so a caller has to thin the left curve it draws
// with the same target, or the right points are picked for other dates.
constexpr std::size_t kComparisonCurveTarget = 400;

// NaN and infinities ahead of every number keep the comparison a strict weak order.
bool pnlBelow(double left, double right) {
  const bool leftFinite = std::isfinite(left);
  const bool rightFinite = std::isfinite(right);
  // Exactly one value is non-finite here and it ranks lower, so even +infinity sorts below -5.
  if (leftFinite != rightFinite)
    return !leftFinite;
  // Two non-finite values count as equal, which keeps NaN away from the < below.
  if (!leftFinite)
    return false;
  return left < right;
}

} // namespace

std::vector<BacktestTrade> sortedBacktestTrades(const std::vector<BacktestTrade> &trades, BacktestTradeSort column,
                                                bool ascending) {
  std::vector<BacktestTrade> sorted = trades;
  std::stable_sort(sorted.begin(), sorted.end(), [column](const BacktestTrade &a, const BacktestTrade &b) {
    switch (column) {
    case BacktestTradeSort::ticker:
      return a.ticker < b.ticker;
    case BacktestTradeSort::pnl:
      return pnlBelow(a.pnl, b.pnl);
    case BacktestTradeSort::exitDate:
      return a.exitDate < b.exitDate;
    }
    return false;
  });
  // Reversing after the stable sort flips ties too: A, B with equal keys come out as B, A.
  if (!ascending)
    std::reverse(sorted.begin(), sorted.end());
  return sorted;
}

std::vector<BacktestDetailTile> backtestDetailTiles(const BacktestSummary &backtest, std::string_view locale) {
  if (const auto &m = backtest.metrics) {
    return {{"Sharpe", Fmt::decimal(m->sharpe, 2, locale)},
            {"Sortino", Fmt::decimal(m->sortino, 2, locale)},
            {"Max DD", Fmt::percentValue(m->maxDrawdown, 2, locale)},
            {"Win Rate", Fmt::percentValue(m->winRate, 1, locale)},
            {"Profit Factor", Fmt::decimal(m->profitFactor, 2, locale)},
            {"Avg Trade", Fmt::signedDecimal(m->avgTrade, 2, locale)}};
  }
  // Without trade statistics the summary's own figures stand in, under their own names: the hit
  // rate counts days, not trades.
  const std::string dash = "\u2014";
  return {{"Sharpe", Fmt::decimal(backtest.sharpeRatio, 2, locale)},
          {"Sortino", backtestSortinoText(backtest, locale)},
          {"Max DD", Fmt::percentValue(backtest.maxDrawdown, 2, locale)},
          {"Hit Rate", backtestHitRateText(backtest.hitRate, locale)},
          {"Profit Factor", dash},
          {"Avg Trade", dash}};
}

std::vector<BacktestPoint> downsampleComparisonCurve(const std::vector<BacktestPoint> &points, std::size_t target) {
  const std::size_t count = points.size();
  if (count <= target)
    return points;
  // Integer division rounds down, so the target is a guide and not a cap: 1000 points with target
  // 400 give stride 2 and 500 points, while 799 points give stride 1 and all stay. A zero target
  // also keeps every point.
  const std::size_t stride = std::max<std::size_t>(1, target == 0 ? 1 : count / target);
  std::vector<BacktestPoint> kept;
  kept.reserve(count / stride + 1);
  for (std::size_t i = 0; i < count; i += stride)
    kept.push_back(points[i]);
  // In the 1000-point case the stride stops at position 998, so position 999 is appended if its
  // date differs, making 501.
  if (kept.back().date != points.back().date)
    kept.push_back(points.back());
  return kept;
}

std::vector<BacktestPoint> comparisonRightCurve(const std::vector<BacktestPoint> &left,
                                                const std::vector<BacktestPoint> &right) {
  std::set<std::string> leftDates;
  for (const auto &point : downsampleComparisonCurve(left, kComparisonCurveTarget))
    leftDates.insert(point.date);
  std::vector<BacktestPoint> shared;
  for (const auto &point : right)
    if (leftDates.contains(point.date))
      shared.push_back(point);
  // A single shared point could not draw a line.
  if (shared.size() >= 2)
    return shared;
  return downsampleComparisonCurve(right, kComparisonCurveTarget);
}

} // namespace lv
