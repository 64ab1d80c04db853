// Unlocalised texts, the detail tiles, the trade sort and the run-comparison thinning.
#include "app/backtest/BacktestResultTexts.hpp"

#include "core/backtest/BacktestSummary.hpp"
#include "tests/app/backtest/BacktestFixtures.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

namespace lv {
namespace {

using backtest_test::dailyPoints;
using backtest_test::trade;

std::vector<std::string> idsOf(const std::vector<BacktestTrade> &trades) {
  std::vector<std::string> ids;
  for (const auto &made : trades)
    ids.push_back(made.id);
  return ids;
}

TEST(FixedNumberTextTest, FullStopEvenUnderAGermanLocale) {
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  EXPECT_EQ(fixedNumberText(1234.567, 2), "1234.57");
  EXPECT_EQ(fixedNumberText(12.5, 2, true), "+12.50");
  EXPECT_EQ(fixedNumberText(-3.2, 2, true), "-3.20");
  EXPECT_EQ(fixedNumberText(0, 2, true), "+0.00");
  EXPECT_EQ(fixedNumberText(55, 1), "55.0");
  std::setlocale(LC_NUMERIC, before.c_str());
  if (!german)
    GTEST_SKIP() << "de_DE.UTF-8 is not installed; checked under the C locale only";
}

TEST(BacktestDetailTilesTest, MetricsOrSummaryFallbackWithDashes) {
  auto backtest = backtest_test::handMadeSummary();
  backtest.sharpeRatio = 1.234;
  backtest.hitRate = 55;
  backtest.metrics.reset();
  const auto fallback = backtestDetailTiles(backtest);
  ASSERT_EQ(fallback.size(), 6u);
  EXPECT_EQ(fallback[0], (BacktestDetailTile{"Sharpe", "1.23"}));
  EXPECT_EQ(fallback[1], (BacktestDetailTile{"Sortino", "1.88"}));
  EXPECT_EQ(fallback[2], (BacktestDetailTile{"Max DD", "3.50%"}));
  EXPECT_EQ(fallback[3], (BacktestDetailTile{"Win Rate", "55.0%"}));
  EXPECT_EQ(fallback[4], (BacktestDetailTile{"Profit Factor", "\u2014"}));
  EXPECT_EQ(fallback[5], (BacktestDetailTile{"Avg Trade", "\u2014"}));

  BacktestMetrics metrics;
  metrics.sharpe = 2.5;
  metrics.sortino = 3;
  metrics.maxDrawdown = 7.126;
  metrics.winRate = 61.25;
  metrics.profitFactor = 1.5;
  metrics.avgTrade = 12.5;
  backtest.metrics = metrics;
  const auto detailed = backtestDetailTiles(backtest);
  EXPECT_EQ(detailed[0].value, "2.50");
  EXPECT_EQ(detailed[2].value, "7.13%");
  EXPECT_EQ(detailed[3].value, "61.2%");
  EXPECT_EQ(detailed[4].value, "1.50");
  EXPECT_EQ(detailed[5].value, "+12.50");
}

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
  const auto left = dailyPoints(1'000);
  const auto sharing = dailyPoints(10); // every other day lies on the left stride
  EXPECT_EQ(comparisonRightCurve(left, sharing).size(), 5u);
  const auto apart = dailyPoints(900, "2030-01-01");
  EXPECT_EQ(comparisonRightCurve(left, apart).size(), 451u);
}

} // namespace
} // namespace lv
