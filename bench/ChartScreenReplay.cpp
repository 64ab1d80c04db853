// The Charts screen's update after one replay tick, offscreen: 730 candles, 5 studies, 50 drawings
// and a comparison series, the web chart's payload encoded (or not) but never rendered by a page; side by side
// with the same tick on a chart store that no screen observes.
#include "app/chartworkspace/ChartView.hpp"
#include "app/chartworkspace/ChartWebRenderer.hpp"
#include "app/kit/KitImages.hpp"
#include "app/webchart/InteractiveChartPayload.hpp"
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

constexpr int kReplayBenchCandles = 730;
constexpr int kReplayBenchDrawings = 50;
constexpr int kReplayBenchStart = 300;

std::string replayBenchDay(int offset) {
  using namespace std::chrono;
  const year_month_day day{sys_days{year{2023} / January / 1} + days{offset}};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()));
  return text;
}

std::vector<lv::MarketCandle> replayBenchCandles(double base, double wave) {
  std::vector<lv::MarketCandle> candles;
  for (int i = 0; i < kReplayBenchCandles; ++i) {
    const double close = base + wave * std::sin(i / 17.0) + i * 0.05;
    candles.push_back({replayBenchDay(i), close - 0.4, close + 1.5, close - 1.5, close, 1'000'000 + 1'000 * i, std::nullopt});
  }
  return candles;
}

// Encodes what the page would be sent, as the web chart does, and keeps nothing else.
class PayloadOnlyRenderer final : public lv::ChartWebRenderer {
public:
  PayloadOnlyRenderer(QWidget *parent, bool encode) : widget_(new QWidget(parent)), encode_(encode) {}
  ~PayloadOnlyRenderer() override { delete widget_; }
  QWidget *widget() override { return widget_; }
  void setInputs(const lv::ChartWebInputs &inputs) override {
    if (!encode_)
      return;
    lv::InteractiveChartInputs given;
    given.symbol = inputs.symbol;
    given.interval = inputs.interval;
    given.candles = inputs.candles;
    given.comparisonSymbol = inputs.comparisonSymbol;
    given.comparisonCandles = inputs.comparisonCandles;
    given.indicators = inputs.indicators;
    given.rsiPoints = inputs.rsiPoints;
    given.macdPoints = inputs.macdPoints;
    given.scale = inputs.scale;
    given.studies = inputs.studies;
    given.drawings = inputs.drawings;
    payloadBytes = lv::encodedInteractiveChartPayload(given).value_or(std::string()).size();
  }
  std::size_t payloadBytes = 0;

private:
  QWidget *widget_;
  bool encode_;
};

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

void deliverReplayBench() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

void BM_ChartScreenReplayTick(benchmark::State &state) {
  lv::ensureKitResources();
  lv::testing::CoordinatorRig screenRig;
  auto screenCoordinator = screenRig.make(false);
  screenRig.http->fail(lv::testing::kChartPath, lv::HttpFailure::cannotConnect, "offline");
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
        screenRig.timers->advance(std::chrono::seconds(1));
        deliverReplayBench();
        return chart.replayCursorIndex();
      },
      [&] {
        rewind(plainChart);
        plainChart.advanceReplayTick();
        return plainChart.replayCursorIndex();
      });
  state.counters["payload_kb"] = renderer ? static_cast<double>(renderer->payloadBytes) / 1024.0 : 0;
  state.counters["studies"] = 5;
  state.counters["drawings_shown"] = static_cast<double>(lv::ChartDrawing::renderable(chart.interactiveDrawings(), "AAPL",
                                                                                       chart.displayedChartCandles().back().date)
                                                             .size());
}

// Argument 1: the payload is encoded as the web chart does; 0: the screen's own update alone.
BENCHMARK(BM_ChartScreenReplayTick)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char **argv) { return lv::bench::runScreenBenchmarks(argc, argv); }
