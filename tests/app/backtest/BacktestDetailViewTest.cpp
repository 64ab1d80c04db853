// The saved-backtest screen and the run comparison chart offscreen, and a recorded daily backtest
// shown end to end.
#include "app/backtest/BacktestChartCanvas.hpp"
#include "app/backtest/BacktestChartView.hpp"
#include "app/backtest/BacktestDetailView.hpp"
#include "app/backtest/RunComparisonChartView.hpp"
#include "app/charts/ChartTooltipView.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/KitTimer.hpp"
#include "app/kit/LabeledMetric.hpp"
#include "app/kit/MetricTooltip.hpp"
#include "app/kit/OptionChip.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/foundation/NumberText.hpp"
#include "core/research/ResearchRunRecords.hpp"

#include "tests/app/backtest/BacktestFixtures.hpp"
#include "tests/support/ScopedNumberLocales.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace lv {
namespace {

using namespace std::chrono_literals;

// Holds the shown screen with its manual time and counts presses of the two exit buttons. The
// callbacks capture this, so a rig has to stay where it was built. The view comes last, after the
// timer and the counters it uses, and is therefore destroyed first. It is a pointer because the
// callbacks must be put together before it is constructed; one left empty means the screen has no
// such button.
struct DetailRig {
  ManualClock clock{*parseDayGMT("2025-09-01")};
  ManualKitTimer timer{clock};
  int backs = 0;
  int imports = 0;
  std::unique_ptr<BacktestDetailView> view;

