// The volume, benchmark and formula studies of the study engine, and the custom formula's inputs.
#include "core/charts/ChartStudyEngine.hpp"
#include "core/charts/ChartStudyFrame.hpp"
#include "core/strategy/NativeStrategyError.hpp"
#include "core/strategy/NativeStrategyScript.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lv {

namespace {

// Computes the volume, benchmark and custom formula studies from a frame whose candles are already
// checked and whose averages are already filled. Each compute function leaves its output in the
// frame's result, and its return value tells the caller whether the final insufficient-data check
// still applies. The benchmark kinds first reduce both price lists to pairs of candle index and
// benchmark close, then derive their points from those pairs. The custom study fills the formula's
// inputs bar by bar and skips a bar where one is absent.
constexpr std::size_t kVwapSessionKeyLength = 10;
constexpr int kVolumeProfileMaxBins = 100;

// What a formula input holds at each bar.
enum class FormulaSource { open, high, low, close, volume, previousClose, sma, ema, atr, rsi };

// Keep in step with formulaInputs(): a name accepted there but absent here is never bound, so its
// slot would keep whatever makeFrame() put in it.
constexpr std::pair<std::string_view, FormulaSource> kFormulaSources[] = {
    {"open", FormulaSource::open},   {"high", FormulaSource::high},
    {"low", FormulaSource::low},     {"close", FormulaSource::close},
    {"volume", FormulaSource::volume}, {"previous_close", FormulaSource::previousClose},
    {"sma", FormulaSource::sma},     {"ema", FormulaSource::ema},
    {"atr", FormulaSource::atr},     {"rsi", FormulaSource::rsi},
};

// An absent result makes the custom study skip the whole bar. The RSI comes as an argument because
// the frame holds no list of it.
std::optional<double> formulaInputAt(const ChartStudyFrame &frame, const ChartStudyValues &rsi, FormulaSource source,
                                     std::size_t bar) {
  const MarketCandle &candle = frame.candles[bar];
  switch (source) {
  case FormulaSource::open:
    return candle.open;
  case FormulaSource::high:
    return candle.high;
  case FormulaSource::low:
    return candle.low;
  case FormulaSource::close:
    return candle.close;
  case FormulaSource::volume:
    return static_cast<double>(candle.volume);
  case FormulaSource::previousClose:
    return bar > 0 ? std::optional<double>(frame.candles[bar - 1].close) : std::nullopt;
  case FormulaSource::sma:
    return frame.sma[bar];
  case FormulaSource::ema:
    return frame.ema[bar];
  case FormulaSource::atr:
    return frame.atr[bar];
  case FormulaSource::rsi:
    return rsi[bar];
  }
  return std::nullopt;
}

// The candle index and benchmark close of every candle whose date text the benchmark also has. The
// candles are in strictly ascending date order; a benchmark in that order too is matched by one merge
// walk, any other by a lookup table (which also finds its duplicate dates).
std::vector<std::pair<std::size_t, double>> alignedBenchmarkPairs(std::span<const MarketCandle> candles,
                                                                  std::span<const MarketCandle> benchmark) {
  bool ascending = true;
  for (std::size_t i = 0; i < benchmark.size(); ++i) {
    // Checked for the whole list, even dates no candle has, because the closes later serve as
    // divisors and inside logarithms. NaN fails too.
    if (!(std::isfinite(benchmark[i].close) && benchmark[i].close > 0))
      throw NativeStrategyError::invalid(std::string(kInvalidBenchmarkMessage));
    // Strictly less, so two equal neighbouring dates also clear the flag and reach the table
    // below, which refuses duplicates.
    ascending = ascending && (i == 0 || benchmark[i - 1].date < benchmark[i].date);
  }
  std::vector<std::pair<std::size_t, double>> pairs;
  if (ascending) {
    std::size_t next = 0;
    for (std::size_t i = 0; i < candles.size() && next < benchmark.size(); ++i) {
      // The cursor never moves back, since a date below this candle's is below all later ones too.
      // Candles on days 1, 3, 4 against a benchmark on days 2, 3, 5 give one pair, for candle
      // index 1.
      while (next < benchmark.size() && benchmark[next].date < candles[i].date)
        ++next;
      if (next < benchmark.size() && benchmark[next].date == candles[i].date)
        pairs.emplace_back(i, benchmark[next].close);
    }
    return pairs;
  }
  // The keys are views into the benchmark's own date texts, so the table must not outlive that
  // list.
  std::map<std::string_view, double, std::less<>> closesByDate;
  for (const MarketCandle &bar : benchmark)
    if (!closesByDate.emplace(bar.date, bar.close).second)
      throw NativeStrategyError::invalid(std::string(kInvalidBenchmarkMessage));
  for (std::size_t i = 0; i < candles.size(); ++i)
    if (const auto found = closesByDate.find(candles[i].date); found != closesByDate.end())
      pairs.emplace_back(i, found->second);
  return pairs;
}

// Works on log returns between neighbouring pairs, so a bar without a benchmark match is bridged
// by one longer return. Gives the covariance over the benchmark's variance, or the correlation
// coefficient when asked. The sums are not divided by the window length because that factor
// cancels in both ratios.
std::vector<ChartStudyPoint> rollingRegressionPoints(const ChartStudyFrame &frame,
                                                     const std::vector<std::pair<std::size_t, double>> &pairs,
                                                     bool correlation) {
  const std::size_t count = pairs.size();
  // Entry 0 has no earlier pair and is only a filler; the windows below start at entry 1 or later.
  std::vector<double> assetReturns(count, 0.0), benchReturns(count, 0.0);
  for (std::size_t j = 1; j < count; ++j) {
    assetReturns[j] = std::log(frame.candles[pairs[j].first].close / frame.candles[pairs[j - 1].first].close);
    benchReturns[j] = std::log(pairs[j].second / pairs[j - 1].second);
  }
  const auto window = static_cast<std::size_t>(frame.config.period);
  const auto windowLength = static_cast<double>(window);
  std::vector<ChartStudyPoint> points;
  // A window of n returns needs n + 1 pairs: with period 3 the first point is at pair 3 and covers
  // returns 1 to 3. Fewer pairs give an empty list.
  for (std::size_t j = window; j < count; ++j) {
    double sumA = 0, sumB = 0;
    for (std::size_t k = j + 1 - window; k <= j; ++k) {
      sumA += assetReturns[k];
      sumB += benchReturns[k];
    }
    const double meanA = sumA / windowLength;
    const double meanB = sumB / windowLength;
    double covariance = 0, varianceB = 0, varianceA = 0;
    for (std::size_t k = j + 1 - window; k <= j; ++k) {
      covariance += (benchReturns[k] - meanB) * (assetReturns[k] - meanA);
      varianceB += (benchReturns[k] - meanB) * (benchReturns[k] - meanB);
      varianceA += (assetReturns[k] - meanA) * (assetReturns[k] - meanA);
    }
    const double denominator = correlation ? std::sqrt(varianceA * varianceB) : varianceB;
    // A flat window has zero variance and no defined ratio, so its point is left out and the line
    // skips that bar. A NaN denominator fails this test as well.
    if (denominator > 0)
      points.push_back({frame.candles[pairs[j].first].date, covariance / denominator});
  }
  return points;
}

} // namespace

