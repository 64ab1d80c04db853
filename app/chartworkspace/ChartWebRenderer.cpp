// Equality of the web renderer's inputs, so that an unchanged render costs the page nothing.
#include "app/chartworkspace/ChartWebRenderer.hpp"

#include <algorithm>

namespace lv {

namespace {

// Passed to std::equal by the operator below, one pair of series at a time. A field added to
// ChartStudySeries must be compared here as well, or a change in that field alone would count as
// no change.
bool sameStudySeries(const ChartStudySeries &left, const ChartStudySeries &right) {
  return left.id == right.id && left.title == right.title && left.overlay == right.overlay && left.points == right.points;
}

} // namespace

// The four-iterator std::equal also compares lengths, so two studies against three are unequal and
// neither range is read past its end; order counts too. A NaN support level or quote price makes
// inputs unequal even to their own copy.
bool ChartWebInputs::operator==(const ChartWebInputs &other) const {
  return symbol == other.symbol && interval == other.interval && candles == other.candles &&
         comparisonSymbol == other.comparisonSymbol && comparisonCandles == other.comparisonCandles &&
         indicators == other.indicators && supportLevels == other.supportLevels && trendLines == other.trendLines &&
         fibonacciRetracements == other.fibonacciRetracements && rsiPoints == other.rsiPoints &&
         macdPoints == other.macdPoints && recommendation == other.recommendation &&
         recommendationDecisionDate == other.recommendationDecisionDate && presentation == other.presentation &&
         scale == other.scale && showRecommendationMarkers == other.showRecommendationMarkers &&
         liveQuotePrice == other.liveQuotePrice && scrollToPresentRequest == other.scrollToPresentRequest &&
         std::equal(studies.begin(), studies.end(), other.studies.begin(), other.studies.end(), sameStudySeries) &&
         drawings == other.drawings;
}

} // namespace lv
