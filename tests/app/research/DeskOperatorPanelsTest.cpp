// The desk's backtest, alerts and price chart panels over the real coordinator: the allocation's
// write-through and restore, a strategy run from the button to the chart, the result rule, the
// alert cards, and the chart menus with their loads.
#include "tests/app/research/DeskOperatorRig.hpp"

#include "app/backtest/BacktestChartView.hpp"
#include "app/charts/CandlestickChartView.hpp"
#include "app/core/AppCoordinatorChart.hpp"
#include "app/core/AppCoordinatorStrategy.hpp"
#include "app/kit/DegradedBanner.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/research/DashboardChartPanel.hpp"
#include "app/research/DeskBacktestPanel.hpp"
#include "core/backtest/BacktestRunRequest.hpp"
#include "core/backtest/WalkForwardReport.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lv {
namespace {

using namespace lv::testing;

// Checks three desk panels against the real coordinator, working in both directions: a click,
// keystroke or menu choice must reach the stores, and a store change must show up in the widgets.
// The rig owns the coordinator, the desk and a faked HTTP layer, and can hold background work so
// that a test sees the state in the middle of a run or picks the order in which loads finish.
// Settle after queued work before reading its result. Build counters and compared widget pointers
// show that unrelated or equal changes leave widgets alone.
QAction *menuItem(QToolButton *button, const QString &name) {
  QAction *item = button->menu()->findChild<QAction *>(name);
  EXPECT_NE(item, nullptr) << name.toStdString();
  return item;
}

// The label must match the action's raw text, doubled ampersand included. A miss records a failure
// that does not stop the test and returns null, so stopping is left to the caller.
QAction *rebalanceItem(DeskBacktestPanel &panel, const QString &label) {
  for (QAction *action : panel.rebalanceMenu()->menu()->actions())
    if (action->text() == label)
      return action;
  ADD_FAILURE() << "no item " << label.toStdString();
  return nullptr;
}

// The widget must already carry an opacity effect: the cast is unchecked and the effect is
// dereferenced at once.
double opacity(QWidget *widget) { return static_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect())->opacity(); }

// The basket the recorded AAPL chart can replay, over its dates.
void prepareBasket(DeskOperatorRig &rig) {
  rig.research().tickersInput.set("AAPL");
  // Scores 1 for a ticker that fell over the day and 0 otherwise: a change of -1.5 gives 1, while
  // 0 or 2 gives 0.
  rig.research().strategyScript.set("score = price_change_24h < 0 ? 1 : 0");
  rig.research().startDate.set("2025-04-01");
  rig.research().endDate.set("2025-08-25");
}

// Starts from the default summary and replaces the name and adds points. Three points give equity
// of 100000, 100250 and 100500 against a flat benchmark; zero points give a named summary with
// nothing to chart.
BacktestSummary chartedSummary(std::string strategyName, std::size_t points) {
  BacktestSummary summary = defaultBacktestSummary();
  summary.strategyName = std::move(strategyName);
  for (std::size_t index = 0; index < points; ++index) {
    BacktestPoint point;
    // The day is a fixed "0" plus one digit, so the dates are well formed for up to nine points.
    point.date = "2025-06-0" + std::to_string(index + 1);
    point.equity = 100000 + 250.0 * static_cast<double>(index);
    point.benchmarkEquity = 100000;
    summary.points.push_back(point);
  }
  return summary;
}

