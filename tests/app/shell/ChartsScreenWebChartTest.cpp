// The Charts screen as the shell builds it, over the real web chart: the page draws the candles that
// were loaded before the screen opened, the ones the screen loads itself, and a later set that reaches
// the page after it became ready; the page's own series are read back each time.
#include "tests/app/shell/ShellTestRig.hpp"

#include "app/chartworkspace/ChartCanvas.hpp"
#include "app/chartworkspace/ChartView.hpp"
#include "app/chartworkspace/InteractiveChartRenderer.hpp"
#include "app/core/AppCoordinator.hpp"
#include "app/core/ChartStore.hpp"
#include "app/shell/AppShellView.hpp"
#include "core/foundation/JsonKit.hpp"

#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <gtest/gtest.h>

#include <functional>

namespace lv {
namespace {

using namespace lv::testing;

// The page runs on its own clock: waits until the condition holds or 30 s have passed.
bool waitForPage(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, 30'000); }

// The page's renderer state as the page reports it; null when the page gave no answer.
Json pageState(QWebEnginePage *page) {
  QVariant value;
  bool done = false;
  page->runJavaScript(QStringLiteral("JSON.stringify(window.lumbrevaultRendererState ? lumbrevaultRendererState() : null)"),
                      QWebEngineScript::MainWorld, [&](const QVariant &result) {
                        value = result;
                        done = true;
                      });
  if (!waitForPage([&] { return done; }) || value.typeId() != QMetaType::QString)
    return Json();
  return parseJson(value.toString().toStdString());
}

InteractiveChartView *shownWebChart(AppShellView &shell) {
  auto *screen = qobject_cast<ChartView *>(shell.currentScreen());
  if (!screen || screen->canvas()->state() != ChartCanvasState::web)
    return nullptr;
  auto *renderer = dynamic_cast<InteractiveChartRenderer *>(screen->canvas()->webRenderer());
  return renderer ? renderer->view() : nullptr;
}

// Waits until the page the screen shows has drawn `bars` bars and reports what it drew.
Json drawnState(AppShellView &shell, int bars) {
  Json state;
  waitForPage([&] {
    InteractiveChartView *web = shownWebChart(shell);
    if (!web || !web->isReady())
      return false;
    state = pageState(web->page());
    return state.is_object() && state.value("rendered", false) && state.value("lastIndex", -1) == bars - 1;
  });
  return state;
}

TEST(ChartsScreenWebChart, TheShellsChartsScreenDrawsItsCandlesOnThePage) {
  struct Case {
    const char *description;
    bool candlesBeforeOpening; // the start-up load ran before the screen was built
  };
  const Case cases[] = {
      {"candles loaded at start-up, before the screen and its page exist", true},
      {"candles loaded only by the screen's own appearing load", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    ShellRig rig(c.candlesBeforeOpening);
    ASSERT_EQ(rig.app().chartStore.chartCandles().empty(), !c.candlesBeforeOpening);
    AppShellView shell(rig.context());
    shell.resize(1180, 760);
    shell.show();
    rig.app().selectedSidebar.set(SidebarItem::charts);
    rig.settle();
    ASSERT_NE(qobject_cast<ChartView *>(shell.currentScreen()), nullptr);
    ASSERT_EQ(rig.app().chartStore.chartCandles().size(), 126u);
    ASSERT_EQ(rig.app().chartStore.chartRenderer(), ChartRenderer::interactive) << "the default renderer is the web one";

    Json state = drawnState(shell, 126);
    ASSERT_TRUE(state.is_object()) << "the page never drew the 126 candles";
    // Candles, volume and the three default moving averages.
    EXPECT_EQ(state.value("seriesCount", 0), 5);
    EXPECT_EQ(state.value("presentation", std::string()), "candles");
    InteractiveChartView *web = shownWebChart(shell);
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->loadError(), std::nullopt);
    // A page without an opaque background is never composited onto the window here: nothing shows.
    EXPECT_EQ(web->page()->backgroundColor().alpha(), 255);
    EXPECT_TRUE(web->isVisibleTo(&shell));
    EXPECT_GT(web->width(), 300);
    EXPECT_GT(web->height(), 300);

    // New candles after the page is ready reach the same page.
    ChartStore &chart = rig.app().chartStore;
    std::vector<MarketCandle> fewer(chart.chartCandles().begin(), chart.chartCandles().begin() + 100);
    chart.chartCandles.set(std::move(fewer));
    rig.settle();
    state = drawnState(shell, 100);
    ASSERT_TRUE(state.is_object()) << "the page kept the earlier candles";
    EXPECT_EQ(shownWebChart(shell), web) << "a change of candles alone keeps the page";
    EXPECT_EQ(state.value("seriesCount", 0), 5);
  }
}

} // namespace
} // namespace lv
