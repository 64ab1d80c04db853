// The web chart's payload: visible start day, relative baselines, keys, sorting, markers and encoding.
#include "app/webchart/InteractiveChartPayload.hpp"

#include "core/foundation/Base64.hpp"
#include "core/foundation/JsonKit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lv {
namespace {

// A flat candle: open, high, low and close are the same number, so a test that reads any price
// gets the one it passed in.
MarketCandle payloadCandle(std::string date, double close) {
  return MarketCandle{.date = std::move(date), .open = close, .high = close, .low = close, .close = close, .volume = 10};
}

// Daily candles at 14:30 UTC from 2024-08-26 on, closes 100, 101, …
std::vector<MarketCandle> dailyCandles(int count, int firstDay = 0) {
  // The offset moves the dates but not the closes: dailyCandles(3, 1) starts on 2024-08-27 and its
  // first close is still 100.
  std::vector<MarketCandle> candles;
  for (int i = 0; i < count; ++i)
    candles.push_back(payloadCandle(formatIso8601(dateFromUnixSeconds(1'724'682'600.0 + 86'400.0 * (firstDay + i))),
                                    100 + i));
  return candles;
}

Json decodedPayload(const InteractiveChartInputs &inputs) {
  // A failed encoding is recorded by the EXPECT, and the fallbacks keep the helper from reading an
  // empty optional; the caller's own checks then run on whatever was parsed.
  const auto encoded = encodedInteractiveChartPayload(inputs);
  EXPECT_TRUE(encoded.has_value());
  return parseJson(base64Decode(encoded.value_or("")).value_or("null"));
}

TEST(InteractiveChartPayload, VisibleStartDateAndBaselines) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto year = dailyCandles(366);
  // In the year case the last index is 365, so the start is candle 365 - 66 = 299 with a close of
  // 399. In the day-text case 66 days before March 20 is mid-January, which leaves January 2
  // outside. The bad-close case keeps the first date as its start although the baseline comes from
  // the fourth candle, since 0, -2 and NaN are passed over.
  const struct {
    const char *name;
    std::vector<MarketCandle> candles;
    std::optional<std::string> start;
    std::optional<double> baseline;
  } cases[] = {
      {"no candles", {}, std::nullopt, std::nullopt},
      {"no date parses", {payloadCandle("yesterday", 5), payloadCandle("2025-13-01", 6)}, std::nullopt, std::nullopt},
      {"a year of days: 66 days back from the last", year, year[365 - 66].date, year[365 - 66].close},
      {"day texts", {payloadCandle("2025-01-02", 9), payloadCandle("2025-03-20", 10)}, "2025-03-20", 10},
      {"the last in input order, not the latest",
       {payloadCandle("2025-06-01", 3), payloadCandle("2025-01-02", 4)}, "2025-06-01", 3},
      {"bad closes never become the baseline",
       {payloadCandle("2025-01-01", 0), payloadCandle("2025-01-02", -2), payloadCandle("2025-01-03", nan),
        payloadCandle("2025-01-04", 7)},
       "2025-01-01", 7},
      {"fractional seconds parse", {payloadCandle("2025-01-02T14:30:00.250Z", 8)}, "2025-01-02T14:30:00.250Z", 8},
  };
  for (const auto &c : cases) {
    // The computed start feeds the baseline, the same chain as for a primary series, so a wrong
    // start shows up in both checks.
    const auto start = defaultVisibleStartDate(c.candles);
    EXPECT_EQ(start, c.start) << c.name;
    EXPECT_EQ(relativeScaleBaseline(c.candles, start), c.baseline) << c.name;
  }
}