TEST(DeskBacktestPanel, BlankAllocationRunsTheStrategyAndDisablesTheMenu) {
  struct Case {
    const char *allocation;
    const char *title;
    bool menuEnabled;
  };
  // Blank means nothing but whitespace, line breaks and tabs included. The last case has outer
  // spaces as well, but holds an allocation, so it switches to the replay title and enables the
  // menu.
  const Case cases[] = {
      {"", "Run Strategy Validation", false},
      {"  \n\t \n", "Run Strategy Validation", false},
      {" AAPL=80, BND=20 ", "Run Portfolio Replay", true},
  };
  DeskOperatorRig rig;
  DeskBacktestPanel &panel = *rig.desk->backtestPanel();
  EXPECT_EQ(panel.allocationField()->objectName(), "backtest_target_allocation");
  EXPECT_EQ(panel.allocationField()->lineEdit()->placeholderText(), "AAPL=80, BND=20");
  EXPECT_EQ(panel.rebalanceMenu()->objectName(), "backtest_rebalance_frequency");
  EXPECT_EQ(panel.runButton()->objectName(), "run_strategy_validation");
  for (const Case &test : cases) {
    SCOPED_TRACE(test.title);
    rig.app().setBacktestAllocationInput(test.allocation);
    // The text comes back exactly as set, outer spaces included: blankness is judged without
    // trimming the draft itself.
    EXPECT_EQ(panel.allocationField()->text(), test.allocation);
    EXPECT_EQ(panel.runButton()->text(), test.title);
    EXPECT_EQ(panel.rebalanceMenu()->isEnabled(), test.menuEnabled);
    EXPECT_EQ(panel.rebalanceMenu()->valueLabel()->text(), "Monthly") << "a disabled menu still shows the frequency";
  }

  // A run in progress takes precedence over the allocation in choosing the title, so emptying the
  // draft during the run must not bring the validation title back.
  rig.research().isBacktestRunning.set(true);
  EXPECT_EQ(panel.runButton()->text(), "Validation Running") << "whatever the allocation holds";
  rig.app().setBacktestAllocationInput("");
  EXPECT_EQ(panel.runButton()->text(), "Validation Running");
}

TEST(DeskBacktestPanel, AllocationAndFrequencySurviveANewCoordinator) {
  DeskOperatorRig rig;
  DeskBacktestPanel *panel = rig.desk->backtestPanel();
  QTest::keyClicks(panel->allocationField()->lineEdit(), "AAPL=60, MSFT=40");
  EXPECT_EQ(rig.app().backtestAllocationInput(), "AAPL=60, MSFT=40") << "every keystroke writes through";
  // The write to disk is pending until flushed, and the next check reads the file through a
  // separate UserDefaults. An empty optional means the flush reported no error.
  EXPECT_EQ(rig.base.defaults->flush(), std::nullopt);
  EXPECT_EQ(UserDefaults(rig.defaultsFile).textValue(draftkey::backtestAllocation), "AAPL=60, MSFT=40")
      << "and reaches the defaults file";
  EXPECT_EQ(panel->rebalanceMenu()->menu()->actions().size(), 4);
  // In a menu action's text a single "&" marks a mnemonic, so the item carries it doubled, while
  // the value label below is expected to show just one.
  QAction *buyAndHold = rebalanceItem(*panel, "Buy && hold");
  ASSERT_NE(buyAndHold, nullptr);
  buyAndHold->trigger();
  EXPECT_EQ(panel->rebalanceMenu()->valueLabel()->text(), "Buy & hold") << "the ampersand is shown as it is";
  rebalanceItem(*panel, "Quarterly")->trigger();
  EXPECT_EQ(rig.research().backtestRebalanceFrequency(), PortfolioRebalanceFrequency::quarterly);

  rig.reopen();
  // The panel belongs to the desk, so its pointer is taken again after reopening.
  panel = rig.desk->backtestPanel();
  EXPECT_EQ(panel->allocationField()->text(), "AAPL=60, MSFT=40");
  EXPECT_EQ(panel->rebalanceMenu()->valueLabel()->text(), "Quarterly");
  EXPECT_EQ(panel->runButton()->text(), "Run Portfolio Replay");

  rig.close();
  // Written between close and open, so the next coordinator meets a frequency it does not know.
  // Only that value falls back to monthly; the allocation stored beside it must survive.
  UserDefaults(rig.defaultsFile).set(draftkey::backtestRebalance, std::string("weekly"));
  rig.open();
  EXPECT_EQ(rig.research().backtestRebalanceFrequency(), PortfolioRebalanceFrequency::monthly);
  EXPECT_EQ(rig.desk->backtestPanel()->rebalanceMenu()->valueLabel()->text(), "Monthly");
  EXPECT_EQ(rig.desk->backtestPanel()->allocationField()->text(), "AAPL=60, MSFT=40");
}

