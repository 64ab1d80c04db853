// The backtest panel as a widget: inputs, range and scale, shared hover, banner and the two copies.
#include "app/backtest/BacktestChartCanvas.hpp"
#include "app/backtest/BacktestChartPanels.hpp"
#include "app/backtest/BacktestChartView.hpp"
#include "app/backtest/BacktestContributionCharts.hpp"
#include "app/charts/ChartRangeSelector.hpp"
#include "app/charts/ChartTooltipView.hpp"
#include "app/charts/DataColor.hpp"
#include "app/kit/KitTimer.hpp"
#include "core/foundation/Fmt.hpp"

#include "tests/app/backtest/BacktestFixtures.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lv {
namespace {

using namespace std::chrono_literals;
// Only the tile and contribution texts take this locale. The checks on axis labels compare with
// Fmt in its current locale instead.
constexpr std::string_view kUSLocale = "en_US";

// Holds a shown panel and the manual time it runs on. Members are initialised in the order they
// are declared, and the timer needs the clock as the view needs the timer, so this order must
// stay; it also destroys the view first. The panel is sized and shown in the constructor, because
// the canvases need a size before they have a plot frame and isVisible() is false for children of
// a hidden window.
struct PanelRig {
  ManualClock clock{*parseDayGMT("2024-06-01")};
  ManualKitTimer timer{clock};
  BacktestChartView view;

  explicit PanelRig(BacktestSummary summary, std::optional<BacktestSummary> comparison = std::nullopt)
      : view(std::move(summary), std::move(comparison), timer) {
    view.resize(900, 1'400);
    view.show();
  }

  BacktestChartCanvas &canvas(BacktestChartKind kind) { return *view.chartCanvas(kind); }
  // The middle of a date's slot, in the canvas's coordinates.
  QPointF slotPoint(BacktestChartKind kind, const QString &date) {
    // Both optionals are read unchecked: the canvas must already have a plot frame, and the date
    // must be one of that chart's slots. A slot's position is relative to the frame, hence the
    // added left edge.
    const QRectF frame = *canvas(kind).plotFrame();
    return {frame.left() + *canvas(kind).marks().xSlots.position(date, frame.width()), frame.center().y()};
  }
  // Delivers one event straight to a canvas. sendEvent runs the handlers before it returns, so a
  // test can check the effect on its next line without an event loop. A leave event carries no
  // position, which is why it takes its own branch.
  void send(BacktestChartKind kind, QEvent::Type type, QPointF at = {}) {
    if (type == QEvent::Leave) {
      QEvent leave(QEvent::Leave);
      QApplication::sendEvent(&canvas(kind), &leave);
      return;
    }
    // A move is sent with no button held, which makes it plain hovering; a press reports the left
    // button as held.
    QMouseEvent move(type, at, canvas(kind).mapToGlobal(at), Qt::LeftButton,
                     type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&canvas(kind), &move);
  }
  // Looks among the canvas's direct children only and returns null while that chart shows no
  // tooltip.
  ChartTooltipView *tooltip(BacktestChartKind kind) {
    return canvas(kind).findChild<ChartTooltipView *>(QString(), Qt::FindDirectChildrenOnly);
  }
};

// The build count tells which changes are costly. Construction builds once and a new range builds
// again, while a new scale only redraws. The hover and the export message are set before the
// inputs are sent again, so that the equal inputs can be seen to leave all of the panel's state
// alone.
TEST(BacktestChartViewTest, EqualInputsKeepStateAndOnlyNewPointsRebuildCaches) {
  const auto summary = backtest_test::handMadeSummary();
  PanelRig rig(summary);
  EXPECT_EQ(rig.view.cacheBuildCount(), 1);
  rig.view.setRange(ChartTimeRange::m1);
  rig.view.setScale(ChartScale::log);
  EXPECT_EQ(rig.view.cacheBuildCount(), 2);
  EXPECT_TRUE(rig.canvas(BacktestChartKind::performance).marks().logarithmic);
  EXPECT_EQ(rig.view.cacheBuildCount(), 2) << "a scale change redraws, it does not rebuild";
  rig.send(BacktestChartKind::volatility, QEvent::MouseMove, rig.slotPoint(BacktestChartKind::volatility, "2024-01-04"));
  rig.view.copyCSV();

  rig.view.setInputs(summary, std::nullopt);
  EXPECT_EQ(rig.view.cacheBuildCount(), 2);
  EXPECT_EQ(rig.view.range(), ChartTimeRange::m1);
  EXPECT_EQ(rig.view.scale(), ChartScale::log);
  EXPECT_EQ(rig.view.hoverDate(), "2024-01-04");
  EXPECT_TRUE(rig.view.exportOutcome());

  // The name and the trade log differ but the points are equal, so the title is updated and the
  // caches are kept. The markers still number 3 although the new log holds 2 trades: a change in
  // the log alone does not reach the caches.
  auto retitled = summary;
  retitled.strategyName = "Renamed";
  retitled.tradeLog.pop_back();
  rig.view.setInputs(retitled, std::nullopt);
  EXPECT_EQ(rig.view.cacheBuildCount(), 2) << "equal points keep the caches, trade markers included";
  EXPECT_EQ(rig.view.caches().tradeMarkers.size(), 3u);
  const auto labels = rig.view.findChildren<QLabel *>();
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel *l) { return l->text() == "Renamed"; }));

  BacktestSummary other;
  other.points = backtest_test::dailyPoints(5, "2024-01-08");
  rig.view.setInputs(retitled, other);
  EXPECT_EQ(rig.view.cacheBuildCount(), 3) << "a comparison appearing rebuilds";
  // The panel compares both inputs, so the same backtest without its comparison counts as
  // different.
  EXPECT_TRUE(rig.view.hasInputs(retitled, other));
  EXPECT_FALSE(rig.view.hasInputs(retitled, std::nullopt));
}

