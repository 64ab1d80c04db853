// The chart's RSI and MACD recomputation and its replay-time read, each next to a plain loop of the same formulas.
#include "core/charts/ChartCandleDates.hpp"
#include "core/charts/ChartIndicatorSeries.hpp"
#include "core/charts/ChartReplay.hpp"
#include "core/foundation/Dates.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kCandles = 11'000;
constexpr int kReplayCursor = 7'333; // two thirds of the way in

// Daily bars as the market data client gives them (internet date-times at the US open), closes on a
// deterministic walk.
const std::vector<lv::MarketCandle> &dailyCandles() {
  static const std::vector<lv::MarketCandle> built = [] {
    std::vector<lv::MarketCandle> candles;
    candles.reserve(kCandles);
    double close = 40;
    unsigned state = 12345;
    for (int i = 0; i < kCandles; ++i) {
      state = state * 1103515245u + 12345u;
      close *= 1 + (static_cast<double>((state >> 8) % 2001) - 1000) / 50'000;
      const std::string date = lv::formatIso8601(lv::dateFromUnixSeconds(946906200.0 + 86400.0 * i));
      candles.push_back({date, close, close * 1.01, close * 0.99, close, 1'000'000 + i, std::nullopt});
    }
    return candles;
  }();
  return built;
}

struct PlainSeries {
  std::vector<lv::RollingMetricPoint> rsi;
  std::vector<lv::RollingMetricPoint> macd;
};

double plainRsiValue(double gain, double loss) {
  if (loss == 0)
    return gain == 0 ? 50 : 100;
  return 100 - 100 / (gain / loss + 1);
}

// Wilder's RSI 14 over the candles whose date reads, then EMA 12 − EMA 26 over every close.
PlainSeries plainRecompute(const std::vector<lv::MarketCandle> &candles) {
  PlainSeries series;
  series.rsi.reserve(candles.size());
  int readable = 0;
  double previous = 0, gains = 0, losses = 0, gain = 0, loss = 0;
  for (const auto &candle : candles) {
    if (!lv::parseChartCandleDate(candle.date))
      continue;
    const double change = candle.close - previous;
    previous = candle.close;
    if (readable++ == 0)
      continue;
    if (readable <= 15) {
      gains += change > 0 ? change : 0;
      losses += change < 0 ? -change : 0;
      if (readable == 15) {
        gain = gains / 14;
        loss = losses / 14;
        series.rsi.push_back({candle.date, plainRsiValue(gain, loss)});
      }
      continue;
    }
    gain = (gain * 13 + (change > 0 ? change : 0)) / 14;
    loss = (loss * 13 + (change > 0 ? 0 : std::abs(change))) / 14;
    series.rsi.push_back({candle.date, plainRsiValue(gain, loss)});
  }
  if (candles.size() < 27)
    return series;
  series.macd.reserve(candles.size());
  double fast = candles.front().close, slow = fast;
  for (const auto &candle : candles) {
    fast += 2.0 / 13 * (candle.close - fast);
    slow += 2.0 / 27 * (candle.close - slow);
    series.macd.push_back({candle.date, fast - slow});
  }
  return series;
}

std::vector<lv::RollingMetricPoint> plainCut(const std::vector<lv::RollingMetricPoint> &points, const std::string &through) {
  std::vector<lv::RollingMetricPoint> kept;
  const auto cutoff = lv::parseChartCandleDate(through);
  for (const auto &point : points) {
    const auto date = lv::parseChartCandleDate(point.date);
    if (date && *date <= *cutoff)
      kept.push_back(point);
  }
  return kept;
}

PlainSeries libraryRecompute(const std::vector<lv::MarketCandle> &candles) {
  return {lv::ChartIndicatorSeries::rsi(candles), lv::ChartIndicatorSeries::macd(candles)};
}

double threadMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The call and the release of its result, so that the next call starts from the same heap.
template <typename Call> double timedMilliseconds(Call call) {
  const double start = threadMilliseconds();
  {
    auto result = call();
    benchmark::DoNotOptimize(result);
  }
  return threadMilliseconds() - start;
}

// Library call and plain loop in every iteration, timed on this thread's CPU clock; they take turns
// at going first.
template <typename Library, typename Plain> void sideBySide(benchmark::State &bench, Library library, Plain plain) {
  double libraryMs = 0;
  double plainMs = 0;
  bool libraryFirst = true;
  for (auto _ : bench) {
    if (libraryFirst) {
      libraryMs += timedMilliseconds(library);
      plainMs += timedMilliseconds(plain);
    } else {
      plainMs += timedMilliseconds(plain);
      libraryMs += timedMilliseconds(library);
    }
    libraryFirst = !libraryFirst;
  }
  const double iterations = static_cast<double>(bench.iterations());
  bench.counters["library_ms"] = libraryMs / iterations;
  bench.counters["plain_ms"] = plainMs / iterations;
  bench.counters["ratio"] = libraryMs / plainMs;
}

bool sameSeries(const PlainSeries &a, const PlainSeries &b) { return a.rsi == b.rsi && a.macd == b.macd; }

// What setChartData runs after storing new candles: the RSI, then the MACD.
void Recompute(benchmark::State &bench) {
  const auto &candles = dailyCandles();
  if (!sameSeries(libraryRecompute(candles), plainRecompute(candles)))
    bench.SkipWithError("the series differ from the plain loop");
  sideBySide(bench, [&] { return libraryRecompute(candles); }, [&] { return plainRecompute(candles); });
}

// One read of both displayed series with the replay cursor two thirds of the way in.
void DisplayedReadInReplay(benchmark::State &bench) {
  const auto &candles = dailyCandles();
  const auto series = libraryRecompute(candles);
  const lv::ChartReplayState replay{true, false, kReplayCursor, 1};
  const auto library = [&] {
    return PlainSeries{lv::ChartIndicatorSeries::displayed(series.rsi, replay, candles),
                       lv::ChartIndicatorSeries::displayed(series.macd, replay, candles)};
  };
  const auto plain = [&] {
    const std::string &through = candles[kReplayCursor].date;
    return PlainSeries{plainCut(series.rsi, through), plainCut(series.macd, through)};
  };
  const auto shown = library();
  if (!sameSeries(shown, plain()) || shown.macd.size() != kReplayCursor + 1)
    bench.SkipWithError("the displayed series differ from the plain loop");
  sideBySide(bench, library, plain);
}

BENCHMARK(Recompute)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(DisplayedReadInReplay)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