TEST(DeskBacktestPanel, AFocusedFieldIsNeverWrittenBack) {
  DeskOperatorRig rig;
  // A widget has keyboard focus only within the active window, so without this the hasFocus check
  // could fail.
  QApplication::setActiveWindow(rig.desk.get());
  QLineEdit *edit = rig.desk->backtestPanel()->allocationField()->lineEdit();
  edit->setFocus(Qt::OtherFocusReason);
  rig.settle();
  ASSERT_TRUE(edit->hasFocus());
  QTest::keyClicks(edit, "AAPL=100");
  // Position 4 lies between "AAPL" and "=". Writing text into a line edit moves its cursor to the
  // end, here 8, so an unchanged position shows that the field was not even rewritten with the
  // same text.
  edit->setCursorPosition(4);
  rig.research().backtestAllocationInput.set("MSFT=100"); // another writer of the draft
  // An unrelated change gives the panel one more occasion to refresh while the field has focus.
  rig.research().statusLine.set("Measuring AAPL");
  rig.settle();
  EXPECT_EQ(edit->text(), "AAPL=100");
  EXPECT_EQ(edit->cursorPosition(), 4);

  edit->clearFocus();
  // The field is checked after a further store change, which prompts the refresh that picks up the
  // draft it had held off.
  rig.research().statusLine.set("Idle");
  EXPECT_EQ(edit->text(), "MSFT=100") << "unfocused, the field follows the store again";
}

TEST(DeskBacktestPanel, AValidationRunsThenChartsTheResultAndOpensTheRuns) {
  DeskOperatorRig rig;
  prepareBasket(rig);
  DeskBacktestPanel &panel = *rig.desk->backtestPanel();
  EXPECT_NE(panel.notTestedBanner(), nullptr);
  // isVisibleTo asks whether the banner would show if the panel did, so the answer does not depend
  // on the panel itself being on screen.
  EXPECT_TRUE(panel.notTestedBanner()->isVisibleTo(&panel)) << "the placeholder has no points";
  EXPECT_EQ(panel.notTestedBanner()->title(), "Strategy validation \u00b7 NOT TESTED");

  // Has to be set before the click: the run then stays unfinished, and the busy title, the
  // disabled button and its half opacity can be observed.
  rig.base.holdBackgroundWork = true;
  QTest::mouseClick(panel.runButton(), Qt::LeftButton);
  rig.settle();
  ASSERT_TRUE(rig.research().isBacktestRunning());
  EXPECT_EQ(panel.runButton()->text(), "Validation Running");
  EXPECT_FALSE(panel.runButton()->isEnabled());
  EXPECT_DOUBLE_EQ(opacity(panel.runButton()), 0.5);
  EXPECT_TRUE(panel.allocationField()->isEnabled()) << "the inputs stay usable during a run";
  rig.releaseAll();
  ASSERT_TRUE(runUntil([&] { return !rig.research().isBacktestRunning(); }));
  rig.settle();

  const BacktestSummary &last = rig.research().lastBacktest();
  // On failure the toast's message is printed, since that is where a failed run gives its reason.
  ASSERT_TRUE(last.walkForwardValidation.has_value()) << (rig.app().toast() ? rig.app().toast()->message : "no toast");
  EXPECT_EQ(rig.app().toast(), strategyRunToast(*last.walkForwardValidation));
  EXPECT_EQ(rig.app().selectedSidebar(), SidebarItem::runs);
  EXPECT_EQ(panel.runButton()->text(), "Run Strategy Validation");
  EXPECT_TRUE(panel.runButton()->isEnabled());
  EXPECT_DOUBLE_EQ(opacity(panel.runButton()), 1.0);

  // The chart is created only once its cell comes into view, so the panel is scrolled to before
  // the chart is asked for.
  rig.scrollTo(rig.desk->backtestPanel());
  ASSERT_NE(panel.chartView(), nullptr);
  EXPECT_EQ(panel.chartView()->summary(), last);
  EXPECT_EQ(panel.chartView()->comparison(), std::nullopt);
  EXPECT_FALSE(panel.notTestedBanner()->isVisibleTo(&panel));
}

