// The Charts screen's update after one replay tick, offscreen: 730 candles, 5 studies, 50 drawings
// and a comparison series, what the web chart sends its page made (or not) but never rendered by a page;
// side by side with the same tick on a chart store that no screen observes.
#include "app/chartworkspace/ChartView.hpp"
#include "app/chartworkspace/ChartWebRenderer.hpp"
#include "app/chartworkspace/InteractiveChartRenderer.hpp"
#include "app/kit/KitImages.hpp"
#include "app/webchart/InteractiveChartCut.hpp"
#include "bench/ScreenBenchMain.hpp"
#include "bench/SideBySide.hpp"
#include "tests/app/core/CoordinatorRig.hpp"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Times one replay tick on two charts filled alike: one shown by an offscreen ChartView, the other
// a bare store advanced by a direct call. The renderer handed to the view through its parts
// compares each update with the last one it encoded and tallies count, size and CPU time by kind
// of message. A stopped replay is taken back to its start before the next tick, on either side.
// The tallies are cleared after setup and become averages once timing ends.
constexpr int kReplayBenchCandles = 730;
constexpr int kReplayBenchDrawings = 50;
constexpr int kReplayBenchStart = 300;

// Counts calendar days, weekends included, so offset 31 gives 2023-02-01. The zero padding makes
// the text sort in date order.
std::string replayBenchDay(int offset) {
  using namespace std::chrono;
  const year_month_day day{sys_days{year{2023} / January / 1} + days{offset}};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()));
  return text;
}

