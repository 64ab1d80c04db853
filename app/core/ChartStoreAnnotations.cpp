// The chart store's price levels, trend lines and Fibonacci retracements over the core rules.
#include "app/core/ChartStore.hpp"

#include "core/charts/ChartPriceAnnotations.hpp"

#include <algorithm>

namespace lv {

// Edits the chart's price levels, trend lines and Fibonacci retracements by copying the published
// list, letting ChartPriceAnnotations change the copy, and publishing the result. An exception
// from a core rule therefore leaves the published list as it was. Additions by hand publish every
// time, while removals and quick levels publish only when the count changed. Quick levels also
// record the candle date each new price came from, in a second list matched to the levels by
// price.
void ChartStore::addSupportLevel(double price) {
  auto levels = chartSupportLevels();
  ChartPriceAnnotations::addSupportLevel(levels, price);
  chartSupportLevels.set(std::move(levels));
}

void ChartStore::removeSupportLevel(double price) {
  auto levels = chartSupportLevels();
  ChartPriceAnnotations::removeSupportLevel(levels, price);
  // An unchanged count is taken to mean that no level matched, so nothing is published.
  if (levels.size() != chartSupportLevels().size())
    chartSupportLevels.set(std::move(levels));
}

// Keeps only the origins whose price still equals a published level. The comparison is exact, so
// an origin must hold the very same double as its level: with levels 10 and 12, origins at 10 and
// 11 shrink to the one at 10.
void ChartStore::pruneLevelOrigins() {
  std::vector<ChartLevelOrigin> origins = chartSupportLevelOrigins();
  std::erase_if(origins, [this](const ChartLevelOrigin &origin) {
    return std::ranges::find(chartSupportLevels(), origin.price) == chartSupportLevels().end();
  });
  if (origins.size() != chartSupportLevelOrigins().size())
    chartSupportLevelOrigins.set(std::move(origins));
}

std::vector<ChartLevelError> ChartStore::addQuickLevels(const MarketCandle &candle) {
  auto levels = chartSupportLevels();
  auto refusals = ChartPriceAnnotations::addQuickLevels(levels, candle);
  if (levels.size() == chartSupportLevels().size())
    return refusals;
  std::vector<ChartLevelOrigin> origins = chartSupportLevelOrigins();
  // This must run before the new levels are published, because it finds the additions by comparing
  // against the old list. With 100 published and 100, 105, 95 in the copy, 105 and 95 get this
  // candle's date; after the set, nothing would look new.
  for (const double level : levels)
    if (std::ranges::find(chartSupportLevels(), level) == chartSupportLevels().end())
      origins.push_back({level, candle.date});
  chartSupportLevels.set(std::move(levels));
  chartSupportLevelOrigins.set(std::move(origins));
  return refusals;
}

void ChartStore::addTrendLine(ChartTrendLine line) {
  auto lines = chartTrendLines();
  ChartPriceAnnotations::addTrendLine(lines, std::move(line));
  chartTrendLines.set(std::move(lines));
}

void ChartStore::addCloseTrendLine() { addTrendLine(ChartPriceAnnotations::closeTrendLine(displayedChartCandles())); }

void ChartStore::removeTrendLine(std::string_view id) {
  auto lines = chartTrendLines();
  ChartPriceAnnotations::removeTrendLine(lines, id);
  if (lines.size() != chartTrendLines().size())
    chartTrendLines.set(std::move(lines));
}

void ChartStore::addFibonacciRetracement(FibonacciRetracement retracement) {
  auto retracements = chartFibonacciRetracements();
  ChartPriceAnnotations::addFibonacciRetracement(retracements, std::move(retracement));
  chartFibonacciRetracements.set(std::move(retracements));
}

// The range comes from the displayed candles, not from chartCandles, and the result goes through
// the same add as one drawn by hand.
void ChartStore::addRecentRangeFibonacci(int lookback) {
  addFibonacciRetracement(ChartPriceAnnotations::recentRangeFibonacci(displayedChartCandles(), lookback));
}

void ChartStore::removeFibonacciRetracement(std::string_view id) {
  auto retracements = chartFibonacciRetracements();
  ChartPriceAnnotations::removeFibonacciRetracement(retracements, id);
  if (retracements.size() != chartFibonacciRetracements().size())
    chartFibonacciRetracements.set(std::move(retracements));
}

} // namespace lv