TEST(DeskBacktestPanel, AFailureStaysWholeOnThePanelAndInTheNotesUntilTheNextAttempt) {
  DeskOperatorRig rig;
  prepareBasket(rig);
  rig.research().notes.set({"Earlier note"});
  DeskBacktestPanel &panel = *rig.desk->backtestPanel();
  // The weights add up to 50 rather than 100, and the run is expected to end in a failure that
  // names the allocation.
  QTest::keyClicks(panel.allocationField()->lineEdit(), "AAPL=50");
  rig.scrollTo(&panel);
  QTest::mouseClick(panel.runButton(), Qt::LeftButton);
  // The running flag can be false before the run has begun as well as after it, so the wait also
  // requires a toast.
  ASSERT_TRUE(runUntil([&] { return rig.app().toast().has_value() && !rig.research().isBacktestRunning(); }));
  rig.settle();
  // Copied out, because the toast is dismissed below while the text is still compared with the
  // banner and the notes.
  const std::string failure = rig.app().toast()->message;
  EXPECT_EQ(rig.app().toast()->type, ToastType::error);
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(failure.rfind("Backtest failed: Allocation ", 0), 0u) << failure;
  EXPECT_EQ(panel.chartView(), nullptr);
  EXPECT_EQ(panel.runButton()->text(), "Run Portfolio Replay");
  // A failed run stays on the home page, whereas a successful one moves to the runs.
  EXPECT_EQ(rig.app().selectedSidebar(), SidebarItem::home);

  // The toast goes; the panel and the notes keep the whole reason.
  rig.app().dismissToast();
  rig.settle();
  ASSERT_NE(panel.failureBanner(), nullptr);
  EXPECT_TRUE(panel.failureBanner()->isVisibleTo(&panel));
  QStringList shown;
  for (const QLabel *label : panel.failureBanner()->findChildren<QLabel *>())
    shown.push_back(label->text());
  EXPECT_TRUE(shown.contains(QStringLiteral("Strategy validation \u00b7 FAILED"))) << shown.join('|').toStdString();
  EXPECT_TRUE(shown.contains(QString::fromStdString(failure))) << shown.join('|').toStdString();
  // The banner may be absent or merely hidden; either is accepted.
  EXPECT_FALSE(panel.notTestedBanner() && panel.notTestedBanner()->isVisibleTo(&panel))
      << "a failed attempt is not shown as one never made";
  // The failure goes in front of the existing notes, which are kept.
  EXPECT_EQ(rig.research().notes(), (std::vector<std::string>{failure, "Earlier note"}));

  // The next attempt starts clean, and a success leaves no trace of the failure.
  panel.allocationField()->lineEdit()->clear();
  // QLineEdit::clear sends textChanged but not textEdited, so the draft is emptied in the store
  // too, whichever signal the panel follows.
  rig.research().backtestAllocationInput.set("");
  rig.base.holdBackgroundWork = true;
  QTest::mouseClick(panel.runButton(), Qt::LeftButton);
  rig.settle();
  ASSERT_TRUE(rig.research().isBacktestRunning());
  // Checked while the work is held: the old failure and its note must go when the attempt starts,
  // not when it succeeds. The earlier note has to stay.
  EXPECT_EQ(panel.failureBanner(), nullptr);
  EXPECT_EQ(rig.research().notes(), (std::vector<std::string>{"Earlier note"}));
  rig.releaseAll();
  ASSERT_TRUE(runUntil([&] { return !rig.research().isBacktestRunning(); }));
  rig.settle();
  EXPECT_EQ(panel.failureBanner(), nullptr);
  EXPECT_EQ(rig.research().backtestFailure(), std::nullopt);
}