TEST(InteractiveChartPayload, BaselineAgainstAStartDate) {
  const auto comparison = dailyCandles(10, 5); // from 2024-08-31
  // The series runs from August 31 to September 9 with closes 100 to 109. September 2 is its third
  // candle, hence 102, and October 1 lies behind the last one.
  const struct {
    const char *name;
    std::optional<std::string> start;
    std::optional<double> baseline;
  } cases[] = {
      {"a start before the series takes its first close", "2024-08-26T14:30:00Z", 100},
      {"a start inside takes the first close on or after it", "2024-09-02", 102},
      {"a series that ends before the start has none", "2024-10-01", std::nullopt},
      {"a start that does not parse counts as none", "someday", 100},
      {"no start", std::nullopt, 100},
  };
  for (const auto &c : cases)
    EXPECT_EQ(relativeScaleBaseline(comparison, c.start), c.baseline) << c.name;
}

TEST(InteractiveChartPayload, KeysOrderAndOptionalParts) {
  InteractiveChartInputs inputs;
  inputs.symbol = "AAPL";
  inputs.interval = "1d";
  // Given out of alphabetical order; the payload is expected to list the names sorted.
  inputs.indicators = {ChartIndicator::sma200, ChartIndicator::bollinger, ChartIndicator::ema20, ChartIndicator::rsi};
  // The low price is above the high one, and the levels must still run from 200 down to 100. With
  // a range of 100, the 0.236 level is 200 - 23.6 = 176.4 and the 0.786 level is 200 - 78.6 =
  // 121.4.
  inputs.fibonacciRetracements = {FibonacciRetracement{.id = "F", .label = "", .lowPrice = 200, .highPrice = 100}};
  inputs.presentation = ChartPresentation::baseline;
  inputs.scale = ChartScale::indexed;
  // Recommendation and decision date are both set while the marker switch is still off, so the key
  // has to stay out of the payload below.
  inputs.recommendation = Recommendation{.action = RecommendationAction::short_, .confidence = 72};
  inputs.recommendationDecisionDate = "2025-03-03T09:00:00Z";

  Json empty = decodedPayload(inputs);
  // Optional single values are left out altogether when there is nothing to say, whereas the lists
  // further down are present as empty arrays.
  for (const char *key : {"visibleStartDate", "primaryScaleBaseline", "comparisonScaleBaseline", "liveQuotePrice",
                          "recommendation"})
    EXPECT_FALSE(empty.contains(key)) << key;
  EXPECT_EQ(empty["indicators"], Json({"bollinger", "ema20", "rsi", "sma200"}));
  const std::vector<double> levels = empty["fibonacciLevels"].get<std::vector<double>>();
  const double expected[] = {200, 176.4, 161.8, 150, 138.2, 121.4, 100};
  ASSERT_EQ(levels.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i)
    EXPECT_NEAR(levels[i], expected[i], 1e-9) << i;
  EXPECT_EQ(empty["presentation"], "baseline");
  EXPECT_EQ(empty["scale"], "indexed");
  for (const char *key : {"candles", "comparisonCandles", "supportLevels", "trendLines", "studies", "drawings", "rsi", "macd"})
    EXPECT_EQ(empty[key], Json::array()) << key;

  inputs.showRecommendationMarkers = true;
  inputs.candles = dailyCandles(3);
  // The comparison starts a day after the primary candles, so the visible start of August 26
  // precedes it and its baseline is its own first close, 100.
  inputs.comparisonCandles = dailyCandles(3, 1);
  inputs.liveQuotePrice = 103.5;
  // Text outside ASCII has to survive both the JSON step and the Base64 step as the same UTF-8
  // bytes.
  inputs.drawings = {ChartDrawing{.id = "D", .label = "Zone ü → 東京", .color = "#20b486"}};
  inputs.studies = {ChartStudySeries{.id = "rsi:14", .title = "RSI · 14", .overlay = false,
                                     .points = {{"2024-08-26T14:30:00Z", 55}}}};
  const Json full = decodedPayload(inputs);
  EXPECT_EQ(full["recommendation"], Json({{"action", "short"}, {"confidence", 72}, {"decisionDate", "2025-03-03T09:00:00Z"}}));
  EXPECT_EQ(full["visibleStartDate"], "2024-08-26T14:30:00Z");
  EXPECT_EQ(full["primaryScaleBaseline"], 100.0);
  EXPECT_EQ(full["comparisonScaleBaseline"], 100.0);
  EXPECT_EQ(full["liveQuotePrice"], 103.5);
  EXPECT_EQ(full["drawings"][0]["label"], "Zone ü → 東京");
  EXPECT_EQ(full["studies"][0]["title"], "RSI · 14");
  EXPECT_EQ(full["candles"][2]["date"], "2024-08-28T14:30:00Z");

  // The marker needs three things: the switch, a recommendation and a decision date. Each function
  // takes one away from a fresh copy, and the key must vanish each time. The unary plus turns the
  // lambdas into plain function pointers, without which the braced list would have no common type.
  for (auto change : {+[](InteractiveChartInputs &in) { in.showRecommendationMarkers = false; },
                      +[](InteractiveChartInputs &in) { in.recommendation.reset(); },
                      +[](InteractiveChartInputs &in) { in.recommendationDecisionDate.reset(); }}) {
    InteractiveChartInputs without = inputs;
    change(without);
    EXPECT_FALSE(decodedPayload(without).contains("recommendation"));
  }
}

