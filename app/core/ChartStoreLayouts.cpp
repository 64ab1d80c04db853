// The chart store's saved layouts: save, apply and delete, written to the store's own defaults.
#include "app/core/ChartStore.hpp"

#include "core/foundation/Text.hpp"

#include <algorithm>

namespace lv {

// Takes a snapshot of the store's chart selection as a named layout, writes such a snapshot back
// into the store, and deletes layouts by id. Saving and deleting change savedChartLayouts first
// and then persist the whole list; applying touches only the live selection and persists nothing.
// A name that is empty after trimming is refused with false before anything changes.
bool ChartStore::saveCurrentLayout(std::string_view name) {
  std::string layoutName = trimmed(name);
  if (layoutName.empty())
    return false;
  ChartLayout layout;
  layout.name = layoutName;
  layout.ticker = selectedChartTicker();
  layout.interval = selectedChartInterval();
  layout.presentation = selectedChartPresentation();
  layout.scale = selectedChartScale();
  // The set's order is the enumeration's; saved layouts list them by raw value.
  layout.indicators.assign(selectedChartIndicators().begin(), selectedChartIndicators().end());
  std::sort(layout.indicators.begin(), layout.indicators.end(),
            [](ChartIndicator lhs, ChartIndicator rhs) { return toRaw(lhs) < toRaw(rhs); });
  layout.studies = selectedStudies();
  layout.drawings = interactiveDrawings();
  layout.supportLevels = chartSupportLevels();
  layout.benchmarkOverlay = benchmarkOverlay();
  layout.showRecommendationMarkers = showRecommendationMarkers();
  layout.trendLines = chartTrendLines();
  layout.fibonacciRetracements = chartFibonacciRetracements();
  layout.migratedFromLegacyNameOnly = false;
  // The trimmed name is the key, compared exactly: saving " Swing " overwrites "Swing" in its
  // place in the list, while "swing" is appended as another entry. An overwrite replaces the whole
  // entry, id included.
  savedChartLayouts.modify([&](std::vector<ChartLayout> &layouts) {
    const auto existing = std::find_if(layouts.begin(), layouts.end(),
                                       [&](const ChartLayout &saved) { return saved.name == layoutName; });
    if (existing != layouts.end())
      *existing = std::move(layout);
    else
      layouts.push_back(std::move(layout));
  });
  persistLayouts();
  // True says that the layout is in the list, not that it was written out; the outcome of the
  // write is in layoutPersistenceError.
  return true;
}

// The fields are set one after another, so code that runs between two sets meets a mixture of the
// old selection and the layout. A new layout field has to be added both here and in
// saveCurrentLayout, or it is lost on the way.
void ChartStore::applyLayout(const ChartLayout &layout) {
  selectedChartTicker.set(layout.ticker);
  selectedChartInterval.set(layout.interval);
  selectedChartPresentation.set(layout.presentation);
  selectedChartScale.set(layout.scale);
  selectedChartIndicators.set(std::set<ChartIndicator>(layout.indicators.begin(), layout.indicators.end()));
  selectedStudies.set(layout.studies);
  interactiveDrawings.set(layout.drawings);
  chartSupportLevels.set(layout.supportLevels);
  // A layout keeps its levels' prices alone.
  if (!chartSupportLevelOrigins().empty())
    chartSupportLevelOrigins.set({});
  chartTrendLines.set(layout.trendLines);
  chartFibonacciRetracements.set(layout.fibonacciRetracements);
  benchmarkOverlay.set(layout.benchmarkOverlay);
  // The comparison candles are not part of a layout and were loaded for the earlier selection, so
  // they are emptied. Nothing is fetched here; the status tells that a refresh is still to come.
  comparisonCandles.set({});
  comparisonStatus.set({DiagnosticSeverity::info, "Comparison needs refresh"});
  showRecommendationMarkers.set(layout.showRecommendationMarkers);
}

// An id that matches nothing leaves the list as it is, and the list is persisted all the same.
void ChartStore::deleteLayout(std::string_view id) {
  savedChartLayouts.modify(
      [&](std::vector<ChartLayout> &layouts) { std::erase_if(layouts, [&](const ChartLayout &saved) { return saved.name == id; }); });
  persistLayouts();
}

// Each call overwrites the previous result, so layoutPersistenceError tells of the latest write
// only.
void ChartStore::persistLayouts() { layoutPersistenceError = persistChartLayouts(userDefaults_, savedChartLayouts()); }

} // namespace lv
