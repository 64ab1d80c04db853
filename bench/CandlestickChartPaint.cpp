// The native candle renderer offscreen: preparing 10,000 daily candles, painting them at device pixel
// ratio 2 for All (aggregated) and 3M, windows painted the first time through the kept layer and the
// parts of such a paint, and the series routines over 11,000 candles beside a hand loop.
#include "app/charts/CandlestickChartCanvas.hpp"
#include "app/charts/CandlestickChartHover.hpp"
#include "app/charts/CandlestickChartLayerCache.hpp"
#include "app/charts/CandlestickChartPainter.hpp"
#include "app/charts/ChartMarkPainter.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitTimer.hpp"
#include "bench/ScreenBenchMain.hpp"
#include "bench/SideBySide.hpp"
#include "core/charts/CandlestickChartModel.hpp"
#include "core/foundation/Clock.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <tuple>
#include <vector>

namespace {

// `count` daily candles from 1990 on a gentle random walk; `shift` moves every price a little.
std::vector<lv::MarketCandle> benchCandles(int count, double shift = 0) {
  std::vector<lv::MarketCandle> candles;
  candles.reserve(static_cast<std::size_t>(count));
  double close = 50;
  unsigned seed = 12345;
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    const double step = (static_cast<double>((seed >> 16) % 2001) - 1000) / 25'000.0;
    const double open = close;
    close = std::max(1.0, close * (1 + step));
    const double high = std::max(open, close) * 1.01 + shift;
    const double low = std::min(open, close) * 0.99 + shift;
    candles.push_back({lv::formatIso8601(lv::dateFromUnixSeconds(631152000.0 + 86400.0 * i)), open + shift, high, low,
                       close + shift, 1'000'000 + static_cast<std::int64_t>(seed % 500'000), std::nullopt});
  }
  return candles;
}

lv::CandlestickChartInputs benchInputs(std::vector<lv::MarketCandle> candles) {
  lv::CandlestickChartInputs inputs;
  inputs.candles = std::move(candles);
  inputs.indicators = {lv::ChartIndicator::sma20, lv::ChartIndicator::sma50};
  return inputs;
}

double elapsedMs(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The chart of 10,000 candles shown at `range`, and the pixel-ratio-2 image it is painted into.
struct PaintedChart {
  explicit PaintedChart(lv::ChartTimeRange range) : model(clock) {
    lv::ensureKitResources();
    model.setRange(range);
    model.setInputs(benchInputs(benchCandles(10'000)));
    model.appear();
    image.setDevicePixelRatio(2);
  }
  const lv::ManualClock clock{*lv::parseIso8601("2025-06-15T12:00:00Z")};
  lv::CandlestickChartModel model;
  QImage image{2200, 920, QImage::Format_ARGB32_Premultiplied};
};

void BM_CandlestickPaint(benchmark::State &state, lv::ChartTimeRange range) {
  PaintedChart chart(range);
  lv::CandlestickChartModel &model = chart.model;
  QImage &image = chart.image;
  std::size_t drawn = 0;
  for (auto _ : state) {
    image.fill(Qt::transparent);
    const auto start = std::chrono::steady_clock::now();
    QPainter painter(&image);
    const auto frame = lv::CandlestickChartPainter::layout(model, QRectF(0, 0, 1100, 460));
    lv::CandlestickChartPainter::paint(painter, frame);
    painter.end();
    state.SetIterationTime(elapsedMs(start) / 1000);
    drawn = std::count_if(frame.marks.begin(), frame.marks.end(),
                          [](const lv::ChartMark &mark) { return mark.kind == lv::ChartMarkKind::rectangle; });
  }
  state.counters["prepared"] = static_cast<double>(model.cachedParsed().size());
  state.counters["in_view"] = static_cast<double>(drawn);
  state.counters["budget_ms"] = 1000.0 / 60.0 / 2;
}
BENCHMARK_CAPTURE(BM_CandlestickPaint, All, lv::ChartTimeRange::all)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CandlestickPaint, M3, lv::ChartTimeRange::m3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CandlestickPrepare(benchmark::State &state, lv::ChartTimeRange range) {
  const lv::ManualClock clock(*lv::parseIso8601("2025-06-15T12:00:00Z"));
  lv::CandlestickChartModel model(clock);
  const lv::CandlestickChartInputs inputs[2] = {benchInputs(benchCandles(10'000)),
                                                benchInputs(benchCandles(10'000, 0.5))};
  model.setInputs(inputs[1]);
  model.setRange(range);
  model.appear();
  bool flip = false;
  for (auto _ : state) {
    lv::CandlestickChartInputs next = inputs[flip ? 1 : 0];
    const auto start = std::chrono::steady_clock::now();
    model.setInputs(std::move(next)); // a new series: every cache is prepared again
    state.SetIterationTime(elapsedMs(start) / 1000);
    flip = !flip;
  }
  state.counters["prepared"] = static_cast<double>(model.cachedParsed().size());
  state.counters["budget_ms"] = 1000.0 / 60.0;
}
BENCHMARK_CAPTURE(BM_CandlestickPrepare, All, lv::ChartTimeRange::all)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CandlestickPrepare, M3, lv::ChartTimeRange::m3)->UseManualTime()->Unit(benchmark::kMillisecond);

// A repaint of the same window: the candle layer is kept as an image, so the repaint blits it.
void BM_CandlestickRepaint(benchmark::State &state, lv::ChartTimeRange range) {
  PaintedChart chart(range);
  lv::CandlestickChartModel &model = chart.model;
  QImage &image = chart.image;
  lv::CandlestickChartLayerCache layer;
  for (auto _ : state) {
    image.fill(Qt::transparent);
    const auto start = std::chrono::steady_clock::now();
    QPainter painter(&image);
    const auto frame = lv::CandlestickChartPainter::layout(model, QRectF(0, 0, 1100, 460));
    layer.paint(painter, frame, QSize(1100, 460), 2, lv::AppTheme::glass);
    painter.end();
    state.SetIterationTime(elapsedMs(start) / 1000);
  }
  state.counters["redrawn"] = layer.redrawCount();
  state.counters["budget_ms"] = 1000.0 / 60.0 / 2;
}
BENCHMARK_CAPTURE(BM_CandlestickRepaint, All, lv::ChartTimeRange::all)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CandlestickRepaint, M3, lv::ChartTimeRange::m3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The paint a window gets when the user first sees it, as the canvas makes it: lay the frame out,
// draw the kept layer afresh (its image cleared and painted) and blit it. Before each iteration
// `change` moves the model to another window, outside the timing.
template <typename Change>
void runNewWindows(benchmark::State &state, PaintedChart &chart, Change change) {
  lv::CandlestickChartLayerCache layer;
  {
    QPainter painter(&chart.image);
    layer.paint(painter, lv::CandlestickChartPainter::layout(chart.model, QRectF(0, 0, 1100, 460)), QSize(1100, 460), 2,
                lv::AppTheme::glass);
  }
  const int firstRedraws = layer.redrawCount();
  std::size_t step = 0;
  for (auto _ : state) {
    change(chart.model, ++step);
    chart.image.fill(Qt::transparent);
    const auto start = std::chrono::steady_clock::now();
    QPainter painter(&chart.image);
    const auto frame = lv::CandlestickChartPainter::layout(chart.model, QRectF(0, 0, 1100, 460));
    layer.paint(painter, frame, QSize(1100, 460), 2, lv::AppTheme::glass);
    painter.end();
    state.SetIterationTime(elapsedMs(start) / 1000);
  }
  // 1 when every iteration painted the layer afresh.
  state.counters["redrawn_per_paint"] =
      static_cast<double>(layer.redrawCount() - firstRedraws) / static_cast<double>(std::max<std::size_t>(step, 1));
  state.counters["budget_ms"] = 1000.0 / 60.0 / 2;
}

// All (400 aggregated candles): the scale toggled between linear and log, each a window never painted.
void BM_CandlestickNewWindowScale(benchmark::State &state) {
  PaintedChart chart(lv::ChartTimeRange::all);
  runNewWindows(state, chart, [](lv::CandlestickChartModel &model, std::size_t step) {
    model.setSelectedScale(step % 2 ? lv::ChartScale::log : lv::ChartScale::linear);
  });
}
BENCHMARK(BM_CandlestickNewWindowScale)->UseManualTime()->Unit(benchmark::kMillisecond);

// 3M of 10,000 candles: a jump between the last window and one a year earlier.
void BM_CandlestickNewWindowJump(benchmark::State &state) {
  PaintedChart chart(lv::ChartTimeRange::m3);
  const double last = lv::unixSeconds(chart.model.scrollPosition());
  runNewWindows(state, chart, [last](lv::CandlestickChartModel &model, std::size_t step) {
    model.setScrollPosition(lv::dateFromUnixSeconds(step % 2 ? last - 365 * 86400.0 : last));
  });
}
BENCHMARK(BM_CandlestickNewWindowJump)->UseManualTime()->Unit(benchmark::kMillisecond);

// A scroll step: the window moved back by one bar (a day) each iteration, for 3M (about 90 bars in
// view) and 1Y (365), starting again at the end after 1,000 steps.
void BM_CandlestickScrollStep(benchmark::State &state, lv::ChartTimeRange range) {
  PaintedChart chart(range);
  const double last = lv::unixSeconds(chart.model.scrollPosition());
  runNewWindows(state, chart, [last](lv::CandlestickChartModel &model, std::size_t step) {
    model.setScrollPosition(lv::dateFromUnixSeconds(last - static_cast<double>(step % 1000) * 86400.0));
  });
}
BENCHMARK_CAPTURE(BM_CandlestickScrollStep, M3, lv::ChartTimeRange::m3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CandlestickScrollStep, Y1, lv::ChartTimeRange::y1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Where a fresh layer of All goes: each part of its paint alone into the 2,200 x 920 image, linear
// and log (the volume bars stand two thirds of the plot tall there). Layout is the frame's layout;
// clear and blit are the kept layer's image cleared and drawn onto the canvas image.
enum class PaintPart { layout, axes, wicks, bodies, volumeBars, sma20, sma50, clear, blit };

void BM_CandlestickPaintPart(benchmark::State &state, PaintPart part, lv::ChartScale scale) {
  PaintedChart chart(lv::ChartTimeRange::all);
  chart.model.setSelectedScale(scale);
  const auto frame = lv::CandlestickChartPainter::layout(chart.model, QRectF(0, 0, 1100, 460));
  const auto only = [&frame](lv::ChartMarkLayer layer, std::optional<lv::ChartMarkKind> kind) {
    std::vector<lv::ChartMark> marks;
    for (const auto &mark : frame.marks)
      if (mark.layer == layer && (!kind || mark.kind == *kind))
        marks.push_back(mark);
    return marks;
  };
  std::vector<lv::ChartMark> marks;
  if (part == PaintPart::wicks)
    marks = only(lv::ChartMarkLayer::candles, lv::ChartMarkKind::rule);
  if (part == PaintPart::bodies)
    marks = only(lv::ChartMarkLayer::candles, lv::ChartMarkKind::rectangle);
  if (part == PaintPart::volumeBars)
    marks = only(lv::ChartMarkLayer::candles, lv::ChartMarkKind::bar);
  if (part == PaintPart::sma20)
    marks = only(lv::ChartMarkLayer::sma20, std::nullopt);
  if (part == PaintPart::sma50)
    marks = only(lv::ChartMarkLayer::sma50, std::nullopt);
  QImage layer(2200, 920, QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(2);
  layer.fill(Qt::transparent);
  {
    QPainter painter(&layer);
    lv::CandlestickChartPainter::paint(painter, frame);
  }
  for (auto _ : state) {
    chart.image.fill(Qt::transparent);
    const auto start = std::chrono::steady_clock::now();
    switch (part) {
    case PaintPart::layout:
      benchmark::DoNotOptimize(lv::CandlestickChartPainter::layout(chart.model, QRectF(0, 0, 1100, 460)));
      break;
    case PaintPart::clear:
      layer.fill(Qt::transparent);
      break;
    case PaintPart::axes:
    case PaintPart::wicks:
    case PaintPart::bodies:
    case PaintPart::volumeBars:
    case PaintPart::sma20:
    case PaintPart::sma50:
    case PaintPart::blit: {
      QPainter painter(&chart.image);
      if (part == PaintPart::axes)
        lv::ChartMarkPainter::paintAxes(painter, frame.proxy, frame.valueTicks, frame.dateTicks);
      else if (part == PaintPart::blit)
        painter.drawImage(QPointF(0, 0), layer);
      else
        lv::ChartMarkPainter::paintMarks(painter, frame.proxy, marks, frame.barWidth);
      break;
    }
    }
    state.SetIterationTime(elapsedMs(start) / 1000);
  }
}
#define LV_PAINT_PART(part)                                                                                            \
  BENCHMARK_CAPTURE(BM_CandlestickPaintPart, part##_linear, PaintPart::part, lv::ChartScale::linear)                   \
      ->UseManualTime()                                                                                                \
      ->Unit(benchmark::kMillisecond);                                                                                 \
  BENCHMARK_CAPTURE(BM_CandlestickPaintPart, part##_log, PaintPart::part, lv::ChartScale::log)                         \
      ->UseManualTime()                                                                                                \
      ->Unit(benchmark::kMillisecond)
LV_PAINT_PART(layout);
LV_PAINT_PART(axes);
LV_PAINT_PART(wicks);
LV_PAINT_PART(bodies);
LV_PAINT_PART(volumeBars);
LV_PAINT_PART(sma20);
LV_PAINT_PART(sma50);
LV_PAINT_PART(clear);
LV_PAINT_PART(blit);

// One pointer move over 3M of 10,000 prepared candles on the canvas, shown offscreen at device pixel
// ratio 2: snap through the throttle (40 ms apart, so each applies at once) and deliver the repaint of
// what the crosshair left and reached.
void BM_CandlestickCrosshairMove(benchmark::State &state) {
  lv::ensureKitResources();
  lv::ManualClock clock(*lv::parseIso8601("2025-06-15T12:00:00Z"));
  lv::ManualKitTimer timer(clock);
  lv::CandlestickChartModel model(clock);
  model.setInputs(benchInputs(benchCandles(10'000)));
  model.setRange(lv::ChartTimeRange::m3);
  model.appear();
  lv::CandlestickChartHover hover(model, timer);
  lv::CandlestickChartCanvas canvas(model);
  canvas.setHover(&hover);
  canvas.resize(1100, 460);
  canvas.show();
  QCoreApplication::processEvents();
  canvas.repaint();
  const auto frame = canvas.currentFrame();
  double x = frame.proxy.plotFrame().left();
  for (auto _ : state) {
    timer.advance(std::chrono::milliseconds(40));
    x = x + 7 > frame.proxy.plotFrame().right() ? frame.proxy.plotFrame().left() : x + 7;
    const auto start = std::chrono::steady_clock::now();
    hover.updateCrosshair(QPointF(x, 200), frame.proxy);
    QCoreApplication::sendPostedEvents();
    state.SetIterationTime(elapsedMs(start) / 1000);
  }
  state.counters["pixel_ratio"] = canvas.devicePixelRatioF();
  state.counters["redrawn"] = canvas.layerRedrawCount();
  state.counters["budget_ms"] = 1000.0 / 60.0 / 4;
}
BENCHMARK(BM_CandlestickCrosshairMove)->UseManualTime()->Unit(benchmark::kMillisecond);

struct HandCaches {
  std::vector<double> sma20, sma50, sma200, ema20, upper, lower;
  double low = 0, high = 0, baseline = 0;
  std::size_t buckets = 0;
};

// The peer: the same bucketing, averages, band, bounds and baseline written as one plain function
// over the candles' prices, without the point records.
HandCaches handCaches(const std::vector<lv::ParsedChartCandle> &parsed) {
  HandCaches out;
  const std::size_t bucket = static_cast<std::size_t>(std::ceil(static_cast<double>(parsed.size()) / 400));
  std::vector<double> closes;
  double low = INFINITY, high = -INFINITY;
  for (std::size_t start = 0; start < parsed.size(); start += bucket) {
    const std::size_t end = std::min(parsed.size(), start + bucket);
    for (std::size_t i = start; i < end; ++i) {
      low = std::min(low, parsed[i].candle.low);
      high = std::max(high, parsed[i].candle.high);
    }
    closes.push_back(parsed[end - 1].candle.close);
  }
  out.buckets = closes.size();
  auto sma = [&](std::size_t period, std::vector<double> &into) {
    double sum = 0;
    for (std::size_t i = 0; i < closes.size(); ++i) {
      sum += closes[i];
      if (i >= period)
        sum -= closes[i - period];
      if (i + 1 >= period)
        into.push_back(sum / static_cast<double>(period));
    }
  };
  sma(20, out.sma20);
  sma(50, out.sma50);
  sma(200, out.sma200);
  double ema = closes.front();
  for (const double close : closes)
    out.ema20.push_back(ema += 2.0 / 21 * (close - ema));
  for (std::size_t i = 19; i < closes.size(); ++i) {
    const double mean = out.sma20[i - 19];
    double squares = 0;
    for (std::size_t k = i - 19; k <= i; ++k)
      squares += (closes[k] - mean) * (closes[k] - mean);
    const double width = 2 * std::sqrt(squares / 20);
    out.upper.push_back(mean + width);
    out.lower.push_back(mean - width);
  }
  out.low = low;
  out.high = high;
  out.baseline = closes.front();
  return out;
}

void BM_CandlestickSeriesCaches(benchmark::State &state) {
  const lv::ManualClock clock(*lv::parseIso8601("2025-06-15T12:00:00Z"));
  std::vector<lv::ParsedChartCandle> parsed;
  for (const auto &candle : benchCandles(11'000))
    parsed.push_back({candle, *lv::CandlestickChartSeries::parseDate(candle.date)});
  using Series = lv::CandlestickChartSeries;
  lv::bench::sideBySide(
      state,
      [&] {
        const auto prepared = Series::downsampleIfNeeded(parsed, lv::ChartTimeRange::all, clock);
        return std::tuple{Series::computeMovingAverage(prepared, 20), Series::computeMovingAverage(prepared, 50),
                          Series::computeMovingAverage(prepared, 200), Series::computeExponentialAverage(prepared, 20),
                          Series::computeBollinger(prepared), Series::priceBounds(prepared, lv::ChartTimeRange::all, clock),
                          Series::relativeScaleBaseline(prepared, lv::ChartTimeRange::all, clock)};
      },
      [&] { return handCaches(parsed); });
}
BENCHMARK(BM_CandlestickSeriesCaches)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  qputenv("QT_SCALE_FACTOR", "2"); // the canvas at the pixel ratio the image benchmarks paint at
  return lv::bench::runScreenBenchmarks(argc, argv);
}