  explicit DetailRig(BacktestSummary backtest, bool withBack = true, bool withImport = true) {
    std::function<void()> back;
    std::function<void()> import;
    if (withBack)
      back = [this] { ++backs; };
    if (withImport)
      import = [this] { ++imports; };
    view = std::make_unique<BacktestDetailView>(std::move(backtest), std::nullopt, back, import, timer);
    view->resize(1'200, 900);
    view->show();
  }

  // Returns null when no child has that name and type, so the same call serves to check that
  // something is absent.
  template <typename W = QWidget> W *find(const QString &name) { return view->findChild<W *>(name); }
  QStringList tradeIDs() {
    QStringList ids;
    for (const auto &trade : view->shownTrades())
      ids << QString::fromStdString(trade.id);
    return ids;
  }
};

// Pressing the current column flips its direction, and pressing another one starts it descending.
// Profit starts with t3 and turns to t2 first on the second press. Ticker then starts descending
// again, although the column before it was ascending. Only the current column's chip has a
// subtitle. Sorting concerns the table alone, so the chart caches are built once.
TEST(BacktestDetailViewTest, SortChipsFlipOrStartDescendingWithoutRebuildingTheChart) {
  auto backtest = backtest_test::handMadeSummary();
  backtest.tradeLog[1].ticker = "MSFT";
  DetailRig rig(backtest);
  EXPECT_EQ(rig.tradeIDs(), (QStringList{"t3", "t1", "t2"})) << "latest exit first, the open trade last";
  ASSERT_TRUE(rig.find<OptionChip>("sort_trades_date"));
  EXPECT_EQ(rig.find<OptionChip>("sort_trades_date")->subtitleLabel()->text(), "Desc");
  EXPECT_FALSE(rig.find<OptionChip>("sort_trades_pnl")->subtitleLabel());

  rig.find<QAbstractButton>("sort_trades_pnl")->click();
  EXPECT_EQ(rig.view->sortColumn(), BacktestTradeSort::pnl);
  EXPECT_EQ(rig.tradeIDs(), (QStringList{"t3", "t1", "t2"}));
  // Pending events are processed first, and the chip is then looked up again by name and not held
  // from before the click.
  QApplication::processEvents();
  EXPECT_EQ(rig.find<OptionChip>("sort_trades_pnl")->subtitleLabel()->text(), "Desc");
  rig.find<QAbstractButton>("sort_trades_pnl")->click();
  EXPECT_TRUE(rig.view->ascending());
  EXPECT_EQ(rig.tradeIDs(), (QStringList{"t2", "t1", "t3"}));
  rig.view->pressSort(BacktestTradeSort::ticker);
  EXPECT_EQ(rig.tradeIDs(), (QStringList{"t2", "t3", "t1"})) << "descending is the exact reverse";
  EXPECT_EQ(rig.view->chartView()->cacheBuildCount(), 1);

  // A second screen starts over with the date column, descending. One press flips it and puts the
  // open trade, which was last, at the front.
  DetailRig fresh(backtest);
  fresh.view->pressSort(BacktestTradeSort::exitDate);
  EXPECT_EQ(fresh.tradeIDs(), (QStringList{"t2", "t1", "t3"})) << "Date is already the column: it flips";
}

// Sharpe comes from the summary itself, while profit factor and average trade need the optional
// metrics. Without these the figure is a dash and a note explains it; once they are present, even
// with default values, the note goes away and -3.2 reads -3.20.
TEST(BacktestDetailViewTest, HeroWithoutMetricsAndTheExitActions) {
  auto backtest = backtest_test::handMadeSummary();
  DetailRig rig(backtest);
  EXPECT_EQ(rig.find<LabeledMetric>("backtest_detail_sharpe")->valueText()->text(), "1.23");
  EXPECT_EQ(rig.find<LabeledMetric>("backtest_detail_profit_factor")->valueText()->text(), "\u2014");
  EXPECT_TRUE(rig.find("backtest_metrics_missing_note"));
  EXPECT_FALSE(rig.find("backtest_detail_summary_note")) << "no contributions: neither tags nor note";
  EXPECT_TRUE(rig.find("backtest_frozen_snapshot_missing"));
  rig.find<QAbstractButton>("backtest_back_to_run")->click();
  rig.find<QAbstractButton>("backtest_import_to_portfolio")->click();
  EXPECT_EQ(rig.backs, 1);
  EXPECT_EQ(rig.imports, 1);

  backtest.metrics = BacktestMetrics{};
  backtest.metrics->avgTrade = -3.2;
  // Each button exists only if its callback was given, so a screen that cannot go back has no dead
  // button.
  DetailRig importOnly(backtest, false, true);
  EXPECT_FALSE(importOnly.find("backtest_back_to_run"));
  EXPECT_TRUE(importOnly.find("backtest_import_to_portfolio"));
  EXPECT_FALSE(importOnly.find("backtest_metrics_missing_note"));
  EXPECT_EQ(importOnly.find<LabeledMetric>("backtest_detail_avg_trade")->valueText()->text(), "-3.20");

  // With an empty log the whole trade table is left out, not just its rows.
  backtest.tradeLog.clear();
  DetailRig bare(backtest, false, false);
  EXPECT_FALSE(bare.find("backtest_import_to_portfolio"));
  EXPECT_FALSE(bare.find("backtest_trade_log"));
}

// At most 30 rows are built, but the subtitle counts all 45 trades, so the reader can tell that
// the list is cut.
TEST(BacktestDetailViewTest, ThirtyRowsOfALongLogAndTheRowTexts) {
  auto backtest = backtest_test::handMadeSummary();
  backtest.tradeLog.clear();
  for (int i = 0; i < 45; ++i)
    backtest.tradeLog.push_back(backtest_test::trade("t" + std::to_string(i), "2024-01-02", "2024-01-03", i));
  DetailRig rig(backtest);
  EXPECT_EQ(rig.view->shownTrades().size(), 30u);
  const auto *table = rig.find("backtest_trade_log");
  ASSERT_TRUE(table);
  EXPECT_EQ(table->findChild<StageSectionTitle *>()->subtitleLabel()->text(), "45 closed trades");
  // The IDs start with t, so this pattern matches the row widgets by the start of their names and
  // skips others under the table.
  EXPECT_EQ(table->findChildren<QWidget *>(QRegularExpression("^backtest_trade_t")).size(), 30);

  // The exit is empty, so the row shows the entry date. The side is upper-cased for display, yet
  // sideIsLong is false for the spelling "Long": the flag does not follow the shown text. A NaN
  // return is a dash and does not count as a gain.
  BacktestTrade capital = backtest_test::trade("c", "2024-02-01", "", -12.345);
  capital.side = "Long";
  capital.quantity = 3;
  capital.returnPct = std::nan("");
  const auto texts = backtestTradeRowTexts(capital);
  EXPECT_EQ(texts.date, "2024-02-01");
  EXPECT_EQ(texts.side, "LONG");
  EXPECT_FALSE(texts.sideIsLong);
  EXPECT_EQ(texts.quantity, "3.00 sh");
  EXPECT_EQ(texts.pnl, "-12.34") << "Fmt rounds the shortest decimal, 12.345, half to even";
  EXPECT_EQ(texts.returnPct, "\u2014") << "not \"nan%\"";
  EXPECT_FALSE(texts.returnGain);
}

// The row count is the sum over all series, 250 + 251 = 501, so a snapshot with several tickers is
// not judged by its first one. The hash is cut to its first 12 characters.
TEST(BacktestDetailViewTest, SnapshotBannerCountsEveryCandle) {
  auto backtest = backtest_test::handMadeSummary();
  FrozenMarketSnapshot snapshot;
  snapshot.series.resize(2);
  snapshot.series[0].candles.resize(250);
  snapshot.series[1].candles.resize(251);
  snapshot.contentSHA256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  backtest.frozenMarketSnapshot = snapshot;
  const auto banner = backtestSnapshotBanner(backtest);
  EXPECT_EQ(banner.title, "Backtest inputs frozen \u00B7 PASS");
  EXPECT_EQ(banner.subtitle,
            "501 exact market rows \u00B7 SHA-256 0123456789ab\u2026 \u00B7 retained with this saved replay");
  EXPECT_EQ(banner.objectName, "backtest_frozen_snapshot_pass");
}

TEST(RunComparisonChartViewTest, TilesAndTwoCurvesOnSharedSlots) {
  RunDetail left;
  left.backtest.totalReturn = 12.5;
  left.backtest.alpha = 3;
  left.backtest.points = backtest_test::dailyPoints(1'000);
  RunDetail right;
  right.backtest.totalReturn = -4;
  right.backtest.alpha = 1.25;
  right.backtest.points = backtest_test::dailyPoints(600);
  const auto tiles = runComparisonTiles(left.backtest, right.backtest);
  EXPECT_EQ(tiles[0].value, "+12.50%");
  EXPECT_EQ(tiles[1].value, "-4.00%");
  // The third tile is the right run's alpha minus the left run's: 1.25 - 3 = -1.75.
  EXPECT_EQ(tiles[2].value, "-1.75%");

  // The left run's 1'000 points are thinned with stride 2 to 500 even days plus the last, 501 in
  // all, and these alone make the slots. Of the right run's 600 days the 300 even ones have a
  // slot; its odd days are not drawn. The right run comes last and is dashed, so the final mark
  // belongs to it.
  RunComparisonChartView view(left, right);
  view.resize(800, 300);
  view.show();
  const auto &marks = view.chartCanvas()->marks();
  const auto leftMarks = std::count_if(marks.marks.begin(), marks.marks.end(),
                                       [](const ChartMark &m) { return m.series == "Left Equity"; });
  EXPECT_EQ(leftMarks, 501);
  EXPECT_EQ(marks.marks.size(), 501u + 300u) << "the right run on the left run's even days";
  EXPECT_EQ(marks.xSlots.size(), 501);
  EXPECT_EQ(marks.marks.back().dash, (QVector<qreal>{6, 4}));
  EXPECT_FALSE(marks.marks.back().roundCaps);
  // With both axes hidden no room is set aside for labels, so the plot frame is the whole canvas.
  EXPECT_EQ(*view.chartCanvas()->plotFrame(), QRectF(view.chartCanvas()->rect())) << "both axes hidden";

  // A run without points simply adds no marks, and the left curve is drawn as before.
  right.backtest.points.clear();
  EXPECT_EQ(runComparisonChartMarks(left.backtest.points, right.backtest.points).marks.size(), 501u);
}

// Takes one recorded backtest through the entire screen: charts, hover, table and both copies.
// Expected counts are read from the record and not written out, so another recording with over 100
// points and some trades would also do.
TEST(RecordedDailyBacktestTest, DetailScreenShowsChartsHoverTradesAndBothCopies) {
  const BacktestSummary backtest = backtest_test::recordedDailyBacktest();
  ASSERT_GT(backtest.points.size(), 100u);
  ASSERT_FALSE(backtest.tradeLog.empty());
  DetailRig rig(backtest);
  BacktestChartView &panel = *rig.view->chartView();
  EXPECT_EQ(panel.caches().rangedPoints.size(), backtest.points.size());
  EXPECT_FALSE(rig.find("backtest_no_points_banner"));
  // The contribution chart must be there exactly when the record has contributions.
  EXPECT_EQ(static_cast<bool>(rig.find("backtest_contribution_chart")), !backtest.contributions.empty());
  EXPECT_TRUE(rig.find("backtest_frozen_snapshot_pass"));

  BacktestChartCanvas *canvas = panel.chartCanvas(BacktestChartKind::performance);
  const QRectF frame = *canvas->plotFrame();
  // The middle of the frame is used because the recorded dates are not known here; it is enough
  // that some date is hovered and that its tooltip names the strategy.
  const QPointF at(frame.left() + frame.width() / 2, frame.center().y());
  QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(canvas, &move);
  ASSERT_TRUE(panel.hoverDate());
  const auto *card = canvas->findChild<ChartTooltipView *>();
  ASSERT_TRUE(card);
  EXPECT_TRUE(card->accessibleName().contains("Strategy")) << card->accessibleName().toStdString();

  const auto shown = rig.view->shownTrades();
  // Dates written year first sort as text in time order. With a strict comparison, trades that
  // share an exit date still count as sorted.
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end(),
                             [](const BacktestTrade &a, const BacktestTrade &b) { return a.exitDate > b.exitDate; }));

