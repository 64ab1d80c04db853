// Choosing between no message, the cut and the full payload, and building the cut.
#include "app/webchart/InteractiveChartCut.hpp"

#include "core/foundation/Base64.hpp"
#include "core/foundation/JsonKit.hpp"

#include <algorithm>
#include <span>

namespace lv {
namespace {

// True when `shown` is a prefix of `next`: [a, b] continues to [a, b, c], but not to [a] or [a, x,
// c], and an empty series continues to anything. The size test must come first, because std::equal
// reads as many elements from `next` as `shown` has.
template <class T> bool continues(std::span<const T> shown, std::span<const T> next) {
  return next.size() >= shown.size() && std::equal(shown.begin(), shown.end(), next.begin());
}

// Whether the page draws a recommendation marker from these inputs, and from what.
bool sameMarker(const InteractiveChartInputs &left, const InteractiveChartInputs &right) {
  // The same three conditions under which interactiveChartPayload writes its "recommendation"
  // field; the two must stay in step.
  const auto marked = [](const InteractiveChartInputs &in) {
    return in.showRecommendationMarkers && in.recommendation && in.recommendationDecisionDate;
  };
  if (marked(left) != marked(right))
    return false;
  // With no marker on either side, differences in a hidden recommendation do not reach the payload
  // and need no message.
  if (!marked(left))
    return true;
  // Just the values that recommendationMarker writes. A field added there must be compared here
  // too, or a change in it would not be noticed.
  return left.recommendation->action == right.recommendation->action &&
         left.recommendation->confidence == right.recommendation->confidence &&
         left.recommendationDecisionDate == right.recommendationDecisionDate;
}

// Studies are paired by position, so the same studies in another order count as a change. This
// matters because the cut lists its studies without ids, by position alone.
bool studiesContinue(const InteractiveChartInputs &shown, const InteractiveChartInputs &next) {
  if (shown.studies.size() != next.studies.size())
    return false;
  for (std::size_t i = 0; i < shown.studies.size(); ++i) {
    const ChartStudySeries &before = shown.studies[i];
    const ChartStudySeries &after = next.studies[i];
    if (before.id != after.id || before.title != after.title || before.overlay != after.overlay ||
        !continues<ChartStudyPoint>(before.points, after.points))
      return false;
  }
  return true;
}

// The live quote is left out on purpose: it travels in the cut, and interactiveChartChange
// compares it separately. The series are checked by their own functions.
bool sameOutsideTheSeries(const InteractiveChartInputs &shown, const InteractiveChartInputs &next) {
  return shown.symbol == next.symbol && shown.interval == next.interval &&
         shown.comparisonSymbol == next.comparisonSymbol && shown.indicators == next.indicators &&
         shown.supportLevels == next.supportLevels && shown.trendLines == next.trendLines &&
         shown.fibonacciRetracements == next.fibonacciRetracements && shown.presentation == next.presentation &&
         shown.scale == next.scale && shown.drawings == next.drawings && sameMarker(shown, next);
}

// Compares lengths only, which proves equality only once each series is known to continue the
// shown one. It also indexes next.studies by the shown count, so studiesContinue must have passed
// first.
bool seriesUnchanged(const InteractiveChartInputs &shown, const InteractiveChartInputs &next) {
  if (shown.candles.size() != next.candles.size() || shown.comparisonCandles.size() != next.comparisonCandles.size() ||
      shown.rsiPoints.size() != next.rsiPoints.size() || shown.macdPoints.size() != next.macdPoints.size())
    return false;
  for (std::size_t i = 0; i < shown.studies.size(); ++i) {
    if (shown.studies[i].points.size() != next.studies[i].points.size())
      return false;
  }
  return true;
}

// With 100 points shown and 102 in `next`, this gives "from" 100 and the last two points in
// "added". An unchanged series gives its own length and an empty array.
template <class T> Json addedPart(std::span<const T> shown, std::span<const T> next) {
  Json added = Json::array();
  for (std::size_t i = shown.size(); i < next.size(); ++i)
    added.push_back(toJson(next[i]));
  return JsonObjectWriter().field("from", static_cast<std::int64_t>(shown.size())).field("added", added).done();
}

// Writes the points with the same two keys as payloadMetricPoints, so that appended points have
// the form of those sent whole.
Json addedMetricPart(std::span<const RollingMetricPoint> shown, std::span<const RollingMetricPoint> next) {
  Json added = Json::array();
  for (std::size_t i = shown.size(); i < next.size(); ++i)
    added.push_back(JsonObjectWriter().field("date", next[i].date).field("value", next[i].value).done());
  return JsonObjectWriter().field("from", static_cast<std::int64_t>(shown.size())).field("added", added).done();
}

} // namespace

InteractiveChartChange interactiveChartChange(const InteractiveChartInputs &shown, const InteractiveChartInputs &next) {
  // The order matters: the prefix checks here are what allow seriesUnchanged below to look at
  // lengths alone.
  if (!sameOutsideTheSeries(shown, next) || !studiesContinue(shown, next) ||
      !continues<MarketCandle>(shown.candles, next.candles) ||
      !continues<MarketCandle>(shown.comparisonCandles, next.comparisonCandles) ||
      !continues<RollingMetricPoint>(shown.rsiPoints, next.rsiPoints) ||
      !continues<RollingMetricPoint>(shown.macdPoints, next.macdPoints))
    return InteractiveChartChange::full;
  if (seriesUnchanged(shown, next) && shown.liveQuotePrice == next.liveQuotePrice)
    return InteractiveChartChange::none;
  // Also the answer when only the live quote moved; every "added" array is then empty.
  return InteractiveChartChange::cut;
}

Json interactiveChartCut(const InteractiveChartInputs &shown, const InteractiveChartInputs &next) {
  Json studies = Json::array();
  for (std::size_t i = 0; i < next.studies.size(); ++i) {
    // Stays empty for a study with no shown counterpart, which would then be written whole with
    // "from" 0.
    std::span<const ChartStudyPoint> before;
    if (i < shown.studies.size())
      before = shown.studies[i].points;
    studies.push_back(addedPart<ChartStudyPoint>(before, next.studies[i].points));
  }
  // Worked out from all the candles of `next`, not just the added ones, because the window is
  // measured back from the last candle and moves as bars are appended.
  const auto visibleStart = defaultVisibleStartDate(next.candles);
  return JsonObjectWriter()
      .field("candles", addedPart<MarketCandle>(shown.candles, next.candles))
      .field("comparisonCandles", addedPart<MarketCandle>(shown.comparisonCandles, next.comparisonCandles))
      .field("rsi", addedMetricPart(shown.rsiPoints, next.rsiPoints))
      .field("macd", addedMetricPart(shown.macdPoints, next.macdPoints))
      .field("studies", studies)
      .field("liveQuotePrice", next.liveQuotePrice)
      .field("visibleStartDate", visibleStart)
      .field("primaryScaleBaseline", relativeScaleBaseline(next.candles, visibleStart))
      .field("comparisonScaleBaseline", relativeScaleBaseline(next.comparisonCandles, visibleStart))
      .done();
}

std::optional<std::string> encodedInteractiveChartCut(const InteractiveChartInputs &shown,
                                                      const InteractiveChartInputs &next) {
  // Only an encoding error becomes an empty result; any other exception passes through to the
  // caller.
  try {
    return base64Encode(writeJsonCompact(interactiveChartCut(shown, next)));
  } catch (const JsonEncodeError &) {
    return std::nullopt;
  }
}

std::optional<InteractiveChartMessage> interactiveChartMessage(const InteractiveChartInputs *shown,
                                                               const InteractiveChartInputs &next) {
  // Without known inputs there is nothing to continue, so the whole payload goes. This also means
  // that `shown` is not null wherever the cut case below dereferences it.
  const InteractiveChartChange change = shown ? interactiveChartChange(*shown, next) : InteractiveChartChange::full;
  switch (change) {
  case InteractiveChartChange::none:
    return InteractiveChartMessage{change, {}};
  case InteractiveChartChange::cut:
    if (auto cut = encodedInteractiveChartCut(*shown, next))
      return InteractiveChartMessage{change, std::move(*cut)};
    // There is no fallback to the whole payload here; the caller gets nothing and keeps what is
    // shown.
    return std::nullopt;
  case InteractiveChartChange::full:
    if (auto payload = encodedInteractiveChartPayload(next))
      return InteractiveChartMessage{change, std::move(*payload)};
    return std::nullopt;
  }
  // Each enumerator returns above, so this is reached only by a value outside the enumeration.
  return std::nullopt;
}

} // namespace lv
