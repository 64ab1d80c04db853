// The study engine's course, its averaging operations and the price and oscillator studies.
#include "core/charts/ChartStudyEngine.hpp"

#include "core/charts/ChartStudyFrame.hpp"
#include "core/marketdata/MarketRecords.hpp"
#include "core/strategy/NativeStrategyError.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace lv {

namespace {

using Values = ChartStudyValues;

// Turns a study configuration and its candles into chart series. calculate validates both, then
// builds a frame holding the closes, true ranges and the averages over config.period; the chosen
// kind works from that frame and hands its results to emit. Value lists run parallel to the
// candles, one optional per bar, where an empty entry means too little history or an undefined
// result. Smoothing restarts after such a gap, and emit leaves it out. This check underpins the
// arithmetic: closes are finite and above zero, and a NaN volume fails because its comparison is
// false.
bool studyCandleIsObserved(const MarketCandle &candle) {
  return std::isfinite(candle.open) && std::isfinite(candle.high) && std::isfinite(candle.low) &&
         std::isfinite(candle.close) && candle.low <= candle.high && candle.close > 0 && candle.volume >= 0;
}

// Strictly ascending date texts: sorted and without duplicates.
bool studyCandlesAreObserved(std::span<const MarketCandle> candles) {
  for (std::size_t i = 0; i < candles.size(); ++i) {
    if (!studyCandleIsObserved(candles[i]))
      return false;
    // Dates are compared as text, character by character, so "10" counts as earlier than "9"; the
    // date format must sort correctly as text.
    if (i > 0 && !(candles[i - 1].date < candles[i].date))
      return false;
  }
  return true;
}

// Entry i (from k − 1 on): half the sum of the highest high and lowest low of the k bars ending at i.
Values ichimokuMiddle(std::span<const MarketCandle> candles, int k) {
  Values out(candles.size());
  const auto length = static_cast<std::size_t>(k);
  // The first full window ends at index k − 1: with k = 3, entry 2 covers bars 0 to 2. With fewer
  // than k bars the loop does not run and the list stays empty throughout.
  for (std::size_t i = length - 1; i < candles.size(); ++i) {
    // Seeding from the window's own first bar keeps a made-up starting value out of the extremes;
    // the inner loop then begins at the second bar.
    double highest = candles[i + 1 - length].high;
    double lowest = candles[i + 1 - length].low;
    for (std::size_t j = i + 2 - length; j <= i; ++j) {
      highest = std::max(highest, candles[j].high);
      lowest = std::min(lowest, candles[j].low);
    }
    out[i] = (highest + lowest) * 0.5;
  }
  return out;
}

void computeBollingerStudy(ChartStudyFrame &frame) {
  // The middle line was averaged over the same period, so its entry i and the window summed below
  // cover the same bars.
  const auto &middle = frame.sma;
  const auto period = static_cast<std::size_t>(frame.config.period);
  const std::size_t count = frame.closes.size();
  Values upper(count), lower(count);
  for (std::size_t i = period - 1; i < count; ++i) {
    if (!middle[i])
      continue;
    double squares = 0;
    for (std::size_t j = i + 1 - period; j <= i; ++j)
      squares += (frame.closes[j] - *middle[i]) * (frame.closes[j] - *middle[i]);
    // The divisor is the full period, not period − 1. Closes 1, 2, 3 with period 3 have mean 2 and
    // squares 2, so the deviation is about 0.816; a multiplier of 2 puts the bands near 3.63 and
    // 0.37.
    const double deviation = std::sqrt(squares / static_cast<double>(period));
    upper[i] = *middle[i] + frame.config.multiplier * deviation;
    lower[i] = *middle[i] - frame.config.multiplier * deviation;
  }
  frame.emit(" middle", middle);
  frame.emit(" upper", upper);
  frame.emit(" lower", lower);
}

void computeMacdStudy(ChartStudyFrame &frame) {
  // The fast average is frame.ema over config.period; this one uses secondary. Validation does not
  // require period to be the smaller, and swapping the two flips the line's sign.
  const Values slow = ChartStudyEngine::exponential(frame.closes, frame.config.secondary);
  const std::size_t count = frame.closes.size();
  Values line(count);
  for (std::size_t i = 0; i < count; ++i)
    if (frame.ema[i] && slow[i])
      line[i] = *frame.ema[i] - *slow[i];
  const int smoothing = frame.config.smoothing;
  // smooth is called directly because line has empty entries at its start, which exponential
  // cannot take. With period 12, secondary 26 and smoothing 9, the line starts at index 25 and the
  // signal at index 33.
  const Values signal = ChartStudyEngine::smooth(line, smoothing, 2.0 / static_cast<double>(smoothing + 1));
  Values histogram(count);
  for (std::size_t i = 0; i < count; ++i)
    if (line[i] && signal[i])
      histogram[i] = *line[i] - *signal[i];
  frame.emit(" line", line);
  frame.emit(" signal", signal);
  frame.emit(" histogram", histogram);
}

void computeStochasticStudy(ChartStudyFrame &frame) {
  const auto candles = frame.candles;
  const auto period = static_cast<std::size_t>(frame.config.period);
  Values percentK(candles.size());
  for (std::size_t i = period - 1; i < candles.size(); ++i) {
    double highest = candles[i + 1 - period].high;
    double lowest = candles[i + 1 - period].low;
    for (std::size_t j = i + 2 - period; j <= i; ++j) {
      highest = std::max(highest, candles[j].high);
      lowest = std::min(lowest, candles[j].low);
    }
    // A window without any range would divide by zero, so its entry stays empty, and so does each
    // %D whose window includes it. Otherwise a low of 10, a high of 20 and a close of 18 give 80.
    if (lowest < highest)
      percentK[i] = (candles[i].close - lowest) * 100 / (highest - lowest);
  }
  const Values percentD = ChartStudyEngine::meanOptional(percentK, frame.config.smoothing);
  frame.emit(" %K", percentK);
  frame.emit(" %D", percentD);
}

void computeAdxStudy(ChartStudyFrame &frame) {
  const auto candles = frame.candles;
  const std::size_t count = candles.size();
  std::vector<double> plusMove(count, 0.0), minusMove(count, 0.0);
  // Bar 0 has no predecessor; its moves stay 0 and still take part in the seed average, which
  // keeps the smoothed moves aligned with frame.atr.
  for (std::size_t i = 1; i < count; ++i) {
    const double up = candles[i].high - candles[i - 1].high;
    const double down = candles[i - 1].low - candles[i].low;
    // At most one of the two moves is non-zero: up 3 and down 1 count as a plus move of 3 and no
    // minus move, while equal moves cancel to 0 on both sides.
    plusMove[i] = (down < up && up > 0) ? up : 0;
    minusMove[i] = (down > 0 && up < down) ? down : 0;
  }
  const int period = frame.config.period;
  const Values plusSmoothed = ChartStudyEngine::wilder(plusMove, period);
  const Values minusSmoothed = ChartStudyEngine::wilder(minusMove, period);
  Values plusDI(count), minusDI(count), dx(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto &atr = frame.atr[i];
    // Bars whose average range is zero or NaN are skipped, since the range is the divisor below.
    // The gap this leaves in dx also restarts the ADX smoothing.
    if (!atr || !(*atr > 0))
      continue;
    if (plusSmoothed[i])
      plusDI[i] = *plusSmoothed[i] * 100 / *atr;
    if (minusSmoothed[i])
      minusDI[i] = *minusSmoothed[i] * 100 / *atr;
    // With both indicators at 0 the ratio is undefined and dx stays empty. Values of 30 and 10
    // give 20 * 100 / 40 = 50.
    if (plusDI[i] && minusDI[i] && *plusDI[i] + *minusDI[i] > 0)
      dx[i] = std::abs(*plusDI[i] - *minusDI[i]) * 100 / (*plusDI[i] + *minusDI[i]);
  }
  // dx itself starts at index period − 1 and needs period values for a seed, so without gaps ADX
  // first appears at 2 * period − 2: index 26 for a period of 14.
  const Values adx = ChartStudyEngine::smooth(dx, period, 1.0 / static_cast<double>(period));
  frame.emit(" +DI", plusDI);
  frame.emit(" \u2212DI", minusDI);
  frame.emit(" ADX", adx);
}

void computeIchimokuStudy(ChartStudyFrame &frame) {
  const auto candles = frame.candles;
  const std::size_t count = candles.size();
  const auto shift = static_cast<std::size_t>(frame.config.secondary);
  const Values conversion = ichimokuMiddle(candles, frame.config.period);
  const Values base = ichimokuMiddle(candles, frame.config.secondary);
  const Values longSpan = ichimokuMiddle(candles, 2 * frame.config.secondary);
  Values spanA(count), spanB(count);
  // Bar i shows spans worked out from bars up to i − shift, and nothing is placed beyond the last
  // candle. Starting at shift keeps the unsigned subtraction from wrapping. With period 9 and
  // secondary 26, span A begins at index 51 and span B, over 52 bars, at 77.
  for (std::size_t i = shift; i < count; ++i) {
    if (conversion[i - shift] && base[i - shift])
      spanA[i] = (*conversion[i - shift] + *base[i - shift]) * 0.5;
    spanB[i] = longSpan[i - shift];
  }
  frame.emit(" conversion", conversion);
  frame.emit(" base", base);
  frame.emit(" span A", spanA);
  frame.emit(" span B", spanB);
  frame.result.notes.emplace_back(kIchimokuStudyNote);
}

void computePivotsStudy(ChartStudyFrame &frame) {
  const auto candles = frame.candles;
  const std::size_t count = candles.size();
  Values pivot(count), resistance(count), support(count);
  // Levels come from the preceding bar, so bar 0 has none and a bar's own prices do not affect its
  // levels.
  for (std::size_t i = 1; i < count; ++i) {
    const double high = candles[i - 1].high;
    const double low = candles[i - 1].low;
    const double close = candles[i - 1].close;
    pivot[i] = (high + low + close) / 3;
    // This is twice the pivot minus the low. High 12, low 9 and close 12 sum to 33: pivot 11,
    // resistance 22 − 9 = 13, support 22 − 12 = 10.
    resistance[i] = ((high + low + close) + (high + low + close)) / 3 - low;
    support[i] = ((high + low + close) + (high + low + close)) / 3 - high;
  }
  frame.emit(" P", pivot);
  frame.emit(" R1", resistance);
  frame.emit(" S1", support);
  frame.result.notes.emplace_back(kPivotsStudyNote);
}

void computeDrawdownStudy(ChartStudyFrame &frame) {
  Values drawdown(frame.closes.size());
  double peak = 0;
  for (std::size_t i = 0; i < frame.closes.size(); ++i) {
    // Closes are above zero by the candle check, so the peak is positive from the first bar on and
    // can be divided by. After a peak of 100, a close of 80 gives -20.
    peak = std::max(peak, frame.closes[i]);
    drawdown[i] = (frame.closes[i] / peak - 1) * 100;
  }
  frame.emit("", drawdown);
}

// Runs the kind; false when the kind skips the final insufficient-data check.
bool computeStudyKind(ChartStudyFrame &frame, std::span<const MarketCandle> benchmark) {
  switch (frame.config.kind) {
  case ChartStudyKind::sma:
    frame.emit("", frame.sma);
    return true;
  case ChartStudyKind::ema:
    frame.emit("", frame.ema);
    return true;
  case ChartStudyKind::bollinger:
    computeBollingerStudy(frame);
    return true;
  case ChartStudyKind::rsi:
    frame.emit("", ChartStudyEngine::relativeStrength(frame.closes, frame.config.period));
    return true;
  case ChartStudyKind::macd:
    computeMacdStudy(frame);
    return true;
  case ChartStudyKind::atr:
    frame.emit("", frame.atr);
    return true;
  case ChartStudyKind::stochastic:
    computeStochasticStudy(frame);
    return true;
  case ChartStudyKind::adx:
    computeAdxStudy(frame);
    return true;
  case ChartStudyKind::ichimoku:
    computeIchimokuStudy(frame);
    return true;
  case ChartStudyKind::pivots:
    computePivotsStudy(frame);
    return true;
  case ChartStudyKind::drawdown:
    computeDrawdownStudy(frame);
    return true;
  case ChartStudyKind::vwap:
    // This kind and those below pass on their function's own answer about the final check instead
    // of a fixed true.
    return computeVwapStudy(frame);
  case ChartStudyKind::obv:
    return computeObvStudy(frame);
  case ChartStudyKind::volumeProfile:
    return computeVolumeProfileStudy(frame);
  case ChartStudyKind::relativeReturn:
  case ChartStudyKind::beta:
  case ChartStudyKind::correlation:
    return computeBenchmarkStudy(frame, benchmark);
  case ChartStudyKind::custom:
    return computeCustomStudy(frame);
  }
  return true;
}

} // namespace

