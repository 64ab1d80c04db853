// A 2 × 2 workspace window over the real web chart: one chart's visible range reaches the other three.
#include "tests/app/marketworkspace/WindowHarness.hpp"

#include "app/webchart/InteractiveChartView.hpp"
#include "tests/app/webchart/WebChartTestSupport.hpp"
#include "core/foundation/JsonKit.hpp"

#include <QAbstractButton>

#include <gtest/gtest.h>

#include <cmath>

namespace lv::testing {
namespace {

// The chart's visible range in Unix seconds, as the page reports it.
Json visibleRange(InteractiveChartView *view) {
  const QVariant text = evaluate(
      view->page(), QStringLiteral("JSON.stringify((() => { const r = chart.timeScale().getVisibleRange(); "
                                   "return r ? [unixTime(r.from), unixTime(r.to)] : null; })())"));
  if (text.typeId() != QMetaType::QString)
    return Json();
  return parseJson(text.toString().toStdString());
}

TEST(MarketWorkspaceWebChart, ARangeReportedByOneChartReachesTheOtherThree) {
  WorkspaceRig rig;
  rig.scriptedCharts = false;
  WorkspaceLinkHub hub;
  WindowHarness window(rig, hub);
  window.view->grid(2, 4);
  window.setSwitch("workspace_sync_time", true);
  window.settle();

  std::vector<InteractiveChartView *> views;
  for (std::size_t i = 0; i < 4; ++i) {
    auto *view = window.pane(i).findChild<InteractiveChartView *>();
    ASSERT_NE(view, nullptr);
    views.push_back(view);
  }
  for (std::size_t i = 0; i < 4; ++i) {
    ASSERT_TRUE(waitFor([&] { return views[i]->isReady(); }, 30'000)) << "chart " << i << " never became ready";
    ASSERT_TRUE(waitFor([&] { return !window.pane(i).store().comparisonCandles().empty(); }));
    ASSERT_EQ(views[i]->inputs().candles.size(), 126u);
    ASSERT_TRUE(waitFor([&] { return evaluate(views[i]->page(), QStringLiteral("active.bars.length")).toInt() == 126; }));
  }
  // Each first render reports its range and the others apply it: rounds of frames on every page
  // until a whole round brings the window no new event, so no late start-up event lands after the
  // move below.
  bool settled = false;
  for (int round = 0; round < 20 && !settled; ++round) {
    const std::optional<ChartSyncEvent> before = window.view->event();
    for (std::size_t i = 0; i < 4; ++i)
      ASSERT_TRUE(waitForFrames(views[i]->page())) << "chart " << i << " drew no frame";
    settled = round > 0 && window.view->event() == before;
  }
  ASSERT_TRUE(settled) << "the start-up ranges never stopped going between the panes";

  evaluate(views[0]->page(), QStringLiteral("chart.timeScale().setVisibleLogicalRange({ from: 30, to: 70 })"));
  const std::string source = window.config().panes[0].id;
  ASSERT_TRUE(waitFor([&] {
    const auto &event = window.view->event();
    return event && event->source == source && event->from && event->to;
  })) << "the window never heard the range";
  // What pane 0 reported, not what it shows later: a late payload may still move pane 0 itself.
  const ChartSyncEvent heard = *window.view->event();
  ASSERT_EQ(heard.source, source);
  const Json reported = Json::array({std::llround(*heard.from), std::llround(*heard.to)});
  for (std::size_t i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(waitFor([&] { return visibleRange(views[i]) == reported; }))
        << "shows " << visibleRange(views[i]).dump() << ", reported " << reported.dump();
    ASSERT_TRUE(views[i]->inputs().syncEvent.has_value());
    EXPECT_EQ(views[i]->inputs().syncEvent->source, source);
  }
  EXPECT_FALSE(views[0]->inputs().syncEvent && views[0]->inputs().syncEvent->source == source)
      << "the reporting chart is handed its own range back";
}

} // namespace
} // namespace lv::testing