// The two shortest ranges are not offered as pills. Clicking the month pill goes through the
// selector to the panel and rebuilds once. The export then counts 12 rows, because all 12 days lie
// within the month's 22-day window.
TEST(BacktestChartViewTest, SelectorOffersTheRangesAndDrivesThePanel) {
  PanelRig rig(backtest_test::handMadeSummary());
  ChartRangeSelector *selector = rig.view.rangeSelector();
  for (const char *missing : {"chart_range_d1", "chart_range_d5"})
    EXPECT_FALSE(selector->findChild<QWidget *>(missing)) << missing;
  auto *monthPill = selector->findChild<QAbstractButton *>("chart_range_m1");
  ASSERT_TRUE(monthPill);
  monthPill->click();
  EXPECT_EQ(rig.view.range(), ChartTimeRange::m1);
  EXPECT_EQ(rig.view.cacheBuildCount(), 2);
  QAction *csv = selector->exportMenu()->menu()->findChild<QAction *>("chart_export_csv");
  ASSERT_TRUE(csv);
  // trigger() runs the action without opening the menu, which would need an event loop.
  csv->trigger();
  EXPECT_EQ(rig.view.exportOutcome(), "Backtest data copied as CSV (12 rows)");
  const auto *line = rig.view.findChild<QLabel *>("backtest_export_outcome");
  EXPECT_TRUE(line->isVisible());
  // The message lives for 2'500 ms: after 2'499 ms it is still there, and one more millisecond
  // removes both the text and its label.
  rig.timer.advance(2'499ms);
  EXPECT_TRUE(rig.view.exportOutcome());
  rig.timer.advance(1ms);
  EXPECT_FALSE(rig.view.exportOutcome());
  EXPECT_FALSE(line->isVisible());
}

// Follows one hover date through its throttle. A move after a quiet spell applies at once, a move
// soon after another waits for the trailing write, and leaving clears without waiting. The steps
// build on each other in manual time, so changing one advance shifts what the later moves meet.
TEST(BacktestChartViewTest, SharedHoverThrottledAcrossTheThreeCharts) {
  PanelRig rig(backtest_test::handMadeSummary());
  const auto performance = BacktestChartKind::performance;
  rig.send(performance, QEvent::MouseMove, rig.slotPoint(performance, "2024-01-03"));
  EXPECT_EQ(rig.view.hoverDate(), "2024-01-03") << "the first move after quiet applies at once";
  // The date belongs to the panel and is handed to all three canvases, so moving over one chart
  // opens a tooltip in each.
  for (const auto kind : {performance, BacktestChartKind::drawdown, BacktestChartKind::volatility}) {
    EXPECT_EQ(rig.canvas(kind).hoverDate(), "2024-01-03");
    ASSERT_TRUE(rig.tooltip(kind));
  }
  rig.timer.advance(10ms);
  // Only 10 ms have passed since the last applied move, so this date is held back and the old one
  // still shows.
  rig.send(performance, QEvent::MouseMove, rig.slotPoint(performance, "2024-01-05"));
  EXPECT_EQ(rig.view.hoverDate(), "2024-01-03");
  rig.timer.advance(33ms);
  EXPECT_EQ(rig.view.hoverDate(), "2024-01-05") << "one trailing write 33 ms after the last move";

  rig.timer.advance(5ms);
  // At x 2 the pointer is left of the plot frame. Such a move neither sets nor clears the hover,
  // and the date stays even after the throttle has run out.
  rig.send(performance, QEvent::MouseMove, QPointF(2, 20)); // over the y-axis labels
  rig.timer.advance(50ms);
  EXPECT_EQ(rig.view.hoverDate(), "2024-01-05");

  rig.send(BacktestChartKind::drawdown, QEvent::MouseButtonPress,
           rig.slotPoint(BacktestChartKind::drawdown, "2024-01-09"));
  EXPECT_EQ(rig.view.hoverDate(), "2024-01-09") << "press-and-drag hovers too";
  rig.timer.advance(5ms);
  // This move comes 5 ms after the press and is still pending when the pointer leaves. Leaving has
  // to cancel the pending write as well as clear the date; otherwise 2024-01-10 would reappear
  // within the next 100 ms.
  rig.send(BacktestChartKind::drawdown, QEvent::MouseMove, rig.slotPoint(BacktestChartKind::drawdown, "2024-01-10"));
  rig.send(BacktestChartKind::drawdown, QEvent::Leave);
  EXPECT_FALSE(rig.view.hoverDate()) << "leaving clears at once";
  EXPECT_FALSE(rig.tooltip(performance));
  rig.timer.advance(100ms);
  EXPECT_FALSE(rig.view.hoverDate()) << "and the trailing write never lands";
}

// The comparison adds the slot 2024-01-20 to the performance chart, but the strategy has no point
// there. Hovering it clears the date, so the tooltip of the last strategy day does not stay
// behind.
TEST(BacktestChartViewTest, ComparisonOnlySlotClearsTheHover) {
  auto summary = backtest_test::handMadeSummary();
  BacktestSummary other;
  other.points = backtest_test::dailyPoints(1, "2024-01-20"); // shares no date: drawn whole
  PanelRig rig(summary, other);
  const auto performance = BacktestChartKind::performance;
  rig.send(performance, QEvent::MouseMove, rig.slotPoint(performance, "2024-01-02"));
  ASSERT_EQ(rig.view.hoverDate(), "2024-01-02");
  // Forty milliseconds are past the 33 ms throttle, so the next move applies at once and needs no
  // trailing write.
  rig.timer.advance(40ms);
  rig.send(performance, QEvent::MouseMove, rig.slotPoint(performance, "2024-01-20"));
  EXPECT_FALSE(rig.view.hoverDate());
}

// With no points the banner takes the place of the charts, yet the copy still works. It gives the
// header line alone, without a line break at its end, and reports 0 rows because the header is not
// counted.
TEST(BacktestChartViewTest, NoPointsShowsTheBannerAndCopiesTheHeaderAlone) {
  auto summary = backtest_test::handMadeSummary();
  summary.points.clear();
  PanelRig rig(summary);
  const auto *banner = rig.view.findChild<QWidget *>("backtest_no_points_banner");
  ASSERT_TRUE(banner);
  EXPECT_TRUE(banner->isVisible());
  EXPECT_TRUE(banner->accessibleName().contains("This backtest has no equity points to chart."));
  EXPECT_FALSE(rig.view.findChild<QWidget *>("backtest_performance_chart")->isVisible());
  rig.view.copyCSV();
  EXPECT_EQ(rig.view.exportOutcome(), "Backtest data copied as CSV (0 rows)");
  EXPECT_EQ(QApplication::clipboard()->text(), "date,equity,benchmarkEquity,drawdown,dailyReturn,rollingVolatility");
}

// Trade t4 left the market before the series begins, so it is the one hidden marker. Axis labels
// are compared with Fmt and not with literal text, so the check holds under whichever locale Fmt
// uses.
TEST(BacktestChartViewTest, HiddenMarkerLineAndAxisLabels) {
  auto summary = backtest_test::handMadeSummary();
  summary.tradeLog.push_back(backtest_test::trade("t4", "2023-12-01", "2023-12-02", 10));
  PanelRig rig(summary);
  const auto *line = rig.view.findChild<QLabel *>("backtest_hidden_markers");
  EXPECT_TRUE(line->isVisible());
  EXPECT_EQ(line->text(), "1 trade marker hidden: date not in selected equity series");

  const auto &dates = rig.canvas(BacktestChartKind::drawdown).dateTicks();
  ASSERT_FALSE(dates.empty());
  EXPECT_LE(dates.size(), 5u);
  // A date tick's value is a slot index, so the first label belongs to slot 0, the first date of
  // the series.
  EXPECT_EQ(dates.front().value, 0);
  EXPECT_EQ(dates.front().label.toStdString(), Fmt::shortDate("2024-01-01"));
  for (const auto &tick : rig.canvas(BacktestChartKind::performance).valueTicks())
    EXPECT_EQ(tick.label.toStdString(), Fmt::currency(tick.value, 0));
  for (const auto &tick : rig.canvas(BacktestChartKind::volatility).valueTicks())
    EXPECT_TRUE(tick.label.endsWith('%')) << tick.label.toStdString();
  EXPECT_EQ(rig.canvas(BacktestChartKind::performance).accessibleName(), "Backtest performance chart");
}

// The export has a width of its own: the panel is 900 wide here, and the picture still has 2'296
// pixels.
TEST(BacktestChartViewTest, PNGCopyIsTwiceTheExportWidth) {
  PanelRig rig(backtest_test::handMadeSummary());
  rig.view.copyPNG();
  EXPECT_EQ(rig.view.exportOutcome(), "Backtest charts copied as PNG");
  const QMimeData *data = QApplication::clipboard()->mimeData();
  ASSERT_TRUE(data && data->hasFormat("image/png"));
  EXPECT_EQ(QImage::fromData(data->data("image/png"), "PNG").width(), 2'296);
}

// The tiles are checked by index, in the order they are shown. NaN volatility becomes a dash,
// gross exposure may pass 100% when a backtest is leveraged, and net exposure keeps its minus
// sign. Tiles such as the first return tile carry no help text, while the Sharpe figure does.
TEST(BacktestPanelTilesTest, FormatsAndLeftOutDateTile) {
  auto summary = backtest_test::handMadeSummary();
  summary.volatility = std::nan("");
  const auto first = backtestReturnTiles(summary, kUSLocale);
  ASSERT_EQ(first.size(), 5u);
  EXPECT_EQ(first[0].value, "+12.35%");
  EXPECT_TRUE(first[0].help.isEmpty());
  EXPECT_EQ(first[3].value, "1.23");
  EXPECT_FALSE(first[3].help.isEmpty());
  auto risk = backtestRiskTiles(summary, kUSLocale);
  ASSERT_EQ(risk.size(), 6u);
  EXPECT_EQ(risk[2].value, "56%");
  EXPECT_EQ(risk[3].value, "\u2014");
  EXPECT_EQ(risk[4].value, "120%");
  EXPECT_EQ(risk[5].value, "-40%");
  EXPECT_EQ(first[4].value, "1.88");

  // A stored run from before these were measured holds 0: shown as not measured, not as zero.
  auto stored = summary;
  stored.riskFiguresMeasured = false;
  stored.sortinoRatio = 0;
  stored.grossExposure = 0;
  stored.netExposure = 0;
  EXPECT_EQ(backtestReturnTiles(stored, kUSLocale)[4].value, "\u2014");
  EXPECT_EQ(backtestRiskTiles(stored, kUSLocale)[4].value, "\u2014");
  EXPECT_EQ(backtestRiskTiles(stored, kUSLocale)[5].value, "\u2014");

  // Without a drawdown date its tile is left out and not shown as a dash. The tiles after it move
  // up by one, so Hit Rate goes from index 2 to index 1.
  summary.maxDrawdownDate.clear();
  risk = backtestRiskTiles(summary, kUSLocale);
  ASSERT_EQ(risk.size(), 5u);
  EXPECT_EQ(risk[1].label, "Hit Rate");
}

// The fold count and the denominator of the second tile come from the list of folds, while the
// number of positive folds is a stored field of the report. After the folds are cleared the tile
// therefore reads 1/0: it is plain text and nothing is divided.
TEST(BacktestPanelTilesTest, WalkForwardTilesAndFoldLines) {
  WalkForwardValidationReport report;
  report.costStressMultiplier = 2;
  report.positiveAlphaFolds = 1;
  report.medianAlpha = 1.5;
  WalkForwardFoldResult fold;
  fold.id = "fold-1";
  fold.trainEnd = "2023-06-30";
  fold.testStart = "2023-07-03";
  fold.testEnd = "2023-09-29";
  fold.alpha = 2.25;
  fold.stressedAlpha = -0.5;
  report.folds = {fold, fold};
  const auto tiles = walkForwardTiles(report, kUSLocale);
  EXPECT_EQ(tiles[0].value, "2");
  EXPECT_EQ(tiles[1].value, "1/2");
  EXPECT_EQ(tiles[2].value, "+1.50%");
  EXPECT_EQ(tiles[5].value, "\u00D72.00");
  EXPECT_EQ(walkForwardFoldLines(report, kUSLocale)[0],
            "fold-1: train through 2023-06-30 \u00B7 test 2023-07-03\u20132023-09-29 \u00B7 alpha +2.25% \u00B7 "
            "stressed -0.50%");
  report.folds.clear();
  EXPECT_EQ(walkForwardTiles(report, kUSLocale)[1].value, "1/0");
}

// Eight entries go in and the first six are drawn in stored order. META and GOOG have the largest
// returns and are still left out, so nothing is ranked. AAPL appears twice among the six: both
// bars stay but share a row, which gives 5 rows for 6 bars.
TEST(BacktestContributionChartsTest, FirstSixInStoredOrderWithTheirTexts) {
  std::vector<BacktestContribution> contributions;
  for (const auto &[ticker, value] : std::vector<std::pair<std::string, double>>{
           {"AAPL", 1.2}, {"MSFT", -0.4}, {"XOM", 0}, {"AAPL", 0.3}, {"NVDA", 2}, {"TSLA", -2.5}, {"META", 9}, {"GOOG", 8}}) {
    BacktestContribution entry;
    entry.id = ticker + std::to_string(contributions.size());
    entry.ticker = ticker;
    entry.contributionReturn = value;
    contributions.push_back(entry);
  }
  const auto bars = contributionBars(contributions, kUSLocale);
  ASSERT_EQ(bars.bars.size(), 6u);
  EXPECT_EQ(bars.rows.categories(), (QStringList{"AAPL", "MSFT", "XOM", "NVDA", "TSLA"})) << "one row per ticker";
  // XOM's return of 0 takes the positive colour and a plus sign; unlike in the chart tooltips,
  // there is no neutral colour for it.
  EXPECT_EQ(bars.bars[2].color, DataColor::positive());
  EXPECT_EQ(bars.bars[2].annotation, "+0.00%");
  EXPECT_EQ(bars.bars[5].color, DataColor::negative());
  EXPECT_EQ(bars.bars[5].annotation, "-2.50%");
  EXPECT_FALSE(bars.valueLabels);
  contributions.resize(3);
  EXPECT_EQ(contributionAccessibleLabel(contributions, kUSLocale),
            "Ticker contribution chart. AAPL +1.20%, MSFT -0.40%, XOM +0.00%.");
  // NaN is not zero or above, so the bar gets the negative colour, while its text is a dash.
  contributions[0].contributionReturn = std::nan("");
  EXPECT_EQ(contributionBars(contributions, kUSLocale).bars[0].annotation, "\u2014");
  EXPECT_EQ(contributionBars(contributions, kUSLocale).bars[0].color, DataColor::negative());

  BacktestAgentContribution agent;
  agent.agentID = "risk_manager";
  // The score is a fraction, so 0.456 reads 46%, whereas contribution returns are already in
  // percent. Underscores in the agent's ID become spaces in both the row name and the accessible
  // label.
  agent.influenceScore = 0.456;
  const auto influence = agentInfluenceBars({agent});
  EXPECT_EQ(influence.rows.categories(), QStringList{"risk manager"});
  EXPECT_TRUE(influence.valueLabels);
  EXPECT_EQ(agentInfluenceAccessibleLabel({agent}), "Agent influence chart. risk manager 46%.");
}

} // namespace
} // namespace lv