ChartStudyFrame::ChartStudyFrame(const ChartStudyConfig &studyConfig, const NativeStrategyScript *formula,
                                 std::span<const MarketCandle> studyCandles)
    : config(studyConfig), script(formula), candles(studyCandles) {
  const std::size_t count = candles.size();
  closes.reserve(count);
  trueRange.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const MarketCandle &candle = candles[i];
    closes.push_back(candle.close);
    // Without a previous close the first true range is just the bar's height.
    if (i == 0) {
      trueRange.push_back(candle.high - candle.low);
      continue;
    }
    const double previousClose = candles[i - 1].close;
    // The previous close brings gaps in: after a close of 10, a bar from 13 to 15 has a true range
    // of max(2, 5, 3) = 5.
    trueRange.push_back(std::max({candle.high - candle.low, std::abs(candle.high - previousClose),
                                  std::abs(candle.low - previousClose)}));
  }
  // The averages need closes and trueRange complete, hence their place after the loop. They are
  // computed for each enabled study, whichever kind then uses them.
  sma = ChartStudyEngine::mean(closes, config.period);
  ema = ChartStudyEngine::exponential(closes, config.period);
  atr = ChartStudyEngine::wilder(trueRange, config.period);
}

void ChartStudyFrame::emit(std::string_view suffix, const ChartStudyValues &values) {
  std::vector<ChartStudyPoint> points;
  const std::size_t count = std::min(candles.size(), values.size());
  // Empty and non-finite values are dropped instead of plotted; the remaining points carry their
  // dates, so they stay at the right bars.
  for (std::size_t i = 0; i < count; ++i)
    if (values[i] && std::isfinite(*values[i]))
      points.push_back({candles[i].date, *values[i]});
  // A line without points creates no series, which is how calculate can recognise a study that had
  // too little data.
  if (points.empty())
    return;
  std::string suffixText(suffix);
  // The suffix tells a study's lines apart in both id and title: for id "s1" and " upper" they are
  // "s1: upper" and "Bollinger bands upper". An empty suffix still leaves the colon.
  result.series.push_back({config.id + ":" + suffixText, std::string(title(config.kind)) + suffixText,
                           isOverlay(config.kind), std::move(points)});
}

