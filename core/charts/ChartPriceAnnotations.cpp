// The chart's simple price annotations: horizontal levels, trend lines and Fibonacci retracements.
#include "core/charts/ChartPriceAnnotations.hpp"

#include "core/charts/ChartCandleDates.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/foundation/Ids.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace lv {

namespace {

// Checks and edits annotation lists that the caller owns; no state is kept between calls. The add
// functions validate first, then look for a duplicate, and append only when both pass, which is
// why a throw leaves the list untouched. closeTrendLine and recentRangeFibonacci only build an
// object from candles; the caller still has to pass it to the matching add function, where its
// prices are checked. One tolerance decides equality for levels, line ends and retracement bounds.
constexpr double kSamePriceTolerance = 0.0001;

// The comparison is strict: 100 and 100.00005 are the same price, 100 and 100.0002 are not.
bool samePrice(double a, double b) { return std::abs(a - b) < kSamePriceTolerance; }

// Positive infinity would pass the comparison with zero, so finiteness needs its own test.
bool isDrawablePrice(double price) { return std::isfinite(price) && price > 0; }

std::string drawingPriceText(double price) { return Fmt::decimal(price, 2); }

} // namespace

void ChartPriceAnnotations::addSupportLevel(std::vector<double> &levels, double price) {
  // This must come before the other checks: NaN <= 0 is false and NaN is close to no level, so it
  // would reach the list and break the ordering the sort relies on.
  if (!std::isfinite(price))
    throw ChartLevelError::nonFinite();
  if (price <= 0)
    throw ChartLevelError::nonPositive();
  if (std::any_of(levels.begin(), levels.end(), [&](double level) { return samePrice(level, price); }))
    throw ChartLevelError::duplicate(price);
  levels.push_back(price);
  // Sorting the whole list also puts levels in order that the caller supplied unsorted.
  std::stable_sort(levels.begin(), levels.end(), std::greater<>());
}

std::vector<ChartLevelError> ChartPriceAnnotations::addQuickLevels(std::vector<double> &levels, const MarketCandle &candle) {
  std::vector<ChartLevelError> refusals;
  for (const double price : {candle.high, candle.low, candle.close}) {
    // Catching inside the loop lets the remaining prices be tried after a refusal. With high 12,
    // low 10 and close 12, the first two are added and the close is refused as a duplicate of the
    // high just added.
    try {
      addSupportLevel(levels, price);
    } catch (const ChartLevelError &error) {
      refusals.push_back(error);
    }
  }
  return refusals;
}

void ChartPriceAnnotations::removeSupportLevel(std::vector<double> &levels, double price) {
  // One call can remove two neighbours: with levels 1.00015 and 1.00000, removing 1.00008 takes
  // both.
  std::erase_if(levels, [&](double level) { return samePrice(level, price); });
}

void ChartPriceAnnotations::validateTrendLine(const ChartTrendLine &line) {
  if (!parseChartCandleDate(line.startDate))
    throw ChartDrawingError::invalidDate(line.startDate);
  if (!parseChartCandleDate(line.endDate))
    throw ChartDrawingError::invalidDate(line.endDate);
  if (!isDrawablePrice(line.startPrice))
    throw ChartDrawingError::invalidPrice(drawingPriceText(line.startPrice));
  if (!isDrawablePrice(line.endPrice))
    throw ChartDrawingError::invalidPrice(drawingPriceText(line.endPrice));
}

void ChartPriceAnnotations::addTrendLine(std::vector<ChartTrendLine> &lines, ChartTrendLine line) {
  validateTrendLine(line);
  // Identifier and label play no part, so the same line under a new identifier is still refused.
  // Ends are compared start to start and end to end, so a line with its ends swapped counts as a
  // different one.
  const bool drawn = std::any_of(lines.begin(), lines.end(), [&](const ChartTrendLine &stored) {
    return stored.startDate == line.startDate && stored.endDate == line.endDate &&
           samePrice(stored.startPrice, line.startPrice) && samePrice(stored.endPrice, line.endPrice);
  });
  if (drawn)
    throw ChartDrawingError::duplicate();
  lines.push_back(std::move(line));
}

