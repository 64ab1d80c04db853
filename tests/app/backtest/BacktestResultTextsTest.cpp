// The detail tiles, the trade sort and the run-comparison thinning.
#include "app/backtest/BacktestResultTexts.hpp"

#include "core/backtest/BacktestSummary.hpp"
#include "tests/app/backtest/BacktestFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace lv {
namespace {

using backtest_test::dailyPoints;
using backtest_test::trade;

// Checks three pure steps behind the backtest result view: the texts of the detail tiles, the
// order of the trade table and the thinning of curves for comparison. Each test feeds fixture data
// in and compares exact strings, ids or counts. idsOf reduces sorted trades to their ids, so that
// an expected order reads as a short list.
std::vector<std::string> idsOf(const std::vector<BacktestTrade> &trades) {
  std::vector<std::string> ids;
  for (const auto &made : trades)
    ids.push_back(made.id);
  return ids;
}

TEST(BacktestDetailTilesTest, MetricsOrSummaryFallbackWithDashes) {
  auto backtest = backtest_test::handMadeSummary();
  backtest.sharpeRatio = 1.234;
  backtest.hitRate = 55.5;
  // Without metrics the tiles fall back to the summary's own fields. Profit factor and average
  // trade have no such fallback and show a dash.
  backtest.metrics.reset();
  // Both cases hold the same sortinoRatio, 1.876; only riskFiguresMeasured decides between "1.88"
  // and a dash, so a stored number alone is not taken as measured.
  const struct {
    const char *description;
    bool measured;
    BacktestDetailTile sortino;
  } cases[] = {
      {"measured by the daily backtest", true, {"Sortino", "1.88"}},
      {"stored before Sortino was measured", false, {"Sortino", "\u2014"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    backtest.riskFiguresMeasured = c.measured;
    const auto fallback = backtestDetailTiles(backtest, "en_US");
    ASSERT_EQ(fallback.size(), 6u);
    EXPECT_EQ(fallback[0], (BacktestDetailTile{"Sharpe", "1.23"}));
    EXPECT_EQ(fallback[1], c.sortino);
    EXPECT_EQ(fallback[2], (BacktestDetailTile{"Max DD", "3.50%"}));
    // The summary's hit rate counts days, as the panel's tile says, at the panel's precision.
    EXPECT_EQ(fallback[3], (BacktestDetailTile{"Hit Rate", "56%"}));
    EXPECT_EQ(fallback[4], (BacktestDetailTile{"Profit Factor", "\u2014"}));
    EXPECT_EQ(fallback[5], (BacktestDetailTile{"Avg Trade", "\u2014"}));
  }

  // Once metrics are set they win over the summary: the fourth tile becomes "Win Rate" with one
  // decimal, and the average trade carries a sign. 61.25 is an exact tie and comes out as 61.2,
  // not 61.3.
  BacktestMetrics metrics;
  metrics.sharpe = 2.5;
  metrics.sortino = 3;
  metrics.maxDrawdown = 7.126;
  metrics.winRate = 61.25;
  metrics.profitFactor = 1.5;
  metrics.avgTrade = 12.5;
  backtest.metrics = metrics;
  const auto detailed = backtestDetailTiles(backtest, "en_US");
  EXPECT_EQ(detailed[0].value, "2.50");
  EXPECT_EQ(detailed[2].value, "7.13%");
  EXPECT_EQ(detailed[3].value, "61.2%");
  EXPECT_EQ(detailed[4].value, "1.50");
  EXPECT_EQ(detailed[5].value, "+12.50");
  EXPECT_EQ(detailed[3].label, "Win Rate");
  // German figures throughout, not a full stop beside a comma.
  const auto german = backtestDetailTiles(backtest, "de_DE");
  EXPECT_EQ(german[0].value, "2,50");
  EXPECT_EQ(german[2].value, "7,13\u00A0%");
  EXPECT_EQ(german[3].value, "61,2\u00A0%");
  EXPECT_EQ(german[5].value, "+12,50");
}

// Trades a and d tie on exit date, on pnl and on ticker, so they show whether log order is kept.
// Descending is the whole ascending list reversed, ties included, which a stable sort with a
// flipped comparison would not give. Trade b, with an empty exit and a NaN pnl, comes first when
// ascending; NaN needs a defined place because a plain less-than gives a sort no consistent order.
TEST(SortedBacktestTradesTest, StableAscendingAndExactReverseDescending) {
  const std::vector<BacktestTrade> log{trade("a", "2024-01-02", "2024-01-05", 10),
                                       trade("b", "2024-01-03", "", std::nan("")),
                                       trade("c", "2024-01-01", "2024-01-09", -4),
                                       trade("d", "2024-01-04", "2024-01-05", 10)};
  struct Case {
    BacktestTradeSort column;
    bool ascending;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {BacktestTradeSort::exitDate, true, {"b", "a", "d", "c"}},
      {BacktestTradeSort::exitDate, false, {"c", "d", "a", "b"}},
      {BacktestTradeSort::pnl, true, {"b", "c", "a", "d"}},
      {BacktestTradeSort::pnl, false, {"d", "a", "c", "b"}},
      {BacktestTradeSort::ticker, true, {"a", "b", "c", "d"}},
      {BacktestTradeSort::ticker, false, {"d", "c", "b", "a"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(idsOf(sortedBacktestTrades(log, c.column, c.ascending)), c.ids)
        << static_cast<int>(c.column) << c.ascending;
}

TEST(ComparisonCurveTest, ThinsToStridePointsAndTheLast) {
  struct Case {
    std::size_t count;
    std::size_t expected;
  };
  // The counts fit a stride of count / 400 rounded down, plus the last point if the stride misses
  // it. 799 gives stride 1 and keeps all; 800 gives stride 2, so 400 points and the last. With
  // 1,199 the last index, 1,198, is already on the stride, hence 600; 1,200 moves to stride 3.
  for (const Case c : {Case{0, 0}, Case{400, 400}, Case{799, 799}, Case{800, 401}, Case{1'000, 501},
                       Case{1'199, 600}, Case{1'200, 401}}) {
    const auto thinned = downsampleComparisonCurve(dailyPoints(c.count), 400);
    EXPECT_EQ(thinned.size(), c.expected) << c.count;
    if (c.count > 0) {
      EXPECT_EQ(thinned.back().id, "p" + std::to_string(c.count - 1)) << c.count;
    }
  }
}

TEST(ComparisonCurveTest, RightCurveFollowsTheLeftDatesOrFallsBack) {
  // A thousand points thin to every second day, so of the ten shared days only indices 0, 2, 4, 6
  // and 8 match.
  const auto left = dailyPoints(1'000);
  const auto sharing = dailyPoints(10); // every other day lies on the left stride
  EXPECT_EQ(comparisonRightCurve(left, sharing).size(), 5u);
  // The left curve ends in 2026, so no date matches and the right curve is thinned by itself: 450
  // points at stride 2 plus the last.
  const auto apart = dailyPoints(900, "2030-01-01");
  EXPECT_EQ(comparisonRightCurve(left, apart).size(), 451u);
}

} // namespace
} // namespace lv
