// Cutting each kind of chart object at the replay cursor.
#include "core/charts/ChartReplayCut.hpp"

#include "core/charts/ChartCandleDates.hpp"
#include "core/charts/ChartReplay.hpp"

#include <algorithm>
#include <cmath>

namespace lv {

namespace {

// Filters chart objects by the date of the last bar a replay shows. of() reads the replay state
// once and stores the result as a live flag, the bar's date text and its parsed date; the filters
// then only read these, so a new cut is needed after the cursor moves. Candles, levels, lines and
// retracements are judged by shows(), while drawings are judged by ChartDrawing::visible with the
// date text. Filters return copies in their input order.
template <class T, class Pred> std::vector<T> keptWhere(std::span<const T> items, Pred shown) {
  std::vector<T> kept;
  for (const T &item : items)
    if (shown(item))
      kept.push_back(item);
  return kept;
}

} // namespace

ChartReplayCut ChartReplayCut::of(const ChartReplayState &state, std::span<const MarketCandle> candles) {
  ChartReplayCut cut;
  if (!state.modeEnabled)
    return cut;
  // Cleared before the candle lookup, so a replay without a candle has no limit and shows() hides
  // every date.
  cut.live_ = false;
  if (const MarketCandle *current = ChartReplay::currentCandle(state, candles)) {
    cut.through_ = current->date;
    cut.limit_ = parseChartCandleDate(current->date);
  }
  return cut;
}

bool ChartReplayCut::shows(std::string_view date) const {
  if (live_)
    return true;
  if (!limit_)
    return false;
  const auto parsed = parseChartCandleDate(date);
  // The comparison is inclusive, so the last shown bar itself stays visible.
  return parsed && *parsed <= *limit_;
}

std::vector<MarketCandle> ChartReplayCut::candles(std::span<const MarketCandle> candles) const {
  return keptWhere(candles, [this](const MarketCandle &candle) { return shows(candle.date); });
}

std::vector<double> ChartReplayCut::levels(std::span<const double> levels,
                                           std::span<const ChartLevelOrigin> origins) const {
  return keptWhere(levels, [&](double level) {
    // One hidden origin is enough to hide a level: if it was read from two bars, it waits for the
    // later one. A level without a matching origin always passes.
    return std::none_of(origins.begin(), origins.end(), [&](const ChartLevelOrigin &origin) {
      return std::abs(origin.price - level) < 0.0001 && !shows(origin.barDate);
    });
  });
}

std::vector<ChartTrendLine> ChartReplayCut::trendLines(std::span<const ChartTrendLine> lines) const {
  return keptWhere(lines, [this](const ChartTrendLine &line) { return shows(line.startDate) && shows(line.endDate); });
}

std::vector<FibonacciRetracement> ChartReplayCut::retracements(std::span<const FibonacciRetracement> retracements) const {
  return keptWhere(retracements, [this](const FibonacciRetracement &retracement) {
    return !retracement.throughDate || shows(*retracement.throughDate);
  });
}

std::vector<ChartDrawing> ChartReplayCut::drawings(std::span<const ChartDrawing> drawings) const {
  if (live_)
    return {drawings.begin(), drawings.end()};
  return ChartDrawing::visible(drawings, through_);
}

std::vector<ChartDrawing> ChartReplayCut::withHidden(std::span<const ChartDrawing> all,
                                                     std::vector<ChartDrawing> edited) const {
  if (live_)
    return edited;
  const std::vector<ChartDrawing> shown = drawings(all);
  // Only drawings the cut hid are appended. A shown drawing missing from the edit was removed by
  // the user and must not come back.
  for (const ChartDrawing &drawing : all)
    if (std::find(shown.begin(), shown.end(), drawing) == shown.end())
      edited.push_back(drawing);
  return edited;
}

} // namespace lv
