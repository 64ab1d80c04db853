// A 2 × 2 workspace window over the real web chart: one chart's visible range reaches the other three.
#include "tests/app/marketworkspace/WindowHarness.hpp"

#include "app/webchart/InteractiveChartView.hpp"
#include "tests/app/webchart/WebChartTestSupport.hpp"
#include "core/foundation/JsonKit.hpp"

#include <QAbstractButton>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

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

// An event's range in whole seconds, as visibleRange gives it.
Json rangeOf(const ChartSyncEvent &event) {
  return Json::array({std::llround(*event.from), std::llround(*event.to)});
}

// Moves one chart's visible range as a drag would and waits for the window to hold the event of that
// move. The window may already hold an event from the same chart, so only a newer one counts.
std::optional<ChartSyncEvent> moveRange(WindowHarness &window, InteractiveChartView *view, std::size_t pane, int from,
                                        int to) {
  const std::optional<ChartSyncEvent> before = window.view->event();
  evaluate(view->page(), QStringLiteral("chart.timeScale().setVisibleLogicalRange({ from: %1, to: %2 })").arg(from).arg(to));
  const std::string source = window.config().panes[pane].id;
  const bool heard = waitFor([&] {
    const auto &event = window.view->event();
    return event && (!before || event->id != before->id) && event->source == source && event->from && event->to;
  });
  return heard ? window.view->event() : std::nullopt;
}

// Rounds of frames on every page until a whole round brings the window no new event, so no late
// report of an earlier range change lands after what the test does next.
bool eventsSettle(WindowHarness &window, const std::vector<InteractiveChartView *> &views) {
  for (int round = 0; round < 20; ++round) {
    const std::optional<ChartSyncEvent> before = window.view->event();
    for (InteractiveChartView *view : views) {
      if (!waitForFrames(view->page()))
        return false;
    }
    if (round > 0 && window.view->event() == before)
      return true;
  }
  return false;
}

TEST(MarketWorkspaceWebChart, ARangeReportedByOneChartReachesTheOtherThree) {
  // Which chart's report the window holds when the first chart is moved is up to load at start-up
  // (the last first render to report wins), so an earlier move makes each order here.
  struct Case {
    const char *description;
    std::size_t earlierPane;
  };
  const Case cases[] = {
      {"the window holds another chart's event", 3},
      {"the window holds an older event of the same chart", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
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
    // Each first render reports its range and the others apply it.
    ASSERT_TRUE(eventsSettle(window, views)) << "the start-up ranges never stopped going between the panes";

    const std::optional<ChartSyncEvent> earlier = moveRange(window, views[c.earlierPane], c.earlierPane, 20, 60);
    ASSERT_TRUE(earlier) << "the window never heard the earlier range";
    for (std::size_t i = 0; i < 4; ++i) {
      if (i == c.earlierPane)
        continue;
      ASSERT_TRUE(waitFor([&] { return visibleRange(views[i]) == rangeOf(*earlier); })) << "chart " << i;
    }
    ASSERT_TRUE(eventsSettle(window, views)) << "the earlier range never stopped going between the panes";
    ASSERT_TRUE(window.view->event());
    ASSERT_EQ(window.view->event()->source, window.config().panes[c.earlierPane].id);

    const std::optional<ChartSyncEvent> heard = moveRange(window, views[0], 0, 30, 70);
    ASSERT_TRUE(heard) << "the window never heard the range";
    // What the first chart reported, not what it shows later: a late payload may still move it.
    const Json reported = rangeOf(*heard);
    ASSERT_NE(reported, rangeOf(*earlier));
    const std::string source = window.config().panes[0].id;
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
}

} // namespace
} // namespace lv::testing
