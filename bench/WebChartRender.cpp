// The web chart's page in the real engine: a full render of 10,000 daily candles through the page
// beside the chart library's bare setData of the same bars on the same chart, and a redraw of 500
// drawings against half a 60 Hz frame. Times are taken inside the page with its own clock, up to the
// end of the animation frame that paints the result.
#include "app/webchart/InteractiveChartView.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/JsonKit.hpp"

#include <QApplication>
#include <QDeadlineTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

lv::InteractiveChartView *view = nullptr;

bool waitUntil(const std::function<bool()> &condition, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired())
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

QVariant evaluate(const QString &script) {
  QVariant result;
  bool done = false;
  view->page()->runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant &value) {
    result = value;
    done = true;
  });
  waitUntil([&] { return done; }, 30000);
  return result;
}

// `count` daily candles from 1990 on a seeded random walk; `shift` moves every price a little.
std::vector<lv::MarketCandle> benchCandles(int count, double shift) {
  std::vector<lv::MarketCandle> candles;
  candles.reserve(static_cast<std::size_t>(count));
  double close = 50;
  unsigned seed = 12345;
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    const double step = (static_cast<double>((seed >> 16) % 2001) - 1000) / 25'000.0;
    const double open = close;
    close = std::max(1.0, close * (1 + step));
    candles.push_back({lv::formatIso8601(lv::dateFromUnixSeconds(631152000.0 + 86400.0 * i)), open + shift,
                       std::max(open, close) * 1.01 + shift, std::min(open, close) * 0.99 + shift, close + shift,
                       1'000'000 + static_cast<std::int64_t>(seed % 500'000), std::nullopt});
  }
  return candles;
}

lv::InteractiveChartInputs benchInputs(double shift, std::set<lv::ChartIndicator> indicators) {
  lv::InteractiveChartInputs inputs;
  inputs.symbol = "BENCH";
  inputs.interval = "1d";
  inputs.candles = benchCandles(10'000, shift);
  inputs.indicators = std::move(indicators);
  return inputs;
}

// Runs `work` in the page and waits for the time it reports: its own run plus the animation frame
// after it, measured from that frame's start.
const char *kFrameTimer = R"(
window.__benchTime = function (work) {
  window.__benchMs = null;
  const start = performance.now();
  work();
  const own = performance.now() - start;
  requestAnimationFrame((frame) => {
    requestAnimationFrame(() => {});
    window.__benchMs = own + Math.max(0, performance.now() - frame);
  });
};
true;
)";

double timedInPage(const QString &work) {
  evaluate(QStringLiteral("__benchTime(() => { ") + work + QStringLiteral(" }); true"));
  QVariant ms;
  const bool done = waitUntil(
      [&] {
        ms = evaluate(QStringLiteral("window.__benchMs"));
        return ms.isValid() && !ms.isNull();
      },
      10000);
  if (!done) {
    std::fprintf(stderr, "the page never finished a frame\n");
    std::exit(1);
  }
  return ms.toDouble();
}

// Two payloads that differ in every price, kept in the page so no iteration pays for the transfer.
void storePayloads(const std::set<lv::ChartIndicator> &indicators) {
  QString script = QStringLiteral("window.__benchPayloads = [");
  for (const double shift : {0.0, 0.25}) {
    const auto encoded = lv::encodedInteractiveChartPayload(benchInputs(shift, indicators));
    script += QLatin1Char('\'') + QString::fromStdString(encoded.value()) + QStringLiteral("',");
  }
  script += QStringLiteral("]; window.__benchBars = __benchPayloads.map((p) => JSON.parse(atob(p)).candles.map((c) => "
                           "({time: toTime(c.date), open: c.open, high: c.high, low: c.low, close: c.close}))); true");
  evaluate(script);
}

// Both sides start from an empty chart: the page's series and the bare one are removed untimed.
const char *kEmptyChart = "removeRenderedSeries(); rendered.staticPayloadKey = null;"
                          "if (window.__bareSeries) { chart.removeSeries(__bareSeries); window.__bareSeries = null; }";

void BM_WebChartFullRender(benchmark::State &state, std::set<lv::ChartIndicator> indicators) {
  storePayloads(indicators);
  double pageMs = 0;
  double bareMs = 0;
  int turn = 0;
  for (auto _ : state) {
    const QString index = QString::number(turn++ % 2);
    evaluate(QString::fromLatin1(kEmptyChart));
    const double page = timedInPage(QStringLiteral("renderChartPayload(__benchPayloads[%1]);").arg(index));
    evaluate(QString::fromLatin1(kEmptyChart));
    const double bare = timedInPage(
        QStringLiteral("window.__bareSeries = chart.addSeries(LightweightCharts.CandlestickSeries, {}, 0); "
                       "__bareSeries.setData(__benchBars[%1]);")
            .arg(index));
    pageMs += page;
    bareMs += bare;
    state.SetIterationTime(page / 1000);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["library_ms"] = pageMs / n;
  state.counters["plain_ms"] = bareMs / n;
  state.counters["ratio"] = pageMs / bareMs;
  evaluate(QString::fromLatin1(kEmptyChart));
}
BENCHMARK_CAPTURE(BM_WebChartFullRender, Candles, std::set<lv::ChartIndicator>{})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(BM_WebChartFullRender, DefaultAverages,
                  std::set<lv::ChartIndicator>{lv::ChartIndicator::sma20, lv::ChartIndicator::sma50, lv::ChartIndicator::sma200})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// How the 500 drawings look and where the window stands: every kind in two colours and three widths
// with the last 70 bars in view, the same in the default colour and width, or the mixed drawings
// with the window 330 bars back so that all of them lie right of it.
enum class DrawingScene { mixed, oneStyle, outOfView };

// 500 drawings of every kind over the last 60 bars, with labels; the redraw is flushed to the
// canvas's pixels (getImageData) so the time includes the rasterising.
void redrawDrawings(benchmark::State &state, DrawingScene scene) {
  lv::InteractiveChartInputs inputs = benchInputs(0, {});
  const lv::ChartDrawingKind kinds[] = {lv::ChartDrawingKind::trendline, lv::ChartDrawingKind::ray,
                                        lv::ChartDrawingKind::rectangle, lv::ChartDrawingKind::fibonacci,
                                        lv::ChartDrawingKind::text, lv::ChartDrawingKind::measure};
  const std::size_t last = inputs.candles.size() - 1;
  const bool oneStyle = scene == DrawingScene::oneStyle;
  for (int i = 0; i < 500; ++i) {
    const auto &start = inputs.candles[last - 60 + static_cast<std::size_t>(i % 40)];
    const auto &end = inputs.candles[last - static_cast<std::size_t>(i % 17)];
    inputs.drawings.push_back(lv::ChartDrawing{.id = "D" + std::to_string(i),
                                               .kind = kinds[i % 6],
                                               .start = {start.date, start.low},
                                               .end = {end.date, end.high},
                                               .label = "Level " + std::to_string(i),
                                               .color = oneStyle || i % 2 ? "#f5b85b" : "#5bc0eb",
                                               .width = oneStyle ? 2 : 1 + i % 3,
                                               .locked = i % 5 == 0,
                                               .zIndex = i % 7});
  }
  view->setInputs(inputs);
  waitUntil([] { return evaluate(QStringLiteral("annotations.length")).toInt() == 500; }, 30000);
  const int back = scene == DrawingScene::outOfView ? 330 : 0;
  evaluate(QStringLiteral("lumbrevaultScrollToPresent(); chart.timeScale().setVisibleLogicalRange("
                          "{from: active.lastIndex - %1, to: active.lastIndex + %2}); true")
               .arg(70 + back)
               .arg(3 - back));
  waitUntil([] { return false; }, 300);
  const double placed =
      evaluate(QStringLiteral("annotations.filter((d) => drawingXY(d.start) && drawingXY(d.end)).length")).toDouble();
  for (auto _ : state) {
    const double ms = evaluate(QStringLiteral("(() => { const t = performance.now(); drawAnnotations(); "
                                              "annotationCanvas.getContext('2d').getImageData(0, 0, 1, 1); "
                                              "return performance.now() - t; })()"))
                          .toDouble();
    state.SetIterationTime(ms / 1000);
  }
  state.counters["placed"] = placed;
  state.counters["budget_ms"] = 1000.0 / 60.0 / 2;
}

void BM_WebChartDrawingsRedraw(benchmark::State &state) { redrawDrawings(state, DrawingScene::mixed); }
BENCHMARK(BM_WebChartDrawingsRedraw)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK_CAPTURE(redrawDrawings, OneStyle, DrawingScene::oneStyle)
    ->Name("BM_WebChartDrawingsRedraw/OneStyle")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
BENCHMARK_CAPTURE(redrawDrawings, OutOfView, DrawingScene::outOfView)
    ->Name("BM_WebChartDrawingsRedraw/OutOfView")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  lv::InteractiveChartView chart;
  view = &chart;
  chart.resize(1100, 600);
  chart.show();
  if (!waitUntil([] { return view->isReady(); }, 30000)) {
    std::fprintf(stderr, "the chart page never became ready (as root, set QTWEBENGINE_DISABLE_SANDBOX=1)\n");
    return 1;
  }
  // A first render creates the chart; the benchmarks then only replace series.
  view->setInputs(benchInputs(0.5, {}));
  waitUntil([] { return evaluate(QStringLiteral("lumbrevaultRendererState().rendered")).toBool(); }, 30000);
  evaluate(QString::fromLatin1(kFrameTimer));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  view = nullptr;
  return 0;
}