// A sine wave on a slow rise: with base 180 the first close is 180, and the trend alone has added
// 36.45 by the last candle. High and low stay 1.5 either side of the close, so the open, 0.4 below
// it, lies between them.
std::vector<lv::MarketCandle> replayBenchCandles(double base, double wave) {
  std::vector<lv::MarketCandle> candles;
  for (int i = 0; i < kReplayBenchCandles; ++i) {
    const double close = base + wave * std::sin(i / 17.0) + i * 0.05;
    candles.push_back({replayBenchDay(i), close - 0.4, close + 1.5, close - 1.5, close, 1'000'000 + 1'000 * i, std::nullopt});
  }
  return candles;
}

// Makes what the web chart would send its page, as its bridge does with a ready page: the cut or the
// whole payload against what was sent last, encoded into the script call. Keeps nothing else.
class PayloadOnlyRenderer final : public lv::ChartWebRenderer {
public:
  PayloadOnlyRenderer(QWidget *parent, bool encode) : widget_(new QWidget(parent)), encode_(encode) {}
  ~PayloadOnlyRenderer() override { delete widget_; }
  QWidget *widget() override { return widget_; }
  void setInputs(const lv::ChartWebInputs &inputs) override {
    // With encoding off the renderer adds no work, which leaves the screen's own update as the
    // cost being timed.
    if (!encode_)
      return;
    const double start = lv::bench::threadCpuMilliseconds();
    auto next = std::make_shared<const lv::InteractiveChartInputs>(lv::interactiveChartInputs(inputs));
    // shown_ is null on the first call, so that message has no earlier inputs to be compared with.
    const auto message = lv::interactiveChartMessage(shown_.get(), *next);
    if (!message)
      return;
    // Replaced before the test for no change, so inputs that need no script call still become the
    // base of the next comparison. When no message could be made, the older base stays.
    shown_ = std::move(next);
    if (message->change == lv::InteractiveChartChange::none)
      return;
    const bool cut = message->change == lv::InteractiveChartChange::cut;
    const auto size = static_cast<qsizetype>(message->encoded.size());
    // Each byte becomes one character, so call.size() below is the encoded length plus the fixed
    // script text.
    const QString encoded = QString::fromLatin1(message->encoded.data(), size);
    const QString call =
        (cut ? QStringLiteral("window.renderChartCut('") : QStringLiteral("window.renderChartPayload('")) + encoded +
        QStringLiteral("')");
    // Reached only when a script call was built; the time of a call that returned earlier is
    // dropped with it. A change that is neither none nor cut counts as full.
    ++(cut ? cuts : fulls);
    (cut ? cutBytes : fullBytes) += static_cast<double>(call.size());
    (cut ? cutMs : fullMs) += lv::bench::threadCpuMilliseconds() - start;
  }
  // Counts only what follows: the timed ticks.
  void resetCounts() {
    // shown_ is kept, so the first timed tick is still compared with what setup encoded last.
    cuts = fulls = 0;
    cutBytes = fullBytes = cutMs = fullMs = 0;
  }
  int cuts = 0;
  int fulls = 0;
  double cutBytes = 0;
  double fullBytes = 0;
  double cutMs = 0;
  double fullMs = 0;

private:
  QWidget *widget_;
  bool encode_;
  std::shared_ptr<const lv::InteractiveChartInputs> shown_;
};

// Both charts pass through here, so the two sides begin with the same candles, studies, drawings
// and replay position.
void fillReplayBenchChart(lv::ChartStore &chart) {
  chart.setChartData(replayBenchCandles(180, 12));
  chart.benchmarkOverlay.set("SPY");
  chart.setComparisonData("SPY", replayBenchCandles(420, 20));
  std::vector<lv::ChartStudyConfig> studies;
  const lv::ChartStudyKind kinds[] = {lv::ChartStudyKind::sma, lv::ChartStudyKind::ema, lv::ChartStudyKind::bollinger,
                                      lv::ChartStudyKind::rsi, lv::ChartStudyKind::macd};
  for (const auto kind : kinds) {
    lv::ChartStudyConfig study;
    study.id = "study-" + std::to_string(studies.size());
    study.kind = kind;
    study.period = 14;
    studies.push_back(study);
  }
  chart.selectedStudies.set(studies);
  std::vector<lv::ChartDrawing> drawings;
  for (int i = 0; i < kReplayBenchDrawings; ++i) {
    lv::ChartDrawing drawing;
    drawing.id = "drawing-" + std::to_string(i);
    // Drawings are spread over the whole series: number 21 starts at day offset 294, number 22 at
    // 308, and the last spans 686 to 696. Those past the replay position come into reach only as
    // it moves on.
    drawing.start = {replayBenchDay(i * 14), 180.0 + i};
    drawing.end = {replayBenchDay(i * 14 + 10), 185.0 + i};
    drawing.label = "line " + std::to_string(i);
    drawing.color = "#f5b85b";
    drawing.symbol = "AAPL";
    drawings.push_back(drawing);
  }
  chart.interactiveDrawings.set(drawings);
  chart.startReplay(kReplayBenchStart);
  chart.toggleReplayPlayback();
}

// Events already posted are dispatched first; the second call then handles what is pending,
// including events queued by the first.
void deliverReplayBench() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

void BM_ChartScreenReplayTick(benchmark::State &state) {
  lv::ensureKitResources();
  lv::testing::CoordinatorRig screenRig;
  auto screenCoordinator = screenRig.make(false);
  // Chart requests fail, so no answer from the rig replaces the candles that fillReplayBenchChart
  // sets.
  screenRig.http->fail(lv::testing::kChartPath, lv::HttpFailure::cannotConnect, "offline");
  // Filled in by the factory below while the view takes ownership, so it must not be used after
  // the view is gone. It stays null if the view never calls the factory, which is checked later.
  PayloadOnlyRenderer *renderer = nullptr;
  lv::ChartViewParts parts;
  const bool encode = state.range(0) != 0;
  parts.webRenderer = [&renderer, encode](lv::ChartWebCallbacks, QWidget *parent) -> std::unique_ptr<lv::ChartWebRenderer> {
    auto made = std::make_unique<PayloadOnlyRenderer>(parent, encode);
    renderer = made.get();
    return made;
  };
  lv::ChartView view(*screenCoordinator, nullptr, std::move(parts));
  view.resize(1500, 1100);
  view.show();
  deliverReplayBench();
  // The view's start-up task must finish before the chart is filled, or its work could mix with
  // the bench data and the timed ticks.
  lv::testing::runUntil([&] { return !view.appearTask().isActive(); });
  lv::ChartStore &chart = screenCoordinator->chartStore;
  fillReplayBenchChart(chart);
  deliverReplayBench();

  lv::testing::CoordinatorRig plainRig;
  auto plainCoordinator = plainRig.make(false);
  lv::ChartStore &plainChart = plainCoordinator->chartStore;
  fillReplayBenchChart(plainChart);
  if (!renderer)
    state.SkipWithError("the screen made no web renderer");
  else
    renderer->resetCounts();

  // Returns at once while playback runs, so successive ticks move on through the candles; only a
  // stopped replay is sent back and set playing again.
  const auto rewind = [](lv::ChartStore &store) {
    if (store.replayIsPlaying())
      return;
    store.seekReplay(kReplayBenchStart);
    store.toggleReplayPlayback();
  };
  lv::bench::sideBySide(
      state,
      [&] {
        rewind(chart);
        // This side gets its tick from the rig's timers, as playback would, and then delivers the
        // events that follow. The plain side calls the store directly, and its own timers are not
        // advanced.
        screenRig.timers->advance(std::chrono::seconds(1));
        deliverReplayBench();
        return chart.replayCursorIndex();
      },
      [&] {
        rewind(plainChart);
        plainChart.advanceReplayTick();
        return plainChart.replayCursorIndex();
      });
  if (renderer && encode) {
    state.counters["cuts"] = renderer->cuts;
    state.counters["full_payloads"] = renderer->fulls;
    // Average size of one call in units of 1024 characters: two cuts of 1,024 and 3,072 give 2.
    // The test avoids dividing by zero when that kind was never sent.
    state.counters["cut_kb"] = renderer->cuts ? renderer->cutBytes / renderer->cuts / 1024.0 : 0;
    state.counters["full_kb"] = renderer->fulls ? renderer->fullBytes / renderer->fulls / 1024.0 : 0;
    // The renderer's own CPU time per render of each kind, from the screen's inputs to the script call.
    state.counters["cut_ms"] = renderer->cuts ? renderer->cutMs / renderer->cuts : 0;
    state.counters["full_ms"] = renderer->fulls ? renderer->fullMs / renderer->fulls : 0;
  }
  state.counters["studies"] = 5;
  // Taken after timing, so it counts the drawings renderable at the candle where the replay last
  // stood.
  state.counters["drawings_shown"] = static_cast<double>(lv::ChartDrawing::renderable(chart.interactiveDrawings(), "AAPL",
                                                                                       chart.displayedChartCandles().back().date)
                                                             .size());
}

// Argument 1: what the web chart sends is made as it does; 0: the screen's own update alone.
BENCHMARK(BM_ChartScreenReplayTick)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char **argv) { return lv::bench::runScreenBenchmarks(argc, argv); }
