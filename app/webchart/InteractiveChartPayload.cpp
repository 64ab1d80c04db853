// Builds the web chart's payload: the visible start day, the relative baselines and the JSON document.
#include "app/webchart/InteractiveChartPayload.hpp"

#include "core/charts/CandlestickChartSeries.hpp"
#include "core/foundation/Base64.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/JsonKit.hpp"

#include <unicode/locid.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace lv {
namespace {

// 66 days: the default window reaches this far back from the last candle.
constexpr double kVisibleWindowSeconds = 5'702'400.0;

// The same conversion that addedPart applies in the cut, so candles sent whole and candles
// appended later have one form.
Json payloadCandle(const MarketCandle &candle) { return toJson(candle); }

// The keys must match those of addedMetricPart, which writes the points appended later.
Json payloadMetricPoints(std::span<const RollingMetricPoint> points) {
  Json array = Json::array();
  for (const auto &point : points)
    array.push_back(JsonObjectWriter().field("date", point.date).field("value", point.value).done());
  return array;
}

Json payloadCandles(std::span<const MarketCandle> candles) {
  Json array = Json::array();
  for (const auto &candle : candles)
    array.push_back(payloadCandle(candle));
  return array;
}

Json recommendationMarker(const Recommendation &recommendation, const std::string &decisionDate) {
  return JsonObjectWriter()
      .field("action", recommendation.action)
      .field("confidence", recommendation.confidence)
      .field("decisionDate", decisionDate)
      .done();
}

} // namespace

std::string chartLocaleTag() {
  const icu::Locale &locale = icu::Locale::getDefault();
  // The formatters show a process in the C or POSIX locale as en_US.
  if (std::string_view(locale.getName()) == "en_US_POSIX" || std::string_view(locale.getLanguage()).empty())
    return "en-US";
  // ICU functions do nothing when the status they are given already holds a failure, so it has to
  // start at zero. A locale such as de_DE gives "de-DE"; a failed or empty conversion falls back
  // to "en-US".
  UErrorCode status = U_ZERO_ERROR;
  std::string tag = locale.toLanguageTag<std::string>(status);
  return U_FAILURE(status) || tag.empty() ? "en-US" : tag;
}

std::optional<std::string> defaultVisibleStartDate(std::span<const MarketCandle> candles) {
  // Holds pointers to the candles' own date texts, valid only while the span's candles live; the
  // result is returned as a copy.
  std::vector<std::pair<const std::string *, double>> kept;
  kept.reserve(candles.size());
  for (const auto &candle : candles) {
    // Candles whose date cannot be parsed are passed over and cannot become the start.
    if (const auto date = CandlestickChartSeries::parseDate(candle.date))
      kept.emplace_back(&candle.date, unixSeconds(*date));
  }
  if (kept.empty())
    return std::nullopt;
  // Measured from the last kept candle in series order, not from the latest date; nothing is
  // sorted here. With the last candle on day 100 the threshold is day 34, so candles on days 30,
  // 33, 36 and 100 give day 36.
  const double threshold = kept.back().second - kVisibleWindowSeconds;
  for (const auto &[text, seconds] : kept) {
    if (seconds >= threshold)
      return *text;
  }
  // The last candle meets its own threshold, so with ordinary numbers the loop has returned by
  // now.
  return *kept.back().first;
}

std::optional<double> relativeScaleBaseline(std::span<const MarketCandle> candles,
                                            const std::optional<std::string> &visibleStartDate) {
  // Stays empty when no start date is given or it cannot be parsed; the first usable candle is
  // then the baseline.
  std::optional<double> start;
  if (visibleStartDate) {
    if (const auto date = CandlestickChartSeries::parseDate(*visibleStartDate))
      start = unixSeconds(*date);
  }
  for (const auto &candle : candles) {
    // A close that is not finite or not above zero is passed over, not returned. With the start on
    // day 36, a close of 0 that day and 50 on day 37, the baseline is 50.
    if (!std::isfinite(candle.close) || candle.close <= 0)
      continue;
    const auto date = CandlestickChartSeries::parseDate(candle.date);
    if (!date)
      continue;
    if (!start || unixSeconds(*date) >= *start)
      return candle.close;
  }
  // Reached for an empty series, or when no usable candle lies at or after the start, as with a
  // comparison that ends earlier.
  return std::nullopt;
}

Json interactiveChartPayload(const InteractiveChartInputs &inputs) {
  // Taken from the main candles and used for both baselines, so the two symbols are measured from
  // the same start.
  const auto visibleStart = defaultVisibleStartDate(inputs.candles);

  std::vector<std::string> indicators;
  for (const auto indicator : inputs.indicators)
    indicators.emplace_back(toRaw(indicator));
  // Sorted by their raw text, so the payload does not depend on the order in which the inputs hold
  // them.
  std::sort(indicators.begin(), indicators.end());

  std::vector<double> fibonacciLevels;
  // Only a capacity hint; the vector grows if the levels turn out to be more. The prices of all
  // retracements end up in one flat list, in input order.
  fibonacciLevels.reserve(inputs.fibonacciRetracements.size() * 7);
  for (const auto &retracement : inputs.fibonacciRetracements) {
    for (const auto &level : retracement.levels())
      fibonacciLevels.push_back(level.price);
  }

  JsonObjectWriter writer;
  // An input added here must also be compared in sameOutsideTheSeries or carried by the cut.
  // Otherwise a change in it alone is judged as none and a ready page keeps the old value.
  writer.field("symbol", inputs.symbol)
      .field("candles", payloadCandles(inputs.candles))
      .field("comparisonSymbol", inputs.comparisonSymbol)
      .field("comparisonCandles", payloadCandles(inputs.comparisonCandles))
      .field("indicators", indicators)
      .field("supportLevels", inputs.supportLevels)
      .field("trendLines", inputs.trendLines)
      .field("fibonacciLevels", fibonacciLevels)
      .field("studies", inputs.studies)
      .field("drawings", inputs.drawings)
      .field("rsi", payloadMetricPoints(inputs.rsiPoints))
      .field("macd", payloadMetricPoints(inputs.macdPoints))
      .field("interval", inputs.interval)
      .field("locale", chartLocaleTag())
      .field("priceDecimals", CandlestickChartSeries::priceDecimals(inputs.candles))
      .field("presentation", inputs.presentation)
      .field("scale", inputs.scale)
      .field("liveQuotePrice", inputs.liveQuotePrice)
      .field("visibleStartDate", visibleStart)
      .field("primaryScaleBaseline", relativeScaleBaseline(inputs.candles, visibleStart))
      .field("comparisonScaleBaseline", relativeScaleBaseline(inputs.comparisonCandles, visibleStart));
  // The key is left out altogether unless the markers are on and both values are present.
  if (inputs.showRecommendationMarkers && inputs.recommendation && inputs.recommendationDecisionDate)
    writer.field("recommendation", recommendationMarker(*inputs.recommendation, *inputs.recommendationDecisionDate));
  return writer.done();
}

std::optional<std::string> encodedInteractiveChartPayload(const InteractiveChartInputs &inputs) {
  // A failure to encode is passed on as nothing, through interactiveChartMessage, and makes
  // setPendingInputs return false.
  try {
    return base64Encode(writeJsonCompact(interactiveChartPayload(inputs)));
  } catch (const JsonEncodeError &) {
    return std::nullopt;
  }
}

} // namespace lv