  panel.copyCSV();
  EXPECT_EQ(panel.exportOutcome(),
            QStringLiteral("Backtest data copied as CSV (%1 rows)").arg(backtest.points.size()));
  EXPECT_TRUE(QApplication::clipboard()->text().startsWith("date,equity,"));
  panel.copyPNG();
  EXPECT_EQ(panel.exportOutcome(), "Backtest charts copied as PNG");
  EXPECT_EQ(QImage::fromData(QApplication::clipboard()->mimeData()->data("image/png"), "PNG").width(), 2'296);
  rig.timer.advance(2'500ms);
  EXPECT_FALSE(panel.exportOutcome());
}

// The value a tile named `name` shows, or a note that it is missing.
QString tileValue(QWidget &root, const char *name) {
  const auto *tile = root.findChild<LabeledMetric *>(QLatin1String(name));
  return tile ? tile->valueText()->text() : QStringLiteral("<no tile %1>").arg(QLatin1String(name));
}

// Reads the help from the tooltip wrapper that is the tile's direct parent. An absent tile and a
// tile without a wrapper both give an empty string, which then fails any check for a definition.
QString tileHelp(QWidget &root, const char *name) {
  const auto *tile = root.findChild<LabeledMetric *>(QLatin1String(name));
  const auto *wrapper = tile ? qobject_cast<MetricTooltip *>(tile->parentWidget()) : nullptr;
  return wrapper ? wrapper->toolTip() : QString();
}

// The annualised population deviation of the CSV export's dailyReturn column (percent).
double volatilityOfExportedRows(const QString &csv) {
  std::vector<double> returns;
  const QStringList lines = csv.split(QLatin1Char('\n'));
  for (qsizetype i = 1; i < lines.size(); ++i)
    returns.push_back(*parseDecimal(lines[i].split(QLatin1Char(',')).at(4).toStdString()) / 100);
  double mean = 0;
  for (const double value : returns)
    mean += value / static_cast<double>(returns.size());
  double squares = 0;
  for (const double value : returns)
    squares += (value - mean) * (value - mean);
  // Dividing by the full count makes this the population deviation, and the root of 252 trading
  // days turns a daily figure into a yearly one. Returns of +1 % and -1 % have mean 0 and variance
  // 0.0001; times 252 that is 0.0252, whose root is about 0.1587, or 15.87 %.
  return std::sqrt(squares / static_cast<double>(returns.size()) * 252) * 100;
}

TEST(RecordedDailyBacktestTest, EveryShownFigureIsMeasuredAndReadsTheSameInBothCards) {
  // Fmt in German while the C library stays in C: a figure printed past Fmt keeps its full stop.
  const test::ScopedNumberLocales locales("C.UTF-8", "de_DE");
  // If the German locale could not be set, the comparison would no longer tell Fmt's output from a
  // number printed another way, so the test stops here.
  ASSERT_TRUE(locales.applied());
  const BacktestSummary backtest = backtest_test::recordedDailyBacktest();
  ASSERT_TRUE(backtest.riskFiguresMeasured);
  DetailRig rig(backtest);
  QWidget &view = *rig.view;

  // Hero and panel show several of the same figures, and each pair is checked against one Fmt
  // call. A difference in value, precision or locale between the two cards therefore fails for the
  // card that strays, and the description names it.
  const struct {
    const char *description;
    QString shown;
    std::string expected;
  } cases[] = {
      {"hero Sharpe", tileValue(view, "backtest_detail_sharpe"), Fmt::decimal(backtest.sharpeRatio, 2)},
      {"panel Sharpe", tileValue(view, "backtest_metric_sharpe"), Fmt::decimal(backtest.sharpeRatio, 2)},
      {"hero Sortino", tileValue(view, "backtest_detail_sortino"), Fmt::decimal(backtest.sortinoRatio, 2)},
      {"panel Sortino", tileValue(view, "backtest_metric_sortino"), Fmt::decimal(backtest.sortinoRatio, 2)},
      {"hero drawdown", tileValue(view, "backtest_detail_max_dd"), Fmt::percentValue(backtest.maxDrawdown, 2)},
      {"panel drawdown", tileValue(view, "backtest_metric_drawdown"), Fmt::percentValue(backtest.maxDrawdown, 2)},
      {"hero hit rate, one precision", tileValue(view, "backtest_detail_hit_rate"),
       Fmt::percentValue(backtest.hitRate, 0)},
      {"panel hit rate, one precision", tileValue(view, "backtest_metric_hit_rate"),
       Fmt::percentValue(backtest.hitRate, 0)},
      {"panel return", tileValue(view, "backtest_metric_return"), Fmt::signedPercent(backtest.totalReturn, 2)},
      {"a held stock is wholly invested", tileValue(view, "backtest_metric_gross_exp"), Fmt::percentValue(100, 0)},
      {"and wholly long", tileValue(view, "backtest_metric_net_exp"), Fmt::signedPercent(100, 0)},
      {"hero profit factor stays a dash", tileValue(view, "backtest_detail_profit_factor"), "\u2014"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.shown.toStdString(), c.expected) << c.description;
  // A Sortino ratio of 0 would make the checks above pass for a figure that was never worked out,
  // so the record must hold another value.
  EXPECT_NE(backtest.sortinoRatio, 0);
  EXPECT_FALSE(rig.find("backtest_detail_win_rate")) << "the summary's hit rate counts days, not won trades";

  // The volatility tile is what the exported rows give under the definition its help states.
  BacktestChartView &panel = *rig.view->chartView();
  // The CSV has to be copied before the clipboard is read. The tile is then compared with a figure
  // worked out anew from the exported rows, so the screen, the export and the stated definition
  // have to agree.
  panel.copyCSV();
  EXPECT_EQ(tileValue(view, "backtest_metric_volatility").toStdString(),
            Fmt::percentValue(volatilityOfExportedRows(QApplication::clipboard()->text()), 2));
  const struct {
    const char *tile;
    const char *definition;
  } helps[] = {
      {"backtest_metric_volatility", "population standard deviation of the daily returns"},
      {"backtest_metric_sortino", "downside deviation"},
      {"backtest_metric_gross_exp", "averaged over the run's days"},
      {"backtest_metric_net_exp", "averaged over the run's days"},
      {"backtest_metric_hit_rate", "days with a positive return"},
  };
  // Only the defining phrase is looked for, so the rest of a help text can be reworded freely. On
  // failure the full text is printed.
  for (const auto &help : helps)
    EXPECT_TRUE(tileHelp(view, help.tile).contains(QLatin1String(help.definition)))
        << help.tile << ": " << tileHelp(view, help.tile).toStdString();
}

// Sortino shows a dash in both cards and so do the two exposures, since a stored 0 would read as a
// real result. Sharpe is not among the figures the flag covers and keeps its number.
TEST(RecordedDailyBacktestTest, AStoredRunWithoutMeasuredFiguresShowsDashesNotZeros) {
  BacktestSummary stored = backtest_test::recordedDailyBacktest();
  stored.riskFiguresMeasured = false;
  stored.sortinoRatio = 0;
  stored.grossExposure = 0;
  stored.netExposure = 0;
  DetailRig rig(stored);
  for (const char *name : {"backtest_detail_sortino", "backtest_metric_sortino", "backtest_metric_gross_exp",
                           "backtest_metric_net_exp"})
    EXPECT_EQ(tileValue(*rig.view, name), QStringLiteral("\u2014")) << name;
  EXPECT_EQ(tileValue(*rig.view, "backtest_metric_sharpe").toStdString(), Fmt::decimal(stored.sharpeRatio, 2));
}

} // namespace
} // namespace lv
