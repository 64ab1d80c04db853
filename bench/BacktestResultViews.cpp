// The backtest result views offscreen: the range caches of 10,000 points and 2,000 trades beside a
// plain copy into a date map, the three charts painted 1,100 points wide, and one hover step with
// its repaint, and a fresh repaint of the three charts on screen.
#include "app/backtest/BacktestChartCanvas.hpp"
#include "app/backtest/BacktestChartView.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitTimer.hpp"
#include "bench/ScreenBenchMain.hpp"
#include "bench/SideBySide.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Dates.hpp"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBenchPoints = 10'000;
// Trade i enters at point i * 5 and leaves three points later, so five times this count must not
// exceed kBenchPoints. The last trade enters at point 9,995.
constexpr std::size_t kBenchTrades = 2'000;

// 10,000 consecutive days on a gentle random walk, with the drawdown from its running peak and a
// slowly drifting volatility, and 2,000 trades spread over them, a tenth open.
lv::BacktestSummary benchSummary() {
  lv::BacktestSummary summary;
  summary.strategyName = "Bench";
  const lv::Date start = *lv::parseDayGMT("1990-01-01");
  double equity = 100'000;
  double peak = equity;
  double volatility = 14;
  unsigned seed = 2024;
  for (std::size_t i = 0; i < kBenchPoints; ++i) {
    // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence is the same on every
    // run. The step below uses the higher bits, since the low bits of such a generator repeat
    // quickly.
    seed = seed * 1103515245u + 12345u;
    // The remainder runs from 0 to 2000, which gives a daily step between -1% and +1%.
    const double step = (static_cast<double>((seed >> 16) % 2001) - 1000) / 100'000.0;
    equity *= 1 + step;
    // Raised before the drawdown is taken, so the drawdown is never above zero: equity of 95,000
    // under a peak of 100,000 gives -5.
    peak = std::max(peak, equity);
    volatility = std::clamp(volatility + step * 20, 6.0, 30.0);
    lv::BacktestPoint point;
    point.id = "p" + std::to_string(i);
    // Calendar days, weekends included. The last point falls on 2017-05-18, well before the 2025
    // date the benchmarks set on their clocks.
    point.date = lv::formatDayGMT(start + std::chrono::duration<double>(86'400.0 * static_cast<double>(i)));
    point.equity = equity;
    point.benchmarkEquity = 100'000 + 3.0 * static_cast<double>(i);
    point.drawdown = (equity / peak - 1) * 100;
    point.dailyReturn = step * 100;
    point.rollingVolatility = volatility;
    summary.points.push_back(std::move(point));
  }
  for (std::size_t i = 0; i < kBenchTrades; ++i) {
    lv::BacktestTrade trade;
    trade.id = "t" + std::to_string(i);
    trade.ticker = "AAPL";
    trade.entryDate = summary.points[i * 5].date;
    // Every tenth trade keeps an empty exit date, which leaves 200 of the 2,000 open.
    trade.exitDate = i % 10 == 9 ? std::string() : summary.points[i * 5 + 3].date;
    // Cycles through -3 to 3, so losing, flat and winning trades all occur.
    trade.pnl = static_cast<double>(i % 7) - 3;
    summary.tradeLog.push_back(std::move(trade));
  }
  return summary;
}

void BM_CacheRebuild(benchmark::State &state) {
  const lv::BacktestSummary summary = benchSummary();
  // A fixed clock keeps the date handed to the caches the same, whatever day the benchmark runs.
  const lv::ManualClock clock(*lv::parseDayGMT("2025-06-15"));
  lv::BacktestChartCaches caches;
  lv::bench::sideBySide(
      state,
      [&] {
        caches.recompute(summary, nullptr, lv::ChartTimeRange::all, clock);
        return caches.chartPoints.size();
      },
      [&] {
        std::map<std::string, lv::BacktestPoint> byDate;
        // The dates are all distinct, so the map ends with one full copy of each point. Both sides
        // return a size, giving each a result that depends on its work.
        for (const auto &point : summary.points)
          byDate[point.date] = point;
        return byDate.size();
      });
  state.counters["chart_points"] = static_cast<double>(caches.chartPoints.size());
  state.counters["markers"] = static_cast<double>(caches.tradeMarkers.size());
}
BENCHMARK(BM_CacheRebuild)->Unit(benchmark::kMillisecond);

// Wall time, so unlike a CPU clock it also counts any waiting. SetIterationTime expects seconds,
// which is why callers divide by 1000.
double benchElapsedMs(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_ThreeChartsPaint(benchmark::State &state) {
  lv::ensureKitResources();
  const lv::BacktestSummary summary = benchSummary();
  const lv::ManualClock clock(*lv::parseDayGMT("2025-06-15"));
  lv::BacktestChartCaches caches;
  caches.recompute(summary, nullptr, lv::ChartTimeRange::all, clock);
  // The marks are built once, ahead of the loop, so the timing covers painting alone.
  lv::BacktestChartsPicture picture(lv::performanceChartMarks(caches, lv::ChartScale::linear),
                                    lv::drawdownChartMarks(caches), lv::volatilityChartMarks(caches));
  QImage image(picture.size() * 2, QImage::Format_ARGB32_Premultiplied);
  // The image has twice the picture's pixels each way. With the ratio set to 2, the painter still
  // works in the picture's own units and fills the whole image.
  image.setDevicePixelRatio(2);
  for (auto _ : state) {
    // Clearing stays outside the timing. Without it, translucent strokes would pile up from one
    // iteration to the next.
    image.fill(Qt::transparent);
    const auto start = std::chrono::steady_clock::now();
    QPainter painter(&image);
    picture.render(&painter);
    // Ending the painter before the clock is read keeps any work it still has to finish inside the
    // measurement.
    painter.end();
    state.SetIterationTime(benchElapsedMs(start) / 1000);
  }
  state.counters["chart_points"] = static_cast<double>(caches.chartPoints.size());
  // Half of one frame at 60 Hz, about 8.3 ms.
  state.counters["budget_ms"] = 1000.0 / 60.0 / 2;
}
BENCHMARK(BM_ThreeChartsPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

// The panel's chart view of the bench summary, shown at 1,100 wide, on a clock of its own.
struct ShownChartView {
  lv::ManualClock clock{*lv::parseDayGMT("2025-06-15")};
  lv::ManualKitTimer timer{clock};
  lv::BacktestChartView view{benchSummary(), std::nullopt, timer};
  ShownChartView() {
    view.resize(1'100, 1'200);
    view.show();
    // Handles the events that resizing and showing have queued, so the benchmarks start from a
    // view that is already laid out.
    QApplication::processEvents();
  }
};

void BM_HoverStepRepaint(benchmark::State &state) {
  lv::ensureKitResources();
  ShownChartView shown;
  lv::ManualKitTimer &timer = shown.timer;
  lv::BacktestChartView &view = shown.view;
  lv::BacktestChartCanvas *canvas = view.chartCanvas(lv::BacktestChartKind::performance);
  // Read once, after the view has been shown. The view is not resized afterwards, so the frame
  // serves every step.
  const QRectF frame = *canvas->plotFrame();
  int step = 0;
  for (auto _ : state) {
    // Past the 33 ms pacing, so every step writes the hover date at once.
    timer.advance(std::chrono::milliseconds(40));
    // 37 and 100 share no factor, so the pointer visits all 100 positions before repeating, in
    // jumps: 0, 37, 74, 11, 48 percent of the width.
    const QPointF at(frame.left() + frame.width() * ((step++ * 37) % 100) / 100.0, frame.center().y());
    const auto start = std::chrono::steady_clock::now();
    QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // Delivered synchronously, so the canvas has handled the move before the repaints begin.
    QApplication::sendEvent(canvas, &move);
    for (const auto kind : {lv::BacktestChartKind::performance, lv::BacktestChartKind::drawdown,
                            lv::BacktestChartKind::volatility})
      view.chartCanvas(kind)->repaint();
    state.SetIterationTime(benchElapsedMs(start) / 1000);
  }
  state.counters["budget_ms"] = 16;
}
BENCHMARK(BM_HoverStepRepaint)->UseManualTime()->Unit(benchmark::kMillisecond);

// On screen a chart paints its marks afresh only after new marks or a new size: each iteration
// hands the three canvases their marks again (copied beforehand) and repaints them.
void BM_FreshChartsRepaint(benchmark::State &state) {
  lv::ensureKitResources();
  ShownChartView shown;
  lv::BacktestChartView &view = shown.view;
  const lv::BacktestChartKind kinds[] = {lv::BacktestChartKind::performance, lv::BacktestChartKind::drawdown,
                                         lv::BacktestChartKind::volatility};
  for (auto _ : state) {
    // Refilled in each iteration because the timed part moves the marks out. Copying them here
    // keeps that cost out of the measurement.
    std::vector<lv::BacktestChartMarks> marks;
    for (const auto kind : kinds)
      marks.push_back(view.chartCanvas(kind)->marks());
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
      view.chartCanvas(kinds[i])->setMarks(std::move(marks[i]));
      view.chartCanvas(kinds[i])->repaint();
    }
    state.SetIterationTime(benchElapsedMs(start) / 1000);
  }
  // Painting cost depends on the pixels covered, so width and pixel ratio are reported to make
  // results from different screens comparable.
  state.counters["width"] = view.chartCanvas(lv::BacktestChartKind::performance)->width();
  state.counters["pixel_ratio"] = view.devicePixelRatioF();
  state.counters["budget_ms"] = 1000.0 / 60.0 / 2;
}
BENCHMARK(BM_FreshChartsRepaint)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return lv::bench::runScreenBenchmarks(argc, argv); }
