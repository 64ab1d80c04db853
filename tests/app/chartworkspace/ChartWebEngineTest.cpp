// The Charts screen over the real web chart: the page shows the recorded AAPL candles, two clicks
// with the trend tool place a drawing the page draws and keeps across a change of ticker and back,
// and a page error brings the fallback banner.
#include "tests/app/chartworkspace/ChartScreenRig.hpp"

#include "app/chartworkspace/ChartHeader.hpp"
#include "app/chartworkspace/ChartMenuField.hpp"
#include "app/chartworkspace/InteractiveChartRenderer.hpp"
#include "app/charts/ChartDrawingToolbar.hpp"
#include "app/kit/DegradedBanner.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QDeadlineTimer>
#include <QMenu>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <gtest/gtest.h>

#include <string>

namespace lv {
namespace {

using namespace lv::testing;

// The page runs on its own clock: spins until the condition holds or 30 s have passed.
bool waitForPage(const std::function<bool()> &condition) {
  // Each call has its own 30 s. A condition that calls pageValue starts another wait inside this
  // one, so the outer limit is only noticed once the inner call returns.
  QDeadlineTimer deadline(30'000);
  while (!condition()) {
    if (deadline.hasExpired())
      return false;
    // The page's answers arrive as events on this thread. Sleeping here instead of processing them
    // would keep the condition from ever turning true.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Turns the asynchronous runJavaScript into a plain call by processing events until the callback
// has run. Without an answer in time the result is an invalid QVariant, which converts to false, 0
// or an empty string.
QVariant pageValue(QWebEnginePage *page, const QString &script) {
  QVariant value;
  bool done = false;
  // The main world is needed because the scripts use the page's own globals, such as annotations
  // and lumbrevaultPost, which an isolated world would not see.
  page->runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant &result) {
    value = result;
    done = true;
  });
  waitForPage([&] { return done; });
  return value;
}

// The steps build on one another: the drawing placed first is the one looked for after the change
// of ticker and again after the fallback.
TEST(ChartWebEngine, TheWebChartPlacesDrawingsAndFallsBackOnAPageError) {
  ChartScreenRig screen(true, interactiveChartRendererFactory());
  ChartStore &chart = screen.chart();
  ASSERT_EQ(chart.chartCandles().size(), 126u);
  ASSERT_EQ(screen.canvas().state(), ChartCanvasState::web);
  auto *renderer = dynamic_cast<InteractiveChartRenderer *>(screen.canvas().webRenderer());
  ASSERT_NE(renderer, nullptr);
  InteractiveChartView *web = renderer->view();
  ASSERT_TRUE(waitForPage([&] { return web->isReady(); })) << "the page never became ready";
  pageValue(web->page(), QStringLiteral("true"));
  // A ready view is not yet a drawn chart, so the page's own rendered flag is awaited too. Only
  // then is its last index read: 126 candles counted from zero end at 125.
  ASSERT_TRUE(waitForPage([&] { return pageValue(web->page(), QStringLiteral("lumbrevaultRendererState().rendered")).toBool(); }));
  EXPECT_EQ(pageValue(web->page(), QStringLiteral("lumbrevaultRendererState().lastIndex")).toInt(), 125);

  QAbstractButton *trend = nullptr;
  for (auto *button : screen.view->drawingToolbar()->findChildren<QAbstractButton *>())
    if (button->accessibleName() == QStringLiteral("Trend"))
      trend = button;
  ASSERT_NE(trend, nullptr);
  trend->click();
  // Takes the dates from loaded candles, so both clicks fall on bars the chart has, with the first
  // click earlier than the second.
  const QString first = QString::fromStdString(chart.chartCandles()[100].date);
  const QString last = QString::fromStdString(chart.chartCandles()[120].date);
  // Posts the message a click would send, without depending on pixel positions. The price travels
  // as text and must come back as the number 201.5 in the anchor; the closing true gives the
  // script a plain result.
  pageValue(web->page(), QStringLiteral("window.lumbrevaultPost({type: 'click', date: '%1', price: '201.5'}); true").arg(first));
  // The message is handled asynchronously. The second click can complete a drawing only after the
  // first has become the draft, so it must not be sent earlier.
  ASSERT_TRUE(waitForPage([&] { return screen.view->viewState().drawingDraft.has_value(); }));
  pageValue(web->page(), QStringLiteral("window.lumbrevaultPost({type: 'click', date: '%1', price: '214.25'}); true").arg(last));
  ASSERT_TRUE(waitForPage([&] { return chart.interactiveDrawings().size() == 1; }));
  const ChartDrawing placed = chart.interactiveDrawings().front();
  EXPECT_EQ(placed.start, (ChartAnchor{first.toStdString(), 201.5}));
  EXPECT_EQ(placed.end, (ChartAnchor{last.toStdString(), 214.25}));
  EXPECT_EQ(screen.view->viewState().drawingTool, std::nullopt);
  // The script yields the id only when there is exactly one annotation. Otherwise it yields false,
  // which as text cannot equal the drawing's id, so the wait continues.
  EXPECT_TRUE(waitForPage([&] {
    return pageValue(web->page(), QStringLiteral("annotations.length === 1 && annotations[0].id")).toString() ==
           QString::fromStdString(placed.id);
  })) << "the page draws the placed drawing";

  // The drawing belongs to AAPL: another ticker's chart leaves it out, and coming back shows it again.
  ASSERT_EQ(placed.symbol, std::optional<std::string>("AAPL"));
  chart.updateMarketContext({"AAPL", "MSFT"}, {});
  chart.liveQuotes.set({}); // the market context itself is not announced
  drainEvents();
  // A change of ticker can bring a new page; each check reads the page the canvas shows then.
  const auto chooseTicker = [&](const char *ticker) -> InteractiveChartView * {
    // Menu entries are found by object name, which is the ticker itself. A missing entry returns
    // null and fails the caller's assertion instead of crashing here.
    QAction *entry = screen.view->hero()->tickerMenu()->menu()->findChild<QAction *>(QString::fromLatin1(ticker));
    if (!entry)
      return nullptr;
    entry->trigger();
    screen.settle();
    auto *shown = dynamic_cast<InteractiveChartRenderer *>(screen.canvas().webRenderer());
    if (!shown || !waitForPage([&] { return shown->view()->isReady(); }))
      return nullptr;
    waitForPage([&] { return pageValue(shown->view()->page(), QStringLiteral("lumbrevaultRendererState().rendered")).toBool(); });
    return shown->view();
  };
  InteractiveChartView *msft = chooseTicker("MSFT");
  ASSERT_NE(msft, nullptr);
  ASSERT_EQ(chart.selectedChartTicker(), "MSFT");
  EXPECT_EQ(pageValue(msft->page(), QStringLiteral("annotations.length")).toInt(), 0) << "an AAPL drawing on the MSFT chart";
  // Replaces the old pointer, because the view from before the round trip may no longer be the one
  // on the canvas.
  web = chooseTicker("AAPL");
  ASSERT_NE(web, nullptr);
  ASSERT_EQ(chart.selectedChartTicker(), "AAPL");
  EXPECT_TRUE(waitForPage([&] {
    return pageValue(web->page(), QStringLiteral("annotations.length === 1 && annotations[0].id")).toString() ==
           QString::fromStdString(placed.id);
  })) << "the drawing is back on its own ticker";
  ASSERT_EQ(chart.interactiveDrawings().size(), 1u);
  EXPECT_EQ(chart.interactiveDrawings().front(), placed) << "the round trip leaves the drawing as placed";

  pageValue(web->page(), QStringLiteral("window.lumbrevaultPost({type: 'error', message: 'Chart page crashed.'}); true"));
  ASSERT_TRUE(waitForPage([&] { return screen.canvas().state() == ChartCanvasState::native; }));
  ASSERT_NE(screen.canvas().banner(), nullptr);
  // The banner joins the page's own message with the note about the native chart, so the user sees
  // both the cause and the result.
  EXPECT_TRUE(screen.canvas().banner()->accessibleName().contains("Chart page crashed. Native chart rendering is active."));
  EXPECT_EQ(screen.canvas().webRenderer(), nullptr);
  EXPECT_NE(screen.canvas().nativeChart(), nullptr);
  EXPECT_EQ(chart.interactiveDrawings().size(), 1u) << "the drawing stays in the store";
}

} // namespace
} // namespace lv
