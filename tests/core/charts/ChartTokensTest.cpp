// Chart enumerations: raw texts, titles, strict decoding, the scale lists and the range windows.
#include "core/charts/ChartIndicator.hpp"
#include "core/charts/ChartPresentation.hpp"
#include "core/charts/ChartRenderer.hpp"
#include "core/charts/ChartScale.hpp"
#include "core/charts/ChartTimeRange.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/JsonKit.hpp"
#include "tests/support/ScopedTimeZone.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace lv {
namespace {

// Every case in declared order, each raw value making its case again, with its title.
template <class E> void expectCases(std::span<const E> all, const std::vector<std::pair<std::string, std::string>> &rows) {
  // The size check is an ASSERT because the loop indexes both lists together, and a shorter `all`
  // would be read past its end. It leaves only this helper, so the caller still goes on to its
  // next enumeration.
  ASSERT_EQ(all.size(), rows.size());
  for (std::size_t index = 0; index < rows.size(); ++index) {
    const auto &[raw, shown] = rows[index];
    SCOPED_TRACE(raw);
    EXPECT_EQ(toRaw(all[index]), raw);
    // `fromRaw` gives an optional, so an unknown text shows up as a mismatch here and not as an
    // exception.
    EXPECT_EQ(fromRaw<E>(raw), all[index]);
    EXPECT_EQ(title(all[index]), shown);
    // This needs each title to differ from its own raw text, if only by case as in "linear" and
    // "Linear". A new case spelled the same in both would fail here.
    EXPECT_EQ(fromRaw<E>(shown), std::nullopt) << "a title is not a raw value";
  }
}

TEST(ChartTokens, CasesKeepTheirOrderRawTextsAndTitles) {
  // Rows are matched by position, so moving a case within its enumeration fails the test even when
  // its texts stay the same.
  expectCases(allChartScales(), {{"linear", "Linear"}, {"log", "Log"}, {"percent", "Percent"}, {"indexed", "Indexed"}});
  expectCases(allChartTimeRanges(), {{"d1", "1D"},
                                     {"d5", "5D"},
                                     {"m1", "1M"},
                                     {"m3", "3M"},
                                     {"m6", "6M"},
                                     {"ytd", "YTD"},
                                     {"y1", "1Y"},
                                     {"y5", "5Y"},
                                     {"all", "All"}});
  expectCases(allChartIndicators(), {{"sma20", "SMA 20"},
                                     {"sma50", "SMA 50"},
                                     {"sma200", "SMA 200"},
                                     {"ema20", "EMA 20"},
                                     {"rsi", "RSI"},
                                     {"macd", "MACD"},
                                     {"bollinger", "Bollinger"}});
  expectCases(allChartPresentations(),
              {{"candles", "Candles"}, {"bars", "Bars"}, {"line", "Line"}, {"area", "Area"}, {"baseline", "Baseline"}});
  expectCases(allChartRenderers(), {{"interactive", "Interactive"}, {"native", "Native"}});
}

TEST(ChartTokens, EnumerationsDecodeOnlyTheirRawValues) {
  EXPECT_EQ(decodeJsonText<ChartScale>(R"("indexed")"), ChartScale::indexed);
  EXPECT_EQ(decodeJsonText<ChartIndicator>(R"("sma200")"), ChartIndicator::sma200);
  EXPECT_EQ(decodeJsonText<ChartPresentation>(R"("baseline")"), ChartPresentation::baseline);
  EXPECT_EQ(encodeJsonText(ChartScale::percent), R"("percent")");
  // A list keeps the order it was given and is written without spaces between its elements.
  EXPECT_EQ(encodeJsonText(std::vector<ChartIndicator>{ChartIndicator::ema20, ChartIndicator::rsi}), R"(["ema20","rsi"])");

  struct Case {
    const char *description;
    std::function<void()> decode;
    // The whole message is compared, including the place at its end: "[1]" is the second element
    // of a list, and "the top level" is a value that stands alone.
    const char *error;
  };
  const Case cases[] = {
      {"a scale's title inside a list", [] { (void)decodeJsonText<std::vector<ChartScale>>(R"(["linear","Indexed"])"); },
       R"(expected one of the known values, not "Indexed" at [1])"},
      {"an empty scale", [] { (void)decodeJsonText<ChartScale>(R"("")"); }, R"(expected one of the known values, not "" at the top level)"},
      {"a scale as a number", [] { (void)decodeJsonText<ChartScale>("1"); }, "expected string at the top level"},
      {"an indicator in capitals", [] { (void)decodeJsonText<ChartIndicator>(R"("SMA200")"); },
       R"(expected one of the known values, not "SMA200" at the top level)"},
      {"a presentation's title", [] { (void)decodeJsonText<ChartPresentation>(R"("Candles")"); },
       R"(expected one of the known values, not "Candles" at the top level)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    try {
      c.decode();
      // Without this line a decode that wrongly succeeds would leave the try block quietly and the
      // row would pass.
      ADD_FAILURE() << "decoded";
    } catch (const JsonDecodeError &error) {
      EXPECT_STREQ(error.what(), c.error);
    }
  }
}

TEST(ChartTokens, ScalesNameTheirBaselineNeedAndTheListsTheRenderersOffer) {
  EXPECT_FALSE(usesRelativeBaseline(ChartScale::linear));
  EXPECT_FALSE(usesRelativeBaseline(ChartScale::log));
  EXPECT_TRUE(usesRelativeBaseline(ChartScale::percent));
  EXPECT_TRUE(usesRelativeBaseline(ChartScale::indexed));
  // The begin and end iterators come from two separate calls, so both calls must refer to the same
  // stored sequence. The copy into a vector allows one comparison for length, order and content.
  const std::vector<ChartScale> price(priceScales().begin(), priceScales().end());
  const std::vector<ChartScale> performance(performanceScales().begin(), performanceScales().end());
  EXPECT_EQ(price, (std::vector{ChartScale::linear, ChartScale::log, ChartScale::percent, ChartScale::indexed}));
  // The performance list leaves out percent and indexed, the two scales that need a relative
  // baseline according to the checks above.
  EXPECT_EQ(performance, (std::vector{ChartScale::linear, ChartScale::log}));
}

TEST(ChartTokens, RangeWindowsAreTradingDayCounts) {
  const ManualClock clock(dateFromUnixSeconds(1'700'000'000)); // 2023-11-14
  const struct {
    ChartTimeRange range;
    // An empty optional means no limit at all, which differs from a window of zero seconds.
    std::optional<double> seconds;
  } cases[] = {
      {ChartTimeRange::d1, 86'400},        {ChartTimeRange::d5, 432'000},      {ChartTimeRange::m1, 1'900'800},
      {ChartTimeRange::m3, 5'702'400},     {ChartTimeRange::m6, 11'404'800},   {ChartTimeRange::ytd, 317 * 86'400.0},
      {ChartTimeRange::y1, 21'772'800},    {ChartTimeRange::y5, 108'864'000},  {ChartTimeRange::all, std::nullopt},
  };
  // Divided by 86,400 the fixed windows are 1, 5, 22, 66, 132, 252 and 1,260 days, so a month
  // counts as 22 days and a year as 252. Year to date follows the clock instead: 14 November is
  // day 318 of 2023, which puts 317 days behind it.
  for (const auto &c : cases) {
    SCOPED_TRACE(toRaw(c.range));
    EXPECT_EQ(windowSeconds(c.range, clock), c.seconds);
  }
}

TEST(ChartTokens, YearToDateCountsLocalCalendarDays) {
  struct Case {
    const char *description;
    const char *zone;
    const char *now;
    int days;
  };
  // The last row shows why elapsed seconds are not enough. 04:30 UTC is 00:30 on 9 March in New
  // York, day 68 of the year, so 67 days have passed. The clock change took an hour away, so only
  // 66 days and 23.5 hours have elapsed, and rounding those down would give 66.
  const Case cases[] = {
      {"1 January", "UTC", "2026-01-01T00:00:00Z", 0},
      {"late on 1 January", "UTC", "2026-01-01T23:59:59Z", 0},
      {"2 January", "UTC", "2026-01-02T00:00:00Z", 1},
      {"31 December of a leap year", "UTC", "2024-12-31T12:00:00Z", 365},
      {"still the old year in New York", "America/New_York", "2026-01-01T03:00:00Z", 364},
      {"already 2 January in Tokyo", "Asia/Tokyo", "2026-01-01T15:00:00Z", 1},
      {"the day after spring forward, just after midnight", "America/New_York", "2026-03-09T04:30:00Z", 67},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    // The zone has to be in place before the day count is taken, because the same instant can fall
    // on different local dates. It is scoped to one pass of the loop, so each row sets its own.
    const test::ScopedTimeZone zone(c.zone);
    const ManualClock clock(*parseIso8601(c.now));
    EXPECT_EQ(daysSinceYearStart(clock), c.days);
    // The window is the day count times 86,400 even across a clock change: 67 days give 5,788,800
    // seconds.
    EXPECT_EQ(windowSeconds(ChartTimeRange::ytd, clock), c.days * 86'400.0);
  }
}

} // namespace
} // namespace lv
