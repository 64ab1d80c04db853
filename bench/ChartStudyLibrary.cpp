// The study library's refresh, offscreen: ten shown studies (a volume profile and a custom formula
// among them) previewed over 730 candles and a 730-candle comparison series, side by side with the
// same engine calls on a store that no panel observes.
#include "app/chartworkspace/ChartStudyLibraryView.hpp"
#include "app/core/ChartStore.hpp"
#include "app/kit/KitImages.hpp"
#include "bench/ScreenBenchMain.hpp"
#include "bench/SideBySide.hpp"
#include "core/charts/ChartStudyEngine.hpp"
#include "tests/app/core/CoordinatorRig.hpp"

#include <QApplication>
#include <QScrollArea>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kLibraryBenchCandles = 730;

std::string libraryBenchDay(int offset) {
  using namespace std::chrono;
  const year_month_day day{sys_days{year{2023} / January / 1} + days{offset}};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()));
  return text;
}

std::vector<lv::MarketCandle> libraryBenchCandles(double base, double wave, double phase) {
  std::vector<lv::MarketCandle> candles;
  for (int i = 0; i < kLibraryBenchCandles; ++i) {
    const double close = base + wave * std::sin(i / 17.0 + phase) + i * 0.05;
    candles.push_back({libraryBenchDay(i), close - 0.4, close + 1.5, close - 1.5, close, 1'000'000 + 1'000 * i, std::nullopt});
  }
  return candles;
}

std::vector<lv::ChartStudyConfig> libraryBenchStudies() {
  using lv::ChartStudyKind;
  const ChartStudyKind kinds[] = {ChartStudyKind::sma,  ChartStudyKind::ema,       ChartStudyKind::vwap,
                                  ChartStudyKind::bollinger, ChartStudyKind::rsi, ChartStudyKind::macd,
                                  ChartStudyKind::atr,  ChartStudyKind::volumeProfile, ChartStudyKind::beta,
                                  ChartStudyKind::custom};
  std::vector<lv::ChartStudyConfig> studies;
  for (const ChartStudyKind kind : kinds) {
    lv::ChartStudyConfig study;
    study.id = "study-" + std::to_string(studies.size());
    study.kind = kind;
    studies.push_back(study);
  }
  return studies;
}

void fillLibraryBenchChart(lv::ChartStore &chart) {
  chart.chartRenderer.set(lv::ChartRenderer::native); // every series of every kind is previewed
  chart.setChartData(libraryBenchCandles(180, 12, 0));
  chart.benchmarkOverlay.set("SPY");
  chart.setComparisonData("SPY", libraryBenchCandles(420, 20, 1));
  chart.selectedStudies.set(libraryBenchStudies());
}

void deliverLibraryBench() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

void BM_ChartStudyLibraryRefresh(benchmark::State &state) {
  lv::ensureKitResources();
  const std::vector<lv::MarketCandle> sets[] = {libraryBenchCandles(180, 12, 0), libraryBenchCandles(181, 12, 0.5)};

  lv::testing::CoordinatorRig panelRig;
  auto panelCoordinator = panelRig.make(false);
  lv::ChartStore &chart = panelCoordinator->chartStore;
  fillLibraryBenchChart(chart);
  // Scrolled like the Charts screen shows it: a 1100 × 900 window on a panel several times as tall.
  QScrollArea window;
  window.setWidgetResizable(true);
  auto *owned = new lv::ChartStudyLibraryView(chart, *panelCoordinator, true);
  lv::ChartStudyLibraryView &view = *owned;
  window.setWidget(owned);
  window.resize(1100, 900);
  window.show();
  deliverLibraryBench();

  lv::testing::CoordinatorRig plainRig;
  auto plainCoordinator = plainRig.make(false);
  lv::ChartStore &plainChart = plainCoordinator->chartStore;
  fillLibraryBenchChart(plainChart);

  const bool paint = state.range(0) != 0;
  std::size_t turn = 0;
  std::size_t plainTurn = 0;
  const std::size_t before = view.previewComputations();
  lv::bench::sideBySide(
      state,
      [&] {
        // New candles: the store announces them and the panel recomputes and repaints its previews.
        chart.setChartData(sets[++turn % 2]);
        if (paint)
          deliverLibraryBench();
        return view.previewComputations();
      },
      [&] {
        plainChart.setChartData(sets[++plainTurn % 2]);
        const std::vector<lv::MarketCandle> candles = plainChart.displayedChartCandles();
        const std::vector<lv::MarketCandle> benchmark = plainChart.displayedComparisonCandles();
        std::size_t points = 0;
        for (const lv::ChartStudyConfig &study : plainChart.selectedStudies())
          for (const auto &series : lv::ChartStudyEngine::calculate(study, candles, benchmark).series)
            points += series.points.size();
        return points;
      });
  state.counters["studies"] = static_cast<double>(chart.selectedStudies().size());
  state.counters["previews_per_refresh"] =
      static_cast<double>(view.previewComputations() - before) / static_cast<double>(state.iterations());
}

// Argument 1: the posted events are delivered too (layout and the offscreen paint of every preview);
// 0: the panel's own refresh alone (engine calls, mark lists, widget updates).
BENCHMARK(BM_ChartStudyLibraryRefresh)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char **argv) { return lv::bench::runScreenBenchmarks(argc, argv); }
