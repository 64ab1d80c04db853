// Indexing a comparison symbol's closes: the base by range, unreadable dates, unusable closes, the ytd window.
#include "core/charts/ComparisonSeries.hpp"
#include "core/foundation/Clock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace lv {
namespace {

// All four prices are the same value, so a test states just the close. The date is passed on as
// text without a check, which lets the tables below supply dates that cannot be read.
MarketCandle candle(std::string date, double close) {
  return {std::move(date), close, close, close, close, 1'000, std::nullopt};
}

// Each point is close / base * 100. The range only chooses the base, which is the first candle
// inside the window. Candles before the window still become points.
TEST(ComparisonSeries, IndexesClosesToTheFirstCandleOfTheRange) {
  struct Case {
    const char *description;
    std::vector<MarketCandle> candles;
    std::optional<ChartTimeRange> range;
    // The ytd rows use 10:00 UTC, which falls on the same calendar date in zones from UTC-10 to
    // just short of UTC+14. That matters because ytd counts local days and this test sets no zone.
    const char *now; // the wall clock, read by ytd only
    std::vector<std::pair<const char *, double>> points; // date as ISO 8601, value
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // With 50 as the base these closes read 100, 110 and 120. With 55 as the base they read about
  // 90.9, 100 and 109.1.
  const std::vector<MarketCandle> threeDays = {candle("2024-03-13", 50), candle("2024-03-14", 55), candle("2024-03-15", 60)};
  // The window is measured back from the last candle, not from the clock: d1 from 15 March reaches
  // 14 March at midnight, and a candle exactly on that edge counts. Closes are checked over the
  // whole list, so one that is zero, negative or not finite empties the series even outside the
  // window. Candles with unreadable dates are dropped before that check.
  const Case cases[] = {
      {"no candles", {}, std::nullopt, "2024-06-01T00:00:00Z", {}},
      {"no range: the first candle is the base",
       threeDays,
       std::nullopt,
       "2024-06-01T00:00:00Z",
       {{"2024-03-13T00:00:00Z", 100}, {"2024-03-14T00:00:00Z", 110}, {"2024-03-15T00:00:00Z", 120}}},
      {"all is the same as no range",
       threeDays,
       ChartTimeRange::all,
       "2024-06-01T00:00:00Z",
       {{"2024-03-13T00:00:00Z", 100}, {"2024-03-14T00:00:00Z", 110}, {"2024-03-15T00:00:00Z", 120}}},
      {"d1 reaches back exactly one day: the middle candle is the base, the first is kept",
       threeDays,
       ChartTimeRange::d1,
       "2024-06-01T00:00:00Z",
       {{"2024-03-13T00:00:00Z", 50.0 / 55 * 100}, {"2024-03-14T00:00:00Z", 100}, {"2024-03-15T00:00:00Z", 60.0 / 55 * 100}}},
      {"a window longer than the data keeps the first candle as the base",
       threeDays,
       ChartTimeRange::y5,
       "2024-06-01T00:00:00Z",
       {{"2024-03-13T00:00:00Z", 100}, {"2024-03-14T00:00:00Z", 110}, {"2024-03-15T00:00:00Z", 120}}},
      {"ytd on 1 January is zero seconds: only the last candle and its twin qualify",
       {candle("2024-03-13", 50), candle("2024-03-15T00:00:00Z", 40), candle("2024-03-15", 80)},
       ChartTimeRange::ytd,
       "2025-01-01T10:00:00Z",
       {{"2024-03-13T00:00:00Z", 125}, {"2024-03-15T00:00:00Z", 100}, {"2024-03-15T00:00:00Z", 200}}},
      {"ytd on 3 January reaches two days back",
       threeDays,
       ChartTimeRange::ytd,
       "2025-01-03T10:00:00Z",
       {{"2024-03-13T00:00:00Z", 100}, {"2024-03-14T00:00:00Z", 110}, {"2024-03-15T00:00:00Z", 120}}},
      {"a zero close before the range spoils the whole series",
       {candle("2024-03-12", 0), candle("2024-03-13", 50), candle("2024-03-14", 55)},
       ChartTimeRange::d1,
       "2024-06-01T00:00:00Z",
       {}},
      {"a negative close", {candle("2024-03-13", 50), candle("2024-03-14", -1)}, std::nullopt, "2024-06-01T00:00:00Z", {}},
      {"a non-finite close", {candle("2024-03-13", nan), candle("2024-03-14", 5)}, std::nullopt, "2024-06-01T00:00:00Z", {}},
      {"an infinite close", {candle("2024-03-13", 5), candle("2024-03-14", infinity)}, std::nullopt, "2024-06-01T00:00:00Z", {}},
      {"a bad close on an unreadable date does not count",
       {candle("2024-13-01", 0), candle("2024-03-13", 50), candle("2024-03-14", 75)},
       std::nullopt,
       "2024-06-01T00:00:00Z",
       {{"2024-03-13T00:00:00Z", 100}, {"2024-03-14T00:00:00Z", 150}}},
      {"month 13 is dropped and the others keep their order",
       {candle("2024-03-14", 40), candle("2024-13-01", 1), candle("2024-03-13", 20)},
       std::nullopt,
       "2024-06-01T00:00:00Z",
       {{"2024-03-14T00:00:00Z", 100}, {"2024-03-13T00:00:00Z", 50}}},
      {"ISO date-times with a zone read; fractional seconds do not",
       {candle("2024-03-13T14:30:00Z", 10), candle("2024-03-14T09:30:00-05:00", 12), candle("2024-03-15T14:30:00.500Z", 99)},
       std::nullopt,
       "2024-06-01T00:00:00Z",
       {{"2024-03-13T14:30:00Z", 100}, {"2024-03-14T14:30:00Z", 120}}},
      {"no date reads", {candle("yesterday", 10), candle("", 12)}, std::nullopt, "2024-06-01T00:00:00Z", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const ManualClock clock(*parseIso8601(c.now));
    const ComparisonSeries series = ComparisonSeries::normalized("^GSPC", c.candles, c.range, clock);
    EXPECT_EQ(series.symbol, "^GSPC");
    // For the rows that expect no points this is the deciding check, since the loop below does not
    // run. For the others it keeps the indexing within both lists.
    ASSERT_EQ(series.points.size(), c.points.size());
    for (std::size_t index = 0; index < c.points.size(); ++index) {
      SCOPED_TRACE(index);
      // Comparing instants lets "09:30:00-05:00" match the expected 14:30 UTC.
      EXPECT_EQ(series.points[index].date, *parseIso8601(c.points[index].first));
      // Values such as 50.0 / 55 * 100 are not exact in binary, hence the small tolerance.
      EXPECT_NEAR(series.points[index].value, c.points[index].second, 1e-9);
    }
  }
}

// Dividing a close by itself gives exactly 1, and times 100 exactly 100, so the base can be
// compared without a tolerance. Multiplying before dividing could round on closes such as 0.1 or
// 0.7.
TEST(ComparisonSeries, TheBasePointReadsExactlyOneHundredAndTheSymbolStaysAsGiven) {
  const std::vector<MarketCandle> candles = {candle("2024-03-13", 0.1), candle("2024-03-14", 0.7),
                                             candle("2024-03-15", 0.3)};
  const auto plain = ComparisonSeries::normalized(" spy ", candles);
  // The symbol is neither trimmed nor put in capitals.
  EXPECT_EQ(plain.symbol, " spy ");
  ASSERT_EQ(plain.points.size(), 3u);
  EXPECT_EQ(plain.points[0].value, 100.0);
  // The clock's time does not matter here, because d1 is a fixed window.
  const ManualClock clock;
  const auto ranged = ComparisonSeries::normalized("SPY", candles, ChartTimeRange::d1, clock);
  ASSERT_EQ(ranged.points.size(), 3u);
  // One day back from 15 March is 14 March, so the second candle, with close 0.7, is the base.
  EXPECT_EQ(ranged.points[1].value, 100.0);
}

} // namespace
} // namespace lv
