// Tooltip rows and short texts of the backtest charts, pinned to en_US.
#include "app/backtest/BacktestChartCaches.hpp"
#include "app/backtest/BacktestChartTexts.hpp"
#include "app/charts/DataColor.hpp"

#include "core/foundation/Clock.hpp"
#include "tests/app/backtest/BacktestFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace lv {
namespace {

// Passed to each text function that takes a locale, so that separators and signs do not depend on
// the machine running the tests.
constexpr std::string_view kUS = "en_US";

struct RowText {
  QString label;
  QString value;
};

std::vector<RowText> textsOf(const std::vector<ChartTooltipRow> &rows) {
  std::vector<RowText> texts;
  for (const auto &row : rows)
    texts.push_back({row.label(), row.value()});
  return texts;
}

// Two shared dates, 2024-01-03 and 2024-01-04, are enough for the comparison to be offered next to
// the strategy. The rows come in a fixed order: strategy, benchmark, comparison, daily return. On
// 2024-01-08 the comparison has no point, so its row is left out and not shown as a dash, while a
// date outside the strategy's series gives no rows at all.
TEST(BacktestTooltipRowsTest, PerformanceRowsWithAndWithoutComparison) {
  ManualClock clock;
  auto summary = backtest_test::handMadeSummary();
  summary.points[2].dailyReturn = 0;
  BacktestSummary other;
  other.points = backtest_test::dailyPoints(2, "2024-01-03");
  other.points[0].equity = 98'765.4;
  BacktestChartCaches caches;
  caches.recompute(summary, &other, ChartTimeRange::all, clock);

  const auto rows = backtestTooltipRows(BacktestChartKind::performance, caches, "2024-01-03", kUS);
  const auto texts = textsOf(rows);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0].label, "Strategy");
  EXPECT_EQ(texts[0].value, "$100,250.00");
  EXPECT_EQ(texts[1].label, "Benchmark");
  EXPECT_EQ(texts[2].label, "Compare");
  EXPECT_EQ(texts[2].value, "$98,765.40");
  // A return of exactly 0 counts as not lost when the sign and the arrow are chosen, but it has a
  // colour of its own: plus sign, upward arrow, neutral.
  EXPECT_EQ(texts[3].value, "+0.00%");
  EXPECT_EQ(rows[3].color(), DataColor::neutral());
  EXPECT_EQ(rows[3].systemImage(), "arrow.up.right");

  EXPECT_EQ(backtestTooltipRows(BacktestChartKind::performance, caches, "2024-01-08", kUS).size(), 3u);
  EXPECT_TRUE(backtestTooltipRows(BacktestChartKind::drawdown, caches, "2023-01-01", kUS).empty());
}

TEST(BacktestTooltipRowsTest, DailyColourAndNonFiniteValues) {
  ManualClock clock;
  auto summary = backtest_test::handMadeSummary();
  // NaN fails every ordered comparison, so a NaN return is neither a gain nor zero and ends with
  // the loss colour and the downward arrow. Its text is an em dash, so no number is claimed. The
  // row itself stays, unlike that of a missing comparison point.
  summary.points[0].dailyReturn = std::nan("");
  summary.points[0].rollingVolatility = std::nan("");
  summary.points[1].dailyReturn = -1.234;
  BacktestChartCaches caches;
  caches.recompute(summary, nullptr, ChartTimeRange::all, clock);

  const auto nanRows = backtestTooltipRows(BacktestChartKind::volatility, caches, "2024-01-01", kUS);
  ASSERT_EQ(nanRows.size(), 2u);
  EXPECT_EQ(nanRows[0].value(), "\u2014");
  EXPECT_EQ(nanRows[1].value(), "\u2014");
  EXPECT_EQ(nanRows[1].color(), DataColor::negative());
  EXPECT_EQ(nanRows[1].systemImage(), "arrow.down.right");
  const auto loss = backtestTooltipRows(BacktestChartKind::volatility, caches, "2024-01-02", kUS);
  EXPECT_EQ(loss[1].value(), "-1.23%");
  // The drawdown chart has a single row, and its arrow points down.
  const auto drawdown = backtestTooltipRows(BacktestChartKind::drawdown, caches, "2024-01-04", kUS);
  ASSERT_EQ(drawdown.size(), 1u);
  EXPECT_EQ(drawdown[0].value(), "-1.50%");
  EXPECT_EQ(drawdown[0].systemImage(), "arrow.down.right");
}

// The hidden line switches between singular and plural. The empty-range message names the range
// and the number of points it excludes only when there are points to exclude; a backtest without
// any gets another sentence, as no wider range could help.
TEST(BacktestPanelTextsTest, HiddenLineBannerAndDrawdownLabel) {
  EXPECT_EQ(hiddenTradeMarkerLine(1), "1 trade marker hidden: date not in selected equity series");
  EXPECT_EQ(hiddenTradeMarkerLine(3), "3 trade markers hidden: date not in selected equity series");
  EXPECT_EQ(noPointsInRangeMessage(ChartTimeRange::m1, 12),
            "The 1M range excludes all 12 equity points of this backtest. Select a wider range.");
  EXPECT_EQ(noPointsInRangeMessage(ChartTimeRange::all, 0), "This backtest has no equity points to chart.");
  EXPECT_EQ(drawdownChartAccessibleLabel(3.5, kUS), "Drawdown chart. Maximum drawdown: 3.50%.");
  // The dash replaces the number together with its percent sign, so a screen reader is not given a
  // percentage that does not exist.
  EXPECT_EQ(drawdownChartAccessibleLabel(std::nan(""), kUS), "Drawdown chart. Maximum drawdown: \u2014.");
}

} // namespace
} // namespace lv