// Unlike emit, this filters nothing, adds the series even when points is empty, never marks it as
// an overlay and uses the bare configuration id.
void ChartStudyFrame::appendDirect(std::string seriesTitle, std::vector<ChartStudyPoint> points) {
  result.series.push_back({config.id, std::move(seriesTitle), false, std::move(points)});
}

ChartStudyResult ChartStudyEngine::calculate(const ChartStudyConfig &config, std::span<const MarketCandle> candles,
                                             std::span<const MarketCandle> benchmark) {
  // Validation precedes the enabled test, so a disabled study with bad parameters still throws,
  // while its candles are not examined.
  const auto formula = validatedStudyFormula(config);
  if (!config.enabled)
    return {};
  if (!studyCandlesAreObserved(candles))
    throw NativeStrategyError::invalid(std::string(kInvalidStudyCandlesMessage));
  // The frame receives a pointer into formula, so formula must outlive it; built-in kinds get
  // null.
  ChartStudyFrame frame(config, formula ? &*formula : nullptr, candles);
  const bool finalCheck = computeStudyKind(frame, benchmark);
  // Volume bins count as output too, so a study that fills bins without any series gets no such
  // note.
  if (finalCheck && frame.result.series.empty() && frame.result.volumeBins.empty())
    frame.result.notes.emplace_back(kInsufficientStudyDataNote);
  // A member is not moved implicitly on return; without std::move the whole result would be
  // copied.
  return std::move(frame.result);
}