ChartTrendLine ChartPriceAnnotations::closeTrendLine(std::span<const MarketCandle> candles) {
  // The empty test has to come first, because front() and back() need at least one candle.
  if (candles.empty() || candles.front().date == candles.back().date)
    throw ChartDrawingError::insufficientCandles();
  return {.id = "trend-" + uuidUpper(),
          .label = "Close trend",
          .startDate = candles.front().date,
          .startPrice = candles.front().close,
          .endDate = candles.back().date,
          .endPrice = candles.back().close};
}

void ChartPriceAnnotations::removeTrendLine(std::vector<ChartTrendLine> &lines, std::string_view id) {
  std::erase_if(lines, [&](const ChartTrendLine &line) { return line.id == id; });
}

void ChartPriceAnnotations::validateFibonacciRetracement(const FibonacciRetracement &retracement) {
  if (!isDrawablePrice(retracement.lowPrice))
    throw ChartDrawingError::invalidPrice(drawingPriceText(retracement.lowPrice));
  if (!isDrawablePrice(retracement.highPrice))
    throw ChartDrawingError::invalidPrice(drawingPriceText(retracement.highPrice));
  // The bound is inclusive, the exact opposite of samePrice: 10 and 10.00005 are refused as a
  // range without height.
  if (std::abs(retracement.highPrice - retracement.lowPrice) <= kSamePriceTolerance)
    throw ChartDrawingError::invalidPrice("range must span more than one price");
}

void ChartPriceAnnotations::addFibonacciRetracement(std::vector<FibonacciRetracement> &retracements,
                                                    FibonacciRetracement retracement) {
  validateFibonacciRetracement(retracement);
  const bool drawn = std::any_of(retracements.begin(), retracements.end(), [&](const FibonacciRetracement &stored) {
    // Low is matched with low and high with high, so 10 to 20 and 20 to 10 are not duplicates.
    return samePrice(stored.lowPrice, retracement.lowPrice) && samePrice(stored.highPrice, retracement.highPrice);
  });
  if (drawn)
    throw ChartDrawingError::duplicate();
  retracements.push_back(std::move(retracement));
}

FibonacciRetracement ChartPriceAnnotations::recentRangeFibonacci(std::span<const MarketCandle> candles, int lookback) {
  // The maximum is taken before the cast because a negative lookback would turn into a huge
  // unsigned count; -5 becomes 2 here.
  const std::size_t wanted = static_cast<std::size_t>(std::max(2, lookback));
  // span::last must not be asked for more candles than exist, hence the limit to the size.
  const auto taken = candles.last(std::min(wanted, candles.size()));
  if (taken.size() < 2)
    throw ChartDrawingError::insufficientCandles();
  double low = taken.front().low;
  double high = taken.front().high;
  for (const auto &candle : taken) {
    low = std::min(low, candle.low);
    high = std::max(high, candle.high);
  }
  // The label counts the candles really available: a lookback of 50 over 30 candles reads "30-bar
  // range".
  const int bars = std::min(lookback, static_cast<int>(taken.size()));
  // throughDate records the last bar measured, which lets ChartReplayCut hide the range while a
  // replay stands before that bar.
  return {.id = "fib-" + uuidUpper(), .label = std::to_string(bars) + "-bar range", .lowPrice = low, .highPrice = high,
          .throughDate = taken.back().date};
}

void ChartPriceAnnotations::removeFibonacciRetracement(std::vector<FibonacciRetracement> &retracements,
                                                       std::string_view id) {
  std::erase_if(retracements, [&](const FibonacciRetracement &retracement) { return retracement.id == id; });
}

} // namespace lv