TEST(DeskBacktestPanel, TheChartIsMadeInViewAndRebuiltOnlyForADifferentSummary) {
  struct Case {
    const char *description;
    BacktestSummary summary;
    bool charted;
  };
  // Together the cases show that a chart needs both points and a name other than "Not run". Points
  // alone do not suffice, and neither does a name without points.
  const Case cases[] = {
      {"Not run with points", chartedSummary("Not run", 3), false},
      {"the placeholder's name with points", chartedSummary("Default", 3), true},
      {"another name without points", chartedSummary("Momentum", 0), false},
  };
  DeskOperatorRig rig;
  DeskBacktestPanel &panel = *rig.desk->backtestPanel();
  // Set while the panel is still out of view, so the check below shows that even a chartable
  // summary creates no chart before it is revealed.
  rig.research().lastBacktest.set(chartedSummary("Momentum", 4));
  EXPECT_FALSE(panel.isRevealed()) << "the grid starts below the fold";
  EXPECT_EQ(panel.chartView(), nullptr) << "no chart before its cell comes into view";
  rig.scrollTo(&panel);
  ASSERT_NE(panel.chartView(), nullptr);
  BacktestChartView *chart = panel.chartView();

  for (const Case &test : cases) {
    SCOPED_TRACE(test.description);
    rig.research().lastBacktest.set(test.summary);
    // The same chart pointer is used throughout: a summary that cannot be charted hides the view,
    // and the not-tested banner takes its place.
    EXPECT_EQ(chart->isVisibleTo(&panel), test.charted);
    EXPECT_EQ(panel.notTestedBanner()->isVisibleTo(&panel), !test.charted);
  }

  rig.research().lastBacktest.set(chartedSummary("Momentum", 4));
  // The counts are taken after the chartable summary is back in place, so the work of restoring it
  // is not counted.
  const int rebuilds = rig.desk->rebuildCount();
  const int cacheBuilds = chart->cacheBuildCount();
  // A separately built summary with equal contents, so the comparison has to be by value.
  rig.research().lastBacktest.set(chartedSummary("Momentum", 4));
  rig.research().statusLine.set("Measuring AAPL");
  rig.settle();
  EXPECT_EQ(rig.desk->rebuildCount(), rebuilds) << "an equal summary rebuilds nothing";
  EXPECT_EQ(chart->cacheBuildCount(), cacheBuilds);
  rig.research().lastBacktest.set(chartedSummary("Momentum", 5));
  // One extra point makes the summary different and costs exactly one cache build. It is read
  // without settling, so the update has to happen within the set call.
  EXPECT_EQ(chart->cacheBuildCount(), cacheBuilds + 1);
  EXPECT_EQ(panel.chartView(), chart) << "new inputs go to the same chart";
  EXPECT_EQ(chart->summary().points.size(), 5u);
}

TEST(DeskAlertsPanel, ShowsTheFirstFourAlertsAsPlainCards) {
  DeskOperatorRig rig;
  DeskAlertsPanel &panel = *rig.desk->alertsPanel();
  EXPECT_TRUE(panel.emptyLabel()->isVisibleTo(&panel));
  EXPECT_EQ(panel.emptyLabel()->text(), "No structured alerts yet.");

  std::vector<AlertItem> alerts;
  for (int index = 1; index <= 5; ++index)
    alerts.push_back({"alert-" + std::to_string(index), "high", "<b>Alert " + std::to_string(index) + "</b>",
                      "Closes <i>moved</i> " + std::to_string(index), "AAPL"});
  // Five alerts for four places, with markup in the titles and bodies: the labels must show the
  // tags as literal characters instead of rendering them.
  rig.research().alerts.set(alerts);
  const QList<QWidget *> cards = panel.findChildren<QWidget *>("desk_alert_card");
  ASSERT_EQ(cards.size(), 4);
  for (int index = 0; index < 4; ++index) {
    QLabel *title = cards[index]->findChild<QLabel *>("desk_alert_title");
    QLabel *body = cards[index]->findChild<QLabel *>("desk_alert_body");
    EXPECT_EQ(cards[index]->property("alertID").toString().toStdString(), alerts[index].id);
    EXPECT_EQ(title->text().toStdString(), alerts[index].title);
    EXPECT_EQ(body->text().toStdString(), alerts[index].body);
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(body->textFormat(), Qt::PlainText);
  }
  EXPECT_FALSE(panel.emptyLabel()->isVisibleTo(&panel));

  const int rebuilds = rig.desk->rebuildCount();
  // Index 4 is the fifth alert, just past the ones shown. The list as a whole differs, so the
  // panel has to compare only the part it displays.
  alerts[4].title = "A fifth alert changed";
  rig.research().alerts.set(alerts);
  EXPECT_EQ(rig.desk->rebuildCount(), rebuilds) << "only the first four are shown, so nothing changed";
  // The same widget pointer shows that the cards were kept, not replaced by equal ones.
  EXPECT_EQ(panel.findChildren<QWidget *>("desk_alert_card").first(), cards.first());

  rig.research().alerts.set({});
  rig.settle();
  EXPECT_TRUE(panel.findChildren<QWidget *>("desk_alert_card").isEmpty());
  EXPECT_TRUE(panel.emptyLabel()->isVisibleTo(&panel));
}

