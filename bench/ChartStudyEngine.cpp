// Every chart study kind over 10,000 daily candles, each next to a hand-written loop of the same arithmetic.
#include "SideBySide.hpp"

#include "core/charts/ChartStudyEngine.hpp"
#include "core/foundation/Dates.hpp"
#include "core/marketdata/MarketRecords.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using lv::ChartStudyKind;
using lv::ChartStudyPoint;
using lv::MarketCandle;

// Checks the study engine against hand-written loops, then times the two side by side, with one
// benchmark registered per study kind. The candles and the thinner benchmark series are built once
// and shared. For each kind the loop side validates the candles, computes a common set of
// averages, fills arrays aligned with the candles and turns their finite entries into dated
// points. A kind is timed only if both sides give equal series and nearly equal volume bins.
constexpr int kStudyCandles = 10'000;
// NaN passes through arithmetic, so a sum or difference that touches an undefined bar becomes
// undefined without a separate test.
constexpr double kAbsent = std::numeric_limits<double>::quiet_NaN();

// Daily bars dated as the market data client dates them, prices on a deterministic walk.
const std::vector<MarketCandle> &studyCandles() {
  // Built on the first call and kept. studyVersusLoop asks for it before timing starts, so the
  // cost of building stays out of the results.
  static const std::vector<MarketCandle> built = [] {
    std::vector<MarketCandle> candles;
    candles.reserve(kStudyCandles);
    double close = 40;
    unsigned state = 2024;
    for (int i = 0; i < kStudyCandles; ++i) {
      // Unsigned arithmetic wraps by definition, so the fixed seed gives the same walk on each
      // run.
      state = state * 1103515245u + 12345u;
      const double open = close;
      // The remainder runs from 0 to 2000, so a step lies between -2% and +2%: 1500 gives +1%. The
      // price therefore stays above zero, as plainShared requires.
      close *= 1 + (static_cast<double>((state >> 8) % 2001) - 1000) / 50'000;
      // High is up to 0.6% above the larger of open and close, and low up to 0.6% below the
      // smaller, so the bar always encloses both.
      const double high = std::max(open, close) * (1 + static_cast<double>((state >> 4) % 7) / 1000);
      const double low = std::min(open, close) * (1 - static_cast<double>((state >> 12) % 7) / 1000);
      candles.push_back({lv::formatIso8601(lv::dateFromUnixSeconds(946906200.0 + 86400.0 * i)), open, high, low, close,
                         1'000'000 + static_cast<std::int64_t>(state % 500'000), std::nullopt});
    }
    return candles;
  }();
  return built;
}

// The same dates with each open as the close and every seventh date missing.
const std::vector<MarketCandle> &studyBenchmark() {
  static const std::vector<MarketCandle> built = [] {
    std::vector<MarketCandle> bars;
    for (std::size_t i = 0; i < studyCandles().size(); ++i) {
      // Drops indexes 3, 10, 17 and so on, which makes the comparison studies deal with dates that
      // have no partner.
      if (i % 7 == 3)
        continue;
      MarketCandle bar = studyCandles()[i];
      // Each open is the previous close, so this series trails the candles by one bar instead of
      // copying them.
      bar.close = bar.open;
      bars.push_back(bar);
    }
    return bars;
  }();
  return built;
}

// ---- the plain side: NaN marks an undefined bar --------------------------------------------------

struct PlainStudy {
  // One entry per line, in the order emitted; studyVersusLoop compares them with the library's by
  // position.
  std::vector<std::vector<ChartStudyPoint>> series;
  // Filled only for the volume profile and empty for the other kinds.
  std::vector<double> bins;
};

// Adds up each window afresh, so an undefined value affects only the windows that contain it; a
// running sum would carry the NaN on to the end. n must be at least 1. With n = 3 the first result
// is at index 2.
std::vector<double> plainWindowMean(const std::vector<double> &values, int n) {
  std::vector<double> out(values.size(), kAbsent);
  for (std::size_t i = static_cast<std::size_t>(n) - 1; i < values.size(); ++i) {
    double sum = 0;
    for (std::size_t j = i + 1 - static_cast<std::size_t>(n); j <= i; ++j)
      sum += values[j];
    out[i] = sum / n; // a NaN in the window stays NaN
  }
  return out;
}

// Smoothed average whose first value is the plain mean of n defined values. For 1, 2, 3, 5 with n
// = 3 and alpha = 0.5 the results are absent, absent, 2, then 0.5 * (5 - 2) + 2 = 3.5.
std::vector<double> plainSeeded(const std::vector<double> &values, int n, double alpha) {
  std::vector<double> out(values.size(), kAbsent);
  int run = 0;
  double previous = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (std::isnan(values[i])) {
      // A gap restarts the count: the next result needs n defined values in a row and a fresh
      // seed.
      run = 0;
      continue;
    }
    if (++run < n)
      continue;
    if (run == n) {
      double sum = 0;
      // The run counter guarantees that these n values are defined and that the start index cannot
      // fall below zero.
      for (std::size_t j = i + 1 - static_cast<std::size_t>(n); j <= i; ++j)
        sum += values[j];
      previous = sum / n;
    } else {
      previous = alpha * (values[i] - previous) + previous;
    }
    out[i] = previous;
  }
  return out;
}

// Index 0 has no change and stays absent, so the first result falls at index n, once n changes
// have been seen.
std::vector<double> plainRsi(const std::vector<double> &closes, int n) {
  std::vector<double> gains(closes.size(), kAbsent), losses(closes.size(), kAbsent);
  for (std::size_t i = 1; i < closes.size(); ++i) {
    const double change = closes[i] - closes[i - 1];
    gains[i] = change >= 0 ? change : 0;
    losses[i] = change <= 0 ? -change : 0;
  }
  const auto gain = plainSeeded(gains, n, 1.0 / n), loss = plainSeeded(losses, n, 1.0 / n);
  std::vector<double> out(closes.size(), kAbsent);
  // An average gain of 3 against a loss of 1 gives 100 - 100 / 4 = 75. With no losses the ratio
  // cannot be formed, so the result is 100, or 50 if there were no gains either.
  for (std::size_t i = 0; i < closes.size(); ++i)
    if (!std::isnan(gain[i]) && !std::isnan(loss[i]))
      out[i] = loss[i] != 0 ? 100 - 100 / (gain[i] / loss[i] + 1) : (gain[i] == 0 ? 50 : 100);
  return out;
}

// Computed for every kind, including those that use none of it, so each plain timing contains this
// work.
struct PlainShared {
  std::vector<double> closes, sma, ema, trueRange, atr;
};

PlainShared plainShared(const std::vector<MarketCandle> &candles) {
  for (std::size_t i = 0; i < candles.size(); ++i) {
    const auto &c = candles[i];
    // Dates are compared as text and must rise strictly; a repeated date fails. The merge walk in
    // plainStudy relies on this order.
    const bool ok = std::isfinite(c.open) && std::isfinite(c.high) && std::isfinite(c.low) && std::isfinite(c.close) &&
                    c.low <= c.high && c.close > 0 && c.volume >= 0 && (i == 0 || candles[i - 1].date < c.date);
    if (!ok)
      throw std::runtime_error("bad candles");
  }
  PlainShared shared;
  for (std::size_t i = 0; i < candles.size(); ++i) {
    shared.closes.push_back(candles[i].close);
    const double range = candles[i].high - candles[i].low;
    // The range also covers a jump from the previous close: after a close of 10, a bar from 12 to
    // 13 has range max(1, 3, 2) = 3. The first bar has only its own high and low.
    shared.trueRange.push_back(i == 0 ? range
                                      : std::max({range, std::abs(candles[i].high - candles[i - 1].close),
                                                  std::abs(candles[i].low - candles[i - 1].close)}));
  }
  // The length 20 is fixed here while studyVersusLoop leaves the config's period at its default,
  // so the two must match for the sides to agree.
  shared.sma = plainWindowMean(shared.closes, 20);
  shared.ema = plainSeeded(shared.closes, 20, 2.0 / 21);
  shared.atr = plainSeeded(shared.trueRange, 20, 1.0 / 20);
  return shared;
}

// Undefined bars are left out, so a series may start late or have gaps. An array with no finite
// value adds no series, which moves later ones up a position.
void plainEmit(PlainStudy &study, const std::vector<MarketCandle> &candles, const std::vector<double> &values) {
  std::vector<ChartStudyPoint> points;
  for (std::size_t i = 0; i < values.size(); ++i)
    if (std::isfinite(values[i]))
      points.push_back({candles[i].date, values[i]});
  if (!points.empty())
    study.series.push_back(std::move(points));
}

// Midpoint of the highest high and lowest low over the k bars ending at i. Highs of 12 and 15 with
// lows of 9 and 10 give (15 + 9) / 2 = 12.
std::vector<double> plainMiddle(const std::vector<MarketCandle> &c, int k) {
  std::vector<double> out(c.size(), kAbsent);
  for (std::size_t i = static_cast<std::size_t>(k) - 1; i < c.size(); ++i) {
    double hi = c[i].high, lo = c[i].low;
    for (std::size_t j = i + 1 - static_cast<std::size_t>(k); j < i; ++j) {
      hi = std::max(hi, c[j].high);
      lo = std::min(lo, c[j].low);
    }
    out[i] = (hi + lo) * 0.5;
  }
  return out;
}

// Each case must emit its series in the library's order, since they are matched by position. The
// candles must not be empty, because the volume profile reads the first one; bench matters only to
// the three comparison kinds.
PlainStudy plainStudy(ChartStudyKind kind, const std::vector<MarketCandle> &c, const std::vector<MarketCandle> &bench) {
  const PlainShared s = plainShared(c);
  const std::size_t n = c.size();
  PlainStudy study;
  // All start undefined, so bars that a case never writes are dropped by plainEmit.
  std::vector<double> a(n, kAbsent), b(n, kAbsent), d(n, kAbsent), e(n, kAbsent);
  switch (kind) {
  case ChartStudyKind::sma:
  case ChartStudyKind::custom:
    // The custom kind is the close's distance from its 20-bar mean in percent: 105 against a mean
    // of 100 gives 5.
    if (kind == ChartStudyKind::custom)
      for (std::size_t i = 0; i < n; ++i)
        a[i] = (s.closes[i] - s.sma[i]) / s.sma[i] * 100;
    plainEmit(study, c, kind == ChartStudyKind::sma ? s.sma : a);
    break;
  case ChartStudyKind::ema:
    plainEmit(study, c, s.ema);
    break;
  case ChartStudyKind::atr:
    plainEmit(study, c, s.atr);
    break;
  case ChartStudyKind::rsi:
    plainEmit(study, c, plainRsi(s.closes, 20));
    break;
  case ChartStudyKind::bollinger:
    // Bar 19 is the first with a mean. The squares are divided by 20, not 19, and the bands lie
    // two deviations either side.
    for (std::size_t i = 19; i < n; ++i) {
      double squares = 0;
      for (std::size_t j = i - 19; j <= i; ++j)
        squares += (s.closes[j] - s.sma[i]) * (s.closes[j] - s.sma[i]);
      a[i] = s.sma[i] + 2 * std::sqrt(squares / 20);
      b[i] = s.sma[i] - 2 * std::sqrt(squares / 20);
    }
    plainEmit(study, c, s.sma);
    plainEmit(study, c, a);
    plainEmit(study, c, b);
    break;
  case ChartStudyKind::macd: {
    // The fast side is the shared 20-bar average, so the difference first exists at index 25,
    // where the 26-bar one begins.
    const auto slow = plainSeeded(s.closes, 26, 2.0 / 27);
    for (std::size_t i = 0; i < n; ++i)
      a[i] = s.ema[i] - slow[i];
    // Nine differences are needed for the seed, so the signal and the histogram begin at index 33.
    const auto signal = plainSeeded(a, 9, 0.2);
    for (std::size_t i = 0; i < n; ++i)
      b[i] = a[i] - signal[i];
    plainEmit(study, c, a);
    plainEmit(study, c, signal);
    plainEmit(study, c, b);
    break;
  }
  case ChartStudyKind::stochastic:
    for (std::size_t i = 19; i < n; ++i) {
      double hi = c[i].high, lo = c[i].low;
      for (std::size_t j = i - 19; j < i; ++j) {
        hi = std::max(hi, c[j].high);
        lo = std::min(lo, c[j].low);
      }
      // A window with no range stays undefined, and so does each nine-bar mean that includes it.
      // With low 10, high 20 and close 15 the value is 50.
      if (lo < hi)
        a[i] = (c[i].close - lo) * 100 / (hi - lo);
    }
    plainEmit(study, c, a);
    plainEmit(study, c, plainWindowMean(a, 9));
    break;
  case ChartStudyKind::adx: {
    // Bar 0 holds zero rather than NaN, so it counts towards the seed and both averages begin at
    // index 19, together with the average true range.
    std::vector<double> plus(n, 0.0), minus(n, 0.0);
    for (std::size_t i = 1; i < n; ++i) {
      const double up = c[i].high - c[i - 1].high, down = c[i - 1].low - c[i].low;
      // Only the larger move counts, and only if positive: up 2 and down 1 give plus 2 and minus
      // 0. Equal moves give zero to both.
      plus[i] = down < up && up > 0 ? up : 0;
      minus[i] = down > 0 && up < down ? down : 0;
    }
    const auto sp = plainSeeded(plus, 20, 0.05), sm = plainSeeded(minus, 20, 0.05);
    for (std::size_t i = 0; i < n; ++i) {
      // Written as a negation so that NaN, found before the average begins, is skipped as well as
      // zero.
      if (!(s.atr[i] > 0))
        continue;
      a[i] = sp[i] * 100 / s.atr[i];
      b[i] = sm[i] * 100 / s.atr[i];
      // Values of 30 and 10 give 20 * 100 / 40 = 50. If both are zero the bar stays undefined,
      // which restarts the smoothing below.
      if (a[i] + b[i] > 0)
        d[i] = std::abs(a[i] - b[i]) * 100 / (a[i] + b[i]);
    }
    plainEmit(study, c, a);
    plainEmit(study, c, b);
    plainEmit(study, c, plainSeeded(d, 20, 0.05));
    break;
  }
  case ChartStudyKind::ichimoku: {
    const auto conversion = plainMiddle(c, 20), base = plainMiddle(c, 26), longer = plainMiddle(c, 52);
    // Both lines are drawn 26 bars after the bars they come from, so the first starts at index 51
    // and the second at 77. Values that would fall beyond the last candle are not emitted.
    for (std::size_t i = 26; i < n; ++i) {
      a[i] = (conversion[i - 26] + base[i - 26]) * 0.5;
      b[i] = longer[i - 26];
    }
    plainEmit(study, c, conversion);
    plainEmit(study, c, base);
    plainEmit(study, c, a);
    plainEmit(study, c, b);
    break;
  }
  case ChartStudyKind::pivots:
    for (std::size_t i = 1; i < n; ++i) {
      // Uses only the previous bar. High 12, low 9 and close 9 give a sum of 30, hence 10 for the
      // middle, 20 - 9 = 11 above and 20 - 12 = 8 below.
      const double sum = c[i - 1].high + c[i - 1].low + c[i - 1].close;
      a[i] = sum / 3;
      b[i] = (sum + sum) / 3 - c[i - 1].low;
      d[i] = (sum + sum) / 3 - c[i - 1].high;
    }
    plainEmit(study, c, a);
    plainEmit(study, c, b);
    plainEmit(study, c, d);
    break;
  case ChartStudyKind::drawdown: {
    double peak = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // The peak takes in the current close first, so the result is never above zero: a close of
      // 40 after a peak of 50 gives -20.
      peak = std::max(peak, s.closes[i]);
      a[i] = (s.closes[i] / peak - 1) * 100;
    }
    plainEmit(study, c, a);
    break;
  }
  case ChartStudyKind::obv: {
    double total = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // An unchanged close leaves the total as it was, and the first bar contributes nothing.
      if (i > 0 && s.closes[i - 1] != s.closes[i])
        total += s.closes[i - 1] < s.closes[i] ? static_cast<double>(c[i].volume) : -static_cast<double>(c[i].volume);
      a[i] = total;
    }
    plainEmit(study, c, a);
    break;
  }
  case ChartStudyKind::vwap: {
    double volume = 0, priceVolume = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // Compares only the ten-character date part, so totals restart each day. With one bar a day
      // they restart on every bar.
      if (i == 0 || c[i].date.compare(0, 10, c[i - 1].date, 0, 10) != 0)
        volume = priceVolume = 0;
      volume += static_cast<double>(c[i].volume);
      priceVolume += (c[i].high + c[i].low + c[i].close) / 3 * static_cast<double>(c[i].volume);
      if (volume > 0)
        a[i] = priceVolume / volume;
    }
    plainEmit(study, c, a);
    break;
  }
  case ChartStudyKind::volumeProfile: {
    double lo = c[0].low, hi = c[0].high;
    for (const auto &bar : c) {
      lo = std::min(lo, bar.low);
      hi = std::max(hi, bar.high);
    }
    const double width = (hi - lo) / 20;
    study.bins.assign(20, 0.0);
    for (const auto &bar : c) {
      // The bar that reaches the overall high computes to bin 20, one past the end, so the index
      // is capped at 19.
      const int first = std::min(static_cast<int>((bar.low - lo) / width), 19);
      const int last = std::min(static_cast<int>((bar.high - lo) / width), 19);
      // A bar's volume is shared evenly over the bins it touches: 400 across bins 3 to 6 adds 100
      // to each.
      for (int j = first; j <= last; ++j)
        study.bins[static_cast<std::size_t>(j)] += static_cast<double>(bar.volume) / (last - first + 1);
    }
    break;
  }
  case ChartStudyKind::relativeReturn:
  case ChartStudyKind::beta:
  case ChartStudyKind::correlation: {
    // Both series are in date order: a merge walk stands in for the date lookup.
    std::vector<std::pair<std::size_t, double>> pairs;
    for (std::size_t i = 0, j = 0; i < n && j < bench.size(); ++i) {
      while (j < bench.size() && bench[j].date < c[i].date)
        ++j;
      if (j < bench.size() && bench[j].date == c[i].date)
        pairs.emplace_back(i, bench[j].close);
    }
    std::vector<ChartStudyPoint> points;
    if (kind == ChartStudyKind::relativeReturn) {
      // Both sides are measured from the first shared date: growth to 1.10 against 1.05 gives 5.
      // With no shared date the loop never runs, so pairs[0] is not read.
      for (const auto &[i, close] : pairs)
        points.push_back({c[i].date, (c[i].close / c[pairs[0].first].close - close / pairs[0].second) * 100});
      // Added even when empty, unlike plainEmit, which would leave the series out.
      study.series.push_back(std::move(points));
      break;
    }
    std::vector<double> ra(pairs.size()), rb(pairs.size());
    // A return runs from one shared date to the next, across any missing dates. Entry 0 has no
    // return, and the windows below start at entry 1 or later, so they never read it.
    for (std::size_t j = 1; j < pairs.size(); ++j) {
      ra[j] = std::log(c[pairs[j].first].close / c[pairs[j - 1].first].close);
      rb[j] = std::log(pairs[j].second / pairs[j - 1].second);
    }
    for (std::size_t j = 20; j < pairs.size(); ++j) {
      double sa = 0, sb = 0, cov = 0, vb = 0, va = 0;
      for (std::size_t k = j - 19; k <= j; ++k) {
        sa += ra[k];
        sb += rb[k];
      }
      // A second pass, because the means need the finished sums. The squares and products are not
      // divided by 20, as that factor cancels in the ratio below.
      for (std::size_t k = j - 19; k <= j; ++k) {
        cov += (rb[k] - sb / 20) * (ra[k] - sa / 20);
        vb += (rb[k] - sb / 20) * (rb[k] - sb / 20);
        va += (ra[k] - sa / 20) * (ra[k] - sa / 20);
      }
      const double denominator = kind == ChartStudyKind::beta ? vb : std::sqrt(va * vb);
      if (denominator > 0)
        points.push_back({c[pairs[j].first].date, cov / denominator});
    }
    study.series.push_back(std::move(points));
    break;
  }
  }
  return study;
}

