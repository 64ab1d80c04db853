// The native candle chart's series routines: windows, bucketing, averages, bounds, scales and domains.
#include "core/charts/CandlestickChartSeries.hpp"
#include "core/foundation/Clock.hpp"
#include "tests/core/charts/ChartTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace lv {
namespace {

using Series = CandlestickChartSeries;

// Checks the chart's series routines one by one on data small or regular enough to work out by
// hand. Raw candles are paired with their parsed dates by parsedOf and go into bucketing,
// averages, bounds and baseline; scale mapping, price domains and the volume band take plain
// numbers. Routines that work on a range also take a clock, since year-to-date depends on today. A
// result that cannot be computed comes back as an empty optional or an empty list. parsedOf keeps
// the order, so indices match the raw candles, and it needs readable dates because it dereferences
// each parse unchecked.
std::vector<ParsedChartCandle> parsedOf(const std::vector<MarketCandle> &candles) {
  std::vector<ParsedChartCandle> parsed;
  for (const auto &candle : candles)
    parsed.push_back({candle, *Series::parseDate(candle.date)});
  return parsed;
}

// A clock on 2024-06-15, well inside a year.
ManualClock midYearClock() { return ManualClock(*parseIso8601("2024-06-15T12:00:00Z")); }

TEST(CandlestickChartSeries, ParsesDaysAndDateTimesWithOrWithoutFractions) {
  struct Case {
    const char *text;
    std::optional<double> unixSeconds;
  };
  // A plain day reads as midnight UTC. An offset is applied, so 16:30+02:00 and 14:30Z are the
  // same instant. 30 February is refused, not rolled over into March.
  const Case cases[] = {
      {"2024-03-15", 1710460800.0},
      {"2024-03-15T14:30:00Z", 1710513000.0},
      {"2024-03-15T14:30:00.500Z", 1710513000.5},
      {"2024-03-15T16:30:00+02:00", 1710513000.0},
      {"2024-02-30", std::nullopt},
      {"15/03/2024", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = Series::parseDate(c.text);
    // Has to be an ASSERT: it leaves the test on a mismatch, so the dereference of the expected
    // value below cannot meet an empty optional.
    ASSERT_EQ(parsed.has_value(), c.unixSeconds.has_value());
    if (parsed) {
      EXPECT_DOUBLE_EQ(unixSeconds(*parsed), *c.unixSeconds);
    }
  }
}

TEST(CandlestickChartSeries, BucketsOnlyWhenTheWindowHoldsMoreThan600) {
  const auto clock = midYearClock();
  struct Case {
    const char *description;
    int count;
    ChartTimeRange range;
    std::size_t expectedSize;
  };
  // The bucket sizes match the window's count divided by 400 and rounded up: 601 gives 2, 1000
  // gives 3 and 5000 gives 13. The count in the window decides, not the length of the series: 1M
  // reaches back 22 days, which is 23 candles, so 5,000 days stay as they are.
  const Case cases[] = {
      {"600 in the window stay", 600, ChartTimeRange::all, 600},
      {"601 in buckets of 2", 601, ChartTimeRange::all, 301},
      {"1,000 in buckets of 3", 1000, ChartTimeRange::all, 334},
      {"1M over 5,000 days holds 23 and stays", 5000, ChartTimeRange::m1, 5000},
      {"All over 5,000 days in buckets of 13", 5000, ChartTimeRange::all, 385},
      {"empty stays empty", 0, ChartTimeRange::all, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const auto parsed = parsedOf(testing::risingDays(c.count));
    const auto result = Series::downsampleIfNeeded(parsed, c.range, clock);
    ASSERT_EQ(result.size(), c.expectedSize);
    // back() on an empty vector is undefined, so the empty case stops at the size check. For the
    // others, merging must not move the newest date, as the chart's right edge depends on it.
    if (!parsed.empty()) {
      EXPECT_EQ(result.back().candle.date, parsed.back().candle.date);
      EXPECT_EQ(result.back().date, parsed.back().date);
    }
  }
}

TEST(CandlestickChartSeries, ABucketMergesItsRun) {
  const auto clock = midYearClock();
  auto candles = testing::risingDays(1000);
  // Puts the extremes of each run of three on its middle candle, so a merge that looked only at
  // the ends would fail. The first run has highs 2000, 2500, 2002 and lows 50, 10, 50.
  for (std::size_t i = 0; i < candles.size(); ++i) {
    candles[i].open = 1000.0 + static_cast<double>(i);
    candles[i].high = 2000.0 + static_cast<double>(i % 3 == 1 ? 500 : i);
    candles[i].low = 50.0 - static_cast<double>(i % 3 == 1 ? 40 : 0);
    candles[i].volume = static_cast<std::int64_t>(i);
    // Set on each candle so that its absence after the merge means it was dropped, not that it was
    // never there.
    candles[i].adjustedClose = 1.0;
  }
  const auto result = Series::downsampleIfNeeded(parsedOf(candles), ChartTimeRange::all, clock);
  ASSERT_EQ(result.size(), 334u);
  const MarketCandle &first = result.front().candle;
  // A bucket carries the date and close of its last candle but the open of its first. Opens start
  // at 1000 and closes at 100, so a mix-up of the two would show.
  EXPECT_EQ(first.date, candles[2].date);
  EXPECT_EQ(first.open, candles[0].open);
  EXPECT_EQ(first.close, candles[2].close);
  EXPECT_EQ(first.high, 2500.0);
  EXPECT_EQ(first.low, 10.0);
  EXPECT_EQ(first.volume, 0 + 1 + 2);
  EXPECT_FALSE(first.adjustedClose);
  const MarketCandle &last = result.back().candle;
  // 1000 = 333 × 3 + 1, so candle 999 is a run of its own. It keeps its prices and volume but
  // still loses the adjusted close, as in the longer runs.
  EXPECT_EQ(last, (MarketCandle{candles[999].date, candles[999].open, candles[999].high, candles[999].low,
                                candles[999].close, 999, std::nullopt}))
      << "the last run holds the final candle alone";
}

TEST(CandlestickChartSeries, AveragesAndBandFollowTheirPeriods) {
  const auto series199 = parsedOf(testing::risingDays(199));
  // One candle short of the period gives no average at all, rather than one over fewer candles.
  EXPECT_TRUE(Series::computeMovingAverage(series199, 200).empty());
  const auto sma50 = Series::computeMovingAverage(series199, 50);
  // 199 - 50 + 1 = 150 values. The id is the index of the last candle in the averaging window, so
  // the first is 49, and the date is taken from that same candle.
  ASSERT_EQ(sma50.size(), 150u);
  EXPECT_EQ(sma50.front().id, 49);
  EXPECT_EQ(sma50.front().date, series199[49].date);
  EXPECT_DOUBLE_EQ(sma50.front().value, 124.5); // mean of 100 … 149
  EXPECT_DOUBLE_EQ(sma50.back().value, 273.5);  // mean of 249 … 298

  // The band uses a period of 20: 19 candles give nothing, 20 give a single point.
  EXPECT_TRUE(Series::computeBollinger(parsedOf(testing::risingDays(19))).empty());
  const auto band = Series::computeBollinger(parsedOf(testing::risingDays(20)));
  ASSERT_EQ(band.size(), 1u);
  EXPECT_EQ(band[0].id, 19);
  // The variance of n consecutive integers is (n² - 1) / 12, here 399 / 12 = 33.25, so sigma is
  // about 5.766. Around the mean of 109.5 the band runs from about 97.97 to 121.03. Dividing by n
  // - 1 instead would miss the tolerance.
  const double sigma = std::sqrt((20.0 * 20.0 - 1) / 12); // population deviation of 20 consecutive integers
  EXPECT_NEAR(band[0].upper, 109.5 + 2 * sigma, 1e-9);
  EXPECT_NEAR(band[0].lower, 109.5 - 2 * sigma, 1e-9);

  // Unlike the simple average this one needs no full period: it starts at the first close and
  // gives a value per candle. The weight is 2 / (20 + 1), so 10 + 1 × 2/21 = 10.0952 and then
  // 10.0952 + 1.9048 × 2/21 = 10.2766.
  const auto ema = Series::computeExponentialAverage(parsedOf(testing::dailyCloses({10, 11, 12})), 20);
  ASSERT_EQ(ema.size(), 3u);
  EXPECT_DOUBLE_EQ(ema[0].value, 10);
  EXPECT_NEAR(ema[1].value, 10.0952381, 1e-7);
  EXPECT_NEAR(ema[2].value, 10.2766440, 1e-7);

  const auto one = parsedOf(testing::dailyCloses({100}));
  EXPECT_TRUE(Series::computeMovingAverage(one, 20).empty());
  EXPECT_TRUE(Series::computeBollinger(one).empty());
  ASSERT_EQ(Series::computeExponentialAverage(one, 20).size(), 1u);
  EXPECT_TRUE(Series::computeExponentialAverage({}, 20).empty());
}

TEST(CandlestickChartSeries, BoundsAndBaselineReadTheRangeWindow) {
  const auto clock = midYearClock();
  auto candles = testing::dailyCloses({0, 50, 60, 70});
  candles[0].low = -5; // outside a two-day window
  const auto parsed = parsedOf(candles);
  // The window is measured back from the last candle and includes its edge, so one day holds two
  // candles, 60 and 70. The -5 low and the 0 close show up once the range is all.
  const auto windowed = Series::priceBounds(parsed, ChartTimeRange::d1, clock);
  ASSERT_TRUE(windowed);
  EXPECT_EQ(*windowed, (ChartPriceBounds{60, 70}));
  EXPECT_EQ(*Series::priceBounds(parsed, ChartTimeRange::all, clock), (ChartPriceBounds{-5, 70}));
  EXPECT_EQ(Series::relativeScaleBaseline(parsed, ChartTimeRange::d1, clock), 60.0);
  // Passing no range reads the whole series, with the same result as range all on the next line.
  EXPECT_EQ(Series::relativeScaleBaseline(parsed, std::nullopt, clock), std::nullopt)
      << "a first close of 0 gives no baseline, later closes are not tried";
  EXPECT_EQ(Series::relativeScaleBaseline(parsed, ChartTimeRange::all, clock), std::nullopt);
  EXPECT_EQ(Series::relativeScaleBaseline({}, std::nullopt, clock), std::nullopt);
  EXPECT_EQ(Series::priceBounds(std::span<const ParsedChartCandle>{}), std::nullopt);

  auto spoiled = testing::dailyCloses({10, 11, 12});
  // Spoils the oldest candle, so the one-day window over the last two never sees it and still
  // yields 11 to 12.
  spoiled[0].high = std::nan("");
  EXPECT_EQ(Series::priceBounds(parsedOf(spoiled)), std::nullopt) << "one bad high spoils the whole series";
  EXPECT_EQ(Series::priceBounds(parsedOf(spoiled), ChartTimeRange::d1, clock), (ChartPriceBounds{11, 12}));

  auto inverted = testing::dailyCloses({10});
  // The low of 12 now lies above the high of 10. Inverted bounds are refused, not swapped.
  inverted[0].low = 12;
  EXPECT_EQ(Series::priceBounds(parsedOf(inverted)), std::nullopt);
}

TEST(CandlestickChartSeries, RangesAreOfferedOnce95PercentIsCovered) {
  const auto midYear = midYearClock();
  const std::vector<ChartTimeRange> offered{ChartTimeRange::m1, ChartTimeRange::m3, ChartTimeRange::m6,
                                            ChartTimeRange::ytd, ChartTimeRange::y1, ChartTimeRange::y5,
                                            ChartTimeRange::all};
  // 1M is 22 days or 1,900,800 seconds, and 95% of that is 1,805,760. Exactly that much history is
  // enough; the next check takes one second away and loses 1M.
  EXPECT_EQ(Series::supportedRanges(offered, 1'805'760, midYear),
            (std::vector<ChartTimeRange>{ChartTimeRange::m1, ChartTimeRange::all}));
  EXPECT_EQ(Series::supportedRanges(offered, 1'805'759, midYear), (std::vector<ChartTimeRange>{ChartTimeRange::all}));
  EXPECT_EQ(Series::supportedRanges(offered, 0, midYear), (std::vector<ChartTimeRange>{ChartTimeRange::all}));
  // 2024-06-15 is 166 days into the year: 166 × 82,080 s.
  EXPECT_EQ(Series::supportedRanges(std::vector{ChartTimeRange::ytd}, 166 * 82'080.0, midYear).size(), 1u);
  // One second short of the threshold. The result is empty because All is kept when it is among
  // the offered ranges, not added on its own.
  EXPECT_TRUE(Series::supportedRanges(std::vector{ChartTimeRange::ytd}, 166 * 82'080.0 - 1, midYear).empty());

  const ManualClock newYear(*parseIso8601("2025-01-01T10:00:00Z"));
  // With no day of the year completed, YTD needs 95% of zero, so even an empty history covers it.
  // The order of the offered list is kept.
  EXPECT_EQ(Series::supportedRanges(offered, 0, newYear),
            (std::vector<ChartTimeRange>{ChartTimeRange::ytd, ChartTimeRange::all}));
}

TEST(CandlestickChartSeries, ChartValueMapsEachScale) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double price;
    ChartScale scale;
    std::optional<double> baseline;
    std::optional<double> expected;
  };
  // Linear and log hand the price through unchanged, log refusing zero and below. Percent is
  // (price / baseline - 1) × 100, so 25 over 50 is -50; indexed is price / baseline × 100, so the
  // same price is 50. A baseline that is absent, zero or negative gives no value, and neither does
  // a NaN or infinite price.
  const Case cases[] = {
      {42, ChartScale::linear, std::nullopt, 42},
      {-3, ChartScale::linear, std::nullopt, -3},
      {nan, ChartScale::linear, std::nullopt, std::nullopt},
      {inf, ChartScale::log, std::nullopt, std::nullopt},
      {5, ChartScale::log, std::nullopt, 5},
      {0, ChartScale::log, std::nullopt, std::nullopt},
      {-1, ChartScale::log, std::nullopt, std::nullopt},
      {50, ChartScale::percent, 50.0, 0},
      {25, ChartScale::percent, 50.0, -50},
      {55, ChartScale::percent, 50.0, 10},
      {50, ChartScale::indexed, 50.0, 100},
      {25, ChartScale::indexed, 50.0, 50},
      {50, ChartScale::percent, std::nullopt, std::nullopt},
      {50, ChartScale::indexed, std::nullopt, std::nullopt},
      {50, ChartScale::indexed, 0.0, std::nullopt},
      {50, ChartScale::percent, -2.0, std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(toRaw(c.scale)) + " " + std::to_string(c.price));
    const auto value = Series::chartValue(c.price, c.scale, c.baseline);
    ASSERT_EQ(value.has_value(), c.expected.has_value());
    if (value) {
      EXPECT_NEAR(*value, *c.expected, 1e-12);
    }
  }
}

TEST(CandlestickChartSeries, DomainAndVolumeBandFromPlottedBounds) {
  // The smallest positive double, used as the lower end when clamping would otherwise leave a
  // domain at or below zero.
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double nan = std::nan("");
  struct DomainCase {
    const char *description;
    std::optional<ChartPriceBounds> bounds;
    bool clamp;
    std::optional<ChartValueDomain> expected;
  };
  // The padding is 5% of the span: 90 to 110 gains 1 on either side, -20 to 10 gains 1.5. Flat or
  // very narrow bounds get more than that, so the axis never collapses: 0.2 around 100, and 0.002
  // around the cents. There 0.001 - 0.002 falls below zero, which clamping replaces with the
  // smallest positive value.
  const DomainCase domains[] = {
      {"90 to 110", ChartPriceBounds{90, 110}, true, ChartValueDomain{89, 111}},
      {"a flat 100", ChartPriceBounds{100, 100}, true, ChartValueDomain{99.8, 100.2}},
      {"cents clamped", ChartPriceBounds{0.001, 0.002}, true, ChartValueDomain{tiny, 0.004}},
      {"cents unclamped", ChartPriceBounds{0.001, 0.002}, false, ChartValueDomain{-0.001, 0.004}},
      {"negative percent values", ChartPriceBounds{-20, 10}, false, ChartValueDomain{-21.5, 11.5}},
      {"inverted", ChartPriceBounds{110, 90}, true, std::nullopt},
      {"not a number", ChartPriceBounds{nan, 90}, true, std::nullopt},
      {"absent", std::nullopt, true, std::nullopt},
  };
  for (const auto &c : domains) {
    SCOPED_TRACE(c.description);
    const auto domain = Series::linearPriceDomain(c.bounds, c.clamp);
    ASSERT_EQ(domain.has_value(), c.expected.has_value());
    if (domain) {
      EXPECT_NEAR(domain->lower, c.expected->lower, 1e-12);
      EXPECT_NEAR(domain->upper, c.expected->upper, 1e-12);
      // The tolerance of 1e-12 would also accept 0 or a slightly negative number, so the clamped
      // end is compared exactly.
      if (c.expected->lower == tiny) {
        EXPECT_EQ(domain->lower, tiny);
      }
    }
  }

  struct VolumeCase {
    const char *description;
    std::int64_t volume;
    double maxVolume;
    std::optional<ChartPriceBounds> bounds;
    std::optional<ChartValueDomain> expected;
  };
  // The band rises from the low bound and the largest volume takes 18% of the price span: 20 ×
  // 0.18 = 3.6. Half that volume gives 1.8, and 100 to 200 at half gives 9. The share is held
  // between 0 and 1, and the divisor is at least 1, so a largest volume of 0 does not divide by
  // zero.
  const VolumeCase volumes[] = {
      {"half the largest", 500, 1000, ChartPriceBounds{90, 110}, ChartValueDomain{90, 91.8}},
      {"the largest", 1000, 1000, ChartPriceBounds{90, 110}, ChartValueDomain{90, 93.6}},
      {"zero volume", 0, 1000, ChartPriceBounds{90, 110}, ChartValueDomain{90, 90}},
      {"negative counts as zero", -5, 1000, ChartPriceBounds{90, 110}, ChartValueDomain{90, 90}},
      {"above the largest is capped", 5000, 1000, ChartPriceBounds{90, 110}, ChartValueDomain{90, 93.6}},
      {"a largest below one counts as one", 1, 0, ChartPriceBounds{90, 110}, ChartValueDomain{90, 93.6}},
      {"100 to 200", 500'000, 1'000'000, ChartPriceBounds{100, 200}, ChartValueDomain{100, 109}},
      {"inverted", 500, 1000, ChartPriceBounds{110, 90}, std::nullopt},
      {"absent", 500, 1000, std::nullopt, std::nullopt},
  };
  for (const auto &c : volumes) {
    SCOPED_TRACE(c.description);
    const auto range = Series::volumeOverlayRange(c.volume, c.maxVolume, c.bounds);
    // A zero volume still returns a range, one of no height, whereas missing or inverted bounds
    // return none. The two outcomes must not be confused.
    ASSERT_EQ(range.has_value(), c.expected.has_value());
    if (range) {
      EXPECT_NEAR(range->lower, c.expected->lower, 1e-9);
      EXPECT_NEAR(range->upper, c.expected->upper, 1e-9);
    }
  }
}

} // namespace
} // namespace lv