TEST(InteractiveChartPayload, SameInputsSameTextAndNonFiniteNumbersFail) {
  InteractiveChartInputs inputs;
  inputs.candles = dailyCandles(40);
  inputs.indicators = {ChartIndicator::macd, ChartIndicator::sma20, ChartIndicator::ema20};
  const auto first = encodedInteractiveChartPayload(inputs);
  InteractiveChartInputs again = inputs;
  // The same three indicators in another order must give the identical text, so that comparing two
  // payloads tells whether the chart changed.
  again.indicators = {ChartIndicator::ema20, ChartIndicator::sma20, ChartIndicator::macd};
  EXPECT_EQ(first, encodedInteractiveChartPayload(again));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->find('\n'), std::string::npos);

  const double inf = std::numeric_limits<double>::infinity();
  // One bad number at three depths: a top-level value, a list element and a field of a candle.
  for (auto spoil : {+[](InteractiveChartInputs &in, double v) { in.liveQuotePrice = v; },
                     +[](InteractiveChartInputs &in, double v) { in.supportLevels = {v}; },
                     +[](InteractiveChartInputs &in, double v) { in.candles[3].high = v; }}) {
    InteractiveChartInputs bad = inputs;
    // JSON has no infinity or NaN, so the whole encoding must fail instead of sending a
    // substitute. The second spoil overwrites the same field, which means each failure has a
    // single cause.
    spoil(bad, inf);
    EXPECT_EQ(encodedInteractiveChartPayload(bad), std::nullopt);
    spoil(bad, std::nan(""));
    EXPECT_EQ(encodedInteractiveChartPayload(bad), std::nullopt);
  }
}

TEST(InteractiveChartPayload, PricesCarryTheInstrumentsDecimals) {
  struct Case {
    const char *description;
    std::vector<double> closes;
    int decimals;
  };
  // One close of a dollar or more is enough for two decimals: 1.02 decides the second case
  // although the last bar is 0.97. Four decimals need a series that stays below a dollar
  // throughout, and an empty series falls back to two.
  const Case cases[] = {
      {"a stock in dollars and cents", {227.18569946289062, 228.375}, 2},
      {"a stock that fell below a dollar on its last bar", {1.02, 0.97}, 2},
      {"a coin that never closed at a dollar", {0.1234, 0.0987}, 4},
      {"no candles yet", {}, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    InteractiveChartInputs inputs;
    inputs.interval = "1d";
    // The last of i + 1 daily candles supplies the date of day i, so the closes land on
    // consecutive days: index 1 gets 2024-08-27.
    for (std::size_t i = 0; i < c.closes.size(); ++i)
      inputs.candles.push_back(payloadCandle(dailyCandles(static_cast<int>(i) + 1).back().date, c.closes[i]));
    EXPECT_EQ(decodedPayload(inputs)["priceDecimals"], c.decimals);
  }
}

} // namespace
} // namespace lv