void studyVersusLoop(benchmark::State &state, ChartStudyKind kind) {
  lv::ChartStudyConfig config;
  config.id = "bench";
  config.kind = kind;
  const auto &candles = studyCandles();
  const auto &benchmarkBars = studyBenchmark();
  // Both sides must agree before anything is timed.
  const auto library = lv::ChartStudyEngine::calculate(config, candles, benchmarkBars);
  const auto plain = plainStudy(kind, candles, benchmarkBars);
  // Equal counts are checked first, which keeps the indexed comparisons below within range.
  bool same = library.series.size() == plain.series.size() && library.volumeBins.size() == plain.bins.size();
  for (std::size_t i = 0; same && i < plain.series.size(); ++i)
    same = library.series[i].points == plain.series[i];
  for (std::size_t i = 0; same && i < plain.bins.size(); ++i)
    same = std::abs(library.volumeBins[i].volume - plain.bins[i]) <= 1e-6 * plain.bins[i];
  if (!same) {
    state.SkipWithError("library and loop disagree");
    return;
  }
  lv::bench::sideBySide(
      state, [&] { return lv::ChartStudyEngine::calculate(config, candles, benchmarkBars).series.size(); },
      [&] { return plainStudy(kind, candles, benchmarkBars).series.size(); });
}

// The initializer runs before main, so the benchmarks are registered by the time the library
// starts. Each callback captures its kind by value, since the loop variable is gone when it runs.
const bool kStudyBenchmarksRegistered = [] {
  for (const ChartStudyKind kind : lv::allChartStudyKinds())
    benchmark::RegisterBenchmark(("StudyVersusLoop/" + std::string(lv::toRaw(kind))).c_str(),
                                 [kind](benchmark::State &state) { studyVersusLoop(state, kind); })
        ->Unit(benchmark::kMillisecond);
  return true;
}();

} // namespace

BENCHMARK_MAIN();