// One empty entry empties each window that contains it: length 2 over 1, empty, 3, 5 yields a
// value only at the last index, 4.
ChartStudyValues ChartStudyEngine::meanOptional(const ChartStudyValues &values, int length) {
  Values out(values.size());
  if (length < 1)
    return out;
  const auto window = static_cast<std::size_t>(length);
  for (std::size_t i = window - 1; i < values.size(); ++i) {
    double sum = 0;
    bool complete = true;
    for (std::size_t j = i + 1 - window; j <= i && complete; ++j) {
      complete = values[j].has_value();
      if (complete)
        sum += *values[j];
    }
    if (complete)
      out[i] = sum / static_cast<double>(window);
  }
  return out;
}

ChartStudyValues ChartStudyEngine::mean(std::span<const double> values, int length) {
  Values out(values.size());
  if (length < 1)
    return out;
  const auto window = static_cast<std::size_t>(length);
  for (std::size_t i = window - 1; i < values.size(); ++i) {
    // Each window is summed afresh, so rounding errors do not carry over from one entry to the
    // next, at the price of length additions per entry.
    double sum = 0;
    for (std::size_t j = i + 1 - window; j <= i; ++j)
      sum += values[j];
    out[i] = sum / static_cast<double>(window);
  }
  return out;
}

