// Range windows, thinning, markers, band and comparison fallback of the backtest chart caches.
#include "app/backtest/BacktestChartCaches.hpp"

#include "core/backtest/BacktestSummary.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Dates.hpp"
#include "tests/app/backtest/BacktestFixtures.hpp"

#include <gtest/gtest.h>

namespace lv {
namespace {

using backtest_test::dailyPoints;
using backtest_test::trade;

std::vector<std::string> datesOf(const std::vector<BacktestPoint> &points) {
  std::vector<std::string> dates;
  for (const auto &point : points)
    dates.push_back(point.date);
  return dates;
}

// The window is measured back from the last point, and a point exactly on the cutoff stays.
// 2024-02-09 minus 22 days is 2024-01-18, so 14 January days and 9 February days make 23 points,
// one more than the window's length in days. By the same rule d1 keeps 2 points, the last day and
// the one before it. The range all returns the series unchanged, and an empty series gives an
// empty result.
TEST(BacktestRangedPoints, MonthWindowKeepsTheDayExactlyTwentyTwoDaysBack) {
  ManualClock clock;
  const auto points = dailyPoints(40); // 2024-01-01 .. 2024-02-09
  const auto ranged = rangedBacktestPoints(points, ChartTimeRange::m1, clock);
  ASSERT_EQ(ranged.size(), 23u);
  EXPECT_EQ(ranged.front().date, "2024-01-18");
  EXPECT_EQ(ranged.back().date, "2024-02-09");
  EXPECT_EQ(rangedBacktestPoints(points, ChartTimeRange::all, clock), points);
  EXPECT_EQ(rangedBacktestPoints(points, ChartTimeRange::d1, clock).size(), 2u);
  EXPECT_TRUE(rangedBacktestPoints({}, ChartTimeRange::m1, clock).empty());
}

// A point whose date cannot be parsed is kept wherever it lies. The d5 window ending on 2024-02-09
// starts on 2024-02-04 and holds 6 readable points; the broken one at position 3 lies far before
// it and still comes first in the result, which makes 7.
TEST(BacktestRangedPoints, UnreadableDatesNeverDropPoints) {
  ManualClock clock;
  auto points = dailyPoints(40);
  points[3].date = "2024-13-45";
  const auto ranged = rangedBacktestPoints(points, ChartTimeRange::d5, clock);
  ASSERT_EQ(ranged.size(), 7u);
  EXPECT_EQ(ranged.front().date, "2024-13-45");

  // With an unreadable last date there is no day to count back from, so even d1 returns the whole
  // series, broken points included.
  auto lastUnreadable = points;
  lastUnreadable.back().date = "soon";
  EXPECT_EQ(rangedBacktestPoints(lastUnreadable, ChartTimeRange::d1, clock), lastUnreadable);
}

// All 40 points lie in 2024, so taking the year from the series would keep every one of them. The
// count follows the clock instead: 10 days into the year gives 11 points and 20 days gives 21,
// both ends of the window counted.
TEST(BacktestRangedPoints, YearToDateFollowsTheInjectedClockNotTheSeries) {
  ManualClock clock(*parseDayGMT("2024-01-11")); // 10 days into the year
  const auto points = dailyPoints(40);
  EXPECT_EQ(rangedBacktestPoints(points, ChartTimeRange::ytd, clock).size(), 11u);
  clock.setWall(*parseDayGMT("2024-01-21"));
  EXPECT_EQ(rangedBacktestPoints(points, ChartTimeRange::ytd, clock).size(), 21u);
}

// The stride is the whole quotient of count and limit, and the last point is added when the stride
// misses it. So 799 / 400 gives stride 1 and nothing is thinned, while 800 gives stride 2: 400
// even positions plus p799. With 1'199 points the last position, 1198, is already even, which
// leaves 600. With 1'200 the stride is 3: 400 points plus p1199. The limit therefore sets the
// stride and is not a cap on the result.
TEST(BacktestDownsample, StrideKeepsEndsAndTradeDates) {
  struct Case {
    std::size_t count;
    std::size_t expected;
  };
  for (const Case c : {Case{400, 400}, Case{799, 799}, Case{800, 401}, Case{1'199, 600}, Case{1'200, 401}}) {
    const auto thinned = downsampleBacktestPoints(dailyPoints(c.count), 400, {});
    EXPECT_EQ(thinned.size(), c.expected) << c.count;
    EXPECT_EQ(thinned.front().id, "p0");
    EXPECT_EQ(thinned.back().id, "p" + std::to_string(c.count - 1));
  }
  const auto points = dailyPoints(800);
  // Both protected dates sit at odd positions that stride 2 would skip, so they add two points to
  // the 401. They are merged in at their place in the series and not appended: p5 follows p4, and
  // the tail still ends with p798 and p799.
  const auto kept = downsampleBacktestPoints(points, 400, {points[5].date, points[333].date});
  ASSERT_EQ(kept.size(), 403u); // 0, 2, ..., 798, 799 and positions 5 and 333
  EXPECT_EQ(kept[2].id, "p4");
  EXPECT_EQ(kept[3].id, "p5");
  EXPECT_EQ(kept[kept.size() - 2].id, "p798");
  EXPECT_EQ(kept.back().id, "p799");
}

// A trade is placed on its exit date, or on its entry date while the exit is empty, and takes its
// height from the equity map. Trade a is drawn although its entry day is not in the map, because
// the exit alone decides. Trade c exits on a day the map lacks, so it is counted as hidden.
// Markers keep the order of the trades, not of their dates.
TEST(BacktestTradeMarkers, ExitThenEntryDateAndHiddenCount) {
  const std::map<std::string, double> equity{{"2024-01-04", 101'000}, {"2024-01-03", 100'500}};
  const auto resolved =
      resolvedTradeMarkers({trade("a", "2024-01-02", "2024-01-04", 10), trade("b", "2024-01-03", "", -5),
                            trade("c", "2023-12-01", "2023-12-02", 7)},
                           equity);
  ASSERT_EQ(resolved.markers.size(), 2u);
  EXPECT_EQ(resolved.markers[0], (BacktestTradeMarker{"a", "2024-01-04", 101'000, 10}));
  EXPECT_EQ(resolved.markers[1], (BacktestTradeMarker{"b", "2024-01-03", 100'500, -5}));
  EXPECT_EQ(resolved.hiddenCount, 1);
}

TEST(BacktestChartCachesRecompute, FillsEveryCacheFromTheRangedSeries) {
  ManualClock clock;
  auto summary = backtest_test::handMadeSummary();
  // Position 4 gets round numbers so that its band can be checked by hand below; position 5 gets a
  // NaN to be skipped.
  summary.points[4].rollingVolatility = 20;
  summary.points[4].equity = 100'000;
  summary.points[5].rollingVolatility = std::nan("");
  summary.points.push_back(summary.points.back()); // repeated date: the later one wins
  summary.points.back().id = "dup";
  summary.points.back().equity = 123'456;
  BacktestChartCaches caches;
  caches.recompute(summary, nullptr, ChartTimeRange::all, clock);
  // The repeated date stays in the point lists, 12 points plus the duplicate, but collapses in the
  // caches keyed by date. That is why dateSet holds 12 entries and both maps return the later
  // point.
  EXPECT_EQ(caches.rangedPoints.size(), 13u);
  EXPECT_EQ(caches.chartPoints.size(), 13u);
  EXPECT_EQ(caches.equityMap.at("2024-01-12"), 123'456);
  EXPECT_EQ(caches.pointIndex.at("2024-01-12").id, "dup");
  EXPECT_EQ(caches.dateSet.size(), 12u);
  EXPECT_EQ(caches.tradeMarkers.size(), 3u);
  EXPECT_EQ(caches.hiddenTradeMarkerCount, 0);
  // Point 0 has no volatility and point 5 a NaN one: both skipped, ids keep positions.
  ASSERT_EQ(caches.confidenceBand.size(), 11u);
  EXPECT_EQ(caches.confidenceBand[0].id, 1u);
  // The band entries before this one come from positions 1, 2 and 3, so index 3 holds position 4.
  // A volatility of 20 on an equity of 100'000 gives a half-width of 2'800 to either side. The
  // next entry jumps to id 6, because position 5 was skipped without renumbering the rest.
  EXPECT_EQ(caches.confidenceBand[3], (BacktestBandPoint{4, "2024-01-05", 97'200, 102'800}));
  EXPECT_EQ(caches.confidenceBand[4].id, 6u);
  EXPECT_TRUE(caches.comparisonPoints.empty());

  // Recomputing on the same object replaces the earlier contents, so the three old markers do not
  // linger. Five days back from 2024-01-12 is 2024-01-07: six dates plus the duplicate make 7
  // points. Trades are matched against this narrower series, which hides two of them.
  caches.recompute(summary, nullptr, ChartTimeRange::d5, clock);
  EXPECT_EQ(caches.rangedPoints.size(), 7u);
  EXPECT_EQ(caches.hiddenTradeMarkerCount, 2); // only the trade closed on 2024-01-11 stays
  ASSERT_EQ(caches.tradeMarkers.size(), 1u);
  EXPECT_EQ(caches.tradeMarkers[0].id, "t3");
}

// Without points there is no equity to place a marker on, so all three trades are counted as
// hidden and none is dropped silently. The same empty summary also serves as the comparison, which
// covers a comparison without points.
TEST(BacktestChartCachesRecompute, EmptySummaryHidesEveryTrade) {
  ManualClock clock;
  auto summary = backtest_test::handMadeSummary();
  summary.points.clear();
  BacktestChartCaches caches;
  caches.recompute(summary, &summary, ChartTimeRange::all, clock);
  EXPECT_TRUE(caches.rangedPoints.empty());
  EXPECT_TRUE(caches.chartPoints.empty());
  EXPECT_TRUE(caches.confidenceBand.empty());
  EXPECT_TRUE(caches.dateSet.empty());
  EXPECT_TRUE(caches.comparisonPoints.empty());
  EXPECT_EQ(caches.hiddenTradeMarkerCount, 3);
}

TEST(BacktestChartCachesRecompute, LongSeriesKeepsEveryTradeDate) {
  ManualClock clock;
  BacktestSummary summary;
  summary.points = dailyPoints(1'199);
  // One trade is still open and placed by its entry, the other has only an exit, so both ways of
  // dating a marker must protect their point from thinning.
  summary.tradeLog = {trade("odd", summary.points[401].date, "", 1), trade("late", "", summary.points[1'197].date, 2)};
  BacktestChartCaches caches;
  caches.recompute(summary, nullptr, ChartTimeRange::all, clock);
  // Stride 2 keeps the 600 even positions; both trades sit on odd ones.
  ASSERT_EQ(caches.chartPoints.size(), 602u);
  // Positions 0 to 400 contribute 201 even points, which puts p401 at index 201. That extra point
  // shifts the rest by one: the 599 even points up to p1196 and p401 fill indices 0 to 599, and
  // p1197 lands on 600.
  EXPECT_EQ(caches.chartPoints[201].id, "p401");
  EXPECT_EQ(caches.chartPoints[600].id, "p1197");
  EXPECT_EQ(caches.tradeMarkers.size(), 2u);
}

TEST(BacktestChartCachesRecompute, ComparisonFallsBackToTheWholeCurve) {
  ManualClock clock;
  BacktestSummary summary;
  summary.points = dailyPoints(10);
  struct Case {
    std::string firstDay;
    std::size_t count;
    std::size_t drawn;
  };
  // The strategy covers 2024-01-01 to 2024-01-10. In the first case six dates are shared and only
  // those are drawn. In the second a single date is shared, which is too little for a curve, so
  // all 5 points are drawn; with no shared date all 4 are. The index holds the whole comparison in
  // each case, whatever is drawn.
  for (const Case &c : {Case{"2024-01-05", 10, 6}, Case{"2024-01-10", 5, 5}, Case{"2025-01-01", 4, 4}}) {
    BacktestSummary other;
    other.points = dailyPoints(c.count, c.firstDay);
    BacktestChartCaches caches;
    caches.recompute(summary, &other, ChartTimeRange::all, clock);
    EXPECT_EQ(caches.comparisonPoints.size(), c.drawn) << c.firstDay;
    EXPECT_EQ(caches.comparisonIndex.size(), c.count) << c.firstDay;
  }
}

} // namespace
} // namespace lv