const std::set<std::string, std::less<>> &ChartStudyEngine::formulaInputs() {
  static const std::set<std::string, std::less<>> inputs{"open", "high", "low", "close", "volume",
                                                         "sma",  "ema",  "atr", "rsi",   "previous_close"};
  return inputs;
}

bool computeVwapStudy(ChartStudyFrame &frame) {
  ChartStudyValues vwap(frame.candles.size());
  std::string_view session;
  double volumeSum = 0, priceVolumeSum = 0;
  for (std::size_t i = 0; i < frame.candles.size(); ++i) {
    const MarketCandle &candle = frame.candles[i];
    // Bars sharing these leading characters form one session, so intraday bars of a day accumulate
    // together while daily bars each start afresh.
    const std::string_view key = std::string_view(candle.date).substr(0, kVwapSessionKeyLength);
    if (key != session) {
      volumeSum = 0;
      priceVolumeSum = 0;
      session = key;
    }
    const auto volume = static_cast<double>(candle.volume);
    volumeSum = volumeSum + volume;
    priceVolumeSum = priceVolumeSum + ((candle.high + candle.low + candle.close) / 3) * volume;
    // Stays absent until the session has volume, which avoids dividing by zero. Typical prices 10
    // and 20 with volumes 100 and 300 give 10, then 7000 / 400 = 17.5.
    if (volumeSum > 0)
      vwap[i] = priceVolumeSum / volumeSum;
  }
  frame.emit("", vwap);
  frame.result.notes.emplace_back(kVwapStudyNote);
  return true;
}

bool computeObvStudy(ChartStudyFrame &frame) {
  ChartStudyValues obv(frame.candles.size());
  double total = 0;
  for (std::size_t i = 0; i < frame.candles.size(); ++i) {
    // The first bar has no earlier close, so its volume never counts, and an unchanged close keeps
    // the total. Closes 10, 11, 11, 9 with volumes 5, 7, 3, 4 give 0, 7, 7, 3.
    if (i > 0) {
      const double previous = frame.candles[i - 1].close;
      const double close = frame.candles[i].close;
      const auto volume = static_cast<double>(frame.candles[i].volume);
      if (previous < close)
        total = total + volume;
      else if (previous > close)
        total = total - volume;
    }
    obv[i] = total;
  }
  frame.emit("", obv);
  return true;
}