TEST(DashboardChartPanel, AnIntervalChoiceLabelsItAndLoadsItsRange) {
  struct Case {
    const char *interval;
    const char *label;
    std::int64_t days;
  };
  const Case cases[] = {{"1wk", "1WK", 730}, {"5m", "5M", 5}, {"1h", "1H", 30}, {"1d", "1D", 730}};
  DeskOperatorRig rig;
  DashboardChartPanel &panel = *rig.desk->chartPanel();
  for (const Case &test : cases) {
    SCOPED_TRACE(test.interval);
    // Requests pile up in the fake across the cases, so each case looks only at those made from
    // this index on.
    const std::size_t before = rig.base.http->requests().size();
    menuItem(panel.intervalMenu(), test.interval)->trigger();
    EXPECT_EQ(rig.chart().selectedChartInterval(), test.interval);
    EXPECT_EQ(panel.intervalMenu()->text(), test.label);
    // The recorded answer is daily, so the intraday and weekly loads end in a failure; each still asks.
    ASSERT_TRUE(runUntil([&] {
      // Both conditions matter: the status may still hold the previous case's outcome until the
      // new request goes out, and the request alone does not mean that the load has ended.
      return rig.base.http->requests().size() > before && rig.chart().chartDataStatus().severity != DiagnosticSeverity::info;
    }));
    // A daily load that succeeds goes on to the comparison symbol's load; the ticker's own is one.
    std::vector<std::string> urls;
    const std::vector<HttpRequest> requests = rig.base.http->requests();
    for (std::size_t index = before; index < requests.size(); ++index)
      if (requests[index].url.find("/v8/finance/chart/AAPL?") != std::string::npos)
        urls.push_back(requests[index].url);
    ASSERT_EQ(urls.size(), 1u);
    // The expected interval and range come from the service's own mapping, so this tests that the
    // menu's choice and its number of days reach the request, not the mapping itself.
    const NativeMarketDataService::ChartQuery query = NativeMarketDataService::chartQuery(test.interval, test.days);
    EXPECT_NE(urls[0].find("?interval=" + query.providerInterval + "&"), std::string::npos) << urls[0];
    EXPECT_NE(urls[0].find("&range=" + query.range), std::string::npos) << urls[0];
    // Holds whether the load succeeded or failed: the panel shows exactly the candles the store
    // has.
    EXPECT_EQ(panel.chart()->model().inputs().candles, rig.chart().chartCandles());
  }
  QStringList labels;
  for (QAction *action : panel.intervalMenu()->menu()->actions())
    labels << action->text();
  // The menu runs from the shortest interval to the longest, independent of the order in which the
  // cases chose them.
  EXPECT_EQ(labels, (QStringList{"5M", "1H", "1D", "1WK"}));
}

