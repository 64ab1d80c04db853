// The native candle chart's preparation: caches, scale fallbacks, domains, drawable levels, warnings and notes.
#include "core/charts/CandlestickChartModel.hpp"
#include "core/foundation/Clock.hpp"
#include "tests/core/charts/ChartTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace lv {
namespace {

// Drives the candle chart model from outside: range, scale and inputs go in through setters,
// appear shows it, and the checks read the prepared caches, bounds, levels, notes and warnings.
// PreparedChart runs that sequence where candles alone matter; tests with comparisons or drawings
// build the model by hand. Setter calls made after appear test what is prepared again and what is
// merely recomputed. The clock stands still at a chosen moment, because the year-to-date length
// depends on today. clockOn dereferences the parse result unchecked, so its text must be a
// readable ISO date.
ManualClock clockOn(const char *iso) { return ManualClock(*parseIso8601(iso)); }

// The other fields keep their defaults. Those defaults ask for SMA 200, which is why 150 plain
// candles already raise the indicator warning further down.
CandlestickChartInputs inputsWith(std::vector<MarketCandle> candles) {
  CandlestickChartInputs inputs;
  inputs.candles = std::move(candles);
  return inputs;
}

// A model shown once over the candles, on the given range and scale.
struct PreparedChart {
  explicit PreparedChart(std::vector<MarketCandle> candles, ChartTimeRange range = ChartTimeRange::all,
                         ChartScale scale = ChartScale::linear, const char *today = "2024-06-15T12:00:00Z")
      : clock(clockOn(today)), model(clock, scale) {
    // The range is set while the model still holds no candles and has to survive that: 1Y over 400
    // candles still reads 1Y after appear.
    model.setRange(range);
    model.setInputs(inputsWith(std::move(candles)));
    model.appear();
  }
  // Must stay above model: members are initialised in declaration order, and the model is
  // constructed from this clock.
  ManualClock clock;
  CandlestickChartModel model;
};

TEST(CandlestickChartModel, NoCandlesShowAnEmptyChart) {
  PreparedChart chart({}, ChartTimeRange::m3, ChartScale::log);
  const auto &model = chart.model;
  EXPECT_TRUE(model.hasPreparedCache());
  EXPECT_EQ(model.accessibilitySummary(), "Price chart \u2014 no data");
  EXPECT_EQ(model.rangeAvailabilityNote(), std::nullopt);
  // Log was asked for, but an empty series does not count as all positive, so the chart falls back
  // to linear and reports the same warning as for non-positive prices.
  EXPECT_EQ(model.effectiveScale(), ChartScale::linear);
  EXPECT_EQ(model.scaleWarning(), "Log scale unavailable because one or more candles contain non-positive prices.");
  EXPECT_EQ(model.range(), ChartTimeRange::all) << "3M is not offered over no history";
  // Thirty days of 86,400 seconds, the length for an empty chart. A single candle gets one day
  // instead.
  EXPECT_EQ(model.visibleDomainSeconds(), 2'592'000);
  // The largest volume is 1 rather than 0 when there are no candles, which keeps it usable as a
  // divisor.
  EXPECT_EQ(model.cachedMaxVolume(), 1);
  EXPECT_FALSE(model.cachedAllPositive());
}

TEST(CandlestickChartModel, AggregatesWindowsAbove600AndSaysSo) {
  struct Case {
    int count;
    std::size_t prepared;
    std::optional<std::string> note;
  };
  // 600 candles are still drawn one by one. 601 are merged in pairs, giving 300 full pairs and one
  // left over, so 301. 1000 go in threes, giving 333 full runs and one left over, so 334.
  const Case cases[] = {
      {600, 600, std::nullopt},
      {601, 301, "Showing 301 of 601 candles (OHLC aggregated for performance)"},
      {1000, 334, "Showing 334 of 1000 candles (OHLC aggregated for performance)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.count);
    PreparedChart chart(testing::risingDays(c.count));
    EXPECT_EQ(chart.model.cachedParsed().size(), c.prepared);
    // The full parsed series is kept beside the merged one, so its size is the raw count whatever
    // the bucketing did.
    EXPECT_EQ(chart.model.cachedParsedAll().size(), static_cast<std::size_t>(c.count));
    EXPECT_EQ(chart.model.downsampleNote(), c.note);
    EXPECT_EQ(chart.model.isDownsampled(), c.note.has_value());
    // An average over 20 candles has its first value at the twentieth, so 19 are lost: 301
    // prepared candles give 282 values, not the 582 that the raw 601 would give.
    EXPECT_EQ(chart.model.cachedSMA20().size(), c.prepared - 19) << "averages follow the prepared candles";
  }
}

TEST(CandlestickChartModel, WarningsFollowTheData) {
  PreparedChart short150(testing::risingDays(150));
  EXPECT_EQ(short150.model.indicatorWarning(), "SMA 200 needs 200 candles to render; only 150 loaded.");
  EXPECT_EQ(short150.model.chartDataWarning(), std::nullopt);

  auto candles = testing::risingDays(30);
  // A single NaN close among 30 candles is enough to withhold the price bounds, and with them the
  // linear axis domain.
  candles[10].close = std::nan("");
  PreparedChart spoiled(candles);
  EXPECT_EQ(spoiled.model.chartDataWarning(),
            "Chart contains invalid OHLC values; price scale cannot be computed safely.");
  EXPECT_EQ(spoiled.model.cachedDisplayedBounds(), std::nullopt);
  EXPECT_EQ(spoiled.model.linearYDomain(), std::nullopt) << "the axis falls back to the automatic domain";

  // Same 150 candles, but SMA 200 is no longer requested. The warning must go away, as it concerns
  // requested averages and not the length of the history alone.
  CandlestickChartInputs withoutLongAverage = inputsWith(testing::risingDays(150));
  withoutLongAverage.indicators = {ChartIndicator::sma20};
  short150.model.setInputs(withoutLongAverage);
  EXPECT_EQ(short150.model.indicatorWarning(), std::nullopt);
}

TEST(CandlestickChartModel, AShortHistoryResetsTheRangeAndPreparesAgain) {
  PreparedChart chart(testing::risingDays(400), ChartTimeRange::y1);
  EXPECT_EQ(chart.model.range(), ChartTimeRange::y1);
  // Taken after the first showing, so that the difference below counts just the work caused by the
  // next setInputs.
  const int before = chart.model.preparationCount();
  chart.model.setInputs(inputsWith(testing::risingDays(101)));
  EXPECT_EQ(chart.model.range(), ChartTimeRange::all);
  // One setInputs call costs two preparations: one for the new candles, and one more because 1Y no
  // longer fits and the range changes to all.
  EXPECT_EQ(chart.model.preparationCount(), before + 2);
  const auto offered = chart.model.availableRanges();
  EXPECT_EQ(std::find(offered.begin(), offered.end(), ChartTimeRange::y1), offered.end());
  // 101 daily candles span 100 days. On 2024-06-15 the year is 166 days old and 95% of that is
  // about 158 days, so YTD is hidden too, while 3M stays on offer.
  EXPECT_EQ(chart.model.rangeAvailabilityNote(), "6M/YTD/1Y/5Y hidden \u2014 only 100 days of history loaded");
}

TEST(CandlestickChartModel, EqualInputsPrepareNothingAndScalesOnlyRebound) {
  PreparedChart chart(testing::risingDays(50));
  const int before = chart.model.preparationCount();
  // The candles are built anew, so this shows that inputs are compared by value. False means
  // nothing changed.
  EXPECT_FALSE(chart.model.setInputs(inputsWith(testing::risingDays(50))));
  EXPECT_FALSE(chart.model.setRange(ChartTimeRange::all));
  EXPECT_TRUE(chart.model.setSelectedScale(ChartScale::indexed));
  // Differs from the held inputs in the support level alone. The call reports a change, yet the
  // preparation count has to stay put because the candles are the same.
  CandlestickChartInputs levels = inputsWith(testing::risingDays(50));
  levels.supportLevels = {500};
  EXPECT_TRUE(chart.model.setInputs(levels));
  EXPECT_EQ(chart.model.preparationCount(), before);
  // The first close is 100, so the indexed value of a price equals the price itself: 500 / 100 ×
  // 100 = 500. That lies far above the candles, whose closes end at 149.
  EXPECT_DOUBLE_EQ(chart.model.cachedDisplayedBounds()->high, 500.0) << "the level widens the indexed bounds";
}

TEST(CandlestickChartModel, RelativeScalesPlotAgainstTheFirstClose) {
  std::vector<MarketCandle> candles = testing::dailyCloses({50, 52});
  // Field order is date, open, high, low, close, volume, adjusted close. Opening at 50 and closing
  // at 55 against a first close of 50 gives 0% and 10%.
  candles[1] = {candles[1].date, 50, 56, 49, 55, 10, std::nullopt};
  CandlestickChartInputs inputs = inputsWith(candles);
  inputs.comparisonSymbol = "SPY";
  // The comparison is measured from its own first close of 100, so 104 plots as 4%. Measured from
  // the main symbol's 50 it would be 108%.
  inputs.comparisonCandles = testing::dailyCloses({100, 104});

  const ManualClock clock = clockOn("2024-06-15T12:00:00Z");
  CandlestickChartModel model(clock, ChartScale::percent);
  model.setRange(ChartTimeRange::all);
  model.setInputs(inputs);
  model.appear();
  EXPECT_EQ(model.relativeScaleBaseline(), 50.0);
  auto values = model.displayValues(candles[1]);
  ASSERT_TRUE(values);
  EXPECT_NEAR(values->open, 0, 1e-12);
  EXPECT_NEAR(values->close, 10, 1e-12);
  EXPECT_EQ(model.comparisonOverlayYValues().size(), 2u);
  EXPECT_NEAR(model.comparisonOverlayYValues()[1], 4, 1e-12);
  EXPECT_EQ(model.scaleWarning(), std::nullopt);

  model.setSelectedScale(ChartScale::indexed);
  // Read again because the earlier result holds percent values. Indexed puts the baseline at 100,
  // so 55 / 50 becomes 110 and the comparison's 104 / 100 becomes 104.
  values = model.displayValues(candles[1]);
  EXPECT_NEAR(values->open, 100, 1e-12);
  EXPECT_NEAR(values->close, 110, 1e-12);
  EXPECT_NEAR(model.comparisonOverlayYValues()[1], 104, 1e-12);

  model.setSelectedScale(ChartScale::linear);
  EXPECT_FALSE(model.comparisonOverlaySeries()) << "no overlay under the linear scale";
  // The linear scale plots raw prices, so it has no baseline even though the first close of 50
  // would be a valid one.
  EXPECT_EQ(model.relativeScaleBaseline(), std::nullopt);
}

TEST(CandlestickChartModel, AMissingBaselineFallsBackToLinearWithItsWarning) {
  // The first close of 0 cannot serve as a divisor, and the later 5 is not used in its place. The
  // chart draws linear, while the warning names the scale that was asked for.
  PreparedChart percent(testing::dailyCloses({0, 5, 6}), ChartTimeRange::all, ChartScale::percent);
  EXPECT_EQ(percent.model.effectiveScale(), ChartScale::linear);
  EXPECT_EQ(percent.model.scaleWarning(),
            "Percent scale unavailable because the first visible close is missing or non-positive.");
  PreparedChart indexed(testing::dailyCloses({0, 5, 6}), ChartTimeRange::all, ChartScale::indexed);
  EXPECT_EQ(indexed.model.scaleWarning(),
            "Indexed scale unavailable because the first visible close is missing or non-positive.");
}

TEST(CandlestickChartModel, LogScaleHidesNonPositiveDrawings) {
  CandlestickChartInputs inputs = inputsWith(testing::risingDays(30));
  // The candles are positive, so a level of -5 does not cost the chart its log scale. That level
  // is hidden and 110 stays.
  inputs.supportLevels = {-5, 110};
  const ManualClock clock = clockOn("2024-06-15T12:00:00Z");
  CandlestickChartModel model(clock, ChartScale::log);
  model.setInputs(inputs);
  model.appear();
  EXPECT_EQ(model.effectiveScale(), ChartScale::log);
  EXPECT_EQ(model.visibleSupportLevels(), std::vector<double>{110});
  EXPECT_EQ(model.scaleWarning(), "Non-positive support levels are hidden in log scale.");

  inputs.supportLevels = {110};
  // The line starts at price 0, which has no logarithm. One such end drops the whole line,
  // although the other end at 120 could be plotted.
  inputs.trendLines = {{"t1", "Line", "2024-01-02", 0, "2024-01-10", 120}};
  // The levels run down from 100 at 0% to -10 at 100%, over a span of 110. The 50% level is 45 and
  // the 79% one is still above zero, so 100% alone is lost.
  inputs.fibonacciRetracements = {{"fib-1", "Swing", -10, 100}};
  model.setInputs(inputs);
  EXPECT_EQ(model.scaleWarning(), "Non-positive drawings are hidden in log scale.");
  EXPECT_TRUE(model.visibleTrendLines().empty());
  const auto levels = model.visibleFibLevels();
  ASSERT_EQ(levels.size(), 6u) << "only the level priced below zero is left out";
  EXPECT_EQ(levels.back().id, "fib-1-79%");
}

TEST(CandlestickChartModel, LevelsAndLinesCarryTheirIdsAndLabels) {
  CandlestickChartInputs inputs = inputsWith(testing::risingDays(30));
  inputs.trendLines = {{"t1", "Up", "2024-01-02", 101, "2024-01-10T00:00:00.000Z", 109},
                       {"t2", "Broken", "2024-01-02", 101, "not a date", 400}};
  inputs.fibonacciRetracements = {{"fib-a", "60-bar range", 100, 200}};
  const ManualClock clock = clockOn("2024-06-15T12:00:00Z");
  CandlestickChartModel model(clock);
  model.setRange(ChartTimeRange::all);
  model.setInputs(inputs);
  model.appear();

  // Both lines have valid prices. t1 also mixes a plain day with a full date-time, and both forms
  // have to read.
  const auto lines = model.visibleTrendLines();
  ASSERT_EQ(lines.size(), 1u) << "a line whose end date does not read is not drawn";
  EXPECT_EQ(lines[0].points[0].id, "t1-start");
  EXPECT_EQ(lines[0].points[1].id, "t1-end");
  EXPECT_EQ(lines[0].points[1].value, 109);
  EXPECT_EQ(model.drawingAwarePriceBounds()->high, 400) << "its prices still widen the bounds";
  EXPECT_EQ(model.scaleWarning(), std::nullopt);

  std::vector<std::string> ids;
  for (const auto &level : model.visibleFibLevels())
    ids.push_back(level.id);
  // The ratios are rounded to whole percents in the ids, and the levels come in order from 0% to
  // 100%. The label checked below uses the same rounded figure.
  EXPECT_EQ(ids, (std::vector<std::string>{"fib-a-0%", "fib-a-24%", "fib-a-38%", "fib-a-50%", "fib-a-62%", "fib-a-79%",
                                           "fib-a-100%"}));
  EXPECT_EQ(model.visibleFibLevels()[4].label, "60-bar range 62%");
}

TEST(CandlestickChartModel, LogDomainStartsAtTheLowestLow) {
  struct Case {
    double low;
    double high;
    double lower;
    double upper;
  };
  // The lower end is the lowest low without padding, which keeps it above zero for the logarithm.
  // The upper end adds 5% of the span: 20 + 0.05 × 10 = 20.5, and 0.01 + 0.05 × 0.006 = 0.0103.
  const Case cases[] = {
      {10, 20, 10, 20.5},
      {0.004, 0.01, 0.004, 0.0103}, // a sub-cent series stays inside its axis
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.low);
    std::vector<MarketCandle> candles = testing::dailyCloses({c.low, c.high});
    // This and the next line keep the first candle's high and the second one's low inside the span
    // of the case, so the bounds are exactly its low and high.
    candles[0].high = c.low;
    candles[1].low = c.high;
    PreparedChart chart(candles, ChartTimeRange::all, ChartScale::log);
    const auto domain = chart.model.yDomainBounds();
    ASSERT_TRUE(domain);
    EXPECT_NEAR(domain->lower, c.lower, 1e-12);
    EXPECT_NEAR(domain->upper, c.upper, 1e-12);
    EXPECT_EQ(chart.model.linearYDomain(), std::nullopt);
  }
  PreparedChart linear(testing::dailyCloses({10, 20}));
  // The two domain getters complement each other here: the log chart fills yDomainBounds, the
  // linear one linearYDomain, and the other stays empty.
  EXPECT_EQ(linear.model.yDomainBounds(), std::nullopt);
  EXPECT_TRUE(linear.model.linearYDomain());
}

TEST(CandlestickChartModel, RangeNoteNamesWhatTheHistoryCannotFill) {
  struct Case {
    const char *description;
    int days;
    const char *today;
    std::optional<std::string> note;
  };
  // N daily candles span N - 1 days, but a lone candle is reported as 1 day. YTD depends on today:
  // on 20 January 19 days have passed, which 30 days of history cover, while by mid-June 165 have
  // passed and they do not.
  const Case cases[] = {
      {"400 days", 401, "2025-06-15T12:00:00Z", "5Y hidden \u2014 only 400 days of history loaded"},
      {"30 days", 31, "2025-06-15T12:00:00Z", "3M/6M/YTD/1Y/5Y hidden \u2014 only 30 days of history loaded"},
      {"30 days in January", 31, "2025-01-20T12:00:00Z", "3M/6M/1Y/5Y hidden \u2014 only 30 days of history loaded"},
      {"a single candle", 1, "2025-06-15T12:00:00Z", "1M/3M/6M/YTD/1Y/5Y hidden \u2014 only 1 days of history loaded"},
      {"six years", 1300, "2025-06-15T12:00:00Z", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    PreparedChart chart(testing::risingDays(c.days), ChartTimeRange::all, ChartScale::linear, c.today);
    EXPECT_EQ(chart.model.rangeAvailabilityNote(), c.note);
  }
}

TEST(CandlestickChartModel, VisibleLengthNeverDropsBelowADay) {
  PreparedChart newYear(testing::risingDays(30), ChartTimeRange::all, ChartScale::linear, "2025-01-01T08:00:00Z");
  // On 1 January no full day of the year has passed, so YTD is offered but would be zero seconds
  // long. The visible length is raised to one day.
  newYear.model.setRange(ChartTimeRange::ytd);
  EXPECT_EQ(newYear.model.range(), ChartTimeRange::ytd);
  EXPECT_EQ(newYear.model.visibleDomainSeconds(), 86'400);
  PreparedChart single(testing::risingDays(1));
  EXPECT_EQ(single.model.visibleDomainSeconds(), 86'400);
  PreparedChart month(testing::risingDays(60), ChartTimeRange::m1);
  // 1M counts as 22 days: 22 × 86,400 = 1,900,800 seconds. The scroll position starts at the
  // newest candle.
  EXPECT_EQ(month.model.visibleDomainSeconds(), 1'900'800);
  EXPECT_EQ(month.model.scrollPosition(), month.model.cachedParsed().back().date);
}

// The summary is read to the user: its figures are in the user's locale, whatever the C library's.
TEST(CandlestickChartModel, SummaryReadsTheFirstAndLastPreparedCandles) {
  std::vector<MarketCandle> candles = testing::dailyCloses({100, 105, 110});
  // A high above one thousand makes the grouping mark show, a comma in en_US and a point in de_DE.
  // The figure also proves that high and low belong to the latest candle, as does the second case,
  // where the high is 150 and not 200.
  candles[2].high = 1112;
  candles[2].low = 108;
  struct Case {
    const char *locale;
    std::vector<MarketCandle> candles;
    std::string expected;
  };
  const Case cases[] = {
      {"en_US", candles,
       "Price chart: 3 candles, from 100.00 to 110.00 (up 10.0%). Latest close 110.00, high 1,112.00, low 108.00."},
      {"en_US", testing::dailyCloses({200, 150}),
       "Price chart: 2 candles, from 200.00 to 150.00 (down 25.0%). Latest close 150.00, high 150.00, low 150.00."},
      {"de_DE", candles,
       "Price chart: 3 candles, from 100,00 to 110,00 (up 10,0\u00A0%). Latest close 110,00, high 1.112,00, low 108,00."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.locale);
    // Declared before the chart so that it is in force while the summary is prepared and read.
    const testing::ScopedIcuLocale locale(c.locale);
    PreparedChart chart(c.candles);
    EXPECT_EQ(chart.model.accessibilitySummary(), c.expected);
  }
}

TEST(CandlestickChartModel, RecordedAaplCandlesPrepareOnEveryScale) {
  const auto candles = testing::recordedAaplDailyCandles();
  ASSERT_FALSE(candles.empty());
  for (const ChartScale scale : priceScales()) {
    SCOPED_TRACE(toRaw(scale));
    PreparedChart chart(candles, ChartTimeRange::m3, scale, "2025-06-15T12:00:00Z");
    // No fallback is accepted: the recorded prices have to be positive for log and start with a
    // usable baseline for percent and indexed.
    EXPECT_EQ(chart.model.effectiveScale(), scale);
    // Nothing is merged, since the 3M window holds no more than 600 candles, and the prepared
    // series also keeps the candles outside that window.
    EXPECT_EQ(chart.model.cachedParsed().size(), candles.size());
    EXPECT_TRUE(chart.model.cachedDisplayedBounds());
    EXPECT_EQ(chart.model.scaleWarning(), std::nullopt);
  }
}

} // namespace
} // namespace lv
