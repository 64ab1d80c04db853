// Order, colour, dash and scale of the backtest charts' mark lists.
#include "app/backtest/BacktestChartCaches.hpp"
#include "app/backtest/BacktestChartMarks.hpp"
#include "app/charts/DataColor.hpp"

#include "core/foundation/Clock.hpp"
#include "tests/app/backtest/BacktestFixtures.hpp"

#include <gtest/gtest.h>

namespace lv {
namespace {

// Builds the caches the mark tests share: the hand-made summary of 12 points with a 2 % loss at
// position 3, and on request a comparison from 2024-01-12 to 2024-01-14. Both summaries and the
// clock are gone when the caches are returned, so the tests work from the caches alone.
BacktestChartCaches handMadeCaches(bool withComparison) {
  ManualClock clock;
  auto summary = backtest_test::handMadeSummary();
  summary.points[3].dailyReturn = -2;
  BacktestSummary other;
  other.points = backtest_test::dailyPoints(3, "2024-01-12"); // shares one date: drawn whole, two new slots
  BacktestChartCaches caches;
  caches.recompute(summary, withComparison ? &other : nullptr, ChartTimeRange::all, clock);
  return caches;
}

// Marks come in a fixed order that the indices below rely on: strategy from 0, benchmark from 12,
// band from 24, comparison from 35 and trade markers from 38. The band has 11 entries, not 12,
// because point 0 has no volatility to draw one from.
TEST(BacktestChartMarksTest, PerformanceOrderColoursAndDashes) {
  const auto caches = handMadeCaches(true);
  const auto chart = performanceChartMarks(caches, ChartScale::linear);
  EXPECT_FALSE(chart.logarithmic);
  // 12 strategy, 12 benchmark, 11 band, the whole comparison of 3, 3 markers.
  ASSERT_EQ(caches.comparisonPoints.size(), 3u);
  ASSERT_EQ(chart.marks.size(), 12u + 12u + 11u + 3u + 3u);
  EXPECT_EQ(chart.marks[0].series, "Strategy Equity");
  EXPECT_EQ(chart.marks[0].color, DataColor::accent());
  EXPECT_TRUE(chart.marks[0].dash.isEmpty());
  EXPECT_EQ(chart.marks[12].series, "Benchmark Equity");
  EXPECT_EQ(chart.marks[12].dash, (QVector<qreal>{6, 4}));
  EXPECT_EQ(chart.marks[24].kind, ChartMarkKind::area);
  // QColor stores alpha as an integer, so the fraction comes back rounded and needs a tolerance.
  EXPECT_NEAR(chart.marks[24].color.alphaF(), 0.08, 0.01);
  EXPECT_EQ(chart.marks[35].series, "Comparison Equity");
  EXPECT_EQ(chart.marks[35].dash, (QVector<qreal>{3, 3}));
  EXPECT_EQ(chart.marks[38].color, DataColor::positive());
  EXPECT_EQ(chart.marks[39].color, DataColor::negative()); // t2 lost money
  // Twelve strategy dates and the two dates only the comparison has make 14 slots. The last
  // comparison point, mark 37, therefore sits at x 13, the index of 2024-01-14.
  EXPECT_EQ(chart.xSlots.size(), 14);
  EXPECT_EQ(chart.xSlots.categories().back(), "2024-01-14");
  EXPECT_EQ(chart.marks[37].x, 13.0);
  // Only the log scale sets the logarithmic flag; percent and indexed leave it off, as linear
  // does.
  for (const ChartScale scale : {ChartScale::percent, ChartScale::indexed})
    EXPECT_FALSE(performanceChartMarks(caches, scale).logarithmic);
  EXPECT_TRUE(performanceChartMarks(caches, ChartScale::log).logarithmic);
}

TEST(BacktestChartMarksTest, NoComparisonNoBandDrawsNeither) {
  auto caches = handMadeCaches(false);
  // Clearing the band after the recompute shows that the marks follow the caches as they stand and
  // do not derive a band again from the points. The markers then follow the benchmark directly.
  caches.confidenceBand.clear();
  const auto chart = performanceChartMarks(caches, ChartScale::linear);
  EXPECT_EQ(chart.marks.size(), 12u + 12u + 3u);
}

TEST(BacktestChartMarksTest, DrawdownAndVolatilityMarks) {
  const auto caches = handMadeCaches(false);
  const auto drawdown = drawdownChartMarks(caches);
  // Each of the 12 points gives an area mark and a line mark, all areas first, so index 12 is the
  // first line mark.
  ASSERT_EQ(drawdown.marks.size(), 24u);
  EXPECT_EQ(drawdown.marks[0].kind, ChartMarkKind::area);
  EXPECT_EQ(drawdown.marks[12].kind, ChartMarkKind::line);
  EXPECT_NEAR(drawdown.marks[0].color.alphaF(), 0.25, 0.01);
  const auto volatility = volatilityChartMarks(caches);
  ASSERT_EQ(volatility.marks.size(), 24u);
  EXPECT_EQ(volatility.marks[0].series, "Rolling Volatility");
  // The 12 volatility marks come first, so a point's bar is at 12 plus its position. Point 0 keeps
  // its place in the volatility series although the band leaves it out. A loss of 2 % is drawn
  // upwards as a bar of height 2, and its sign shows in the colour alone.
  const ChartMark &loss = volatility.marks[12 + 3];
  EXPECT_EQ(loss.kind, ChartMarkKind::bar);
  EXPECT_EQ(loss.yHigh, 2.0); // as tall as a 2 % gain
  // rgb() ignores the alpha, so the hue and the opacity can be checked apart.
  EXPECT_EQ(loss.color.rgb(), DataColor::negative().rgb());
  EXPECT_NEAR(loss.color.alphaF(), 0.40, 0.01);
  EXPECT_NEAR(volatility.marks[12 + 2].color.alphaF(), 0.45, 0.01); // a return of exactly 0
}

} // namespace
} // namespace lv