TEST(DashboardChartPanel, TwoQuickTickerChoicesShowOnlyTheSecondTickersCandles) {
  DeskOperatorRig rig;
  // %5E is the URL-encoded "^", so the route matches the index symbol as it appears in a request.
  rig.base.http->route(std::string(kChartPath) + "%5EGSPC?", 200, chartFixture("tankful__yahoo_chart_gspc.json"));
  rig.chart().updateMarketContext({"MSFT", "AAPL", "^GSPC"}, {});
  DashboardChartPanel &panel = *rig.desk->chartPanel();
  // The menu is never popped up here, so the signal that precedes showing is sent by hand to have
  // its items brought up to date.
  emit panel.tickerMenu()->menu()->aboutToShow();
  QStringList items;
  for (QAction *action : panel.tickerMenu()->menu()->actions())
    items << action->text();
  // In character order "^" comes after the capital letters, which puts the index last.
  EXPECT_EQ(items, (QStringList{"AAPL", "MSFT", "^GSPC"})) << "the store's sorted options";

  rig.base.holdBackgroundWork = true;
  menuItem(panel.tickerMenu(), "MSFT")->trigger();
  menuItem(panel.tickerMenu(), "^GSPC")->trigger();
  rig.settle();
  // The held work is in order of choice: index 0 is the MSFT load and index 1 the ^GSPC load.
  ASSERT_EQ(rig.base.heldWork.size(), 2u);
  EXPECT_EQ(panel.tickerMenu()->text(), "^GSPC");
  rig.base.release(1); // the second choice's load ends first
  rig.settle();
  // The MSFT load now finishes last, though its ticker is no longer selected. Its late result must
  // not replace the ^GSPC candles.
  rig.base.release(0);
  // Holding ends before the rest is released, so follow-up work is no longer held back.
  rig.base.holdBackgroundWork = false;
  rig.releaseAll();

  const std::vector<MarketCandle> expected =
      NativeMarketDataService::decodeChart(chartFixture("tankful__yahoo_chart_gspc.json"), "1d").candles;
  EXPECT_EQ(rig.chart().chartCandles(), expected);
  EXPECT_EQ(panel.chart()->model().inputs().candles, expected);

  // The ticker already selected still loads again (the client answers it from its short-lived cache),
  // and its chart stays on screen meanwhile.
  int loads = 0;
  QObject::connect(&rig.chart(), &ObservableStore::changed, [&] {
    // Adds 1 for each change notice at which the loading message is up while the old candles are
    // still in the store. The store may notify more than once per load, hence the check for at
    // least 1.
    loads += rig.chart().chartDataStatus().message == "Loading ^GSPC 1d\u2026" && rig.chart().chartCandles() == expected;
  });
  menuItem(panel.tickerMenu(), "^GSPC")->trigger();
  rig.releaseAll();
  EXPECT_GE(loads, 1);
  EXPECT_EQ(rig.chart().chartCandles(), expected);
}

TEST(DashboardChartPanel, DuringBarReplayTheDeskChartShowsOnlyTheReplayedBars) {
  DeskOperatorRig rig;
  DashboardChartPanel &panel = *rig.desk->chartPanel();
  const std::vector<MarketCandle> candles =
      NativeMarketDataService::decodeChart(chartFixture("yfinance-rs__history_chart_AAPL.json"), "1d").candles;
  rig.chart().setChartData(candles);
  rig.settle();
  ASSERT_EQ(panel.chart()->model().inputs().candles, candles);
  // The cursor is the index of the last replayed bar, so 8 shows 9 bars and 62 shows 63.
  for (const int cursor : {8, 62}) {
    SCOPED_TRACE(cursor);
    rig.chart().seekReplay(cursor);
    rig.settle();
    EXPECT_EQ(panel.chart()->model().inputs().candles, rig.chart().displayedChartCandles());
    EXPECT_EQ(panel.chart()->model().inputs().candles.size(), static_cast<std::size_t>(cursor) + 1);
  }
  // Leaving the replay must bring back the full series without another load, so the replay may
  // only limit what is displayed.
  rig.chart().returnReplayToLive();
  rig.settle();
  EXPECT_EQ(panel.chart()->model().inputs().candles, candles);
}

TEST(DashboardChartPanel, OtherChartStoreChangesDoNotRebuildTheChart) {
  DeskOperatorRig rig;
  DashboardChartPanel &panel = *rig.desk->chartPanel();
  const int builds = panel.chartBuildCount();
  StreamQuote quote;
  quote.ticker = "AAPL";
  quote.price = 250;
  // A live quote and an interval label both change the chart store without touching its candles,
  // so neither may cost a chart build.
  rig.chart().liveQuotes.set({{"AAPL", quote}});
  rig.chart().selectedChartInterval.set("1h");
  rig.settle();
  EXPECT_EQ(panel.chartBuildCount(), builds);
  EXPECT_EQ(panel.intervalMenu()->text(), "1H") << "the labels still follow the store";

  rig.chart().chartCandles.set(NativeMarketDataService::decodeChart(chartFixture("yfinance-rs__history_chart_AAPL.json"), "1d").candles);
  // New candles cost exactly one build, and it is complete as soon as set returns, since nothing
  // is settled in between.
  EXPECT_EQ(panel.chartBuildCount(), builds + 1);
}

} // namespace
} // namespace lv