// The running average is seeded with the plain mean of the first length values and then moves by
// alpha towards each new one. With length 3 and alpha 0.5, the values 2, 4, 6, 8 give nothing,
// nothing, 4 and 0.5 * (8 − 4) + 4 = 6.
ChartStudyValues ChartStudyEngine::smooth(const ChartStudyValues &values, int length, double alpha) {
  Values out(values.size());
  if (length < 1)
    return out;
  const auto seedLength = static_cast<std::size_t>(length);
  std::vector<double> seed;
  seed.reserve(seedLength);
  bool seeded = false;
  double previous = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!values[i]) {
      // A gap discards the average as well as a partly filled seed, so output resumes only after
      // length consecutive values.
      seed.clear();
      seeded = false;
      continue;
    }
    const double x = *values[i];
    if (seeded) {
      previous = alpha * (x - previous) + previous;
      out[i] = previous;
      continue;
    }
    seed.push_back(x);
    if (seed.size() < seedLength)
      continue;
    double sum = 0;
    for (const double value : seed)
      sum += value;
    previous = sum / static_cast<double>(seedLength);
    seeded = true;
    out[i] = previous;
  }
  return out;
}

ChartStudyValues ChartStudyEngine::exponential(std::span<const double> values, int length) {
  // A length of 9 gives an alpha of 2 / 10 = 0.2. The plain numbers become present optionals, so
  // no gap can restart this average.
  return smooth(Values(values.begin(), values.end()), length, 2.0 / static_cast<double>(length + 1));
}

ChartStudyValues ChartStudyEngine::wilder(std::span<const double> values, int length) {
  // The weight is 1 / length, which reacts more slowly than exponential for any length above 1:
  // 0.1 against about 0.18 for a length of 10.
  return smooth(Values(values.begin(), values.end()), length, 1.0 / static_cast<double>(length));
}

ChartStudyValues ChartStudyEngine::relativeStrength(std::span<const double> values, int length) {
  const std::size_t count = values.size();
  // Entry 0 stays empty in both lists because there is no earlier value to compare. Seeding
  // therefore starts at index 1, and the first result falls at index length: 14 needs 15 values.
  Values gains(count), losses(count);
  for (std::size_t i = 1; i < count; ++i) {
    const double change = values[i] - values[i - 1];
    // An unchanged value is recorded as 0 in both lists, so neither gets a gap and both averages
    // stay in step.
    gains[i] = change >= 0 ? change : 0.0;
    losses[i] = change <= 0 ? -change : 0.0;
  }
  const double alpha = 1.0 / static_cast<double>(length);
  const Values averageGain = smooth(gains, length, alpha);
  const Values averageLoss = smooth(losses, length, alpha);
  Values out(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (!averageGain[i] || !averageLoss[i])
      continue;
    const double gain = *averageGain[i];
    const double loss = *averageLoss[i];
    // A zero loss cannot be divided by and is settled below: 50 when there was no gain either,
    // otherwise 100. An average gain of 3 against a loss of 1 gives 100 − 100 / 4 = 75.
    if (loss != 0)
      out[i] = 100 - 100 / (gain / loss + 1);
    else
      out[i] = gain == 0 ? 50.0 : 100.0;
  }
  return out;
}

} // namespace lv
