// The RSI and MACD series: their edges, the recorded AAPL answer against exact references, the replay cut.
#include "core/charts/ChartIndicatorSeries.hpp"
#include "tests/core/charts/ChartTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace lv {
namespace {

using lv::testing::chartDayText;
using lv::testing::closeCandle;
using lv::testing::dailyCloses;

std::vector<std::string> datesOf(const std::vector<RollingMetricPoint> &points) {
  std::vector<std::string> dates;
  for (const auto &point : points)
    dates.push_back(point.date);
  return dates;
}

// The parentheses matter: they ask for count copies of value, whereas braces would mean a list of
// two elements.
std::vector<double> repeated(std::size_t count, double value) { return std::vector<double>(count, value); }

TEST(ChartIndicatorSeries, RsiNeedsFifteenReadableCandles) {
  std::vector<double> rising;
  std::vector<double> falling;
  for (int i = 0; i < 20; ++i) {
    rising.push_back(100 + i);
    falling.push_back(100 - i);
  }
  // Compares the dates of all points but only the first value, and that only where a case gives
  // one.
  struct Case {
    const char *description;
    std::vector<MarketCandle> candles;
    std::vector<std::string> dates;
    std::optional<double> first; // the first value, when there is one
  };
  // Sixteen candles, one dated on a day that does not exist and with a huge close. If it were
  // counted there would be two points instead of one, so the expected dates show that it was left
  // out.
  std::vector<MarketCandle> withUnreadable = dailyCloses(repeated(15, 10));
  withUnreadable.insert(withUnreadable.begin() + 3, closeCandle("2024-02-30", 1'000'000));
  // Fifteen candles make the fourteen changes that the first point needs. With neither gains nor
  // losses the value is 50; with gains only it is 100 and with losses only 0.
  const Case cases[] = {
      {"14 candles give nothing", dailyCloses(repeated(14, 10)), {}, std::nullopt},
      {"15 equal closes give one point of 50, on the 15th candle", dailyCloses(repeated(15, 10)), {chartDayText(14)}, 50},
      {"closes that only rise give 100", dailyCloses(std::vector<double>(rising.begin(), rising.begin() + 15)),
       {chartDayText(14)}, 100},
      {"fourteen falls give 0", dailyCloses(std::vector<double>(falling.begin(), falling.begin() + 15)),
       {chartDayText(14)}, 0},
      {"an unreadable date leaves its candle out of every change", withUnreadable, {chartDayText(14)}, 50},
      {"14 readable of 15 give nothing",
       [] {
         auto candles = dailyCloses(repeated(15, 10));
         candles[7].date = "soon";
         return candles;
       }(),
       {},
       std::nullopt},
      {"no candles", {}, {}, std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const auto points = ChartIndicatorSeries::rsi(c.candles);
    EXPECT_EQ(datesOf(points), c.dates);
    // A missing point has already been reported by the date check, which does not stop the test,
    // so front() must be kept from an empty list.
    if (c.first && !points.empty()) {
      EXPECT_EQ(points.front().value, *c.first);
    }
  }
  EXPECT_EQ(ChartIndicatorSeries::rsi(dailyCloses(rising)).size(), 6u) << "n − 14 points";
}

TEST(ChartIndicatorSeries, WilderSmoothingAfterTheSeed) {
  // Seven rises of 2 and seven falls of 1 seed G = 1, L = 0.5; then a rise of 3 and a fall of 6.
  std::vector<double> closes{100};
  for (int i = 0; i < 7; ++i)
    closes.push_back(closes.back() + 2);
  for (int i = 0; i < 7; ++i)
    closes.push_back(closes.back() - 1);
  closes.push_back(closes.back() + 3);
  closes.push_back(closes.back() - 6);
  const auto points = ChartIndicatorSeries::rsi(dailyCloses(closes));
  ASSERT_EQ(points.size(), 3u);
  // The seed ratio is 1 / 0.5 = 2, so the value is 100 - 100 / 3, about 66.67.
  EXPECT_DOUBLE_EQ(points[0].value, 100 - 100 / (1.0 / 0.5 + 1));
  // Each step keeps 13 parts of the old mean and adds the new change as the fourteenth. A rise
  // adds nothing to the losses but still shrinks their mean: 16 / 14 against 6.5 / 14 gives about
  // 71.11.
  const double gain1 = (1 * 13 + 3) / 14.0, loss1 = (0.5 * 13) / 14.0;
  EXPECT_DOUBLE_EQ(points[1].value, 100 - 100 / (gain1 / loss1 + 1));
  // The fall of 6 now enters the losses and the gains only decay, which brings the value down to
  // about 55.24.
  const double gain2 = gain1 * 13 / 14, loss2 = (loss1 * 13 + 6) / 14;
  EXPECT_DOUBLE_EQ(points[2].value, 100 - 100 / (gain2 / loss2 + 1));
}

TEST(ChartIndicatorSeries, MacdUsesEveryCandleFromTheFirst) {
  // Twenty-six candles give nothing, but twenty-seven give a point for each of them, the first
  // included.
  EXPECT_TRUE(ChartIndicatorSeries::macd(dailyCloses(repeated(26, 5))).empty());
  auto candles = dailyCloses(repeated(27, 5));
  candles[4].date = "not a date";
  // Both averages sit at 5 until the last close jumps by 27. Each then moves by its own share,
  // 2/13 and 2/27 of the jump, so their difference is about 4.15 - 2 = 2.15.
  candles.back().close = 32;
  const auto points = ChartIndicatorSeries::macd(candles);
  ASSERT_EQ(points.size(), 27u);
  EXPECT_EQ(points.front().value, 0);
  EXPECT_EQ(points[4].date, "not a date") << "kept, unlike in the RSI";
  EXPECT_DOUBLE_EQ(points.back().value, (2.0 / 13 - 2.0 / 27) * 27);

  EXPECT_TRUE(ChartIndicatorSeries::exponentialMovingAverage({}, 12).empty());
  // The first value is the seed. With a length of 2 the weight is 2/3, so the next is 4 + (7 - 4)
  // * 2/3 = 6.
  EXPECT_EQ(ChartIndicatorSeries::exponentialMovingAverage(std::vector<double>{4, 7}, 2), (std::vector<double>{4, 6}));
}

TEST(ChartIndicatorSeries, AValueThatIsNotANumberSpoilsTheRestOfTheSeries) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> closes = repeated(30, 10);
  // RSI point i belongs to candle i + 14, so candle 20 is point 6 and point 5 is the last good
  // one. MACD has a point for each candle and uses the same index. Both carry their averages
  // forward, so the bad value never leaves them.
  closes[20] = nan;
  const auto rsi = ChartIndicatorSeries::rsi(dailyCloses(closes));
  ASSERT_EQ(rsi.size(), 16u);
  EXPECT_EQ(rsi[5].value, 50) << "the candle before";
  for (std::size_t i = 6; i < rsi.size(); ++i)
    EXPECT_TRUE(std::isnan(rsi[i].value)) << i;
  const auto macd = ChartIndicatorSeries::macd(dailyCloses(closes));
  EXPECT_EQ(macd[19].value, 0);
  EXPECT_TRUE(std::isnan(macd[20].value));
  EXPECT_TRUE(std::isnan(macd[29].value));

  // Inside the first fourteen changes the same gap does no lasting harm: both sums stay at zero
  // and the result is still 50.
  closes = repeated(15, 10);
  closes[3] = nan; // two changes that are not numbers count in neither seed sum
  EXPECT_EQ(ChartIndicatorSeries::rsi(dailyCloses(closes)).front().value, 50);
}

// References for the recorded daily AAPL answer (126 bars), computed apart from this code: in Python
// with fractions.Fraction, exact rational arithmetic over the answer's close values, following the
// textbook definitions (Wilder's RSI 14 seeded with plain means of the first 14 changes; EMA seeded
// with the first close, alpha 2 / (n + 1); MACD = EMA 12 − EMA 26), rounded to a double at the end.
TEST(ChartIndicatorSeries, RecordedAaplAnswerMatchesExactReferences) {
  const auto candles = lv::testing::recordedAaplDailyCandles();
  ASSERT_EQ(candles.size(), 126u);
  const auto rsi = ChartIndicatorSeries::rsi(candles);
  const auto macd = ChartIndicatorSeries::macd(candles);
  ASSERT_EQ(rsi.size(), 112u);
  ASSERT_EQ(macd.size(), 126u);
  // bar is the index into the candles. NaN marks a value that is not compared; bar 1 needs it,
  // because the RSI has no point before bar 14.
  struct Reference {
    std::size_t bar;
    const char *date;
    double rsi;
    double macd;
  };
  const Reference references[] = {
      {14, "2025-03-17T13:30:00Z", 21.63462382398737, std::nan("")},
      {15, "2025-03-18T13:30:00Z", 21.12295559813807, std::nan("")},
      {1, "2025-02-26T14:30:00Z", std::nan(""), -0.5328769086093305},
      {26, "2025-04-02T13:30:00Z", std::nan(""), -3.756618958886704},
      {42, "2025-04-25T13:30:00Z", 50.71551415661919, -4.173916553663762},
      {80, "2025-06-20T13:30:00Z", 49.45983392439435, -1.7311356154403086},
      {125, "2025-08-25T16:38:35Z", 62.17853844209166, 4.975425406322088},
  };
  for (const auto &r : references) {
    SCOPED_TRACE(r.date);
    if (!std::isnan(r.rsi)) {
      // The RSI starts at bar 14, hence the shift. The index is unsigned, so an RSI reference for
      // an earlier bar would wrap around to a huge number.
      const auto &point = rsi[r.bar - 14];
      EXPECT_EQ(point.date, r.date);
      // The tolerance is relative, about 5e-7 for a value near 50, and leaves room for rounding in
      // the running averages.
      EXPECT_NEAR(point.value, r.rsi, std::abs(r.rsi) * 1e-8);
    }
    if (!std::isnan(r.macd)) {
      const auto &point = macd[r.bar];
      EXPECT_EQ(point.date, r.date);
      EXPECT_NEAR(point.value, r.macd, std::abs(r.macd) * 1e-8);
    }
  }
  EXPECT_EQ(macd.front().value, 0);
}

TEST(ChartIndicatorSeries, PointsAreCutAtACandleDate) {
  const std::vector<RollingMetricPoint> points{{"2024-01-01", 1},
                                               {"2024-01-02T12:00:00Z", 2},
                                               {"someday", 3},
                                               {"2024-01-03", 4},
                                               {"2024-01-02", 5},
                                               {"2024-01-02T00:00:01+01:00", 6}};
  struct Case {
    const char *description;
    std::optional<std::string_view> through;
    std::vector<double> kept;
  };
  // No date gives no points at all, not all of them. The point written with a +01:00 offset is
  // 23:00:01 on the 1st in UTC, so it passes the cut at midnight on the 2nd. The one dated
  // "someday" is dropped by every cut.
  const Case cases[] = {
      {"no date", std::nullopt, {}},
      {"a date that does not read", "2024-13-01", {}},
      {"a day keeps what is at or before its midnight, in any order", "2024-01-02", {1, 5, 6}},
      {"an internet date-time", "2024-01-02T12:00:00Z", {1, 2, 5, 6}},
      {"after every point", "2030-01-01", {1, 2, 4, 5, 6}},
      {"before every point", "2023-12-31", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    std::vector<double> kept;
    for (const auto &point : ChartIndicatorSeries::metricPoints(points, c.through))
      kept.push_back(point.value);
    EXPECT_EQ(kept, c.kept);
  }
}

TEST(ChartIndicatorSeries, DisplayedSeriesFollowTheReplayCursor) {
  auto candles = dailyCloses(repeated(40, 10));
  for (std::size_t i = 0; i < candles.size(); ++i)
    candles[i].close = 100 + static_cast<double>(i % 7);
  auto rsi = ChartIndicatorSeries::rsi(candles);
  // A point whose date does not read: it must survive outside replay, where nothing is cut, and
  // disappear once a cut-off date applies.
  rsi.push_back({"never", 1});
  const ChartReplayState live{false, false, 39, 1};
  EXPECT_EQ(ChartIndicatorSeries::displayed(rsi, live, candles), rsi) << "outside replay: every point";

  // The cursor stands on index 19, and that candle's date is the cut-off. The RSI begins at candle
  // 14, which leaves the six points from 14 to 19.
  const ChartReplayState onTwentieth{true, false, 19, 1};
  const auto shown = ChartIndicatorSeries::displayed(rsi, onTwentieth, candles);
  EXPECT_EQ(datesOf(shown), (std::vector<std::string>{chartDayText(14), chartDayText(15), chartDayText(16), chartDayText(17),
                                                       chartDayText(18), chartDayText(19)}));
  EXPECT_TRUE(ChartIndicatorSeries::displayed(rsi, {true, false, 5, 1}, candles).empty()) << "before the first point";
  EXPECT_TRUE(ChartIndicatorSeries::displayed(rsi, onTwentieth, {}).empty()) << "no displayed candle";

  // With no readable date under the cursor nothing is shown, so points beyond the cursor cannot
  // appear by mistake.
  candles[19].date = "unreadable";
  EXPECT_TRUE(ChartIndicatorSeries::displayed(rsi, onTwentieth, candles).empty()) << "the cut-off does not read";
}

} // namespace
} // namespace lv