bool computeVolumeProfileStudy(ChartStudyFrame &frame) {
  const auto candles = frame.candles;
  if (candles.empty())
    return false;
  double lowest = candles.front().low;
  double highest = candles.front().high;
  for (const MarketCandle &candle : candles) {
    lowest = std::min(lowest, candle.low);
    highest = std::max(highest, candle.high);
  }
  if (lowest >= highest)
    return false;
  // The period serves as the number of bins here, up to the cap. A range of 10 to 20 with period 5
  // gives bins 2 wide.
  const int binCount = std::min(frame.config.period, kVolumeProfileMaxBins);
  const double width = (highest - lowest) / binCount;
  // A width that underflows to zero (or a span that overflows) is treated as a range of no width.
  if (!(width > 0 && std::isfinite(width)))
    return false;
  // The highest price lands one past the end, as (20 - 10) / 2 = 5, and is pulled back into bin 4.
  // Limiting happens before the cast because converting an out-of-range double to int is
  // undefined.
  const auto binIndex = [&](double price) {
    const double position = std::trunc((price - lowest) / width);
    const double limited = std::max(std::min(position, static_cast<double>(binCount - 1)), 0.0);
    return static_cast<int>(limited);
  };
  std::vector<double> volumes(static_cast<std::size_t>(binCount), 0.0);
  for (const MarketCandle &candle : candles) {
    const int first = binIndex(candle.low);
    const int last = binIndex(candle.high);
    // Each touched bin gets an equal share, even if the bar covers only part of it: 11 to 15
    // touches bins 0 to 2, a third each. A bar without range has one bin, so the divisor is at
    // least 1.
    const double share = static_cast<double>(candle.volume) / static_cast<double>(last - first + 1);
    for (int bin = first; bin <= last; ++bin)
      volumes[static_cast<std::size_t>(bin)] += share;
  }
  for (int bin = 0; bin < binCount; ++bin)
    frame.result.volumeBins.push_back({width * (bin + 0.5) + lowest, volumes[static_cast<std::size_t>(bin)]});
  frame.result.notes.emplace_back(kVolumeProfileStudyNote);
  return true;
}

bool computeBenchmarkStudy(ChartStudyFrame &frame, std::span<const MarketCandle> benchmark) {
  const auto pairs = alignedBenchmarkPairs(frame.candles, benchmark);
  // One pair gives no return and no comparison, so only the note is left.
  if (pairs.size() < 2) {
    frame.result.notes.emplace_back(kNoAlignedBenchmarkNote);
    return false;
  }
  const std::string seriesTitle(title(frame.config.kind));
  if (frame.config.kind == ChartStudyKind::relativeReturn) {
    const double firstClose = frame.candles[pairs.front().first].close;
    const double firstBench = pairs.front().second;
    std::vector<ChartStudyPoint> points;
    points.reserve(pairs.size());
    // Both closes are measured against the first shared date, so the line starts at 0. A rise from
    // 100 to 110 against 50 to 52 gives (1.1 - 1.04) * 100 = 6 percentage points.
    for (const auto &[index, bench] : pairs)
      points.push_back({frame.candles[index].date, (frame.candles[index].close / firstClose - bench / firstBench) * 100});
    frame.appendDirect(seriesTitle, std::move(points));
    return false;
  }
  frame.appendDirect(seriesTitle,
                     rollingRegressionPoints(frame, pairs, frame.config.kind == ChartStudyKind::correlation));
  return false;
}

// Needs a frame built with a parsed formula, as the pointer is dereferenced unchecked.
bool computeCustomStudy(ChartStudyFrame &frame) {
  const NativeStrategyScript &script = *frame.script;
  const ChartStudyValues rsi = ChartStudyEngine::relativeStrength(frame.closes, frame.config.period);
  std::vector<std::pair<std::size_t, FormulaSource>> slots;
  for (const auto &[name, source] : kFormulaSources)
    if (script.requiredInputs().contains(name))
      if (const auto slot = script.inputSlot(name))
        slots.emplace_back(*slot, source);
  // One buffer serves all bars. An incomplete bar may leave it half updated, but scoring runs only
  // after every bound slot has been rewritten.
  std::vector<double> values = script.makeFrame();
  std::vector<ChartStudyPoint> points;
  for (std::size_t bar = 0; bar < frame.candles.size(); ++bar) {
    bool complete = true;
    for (const auto &[slot, source] : slots) {
      const auto input = formulaInputAt(frame, rsi, source, bar);
      if (!input) {
        complete = false;
        break;
      }
      values[slot] = *input;
    }
    if (complete)
      points.push_back({frame.candles[bar].date, script.score(std::span<double>(values))});
  }
  frame.appendDirect("Custom v" + std::to_string(frame.config.version), std::move(points));
  return false;
}

} // namespace lv
