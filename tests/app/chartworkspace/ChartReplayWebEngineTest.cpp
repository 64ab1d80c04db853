// Bar replay on the Charts screen over the real web chart: each tick reaches the page as a cut, and
// after every step the page shows what a whole payload of the same inputs draws on a second page;
// rewinds, steps back, new studies, drawings, scale changes and the end of replay send it whole.
#include "tests/app/chartworkspace/ChartScreenRig.hpp"

#include "app/chartworkspace/InteractiveChartRenderer.hpp"
#include "tests/app/webchart/WebChartReference.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace lv {
namespace {

using namespace lv::testing;

// Drives a bar replay on the Charts screen through one list of steps and checks after each that
// the page drew what it should. A step acts on the store, and the counts of renders taken before
// and after it tell whether nothing, a cut or a whole payload went out. The inputs the view then
// holds are rendered whole on a reference page, and the two page states are compared. The steps
// share one store and one page, so each begins where the last one ended and their order matters. A
// change of the visible range has to be made on both pages, or their states differ for that reason
// alone.
enum class Sent { nothing, cut, full };

// Works on its own copy, so the caller's candles keep their prices. Dates and volume stay as they
// were, which keeps the scaled series aligned bar for bar: with a factor of 0.5 a close of 200
// becomes 100 on the same day.
std::vector<MarketCandle> scaledCandles(std::vector<MarketCandle> candles, double factor) {
  for (auto &candle : candles) {
    candle.open *= factor;
    candle.high *= factor;
    candle.low *= factor;
    candle.close *= factor;
  }
  return candles;
}

std::vector<ChartStudyConfig> replayStudies(std::initializer_list<ChartStudyKind> kinds) {
  std::vector<ChartStudyConfig> studies;
  for (const auto kind : kinds) {
    ChartStudyConfig study;
    // The id comes from the position, read before the push, so the first study is "study-0". A
    // longer list with the same beginning therefore keeps the earlier ids, and a fifth kind
    // becomes "study-4".
    study.id = "study-" + std::to_string(studies.size());
    study.kind = kind;
    study.period = 14;
    studies.push_back(study);
  }
  return studies;
}

// Both anchors sit on the closes of real candles, so a drawing's end date is reached exactly when
// the replay shows that candle.
ChartDrawing replayDrawing(const std::string &id, const MarketCandle &start, const MarketCandle &end) {
  ChartDrawing drawing;
  drawing.id = id;
  drawing.start = {start.date, start.close};
  drawing.end = {end.date, end.close};
  drawing.label = id;
  drawing.color = "#f5b85b";
  drawing.symbol = "AAPL";
  return drawing;
}

// The latest bar still in view, but short of the three empty slots: the page counts that as following.
bool nearThePresent(QWebEnginePage *page) {
  // The range is counted from the page's own last bar: with a last index of 64 it runs from 35 to
  // 65, one slot past the bar.
  evaluate(page, QStringLiteral("chart.timeScale().setVisibleLogicalRange("
                                "{from: active.lastIndex - 29, to: active.lastIndex + 1})"));
  // The frames come first, so that both values are read after the new range has been drawn.
  return waitForFrames(page) && evaluateJson(page, QStringLiteral("followLive")) == true &&
         evaluateJson(page, QStringLiteral("lumbrevaultRendererState().visibleTo === active.lastIndex + 1")) == true;
}

bool pan(QWebEnginePage *page) {
  // Bars 10 to 40 lie well left of a replay that has passed bar 60, so the page has to stop
  // following. The change is polled for, up to five seconds.
  evaluate(page, QStringLiteral("chart.timeScale().setVisibleLogicalRange({from: 10, to: 40})"));
  return waitUntil([&] { return evaluateJson(page, QStringLiteral("followLive")) == false; }, 5000);
}

TEST(ChartReplayWebEngine, TicksSendCutsAndThePageMatchesAFullRender) {
  ChartScreenRig screen(true, interactiveChartRendererFactory());
  ChartStore &chart = screen.chart();
  ASSERT_EQ(chart.chartCandles().size(), 126u);
  // The cast gives null if the canvas holds another kind of renderer, and the test stops there
  // instead of using it.
  auto *renderer = dynamic_cast<InteractiveChartRenderer *>(screen.canvas().webRenderer());
  ASSERT_NE(renderer, nullptr);
  InteractiveChartView *web = renderer->view();
  ASSERT_TRUE(waitUntil([&] { return web->isReady(); }, 30'000)) << "the page never became ready";
  // A ready page may not have drawn yet, so the first render is waited for separately.
  ASSERT_TRUE(waitUntil([&] {
    return evaluateJson(web->page(), QStringLiteral("lumbrevaultRendererState().rendered")) == true;
  }));
  // The reference goes through the same renders, so its window keeps the same width.
  FullRenderPage reference(web->size());
  ASSERT_TRUE(reference.isReady());
  ASSERT_TRUE(reference.render(web->inputs()));

  const std::vector<MarketCandle> candles = chart.chartCandles();
  chart.setComparisonData("SPY", scaledCandles(candles, 0.5));
  chart.selectedChartIndicators.set({ChartIndicator::sma20, ChartIndicator::sma50, ChartIndicator::ema20,
                                     ChartIndicator::bollinger, ChartIndicator::rsi, ChartIndicator::macd});
  chart.selectedStudies.set(replayStudies({ChartStudyKind::sma, ChartStudyKind::bollinger, ChartStudyKind::rsi,
                                           ChartStudyKind::macd}));
  // One drawing shown from the start, one whose end the replay reaches on its third tick.
  chart.interactiveDrawings.set(
      {replayDrawing("early", candles[20], candles[40]), replayDrawing("later", candles[50], candles[63])});
  // The cursor starts on index 60, so three ticks of one bar pass 61 and 62 and reach 63, the
  // candle on which "later" ends.
  chart.startReplay(60);
  chart.toggleReplayPlayback();
  ASSERT_TRUE(chart.replayIsPlaying());
  drainEvents();
  ASSERT_TRUE(waitForFrames(web->page()));
  ASSERT_TRUE(reference.render(web->inputs()));
  // The two pages must agree before any step runs; otherwise a later difference could not be
  // blamed on its step.
  ASSERT_EQ(pageShows(web->page()), pageShows(reference.page())) << "the replay's first render";
  countRenders(web->page());

  // A step back and a seek pause playback; the next tick plays on.
  const auto tick = [&] {
    if (!chart.replayIsPlaying())
      chart.toggleReplayPlayback();
    // The timers move only by hand: the advanced second fires playback, and draining the events
    // carries the new bar on to the view.
    screen.rig.timers->advance(std::chrono::seconds(1));
    drainEvents();
  };
  // The closures hold references to the test's locals, which outlive the loop below. Moving a step
  // changes what the later ones start from.
  const struct {
    const char *description;
    std::function<void()> act;
    Sent sent;
  } steps[] = {
      {"the first tick", tick, Sent::cut},
      {"a second tick", tick, Sent::cut},
      {"a tick that reaches the end of a drawing", tick, Sent::full},
      {"a tick after it", tick, Sent::cut},
      {"a step back onto the inputs of the last whole payload",
       [&] {
         // The last whole payload went out at bar 63 and a cut followed for bar 64, so this
         // returns to inputs equal to that payload. A sender that compared only with it would send
         // nothing and leave bar 64 on the page.
         chart.stepReplayBackward();
         drainEvents();
       },
       Sent::full},
      {"a tick after the step back", tick, Sent::cut},
      // The replayed chart draws no live quote line: today's price is still to come.
      {"a live quote",
       [&] {
         chart.liveQuotes.set({{"AAPL", StreamQuote{.ticker = "AAPL", .price = 215.5, .source = "test"}}});
         drainEvents();
       },
       Sent::nothing},
      {"two bars a tick",
       [&] {
         // No later step sets the speed again.
         chart.setReplaySpeed(2);
         tick();
       },
       Sent::cut},
      {"a tick while following short of the right edge",
       [&] {
         // A failed ASSERT leaves only this lambda; the loop's own checks still run, and the test
         // is marked as failed.
         ASSERT_TRUE(nearThePresent(web->page()));
         ASSERT_TRUE(nearThePresent(reference.page()));
         tick();
       },
       Sent::cut},
      {"a tick while panned into history",
       [&] {
         // No later step moves the range back, and the last check of the test relies on that.
         ASSERT_TRUE(pan(web->page()));
         ASSERT_TRUE(pan(reference.page()));
         tick();
       },
       Sent::cut},
      {"a new study",
       [&] {
         // The first four studies keep their ids and settings, so the added one is the only change
         // to the inputs.
         chart.selectedStudies.set(replayStudies({ChartStudyKind::sma, ChartStudyKind::bollinger, ChartStudyKind::rsi,
                                                  ChartStudyKind::macd, ChartStudyKind::ema}));
         drainEvents();
       },
       Sent::full},
      {"a tick with the new study", tick, Sent::cut},
      {"a relative scale",
       [&] {
         chart.selectedChartScale.set(ChartScale::percent);
         drainEvents();
       },
       Sent::full},
      {"a tick on a relative scale, whose baseline moves", tick, Sent::cut},
      {"a rewind",
       [&] {
         // Bar 45 lies before both anchors of "later", which are bars 50 and 63.
         chart.seekReplay(45);
         drainEvents();
       },
       Sent::full},
      {"a tick after the rewind", tick, Sent::cut},
      {"the end of replay",
       [&] {
         chart.returnReplayToLive();
         drainEvents();
       },
       Sent::full},
  };
  int shownBefore = static_cast<int>(chart.displayedChartCandles().size());
  for (const auto &step : steps) {
    SCOPED_TRACE(step.description);
    const RenderCounts before = renderCounts(web->page());
    step.act();
    // Without the wait the counts could be read before the page has handled what the step sent.
    ASSERT_TRUE(waitForFrames(web->page()));
    const RenderCounts after = renderCounts(web->page());
    switch (step.sent) {
    case Sent::nothing:
      EXPECT_EQ(after.cut, before.cut) << "a cut was sent";
      EXPECT_EQ(after.full, before.full) << "a whole payload was sent";
      EXPECT_FALSE(web->inputs().liveQuotePrice.has_value()) << "a live quote reached the replayed chart";
      break;
    case Sent::cut:
      // One step may send more than one cut; what matters is that at least one went out and no
      // whole payload did.
      EXPECT_GE(after.cut, before.cut + 1) << "no cut was sent";
      EXPECT_EQ(after.full, before.full) << "a whole payload was sent";
      break;
    case Sent::full:
      EXPECT_GE(after.full, before.full + 1) << "no whole payload was sent";
      break;
    }
    // The message is evaluated only when the check fails, and then the error holds a value to
    // read.
    ASSERT_EQ(web->loadError(), std::nullopt) << web->loadError()->toStdString();
    ASSERT_TRUE(reference.render(web->inputs()));
    const Json expected = pageShows(reference.page());
    const Json shown = pageShows(web->page());
    // The index counts from zero, so 126 candles give 125. This also shows that the reference
    // really drew these inputs before it serves as the expected state.
    ASSERT_EQ(expected["state"]["lastIndex"].get<int>() + 1, static_cast<int>(web->inputs().candles.size()));
    EXPECT_TRUE(shown == expected) << pageDifferences(expected, shown);
    shownBefore = static_cast<int>(web->inputs().candles.size());
  }
  EXPECT_EQ(shownBefore, 126) << "replay ended with every candle";
  // The rewind went back before "later" began, yet both drawings are still among the inputs.
  EXPECT_EQ(web->inputs().drawings.size(), 2u);
  EXPECT_FALSE(pageShows(web->page())["state"]["followLive"].get<bool>()) << "the pan held through replay";
}

} // namespace
} // namespace lv
