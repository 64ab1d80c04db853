// The Charts screen on the coordinator rig: the canvas states, the click and edit paths through the
// real drawing toolbar, the follow-live control, the lifecycle and the renderers kept in place.
#include "tests/app/chartworkspace/ChartScreenFixtures.hpp"
#include "tests/app/chartworkspace/ChartScreenRig.hpp"

#include "app/chartworkspace/ChartHeader.hpp"
#include "app/chartworkspace/ChartReadouts.hpp"
#include "app/charts/CandlestickChartView.hpp"
#include "app/charts/ChartDrawingToolbar.hpp"
#include "app/core/AppCoordinatorChart.hpp"
#include "app/kit/DegradedBanner.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/LabeledMetric.hpp"
#include "app/kit/PremiumButton.hpp"
#include "core/foundation/Fmt.hpp"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace lv {
namespace {

using namespace lv::testing;

// A missing banner reads as an empty string, so a contains() check on it fails as an ordinary
// expectation instead of dereferencing null. The text comes from the accessible name, which the
// checks below expect to carry both the banner's title and its message.
QString bannerText(const DegradedBanner *banner) { return banner ? banner->accessibleName() : QString(); }

// Matches the whole accessible name and gives null when no button under the root carries it, so
// callers assert on the result before clicking.
QAbstractButton *toolButton(const QWidget *root, const QString &name) {
  for (auto *button : root->findChildren<QAbstractButton *>())
    if (button->accessibleName() == name)
      return button;
  return nullptr;
}

// Every label's text on the screen, joined, for what must never be said.
std::string shownText(const QWidget &root) {
  std::string text;
  // isVisibleTo asks whether a label would show if the root itself were shown, so labels hidden
  // inside the screen are left out whatever the window's own state. The separator added after each
  // text keeps a phrase from being matched across two neighbouring labels.
  for (const QLabel *label : root.findChildren<QLabel *>())
    if (label->isVisibleTo(&root))
      text += label->text().toStdString() + " | ";
  return text;
}

TEST(ChartView, ALoadOnItsWaySaysSoAndAFailedRefreshKeepsTheChartMarkedNotCurrent) {
  ChartScreenRig screen;
  ChartStore &chart = screen.chart();
  // The rig built without an argument starts with its 126 candles already loaded. The test needs
  // that good chart first, so that the empty state seen later can only come from the change of
  // ticker.
  ASSERT_EQ(chart.chartCandles().size(), 126u);
  EXPECT_EQ(screen.view->notCurrentBanner(), nullptr);

  // Another ticker: its answer takes its time, and the screen says it is loading, not that there is no data.
  screen.rig.holdBackgroundWork = true;
  chart.selectedChartTicker.set("MSFT");
  screen.coordinator->tasks().spawn(refreshChartData(*screen.coordinator, ChartRefreshReason::selectionChanged));
  ASSERT_TRUE(runUntil([&] { return !screen.rig.heldWork.empty(); }));
  drainEvents();
  EXPECT_EQ(screen.canvas().state(), ChartCanvasState::empty);
  ASSERT_NE(screen.canvas().banner(), nullptr);
  EXPECT_EQ(screen.canvas().banner()->severity(), DiagnosticSeverity::info);
  EXPECT_TRUE(bannerText(screen.canvas().banner()).contains(QStringLiteral("Loading MSFT 1d\u2026")))
      << bannerText(screen.canvas().banner()).toStdString();
  EXPECT_EQ(screen.canvas().banner()->actionButton(), nullptr) << "nothing to retry while it loads";
  EXPECT_EQ(shownText(*screen.view).find("No chart candles"), std::string::npos) << shownText(*screen.view);
  EXPECT_EQ(shownText(*screen.view).find("No OHLCV data"), std::string::npos) << shownText(*screen.view);
  // Lifted before the queue is emptied, so that follow-up work started by a released item, such as
  // the comparison that comes after the chart, can run without being queued in its turn.
  screen.rig.holdBackgroundWork = false;
  while (!screen.rig.heldWork.empty())
    screen.rig.release(0);
  screen.settle();
  ASSERT_EQ(chart.chartCandles().size(), 126u);
  ASSERT_EQ(screen.canvas().state(), ChartCanvasState::web);

  // The same chart refreshed while every answer is out of reach: it stays, marked as not current.
  screen.rig.clock->advance(std::chrono::minutes(5));
  screen.rig.http->fail(kChartPath, HttpFailure::cannotConnect, "Could not connect to the server.");
  // A copy, taken before the failing refresh. The comparisons below therefore show that the store
  // still holds the same candles and that the last set handed to the page was that one too, not
  // merely one of equal length.
  const std::vector<MarketCandle> shown = chart.chartCandles();
  auto *refresh = screen.find<QAbstractButton>("refresh_chart");
  ASSERT_NE(refresh, nullptr);
  refresh->click();
  screen.settle();
  EXPECT_EQ(chart.chartDataStatus().severity, DiagnosticSeverity::error);
  EXPECT_EQ(chart.chartCandles(), shown);
  EXPECT_EQ(screen.canvas().state(), ChartCanvasState::web) << "the last good chart is still drawn";
  ASSERT_NE(screen.web, nullptr);
  EXPECT_EQ(screen.web->received.back().candles, shown);
  DegradedBanner *stale = screen.view->notCurrentBanner();
  ASSERT_NE(stale, nullptr);
  EXPECT_TRUE(stale->isVisibleTo(screen.view.get()));
  EXPECT_TRUE(bannerText(stale).contains(QStringLiteral("Chart not current"))) << bannerText(stale).toStdString();
  EXPECT_TRUE(bannerText(stale).contains(
      QStringLiteral("Unable to load chart data: Market data (query1.finance.yahoo.com): Could not connect to the server.")))
      << bannerText(stale).toStdString();

  // Its Retry loads again; once an answer for MSFT comes the chart is current and the mark goes.
  screen.rig.http->route(kChartPath, recordedChartAs("yfinance-rs__history_chart_AAPL.json"));
  ASSERT_NE(stale->actionButton(), nullptr);
  stale->actionButton()->click();
  screen.settle();
  EXPECT_EQ(chart.chartDataStatus().severity, DiagnosticSeverity::success);
  // The banner is asked of the view again instead of through the earlier pointer, since a
  // successful load takes the banner away and that pointer may no longer lead to a live widget.
  EXPECT_EQ(screen.view->notCurrentBanner(), nullptr);
}

// Opened before its candles have come, the screen holds the web chart's place from its first frame,
// so the candles arriving do not push what lies below the chart down by the chart's height.
TEST(ChartView, TheChartsPlaceIsHeldFromTheFirstFrame) {
  ChartScreenRig screen(false);
  // Showing the screen is what starts its load, so the hold has to be in place before show().
  // Otherwise the candles could arrive before the height of the empty state is measured.
  screen.rig.holdBackgroundWork = true;
  screen.view->show();
  ASSERT_TRUE(runUntil([&] { return !screen.rig.heldWork.empty(); }));
  drainEvents();
  ASSERT_EQ(screen.canvas().state(), ChartCanvasState::empty);
  // Measured after the pending events have been handled and the empty state confirmed, so it is
  // the laid-out height of the canvas without candles. The same canvas must report exactly this
  // number once the web chart fills it.
  const int firstHeight = screen.canvas().height();
  screen.rig.holdBackgroundWork = false;
  while (!screen.rig.heldWork.empty())
    screen.rig.release(0);
  screen.settle();
  ASSERT_EQ(screen.canvas().state(), ChartCanvasState::web);
  EXPECT_EQ(screen.canvas().height(), firstHeight) << "the chart's place grew once its candles came";
}

// Made out of sight ahead of its first visit, the screen leaves the web chart's engine to an idle turn
// of its own rather than starting it inside its constructor, and hands the chart its candles only once
// shown (a page first drawn at the size of a widget never laid out keeps that cramped scale); shown
// first, it starts the engine at once.
TEST(ChartView, MadeOutOfSightItStartsTheWebEngineOnATurnOfItsOwn) {
  {
    ChartScreenRig screen(false);
    EXPECT_EQ(screen.webMade, 0) << "started inside the screen's constructor";
    // The candles come while the screen is still out of sight (a load started from elsewhere).
    screen.coordinator->tasks().spawn(refreshChartData(*screen.coordinator, ChartRefreshReason::selectionChanged));
    screen.settle();
    ASSERT_EQ(screen.canvas().state(), ChartCanvasState::web);
    // WaitForMoreEvents blocks until something happens, so the 5 ms timer guarantees a wake-up and
    // the loop can look at webMade again. With at most 200 turns of about 5 ms each, the wait ends
    // after roughly a second even if the engine never starts.
    QTimer tick;
    tick.start(5);
    for (int turn = 0; turn < 200 && screen.webMade == 0; ++turn)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    ASSERT_EQ(screen.webMade, 1);
    EXPECT_FALSE(screen.view->isVisible());
    EXPECT_TRUE(screen.web->received.empty()) << "the chart was drawn out of sight";
    // No events are processed between show() and the checks after it, so the candles must reach
    // the waiting renderer during the showing itself. The count staying at 1 says that the
    // renderer made out of sight is the one used.
    screen.view->show();
    EXPECT_EQ(screen.webMade, 1);
    ASSERT_FALSE(screen.web->received.empty()) << "shown, the chart still had no candles";
    EXPECT_FALSE(screen.web->received.back().candles.empty());
    EXPECT_TRUE(screen.shows("chart_web"));
  }
  // A new rig, shown straight after it is built. No event loop turn runs in between, so the one
  // renderer counted here was made by show() and not by the idle turn.
  ChartScreenRig screen(false);
  screen.view->show();
  EXPECT_EQ(screen.webMade, 1) << "shown before its idle turn, the screen still waited for it";
}

// One screen is walked through the states in order: empty, web, native after a page error, web
// after Retry, native by choice, web again, and empty once more. Each step starts from what the
// last one left, and webMade counts the pages made on the way: 1, then 2, then 3. Moving or
// removing a step shifts those numbers.
TEST(ChartView, TheCanvasMovesBetweenItsStates) {
  // A failed load: the failed state; its Retry starts one load, which fills the web chart.
  ChartScreenRig screen(false);
  // The failure is set up before show(), because showing starts the first load and the test wants
  // that load to fail.
  screen.rig.http->fail(kChartPath, HttpFailure::cannotConnect, "Could not connect to the server.");
  screen.view->show();
  screen.settle();
  ChartStore &chart = screen.chart();
  ASSERT_EQ(chart.chartDataStatus().severity, DiagnosticSeverity::error);
  EXPECT_TRUE(chart.chartDataStatus().message.starts_with("Unable to load chart data: "));
  EXPECT_EQ(screen.canvas().state(), ChartCanvasState::empty);
  EXPECT_EQ(screen.webMade, 1) << "the web chart starts while there are no candles";
  ASSERT_NE(screen.canvas().webRenderer(), nullptr);
  EXPECT_FALSE(screen.canvas().webRenderer()->widget()->isVisibleTo(&screen.canvas())) << "out of sight";
  ASSERT_NE(screen.canvas().banner(), nullptr);
  EXPECT_EQ(screen.canvas().banner()->severity(), DiagnosticSeverity::error);
  EXPECT_TRUE(bannerText(screen.canvas().banner()).contains("Chart data failed"));
  EXPECT_TRUE(bannerText(screen.canvas().banner()).contains(QString::fromStdString(chart.chartDataStatus().message)));
  EXPECT_FALSE(screen.shows("chart_bar_readout")) << "no readout without candles";
  EXPECT_FALSE(screen.shows("chart_badges"));
  EXPECT_FALSE(screen.shows("chart_evidence_strip"));
  EXPECT_FALSE(screen.shows("chart_indicator_legend")) << "the legend follows the badges";

  screen.rig.http->route(kChartPath, recordedChartAs("yfinance-rs__history_chart_AAPL.json"));
  // Counted after the failed load, so the difference covers only what Retry sets off. The expected
  // two requests make up one load; a second load started by the same click would push the number
  // higher.
  const auto before = screen.rig.chartRequests();
  screen.canvas().banner()->actionButton()->click();
  screen.settle();
  EXPECT_EQ(screen.rig.chartRequests(), before + 2) << "the chart, then its comparison";
  EXPECT_EQ(screen.canvas().state(), ChartCanvasState::web);
  EXPECT_EQ(screen.webMade, 1) << "the web chart that waited is shown";
  ASSERT_NE(screen.web, nullptr);
  EXPECT_TRUE(screen.web->widget()->isVisibleTo(&screen.canvas()));
  EXPECT_EQ(screen.web->received.back().candles, chart.chartCandles());
  EXPECT_TRUE(screen.shows("chart_following_live"));
  EXPECT_EQ(screen.canvas().nativeChart(), nullptr);

  // The page fails: the native chart under the fallback banner, whose Retry makes a new web chart.
  screen.web->callbacks.onLoadError("Chart page failed to load.");
  EXPECT_EQ(screen.canvas().state(), ChartCanvasState::native);
  // The canvas lets go of the renderer at once, but the renderer is still inside its own error
  // callback at that moment and must outlive it. Its deletion therefore waits for the event loop,
  // and screen.web reads null only after drainEvents().
  EXPECT_EQ(screen.canvas().webRenderer(), nullptr) << "the failed renderer is gone";
  drainEvents();
  EXPECT_EQ(screen.web, nullptr) << "and deleted on a later turn";
  EXPECT_NE(screen.canvas().nativeChart(), nullptr);
  ASSERT_NE(screen.canvas().banner(), nullptr);
  EXPECT_EQ(screen.canvas().banner()->severity(), DiagnosticSeverity::warning);
  EXPECT_TRUE(bannerText(screen.canvas().banner()).contains("Interactive chart unavailable"));
  EXPECT_TRUE(bannerText(screen.canvas().banner()).contains("Chart page failed to load. Native chart rendering is active."));
  // find() is used here instead of shows(): while the native chart stands in, the follow-live
  // controls do not exist at all, rather than being there and hidden.
  EXPECT_FALSE(screen.find("chart_following_live"));
  EXPECT_FALSE(screen.find("chart_return_to_present"));
  screen.canvas().banner()->actionButton()->click();
  EXPECT_EQ(screen.view->viewState().interactiveChartError, std::nullopt);
  EXPECT_EQ(screen.canvas().state(), ChartCanvasState::web);
  EXPECT_EQ(screen.webMade, 2) << "a fresh page after Retry";

  // Switching to native keeps an error's banner; Retry there removes only the banner.
  screen.web->callbacks.onLoadError("Chart page failed to load.");
  chart.chartRenderer.set(ChartRenderer::native);
  CandlestickChartView *native = screen.canvas().nativeChart();
  ASSERT_NE(native, nullptr);
  ASSERT_NE(screen.canvas().banner(), nullptr);
  screen.canvas().banner()->actionButton()->click();
  EXPECT_EQ(screen.canvas().banner(), nullptr);
  EXPECT_EQ(screen.canvas().state(), ChartCanvasState::native);
  EXPECT_EQ(screen.canvas().nativeChart(), native) << "the same native chart stays";
  EXPECT_FALSE(screen.view->hero()->presentationPicker()->isEnabled());
  EXPECT_EQ(screen.view->hero()->presentationPicker()->toolTip(), "Native renderer uses candlesticks");

  // An error switches back to web when the renderer is picked again.
  chart.interactiveDrawings.set({screenDrawing("kept")});
  EXPECT_TRUE(screen.shows("chart_drawings_note"));
  // Copies the current view state and changes a single field, so the tool, draft and other values
  // stay as they are. It plants an error while the native renderer is chosen, which the switch to
  // interactive below has to clear before the web state can return.
  screen.view->setViewState([&] {
    ChartViewState state = screen.view->viewState();
    state.interactiveChartError = "stale";
    return state;
  }());
  chart.chartRenderer.set(ChartRenderer::interactive);
  EXPECT_EQ(screen.view->viewState().interactiveChartError, std::nullopt);
  EXPECT_EQ(screen.canvas().state(), ChartCanvasState::web);
  // The first page was made on opening and the second by Retry. The second was lost to the
  // repeated page error, so going back to interactive needs a third.
  EXPECT_EQ(screen.webMade, 3);
  EXPECT_FALSE(screen.shows("chart_drawings_note"));
  EXPECT_EQ(screen.view->hero()->presentationPicker()->toolTip(), "Choose the primary price representation");

  // A load that clears the candles goes back to the empty state, which says the load is on its way;
  // only a load that ended without candles says "No chart candles".
  ChartWebRenderer *beforeLoad = screen.canvas().webRenderer();
  // Passing true clears the candles, which sends the canvas back to empty. Unlike a page error,
  // this keeps the renderer: the same pointer is still held, only hidden, and the count stays at
  // 3.
  chart.beginChartLoad(true);
  EXPECT_EQ(screen.canvas().state(), ChartCanvasState::empty);
  EXPECT_EQ(screen.canvas().webRenderer(), beforeLoad) << "the page waits for the new candles, out of sight";
  EXPECT_FALSE(beforeLoad->widget()->isVisibleTo(&screen.canvas()));
  EXPECT_EQ(screen.webMade, 3);
  EXPECT_TRUE(bannerText(screen.canvas().banner()).contains("Loading AAPL 1d\u2026"));
  EXPECT_FALSE(bannerText(screen.canvas().banner()).contains("No OHLCV data"));
  EXPECT_EQ(screen.canvas().banner()->severity(), DiagnosticSeverity::info);
  // Still no candles, but the status is now a warning instead of a load in progress. That status
  // alone turns the banner from loading to no data, without another load.
  chart.chartDataStatus.set({DiagnosticSeverity::warning, "Provider returned no chart candles"});
  EXPECT_TRUE(bannerText(screen.canvas().banner())
                  .contains("No OHLCV data is available for AAPL at 1d. Lumbrevault will not draw sample market data."));
  EXPECT_EQ(screen.canvas().banner()->severity(), DiagnosticSeverity::warning);
}

TEST(ChartView, WithoutAWebRendererTheNativeChartStandsIn) {
  CoordinatorRig rig;
  auto coordinator = rig.make(false);
  // The candles are stored before the view is built, and the view gets no web renderer. With data
  // to draw and no page to draw it, the constructor alone must settle on the native chart and
  // record an error for the banner.
  coordinator->chartStore.setChartData(screenCandles(40));
  ChartView view(*coordinator);
  EXPECT_EQ(view.canvas()->state(), ChartCanvasState::native);
  ASSERT_NE(view.canvas()->banner(), nullptr);
  EXPECT_TRUE(view.viewState().interactiveChartError.has_value());
}

TEST(ChartView, WhereTheWebEngineCannotRunTheNativeChartSaysWhy) {
  CoordinatorRig rig;
  auto coordinator = rig.make(false);
  // The tags and the ampersand are there on purpose: a label that read its text as markup would
  // show bold type and lose the tags, so this wording can tell plain text from rich text.
  const std::string reason = "The interactive chart cannot start as root: <b>sandbox</b> & co.";
  ChartView view(*coordinator, nullptr, ChartViewParts{{}, reason});
  coordinator->chartStore.setChartData(screenCandles(40));
  view.refresh();
  EXPECT_EQ(view.canvas()->state(), ChartCanvasState::native);
  EXPECT_NE(view.canvas()->nativeChart(), nullptr) << "the native chart is there to use";
  ASSERT_NE(view.canvas()->banner(), nullptr);
  EXPECT_TRUE(bannerText(view.canvas()->banner()).startsWith(QStringLiteral("Interactive chart unavailable")));
  EXPECT_TRUE(bannerText(view.canvas()->banner())
                  .contains(QString::fromStdString(reason) + QStringLiteral(" Native chart rendering is active.")));
  // The reason is shown as it is written, never read as markup.
  bool shownPlain = false;
  // QLabel::text() gives back the string that was set even when the label renders it as rich text,
  // so finding the reason is not enough. The format of the label that holds it must be checked as
  // well.
  for (const QLabel *label : view.canvas()->banner()->findChildren<QLabel *>())
    if (label->text().contains(QString::fromStdString(reason)))
      shownPlain = label->textFormat() == Qt::PlainText;
  EXPECT_TRUE(shownPlain);
  // Asking for the interactive chart again keeps to the reason rather than a page that cannot start.
  coordinator->chartStore.chartRenderer.set(ChartRenderer::native);
  coordinator->chartStore.chartRenderer.set(ChartRenderer::interactive);
  view.refresh();
  EXPECT_EQ(view.canvas()->state(), ChartCanvasState::native);
  EXPECT_EQ(view.viewState().interactiveChartError, reason);
}

TEST(ChartView, ClicksAndEditsGoThroughTheToolbarsRules) {
  ChartScreenRig screen;
  ChartStore &chart = screen.chart();
  ASSERT_EQ(screen.canvas().state(), ChartCanvasState::web);
  // Bars 10 and 20 of the loaded chart, so both anchors carry dates the chart really has and the
  // start lies before the end.
  const std::string first = chart.chartCandles()[10].date;
  const std::string last = chart.chartCandles()[20].date;

  // No tool armed: nothing at all.
  screen.web->callbacks.onChartClick({first, 180});
  EXPECT_TRUE(chart.interactiveDrawings().empty());
  EXPECT_EQ(screen.view->viewState().interactiveChartError, std::nullopt);

  // The trend tool: a draft, then a finished drawing that reaches the page.
  QAbstractButton *trend = toolButton(screen.view->drawingToolbar(), QStringLiteral("Trend"));
  ASSERT_NE(trend, nullptr);
  trend->click();
  EXPECT_EQ(screen.view->viewState().drawingTool, ChartDrawingKind::trendline);
  // The first click with the tool armed only stores its point as the draft; the store gets no
  // drawing yet. The second click joins the draft to its own point, adds the drawing under the
  // charted symbol, and clears both tool and draft, so drawing another line means arming the tool
  // again.
  screen.web->callbacks.onChartClick({first, 180});
  EXPECT_EQ(screen.view->viewState().drawingDraft, (ChartAnchor{first, 180}));
  EXPECT_TRUE(chart.interactiveDrawings().empty());
  screen.web->callbacks.onChartClick({last, 190});
  ASSERT_EQ(chart.interactiveDrawings().size(), 1u);
  EXPECT_EQ(chart.interactiveDrawings()[0].start, (ChartAnchor{first, 180}));
  EXPECT_EQ(chart.interactiveDrawings()[0].symbol, "AAPL");
  EXPECT_EQ(screen.view->viewState().drawingTool, std::nullopt);
  EXPECT_EQ(screen.view->viewState().drawingDraft, std::nullopt);
  ASSERT_NE(screen.web, nullptr);
  ASSERT_EQ(screen.web->received.back().drawings.size(), 1u);

  // A refused drawing keeps the tool, the draft and the drawings, and falls back to native.
  trend->click();
  screen.web->callbacks.onChartClick({first, 180});
  const auto drawingsBefore = chart.interactiveDrawings();
  // The first point is valid and already held as the draft, so the refusal can only come from this
  // date. Keeping tool and draft means the user can click again for the second point without
  // starting over.
  screen.web->callbacks.onChartClick({"not a date", 190});
  EXPECT_EQ(chart.interactiveDrawings(), drawingsBefore);
  EXPECT_EQ(screen.view->viewState().drawingTool, ChartDrawingKind::trendline);
  EXPECT_EQ(screen.view->viewState().drawingDraft, (ChartAnchor{first, 180}));
  ASSERT_TRUE(screen.view->viewState().interactiveChartError.has_value());
  EXPECT_TRUE(screen.view->viewState().interactiveChartError->starts_with("Invalid strategy: "));
  EXPECT_EQ(screen.canvas().state(), ChartCanvasState::native);
  // The refusal dropped the web renderer, and the edits below are sent through a renderer's
  // callbacks. Retry clears the error and brings up a new page, which screen.web must point to
  // before the loop starts.
  screen.canvas().banner()->actionButton()->click();
  ASSERT_EQ(screen.canvas().state(), ChartCanvasState::web);

  // Edits: a locked drawing and an unknown id change nothing; the first unlocked of an id is replaced.
  ChartDrawing locked = screenDrawing("twin", true, "locked twin");
  ChartDrawing open = screenDrawing("twin", false, "open twin");
  // The locked twin stands before the open one under the same id. An edit that stopped at the
  // first match would hit the locked drawing and change nothing, so the order shows that the
  // search passes over locked entries.
  chart.interactiveDrawings.set({screenDrawing("solo", true), locked, open});
  struct Case {
    const char *description;
    ChartDrawing edit;
    std::vector<std::string> labels;
    bool refused;
  };
  // The edit itself says unlocked while the stored drawing is locked. It must change nothing, so
  // the lock that counts is the stored one and a page cannot lift it by sending a different flag.
  ChartDrawing movedSolo = screenDrawing("solo", false, "moved");
  ChartDrawing stranger = screenDrawing("stranger", false, "moved");
  ChartDrawing movedTwin = screenDrawing("twin", false, "moved twin");
  movedTwin.end.price = 120;
  ChartDrawing invalid = screenDrawing("twin", false, "bad");
  invalid.color = "orange";
  // The cases run in order on one store that is never reset. The third turns "open twin" into
  // "moved twin", and the fourth expects to find that label still there, because its own edit is
  // refused. The refused case stands last, since a refusal also takes the web renderer away and
  // the next round would have none to call.
  const Case cases[] = {
      {"a locked drawing", movedSolo, {"line", "locked twin", "open twin"}, false},
      {"an unknown id", stranger, {"line", "locked twin", "open twin"}, false},
      {"the first unlocked of a duplicated id", movedTwin, {"line", "locked twin", "moved twin"}, false},
      {"an invalid edit", invalid, {"line", "locked twin", "moved twin"}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    ASSERT_NE(screen.web, nullptr);
    screen.web->callbacks.onDrawingEdit(c.edit);
    std::vector<std::string> labels;
    for (const auto &drawing : chart.interactiveDrawings())
      labels.push_back(drawing.label);
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(screen.view->viewState().interactiveChartError.has_value(), c.refused);
  }
  EXPECT_TRUE(screen.view->viewState().interactiveChartError->starts_with("Invalid strategy: "));
}

TEST(ChartView, TheFollowLiveControlAsksTheWebChartToReturn) {
  ChartScreenRig screen;
  screen.view->activateWindow();
  // Qt delivers a window's shortcuts only while that window is active, so the End key checks mean
  // something only after this wait has succeeded.
  ASSERT_TRUE(QTest::qWaitForWindowActive(screen.view.get()));
  ScriptedWebRenderer *web = screen.web;
  ASSERT_NE(web, nullptr);
  auto *badge = screen.find("chart_following_live");
  auto *back = screen.find<QAbstractButton>("chart_return_to_present");
  ASSERT_TRUE(badge && back);
  EXPECT_TRUE(badge->isVisibleTo(screen.view.get()));
  EXPECT_FALSE(back->isVisibleTo(screen.view.get()));
  EXPECT_TRUE(badge->findChild<QLabel *>()->text() == "Following latest bar");

  // A shortcut holds its button down at once and clicks it when it lets go: a button not held
  // down now is never clicked by this key.
  QTest::keyClick(screen.view.get(), Qt::Key_End);
  EXPECT_FALSE(back->isDown()) << "End works only while the button shows";
  EXPECT_EQ(screen.view->viewState().scrollToPresentRequest, 0);

  // The page reports that it no longer shows the latest bar. Badge and button take turns: one
  // hides as the other appears, and the End key works only from then on.
  web->callbacks.onFollowingLive(false);
  EXPECT_FALSE(badge->isVisibleTo(screen.view.get()));
  EXPECT_TRUE(back->isVisibleTo(screen.view.get()));
  back->click();
  // The request is a running count, not a flag: 0 at the start, 1 after the click, 2 after the End
  // key. Each press thus reaches the page as a changed value, even if the page has not yet
  // answered the one before.
  EXPECT_EQ(screen.view->viewState().scrollToPresentRequest, 1);
  EXPECT_FALSE(screen.view->viewState().isFollowingLive) << "only the page says it is back";
  EXPECT_EQ(web->received.back().scrollToPresentRequest, 1);
  QTest::keyClick(screen.view.get(), Qt::Key_End);
  EXPECT_TRUE(back->isDown()) << "the key holds a showing button down";
  EXPECT_TRUE(runUntil([&] { return screen.view->viewState().scrollToPresentRequest == 2; }));

  // The replay cursor counts from zero, so starting at 30 shows bars 0 to 30, which is why the
  // page receives 31 candles.
  screen.chart().startReplay(30);
  web->callbacks.onFollowingLive(true);
  EXPECT_TRUE(badge->isVisibleTo(screen.view.get()));
  EXPECT_EQ(badge->findChild<QLabel *>()->text(), "Following replay");
  EXPECT_EQ(web->received.back().candles.size(), 31u);
  EXPECT_EQ(screen.webMade, 1) << "the web chart stays through every update";
}

// The chart a watchlist edit replaced says so in place, until the user charts another ticker.
TEST(ChartView, ATickerHandedOverByAWatchlistEditIsSaidOnTheChart) {
  ChartScreenRig screen;
  ChartStore &chart = screen.chart();
  QLabel *line = screen.view->tickerHandOverLine();
  ASSERT_NE(line, nullptr);
  EXPECT_FALSE(line->isVisibleTo(screen.view.get()));
  chart.selectedChartTicker.set("NVDA");
  // The line shows while the note's new ticker is the charted one. With the note naming NVDA,
  // charting NVDA shows it and charting QQQ hides it.
  chart.tickerHandOver.set(ChartTickerHandOver{"AAPL", "Core <b>Watchlist</b>", "NVDA"});
  EXPECT_TRUE(line->isVisibleTo(screen.view.get()));
  EXPECT_EQ(line->text(), "AAPL left Core <b>Watchlist</b>; showing NVDA");
  EXPECT_EQ(line->textFormat(), Qt::PlainText) << "a watchlist name is the user's text";
  chart.selectedChartTicker.set("QQQ");
  EXPECT_FALSE(line->isVisibleTo(screen.view.get())) << "the user chose another chart";

  // Choosing a chart ends the note: charting NVDA again later does not bring it back.
  chart.selectedChartTicker.set("NVDA");
  // Setting the ticker directly only hid the note, which is still in the store, so going back to
  // NVDA shows it again. Opening the ticker through openChartTicker clears the note itself, and
  // the line then stays hidden although NVDA is still charted.
  ASSERT_TRUE(line->isVisibleTo(screen.view.get()));
  const TaskHandle pick = screen.coordinator->tasks().spawn(openChartTicker(*screen.coordinator, "NVDA"));
  ASSERT_TRUE(runUntil([&] { return !pick.isActive(); }));
  EXPECT_EQ(chart.tickerHandOver(), std::nullopt);
  EXPECT_FALSE(line->isVisibleTo(screen.view.get()));
}

TEST(ChartView, AppearingLoadsOnceAndTheReplayTickRunsWhileShown) {
  ChartScreenRig screen(false);
  screen.rig.holdBackgroundWork = true;
  screen.view->show();
  drainEvents();
  // With the work held, the queue length counts the loads started. It must still be 1 after hiding
  // and showing again, since the second showing joins the load already running.
  ASSERT_EQ(screen.rig.heldWork.size(), 1u) << "one load on appearing";
  EXPECT_TRUE(screen.view->appearTask().isActive());
  screen.view->hide();
  EXPECT_FALSE(screen.view->appearTask().isCancelled()) << "the load fills the shared chart store";
  screen.view->show();
  drainEvents();
  EXPECT_EQ(screen.rig.heldWork.size(), 1u) << "coming back joins the load under way";
  screen.view->hide();
  screen.rig.release(0);
  screen.rig.holdBackgroundWork = false;
  screen.settle();
  EXPECT_TRUE(screen.chart().holdsCandlesOf(screen.chart().selectedChartTicker(), "1d")) << "the joined load filled it";

  ChartStore &chart = screen.chart();
  chart.setChartData(screenCandles(10));
  chart.startReplay(7);
  chart.toggleReplayPlayback();
  ASSERT_TRUE(chart.replayIsPlaying());
  // The screen is hidden here while the store says the replay is playing, so a cursor still at 7
  // shows that the tick belongs to the visible screen and not to the store.
  screen.rig.timers->advance(std::chrono::seconds(1));
  EXPECT_EQ(chart.replayCursorIndex(), 7) << "no tick while hidden";

  screen.view->show();
  screen.settle();
  // Set up again after the screen has settled, because showing it may load other candles. Ten bars
  // with the cursor at 7 give the numbers below: one second moves it to 8, which the tag counts
  // from one as 9 of 10, and the next moves it to 9, the last bar.
  chart.setChartData(screenCandles(10));
  chart.startReplay(7);
  chart.toggleReplayPlayback();
  screen.rig.timers->advance(std::chrono::seconds(1));
  EXPECT_EQ(chart.replayCursorIndex(), 8);
  EXPECT_EQ(screen.view->badgeRow()->tags().front()->text(), "REPLAY 9/10");
  EXPECT_EQ(screen.view->barReadout()->metrics()[3]->valueText()->text(),
            QString::fromStdString(Fmt::currency(chart.chartCandles()[8].close, 2)));
  screen.rig.timers->advance(std::chrono::seconds(1));
  EXPECT_EQ(chart.replayCursorIndex(), 9);
  EXPECT_FALSE(chart.replayIsPlaying()) << "the store stops at the last bar";
  screen.rig.timers->advance(std::chrono::seconds(1));
  EXPECT_EQ(chart.replayCursorIndex(), 9);

  chart.returnReplayToLive();
  // Read after the return to live, which may itself move the cursor. The comparison therefore
  // covers only the three seconds of ticks that follow.
  const auto cursor = chart.replayCursorIndex();
  screen.rig.timers->advance(std::chrono::seconds(3));
  EXPECT_EQ(chart.replayCursorIndex(), cursor) << "ticks with replay off change nothing";
}

// Leaving the screen while its load runs lets the load finish into the shared chart (the desk shows it
// too): no status or toast claims a failure, and coming back to data that fresh asks for nothing.
TEST(ChartView, LeavingMidLoadLetsTheLoadFillTheSharedChart) {
  struct Case {
    const char *description;
    std::size_t candlesBefore;
    DiagnosticStatus statusBefore;
  };
  const Case cases[] = {
      {"a chart that was loaded", 10, {DiagnosticSeverity::success, "Recorded \u00B7 10 candles"}},
      {"a chart that was never loaded", 0, {DiagnosticSeverity::info, "Chart data not loaded"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    ChartScreenRig screen(false);
    ChartStore &chart = screen.chart();
    if (c.candlesBefore > 0)
      chart.setChartData(screenCandles(static_cast<int>(c.candlesBefore)));
    chart.chartDataStatus.set(c.statusBefore);
    screen.rig.holdBackgroundWork = true;
    screen.view->show();
    drainEvents();
    ASSERT_EQ(screen.rig.heldWork.size(), 1u);
    EXPECT_EQ(chart.chartDataStatus().severity, DiagnosticSeverity::info) << "loading";
    screen.view->hide();
    // The chart's answer, then its comparison's.
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(runUntil([&] { return !screen.rig.heldWork.empty(); }));
      screen.rig.release(0);
      drainEvents();
    }
    screen.settle();
    EXPECT_EQ(chart.chartDataStatus().severity, DiagnosticSeverity::success);
    EXPECT_GT(chart.chartCandles().size(), c.candlesBefore) << "the recorded answer's candles";
    EXPECT_EQ(screen.coordinator->toast(), std::nullopt);

    // The hold is still on at this point, so a new request would be stuck in heldWork where the
    // test can see it. Lifting the hold before this check would let such a request slip through
    // unnoticed.
    screen.view->show();
    drainEvents();
    EXPECT_TRUE(screen.rig.heldWork.empty()) << "what just came is shown as it is";
    screen.rig.holdBackgroundWork = false;
  }
}

TEST(ChartView, TheNativeChartIsHandedInputsOnlyWhenTheyChange) {
  ChartScreenRig screen;
  ChartStore &chart = screen.chart();
  chart.chartRenderer.set(ChartRenderer::native);
  CandlestickChartView *native = screen.canvas().nativeChart();
  ASSERT_NE(native, nullptr);
  // The baseline for the counts below. Updates made while switching to native are already in it,
  // so later comparisons see only what each single change causes.
  const int updates = screen.canvas().nativeInputUpdates();
  EXPECT_EQ(native->model().inputs().height, 460);
  EXPECT_EQ(native->model().inputs().scaleOptions.size(), 4u);
  EXPECT_EQ(native->model().inputs().symbol, "AAPL");

  chart.streamingStatus.set({DiagnosticSeverity::info, "Streaming idle again"});
  // This change does reach the screen, as the two tags in the strip show. The unchanged count
  // therefore means that the view refreshed and found the native inputs equal, not that no refresh
  // took place.
  screen.coordinator->researchStore.recommendations.set({screenRecommendation("r", "AAPL", RecommendationAction::buy, 60)});
  chart.selectedChartPresentation.set(ChartPresentation::line);
  EXPECT_EQ(screen.canvas().nativeInputUpdates(), updates) << "nothing the native chart compares changed";
  EXPECT_EQ(screen.view->recommendationStrip()->tags().size(), 2u);

  chart.addSupportLevel(150);
  EXPECT_EQ(screen.canvas().nativeInputUpdates(), updates + 1);
  EXPECT_EQ(native->model().inputs().supportLevels, (std::vector<double>{150}));
  // Data flows the other way here: the choice is made in the native chart and written to the
  // store. The web page later receives the same scale, along with the line presentation that was
  // picked while native was showing.
  native->chooseScale(ChartScale::log);
  EXPECT_EQ(chart.selectedChartScale(), ChartScale::log) << "the native scale choice writes the store";
  EXPECT_EQ(screen.canvas().nativeChart(), native);

  chart.selectedChartIndicators.set({ChartIndicator::rsi, ChartIndicator::bollinger});
  EXPECT_TRUE(screen.shows("chart_rsi_panel"));
  EXPECT_FALSE(screen.shows("chart_macd_panel"));
  EXPECT_EQ(screen.view->indicatorLegend()->texts(), (QStringList{"RSI", "BOLLINGER"}));
  chart.chartRenderer.set(ChartRenderer::interactive);
  EXPECT_FALSE(screen.shows("chart_rsi_panel")) << "the page draws RSI itself";
  ASSERT_NE(screen.web, nullptr);
  EXPECT_EQ(screen.web->received.back().scale, ChartScale::log);
  EXPECT_EQ(screen.web->received.back().presentation, ChartPresentation::line);

  // The web chart's studies are computed again only when the studies or the candles change.
  ChartStudyConfig study;
  study.id = "sma-10";
  study.period = 10;
  chart.selectedStudies.set({study});
  // Both baselines are taken after the study has been added and sent. An unrelated status change
  // must then leave the number of computations and the number of sends as they are.
  const int computed = screen.canvas().studyMemo().computations();
  const auto sent = screen.web->received.size();
  chart.streamingStatus.set({DiagnosticSeverity::info, "Streaming idle once more"});
  EXPECT_EQ(screen.canvas().studyMemo().computations(), computed);
  EXPECT_EQ(screen.web->received.size(), sent) << "equal inputs are not sent again";
  ASSERT_EQ(screen.web->received.back().studies.size(), 1u);
  EXPECT_EQ(screen.web->received.back().studies[0].points, studySeries(chart).front().points);
  // Replay cuts the visible candles at index 60, and that changes the study's input. Exactly one
  // new computation follows, and its last point must fall on bar 60, so the study does not run
  // ahead of the replay.
  chart.startReplay(60);
  EXPECT_EQ(screen.canvas().studyMemo().computations(), computed + 1);
  EXPECT_EQ(screen.web->received.back().studies[0].points.back().date, chart.chartCandles()[60].date);
}

} // namespace
} // namespace lv
