// The category slots, the hover throttle on a manual clock and the CSV text of the backtest charts.
#include "app/backtest/BacktestChartExports.hpp"
#include "app/backtest/BacktestHoverThrottle.hpp"
#include "app/charts/ChartCategoryScale.hpp"
#include "app/kit/KitTimer.hpp"

#include "tests/app/backtest/BacktestFixtures.hpp"

#include <QObject>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace lv {
namespace {

using namespace std::chrono_literals;

// Checks the path from a pointer position to a hovered day and on to a throttled write, and
// separately the CSV text of the equity curve. ChartCategoryScale gives each distinct day an equal
// slot, backtestHoverRequest turns an x into a day or a clear, and BacktestHoverThrottle limits
// how often such values are written. Time comes from a manual clock, so the throttle's limits can
// be tested to the millisecond.
TEST(ChartCategoryScaleTest, OneSlotPerDistinctTextInFirstUseOrder) {
  ChartCategoryScale scale;
  for (const char *day : {"2024-01-03", "2024-01-01", "2024-01-03", "2024-01-08"})
    scale.add(QString::fromLatin1(day));
  EXPECT_EQ(scale.categories(), (QStringList{"2024-01-03", "2024-01-01", "2024-01-08"}));
  // Three slots over a width of 300 are 100 wide each, with centres at 50, 150 and 250; the second
  // day therefore sits at 150. Both edges still belong to a slot, but anything beyond them has
  // none.
  EXPECT_EQ(scale.position("2024-01-01", 300), 150.0);
  EXPECT_FALSE(scale.position("2024-01-02", 300));
  EXPECT_EQ(scale.categoryAt(0, 300), "2024-01-03");
  EXPECT_EQ(scale.categoryAt(199.9, 300), "2024-01-01"); // between slots: the nearest centre
  EXPECT_EQ(scale.categoryAt(300, 300), "2024-01-08");
  EXPECT_FALSE(scale.categoryAt(-0.1, 300));
  EXPECT_FALSE(scale.categoryAt(300.1, 300));
  EXPECT_FALSE(ChartCategoryScale().categoryAt(10, 300));
}

// The result has two levels of emptiness: no request at all means the pointer is beside the plot
// and the hover stays, while a request without a candidate clears it.
TEST(BacktestHoverRequestTest, BesideThePlotKeepsAndForeignSlotsClear) {
  ChartCategoryScale scale;
  scale.add("2024-01-01");
  scale.add("2024-01-02"); // only the comparison curve has this one
  const std::set<std::string> dates{"2024-01-01"};
  EXPECT_FALSE(backtestHoverRequest(-1, 200, scale, dates)); // over the y-axis labels
  EXPECT_FALSE(backtestHoverRequest(201, 200, scale, dates));
  EXPECT_EQ(backtestHoverRequest(0, 200, scale, dates)->candidate, "2024-01-01");
  const auto foreign = backtestHoverRequest(200, 200, scale, dates);
  ASSERT_TRUE(foreign);
  EXPECT_FALSE(foreign->candidate);
}

// The throttle holds on to the timer and context and its callback writes through this, so it is
// declared last: built after the others and destroyed before them.
struct ThrottleRig {
  ManualClock clock;
  ManualKitTimer timer{clock};
  QObject context;
  std::vector<std::optional<QString>> writes;
  BacktestHoverThrottle throttle{timer, context, [this](const std::optional<QString> &date) { writes.push_back(date); }};
};

TEST(BacktestHoverThrottleTest, FirstMoveAtOnceThenOneTrailingWrite) {
  ThrottleRig rig;
  rig.throttle.update(QString("2024-01-01"));
  ASSERT_EQ(rig.writes.size(), 1u);
  rig.timer.advance(5ms);
  rig.throttle.update(QString("2024-01-02"));
  rig.timer.advance(5ms);
  // This move at 10 ms replaces the pending day and restarts the wait, so the write is due at 43
  // ms and the day from 5 ms is never written.
  rig.throttle.update(QString("2024-01-03"));
  EXPECT_EQ(rig.writes.size(), 1u);
  rig.timer.advance(32ms);
  EXPECT_EQ(rig.writes.size(), 1u);
  rig.timer.advance(1ms); // 33 ms after the last move
  ASSERT_EQ(rig.writes.size(), 2u);
  EXPECT_EQ(rig.writes[1], "2024-01-03");
  rig.timer.advance(100ms);
  EXPECT_EQ(rig.writes.size(), 2u);
  // After more than 33 ms of quiet the next move writes at once; exactly 33 ms does not count.
  rig.throttle.update(QString("2024-01-04"));
  EXPECT_EQ(rig.writes.size(), 3u);
  rig.timer.advance(33ms);
  rig.throttle.update(QString("2024-01-05"));
  EXPECT_EQ(rig.writes.size(), 3u);
  EXPECT_TRUE(rig.throttle.hasPending());
}

// Leaving writes an empty value without waiting. The pending day must go too, or it would bring
// the hover back after the pointer has left.
TEST(BacktestHoverThrottleTest, LeavingClearsAtOnceAndDropsTheTrailingWrite) {
  ThrottleRig rig;
  rig.throttle.update(QString("2024-01-01"));
  rig.timer.advance(10ms);
  rig.throttle.update(QString("2024-01-02"));
  rig.throttle.leave();
  ASSERT_EQ(rig.writes.size(), 2u);
  EXPECT_FALSE(rig.writes[1]);
  rig.timer.advance(1s);
  EXPECT_EQ(rig.writes.size(), 2u);
  EXPECT_FALSE(rig.throttle.hasPending());
}

TEST(BacktestEquityCSVTest, ExactBytes) {
  // The values pin the number format: whole numbers keep ".0", negative zero keeps its sign, and
  // NaN prints as "nan". The id is not exported, the date goes out as it stands, and no newline
  // follows the last row.
  BacktestPoint point{"p", "2024-01-02", 100000, 99500.25, -1.5, 0.1, std::nan("")};
  BacktestPoint other{"q", "odd,date", 1e-5, 0, 0, -0.0, 12.5};
  EXPECT_EQ(backtestEquityCSV({point, other}),
            "date,equity,benchmarkEquity,drawdown,dailyReturn,rollingVolatility\n"
            "2024-01-02,100000.0,99500.25,-1.5,0.1,nan\n"
            "odd,date,1e-05,0.0,0.0,-0.0,12.5");
  EXPECT_EQ(backtestEquityCSV({}), "date,equity,benchmarkEquity,drawdown,dailyReturn,rollingVolatility");
}

} // namespace
} // namespace lv
