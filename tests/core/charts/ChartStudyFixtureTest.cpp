// Every study kind on the recorded chart answers, against reference values computed apart from the engine.
#include "core/charts/ChartStudyEngine.hpp"
#include "core/marketdata/MarketRecords.hpp"
#include "tests/core/charts/ChartTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace lv {
namespace {

// Pinned with tests/core/charts/study_reference.py, which recomputes each study with its textbook
// formula over list slices in plain Python floats, straight from the recorded JSON (not through
// this engine or the market data client). Settings: the study library's defaults, period 20,
// secondary 26, smoothing 9, multiplier 2, the default formula. The benchmark kinds compare the
// candles with a series derived from them: each candle's open as the close, every seventh date
// (index 3, 10, ...) left out, so the alignment has gaps.
struct StudyReference {
  // Picks the result to search and is also the key under which the test counts checked rows, so a
  // study kind with no row here is noticed at the end.
  ChartStudyKind kind;
  const char *seriesSuffix; // appended to the study's id
  // Zero-based position in the recorded candles, from 0 to 125. It serves only to tie the row to a
  // candle; the study's point is looked up by date, because a series with a warm-up has fewer
  // points than there are candles.
  int bar;
  // Compared as an exact string with both the candle's date and the point's date, so the format
  // must match what the client decodes, down to the seconds and the Z.
  const char *date;
  // Written with enough digits to hold the double computed by the script, since the comparison
  // allows a relative error of only 1e-9.
  double value;
};

// Rows of one series stand together in bar order, first defined bar first, then one roughly half
// way, then the last candle, 125. First bars follow from the settings: the 20-bar mean starts at
// 19, the MACD line at 25, and its signal, needing nine line values, at 25 + 8 = 33. Span B covers
// 52 bars and is moved 26 ahead, so 51 + 26 = 77. Some rows confirm each other: EMA and SMA agree
// at bar 19, where the EMA is seeded, and the pivot P of bar 1 equals the VWAP of bar 0, both
// being bar 0's typical price.
constexpr StudyReference kAaplStudyReferences[] = {
    {ChartStudyKind::sma, ":", 19, "2025-03-24T13:30:00Z", 226.70699996948241},
    {ChartStudyKind::sma, ":", 72, "2025-06-09T13:30:00Z", 204.41699981689453},
    {ChartStudyKind::sma, ":", 125, "2025-08-25T16:38:35Z", 221.1097496032715},
    {ChartStudyKind::ema, ":", 19, "2025-03-24T13:30:00Z", 226.70699996948241},
    {ChartStudyKind::ema, ":", 72, "2025-06-09T13:30:00Z", 202.88381757557039},
    {ChartStudyKind::ema, ":", 125, "2025-08-25T16:38:35Z", 223.22671683586839},
    {ChartStudyKind::bollinger, ": middle", 19, "2025-03-24T13:30:00Z", 226.70699996948241},
    {ChartStudyKind::bollinger, ": middle", 72, "2025-06-09T13:30:00Z", 204.41699981689453},
    {ChartStudyKind::bollinger, ": middle", 125, "2025-08-25T16:38:35Z", 221.1097496032715},
    {ChartStudyKind::bollinger, ": upper", 19, "2025-03-24T13:30:00Z", 250.42469429665326},
    {ChartStudyKind::bollinger, ": upper", 72, "2025-06-09T13:30:00Z", 214.3810848856013},
    {ChartStudyKind::bollinger, ": upper", 125, "2025-08-25T16:38:35Z", 242.9225983532429},
    {ChartStudyKind::bollinger, ": lower", 19, "2025-03-24T13:30:00Z", 202.98930564231156},
    {ChartStudyKind::bollinger, ": lower", 72, "2025-06-09T13:30:00Z", 194.45291474818777},
    {ChartStudyKind::bollinger, ": lower", 125, "2025-08-25T16:38:35Z", 199.29690085330009},
    {ChartStudyKind::rsi, ":", 20, "2025-03-25T13:30:00Z", 34.023876059024644},
    {ChartStudyKind::rsi, ":", 73, "2025-06-10T13:30:00Z", 46.930579421501264},
    {ChartStudyKind::rsi, ":", 125, "2025-08-25T16:38:35Z", 61.511200776925847},
    {ChartStudyKind::macd, ": line", 25, "2025-04-01T13:30:00Z", -1.0458297810365025},
    {ChartStudyKind::macd, ": line", 75, "2025-06-12T13:30:00Z", -0.57828711603812621},
    {ChartStudyKind::macd, ": line", 125, "2025-08-25T16:38:35Z", 1.9674531895297775},
    {ChartStudyKind::macd, ": signal", 33, "2025-04-11T13:30:00Z", -2.4206668606705142},
    {ChartStudyKind::macd, ": signal", 79, "2025-06-18T13:30:00Z", -0.66243098008615353},
    {ChartStudyKind::macd, ": signal", 125, "2025-08-25T16:38:35Z", 1.8582252915865909},
    {ChartStudyKind::macd, ": histogram", 33, "2025-04-11T13:30:00Z", -1.080155930290851},
    {ChartStudyKind::macd, ": histogram", 79, "2025-06-18T13:30:00Z", -0.11658577101227119},
    {ChartStudyKind::macd, ": histogram", 125, "2025-08-25T16:38:35Z", 0.10922789794318666},
    {ChartStudyKind::atr, ":", 19, "2025-03-24T13:30:00Z", 6.894998931884766},
    {ChartStudyKind::atr, ":", 72, "2025-06-09T13:30:00Z", 5.8409786212515984},
    {ChartStudyKind::atr, ":", 125, "2025-08-25T16:38:35Z", 4.6444682143319547},
    {ChartStudyKind::stochastic, ": %K", 19, "2025-03-24T13:30:00Z", 29.605572430253797},
    {ChartStudyKind::stochastic, ": %K", 72, "2025-06-09T13:30:00Z", 39.013632330162118},
    {ChartStudyKind::stochastic, ": %K", 125, "2025-08-25T16:38:35Z", 79.93754879000781},
    {ChartStudyKind::stochastic, ": %D", 27, "2025-04-03T13:30:00Z", 35.169321010907971},
    {ChartStudyKind::stochastic, ": %D", 76, "2025-06-13T13:30:00Z", 37.312256115170825},
    {ChartStudyKind::stochastic, ": %D", 125, "2025-08-25T16:38:35Z", 83.551135832194532},
    {ChartStudyKind::adx, ": +DI", 19, "2025-03-24T13:30:00Z", 11.33429444908626},
    {ChartStudyKind::adx, ": +DI", 72, "2025-06-09T13:30:00Z", 19.24564446934853},
    {ChartStudyKind::adx, ": +DI", 125, "2025-08-25T16:38:35Z", 28.112514423430039},
    {ChartStudyKind::adx, ": −DI", 19, "2025-03-24T13:30:00Z", 35.866580403042327},
    {ChartStudyKind::adx, ": −DI", 72, "2025-06-09T13:30:00Z", 27.380084802791718},
    {ChartStudyKind::adx, ": −DI", 125, "2025-08-25T16:38:35Z", 16.83913345006787},
    {ChartStudyKind::adx, ": ADX", 38, "2025-04-21T13:30:00Z", 45.274565325437756},
    {ChartStudyKind::adx, ": ADX", 82, "2025-06-24T13:30:00Z", 21.307944039371979},
    {ChartStudyKind::adx, ": ADX", 125, "2025-08-25T16:38:35Z", 23.054576812979988},
    {ChartStudyKind::ichimoku, ": conversion", 19, "2025-03-24T13:30:00Z", 229.20999908447266},
    {ChartStudyKind::ichimoku, ": conversion", 72, "2025-06-09T13:30:00Z", 203.70000457763672},
    {ChartStudyKind::ichimoku, ": conversion", 125, "2025-08-25T16:38:35Z", 218.30999755859375},
    {ChartStudyKind::ichimoku, ": base", 25, "2025-04-01T13:30:00Z", 229.20999908447266},
    {ChartStudyKind::ichimoku, ": base", 75, "2025-06-12T13:30:00Z", 203.59500122070312},
    {ChartStudyKind::ichimoku, ": base", 125, "2025-08-25T16:38:35Z", 218.30999755859375},
    {ChartStudyKind::ichimoku, ": span A", 51, "2025-05-08T13:30:00Z", 227.05249786376953},
    {ChartStudyKind::ichimoku, ": span A", 88, "2025-07-02T13:30:00Z", 203.04499816894531},
    {ChartStudyKind::ichimoku, ": span A", 125, "2025-08-25T16:38:35Z", 206.09749984741211},
    {ChartStudyKind::ichimoku, ": span B", 77, "2025-06-16T13:30:00Z", 209.60500335693359},
    {ChartStudyKind::ichimoku, ": span B", 101, "2025-07-22T13:30:00Z", 197.41500091552734},
    {ChartStudyKind::ichimoku, ": span B", 125, "2025-08-25T16:38:35Z", 204.73999786376953},
    {ChartStudyKind::pivots, ": P", 1, "2025-02-26T14:30:00Z", 247.31666564941406},
    {ChartStudyKind::pivots, ": P", 63, "2025-05-27T13:30:00Z", 195.47666931152344},
    {ChartStudyKind::pivots, ": P", 125, "2025-08-25T16:38:35Z", 227.41999816894531},
    {ChartStudyKind::pivots, ": R1", 1, "2025-02-26T14:30:00Z", 249.72332763671875},
    {ChartStudyKind::pivots, ": R1", 63, "2025-05-27T13:30:00Z", 197.49333190917969},
    {ChartStudyKind::pivots, ": R1", 125, "2025-08-25T16:38:35Z", 229.42999267578125},
    {ChartStudyKind::pivots, ": S1", 1, "2025-02-26T14:30:00Z", 244.63333129882812},
    {ChartStudyKind::pivots, ": S1", 63, "2025-05-27T13:30:00Z", 193.25334167480469},
    {ChartStudyKind::pivots, ": S1", 125, "2025-08-25T16:38:35Z", 225.75},
    {ChartStudyKind::drawdown, ":", 0, "2025-02-25T14:30:00Z", 0},
    {ChartStudyKind::drawdown, ":", 63, "2025-05-27T13:30:00Z", -18.956439380252512},
    {ChartStudyKind::drawdown, ":", 125, "2025-08-25T16:38:35Z", -7.5554540938293275},
    {ChartStudyKind::obv, ":", 0, "2025-02-25T14:30:00Z", 0},
    {ChartStudyKind::obv, ":", 63, "2025-05-27T13:30:00Z", -544701300},
    {ChartStudyKind::obv, ":", 125, "2025-08-25T16:38:35Z", 52419588},
    {ChartStudyKind::vwap, ":", 0, "2025-02-25T14:30:00Z", 247.31666564941406},
    {ChartStudyKind::vwap, ":", 63, "2025-05-27T13:30:00Z", 199.46000162760416},
    {ChartStudyKind::vwap, ":", 125, "2025-08-25T16:38:35Z", 227.97166951497397},
    {ChartStudyKind::custom, "", 19, "2025-03-24T13:30:00Z", -2.6364445044696141},
    {ChartStudyKind::custom, "", 72, "2025-06-09T13:30:00Z", -1.4514462453269645},
    {ChartStudyKind::custom, "", 125, "2025-08-25T16:38:35Z", 3.2858118693383065},
    {ChartStudyKind::relativeReturn, "", 0, "2025-02-25T14:30:00Z", 0},
    {ChartStudyKind::relativeReturn, "", 63, "2025-05-27T13:30:00Z", 1.0838819698451463},
    {ChartStudyKind::relativeReturn, "", 125, "2025-08-25T16:38:35Z", 1.152207688712259},
    {ChartStudyKind::beta, "", 23, "2025-03-28T13:30:00Z", 0.43285227577256258},
    {ChartStudyKind::beta, "", 75, "2025-06-12T13:30:00Z", 0.73925007902737438},
    {ChartStudyKind::beta, "", 125, "2025-08-25T16:38:35Z", 0.51389313450502305},
    {ChartStudyKind::correlation, "", 23, "2025-03-28T13:30:00Z", 0.43462630471015828},
    {ChartStudyKind::correlation, "", 75, "2025-06-12T13:30:00Z", 0.76595229956062694},
    {ChartStudyKind::correlation, "", 125, "2025-08-25T16:38:35Z", 0.50200275761607505},
};

// Builds the second series for relative return, beta and correlation. Of the 126 candles, 18 are
// dropped and 108 remain, so equal positions in the two lists soon stand for different dates and a
// pairing by index would give wrong numbers.
std::vector<MarketCandle> derivedAaplBenchmark(const std::vector<MarketCandle> &candles) {
  std::vector<MarketCandle> benchmark;
  for (std::size_t i = 0; i < candles.size(); ++i) {
    // The gaps also show in the reference rows: up to bar 23, the indices 3, 10 and 17 are
    // missing, which leaves 21 shared bars and thus 20 returns, just enough for the first beta and
    // correlation with period 20.
    if (i % 7 == 3)
      continue;
    // Works on a copy, because the caller's candles are still needed unchanged as the main series.
    MarketCandle bar = candles[i];
    // The open differs from the close but moves with it, so beta and correlation come out as real
    // fractions (about 0.43 at bar 23) and not as the 1 that comparing a series with itself would
    // give.
    bar.close = bar.open;
    benchmark.push_back(bar);
  }
  return benchmark;
}

// Sets only the id and the kind and leaves the rest to the defaults of ChartStudyConfig. The
// reference values were computed for those defaults, so changing one there makes rows here fail
// until the script is run again.
ChartStudyConfig libraryDefaultStudy(ChartStudyKind kind) {
  ChartStudyConfig config;
  // The engine's series ids begin with this text, and the lookup in the fixture test builds the
  // same prefix by hand, so the two must change together.
  config.id = "aapl";
  config.kind = kind;
  return config;
}

// The recorded hourly BBRI answer as the market data client decodes it (the null bars left out).
std::vector<MarketCandle> recordedBbriHourlyCandles() {
  // The service is given a canned answer and a hand-driven clock, so the result depends neither on
  // the network nor on the time of the run.
  FakeHttpClient http;
  ManualClock clock;
  NativeMarketDataService service(http, clock, clock.steady());
  // The route has to be in place before candles() is called below, since that call makes the
  // request which the recorded answer serves.
  http.route("/v8/finance/chart/", 200,
             FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/chart-api/idx-annas820__chart_bbri_5d_1h.json"));
  return service.candles("BBRI.JK", "1h", 5).candles;
}

// Calculates each study once, then checks the table row by row against the stored results. The
// volume profile yields price bins instead of a series, so it is left out of the table and checked
// separately at the end.
TEST(ChartStudyFixture, EveryKindMatchesTheReferenceOnRecordedAaplCandles) {
  const auto candles = testing::recordedAaplDailyCandles();
  // Stops the test here if the recording decodes differently, because the loop below indexes
  // candles up to 125 and the references assume exactly this list.
  ASSERT_EQ(candles.size(), 126u);
  const auto benchmark = derivedAaplBenchmark(candles);
  std::map<ChartStudyKind, ChartStudyResult> results;
  // The benchmark is passed for each kind, so no list of the kinds that need it has to be kept
  // here.
  for (const ChartStudyKind kind : allChartStudyKinds())
    results[kind] = ChartStudyEngine::calculate(libraryDefaultStudy(kind), candles, benchmark);

  std::map<ChartStudyKind, int> checked;
  std::string previousSeries;
  for (const auto &reference : kAaplStudyReferences) {
    const std::string seriesId = std::string("aapl") + reference.seriesSuffix;
    // Adds the series and bar to any failure in this pass of the loop; without it the many rows
    // would give messages that cannot be told apart.
    SCOPED_TRACE(seriesId + " bar " + std::to_string(reference.bar));
    // at() throws for a kind that was not calculated above, where operator[] would quietly insert
    // an empty result.
    const auto &series = results.at(reference.kind).series;
    const auto found = std::find_if(series.begin(), series.end(), [&](const auto &s) { return s.id == seriesId; });
    // Has to be fatal, as the next statement dereferences the iterator.
    ASSERT_NE(found, series.end());
    // Searches by date because point and candle positions differ: the first SMA point, at position
    // 0, belongs to candle 19.
    const auto point = std::find_if(found->points.begin(), found->points.end(),
                                    [&](const ChartStudyPoint &p) { return p.date == reference.date; });
    ASSERT_NE(point, found->points.end());
    // Confirms that the row's bar and date name the same candle, so the bar numbers in the table
    // can be relied on when reading it.
    EXPECT_EQ(candles[static_cast<std::size_t>(reference.bar)].date, reference.date);
    // The tolerance is relative for large values and absolute below 1. For the OBV of -544701300
    // it is about 0.54, less than one traded unit; for a reference of 0 it stays at 1e-9 instead
    // of shrinking to nothing.
    EXPECT_NEAR(point->value, reference.value, 1e-9 * std::max(1.0, std::abs(reference.value)));
    // Each series' first row is its first defined bar: nothing is plotted before it.
    if (seriesId != previousSeries) {
      // front() has a point to read here, since the search above has already found one in this
      // list.
      EXPECT_EQ(found->points.front().date, reference.date);
    }
    previousSeries = seriesId;
    ++checked[reference.kind];
  }
  // Makes a newly added kind fail until it has reference rows. For a kind never counted,
  // operator[] creates a 0, which is what the comparison then reports.
  for (const ChartStudyKind kind : allChartStudyKinds()) {
    if (kind != ChartStudyKind::volumeProfile) {
      EXPECT_GT(checked[kind], 0) << toRaw(kind);
    }
  }

  const auto &profile = results.at(ChartStudyKind::volumeProfile);
  // Fatal, because the pinned bins below are read by index up to 19.
  ASSERT_EQ(profile.volumeBins.size(), 20u);
  EXPECT_TRUE(profile.series.empty());
  // The first bin, one inside and the last, as index, price and volume. The prices lie on an even
  // grid: (247.980 - 171.230) / 19 gives a step of about 4.039, and seven steps up from the first
  // bin lead to 199.506.
  const std::pair<std::size_t, ChartVolumeBin> pinnedBins[] = {
      {0, {171.2297565460205, 43192737.5}}, {7, {199.50625419616699, 1040231054.1666667}}, {19, {247.98025016784669, 24006650}}};
  for (const auto &[index, bin] : pinnedBins) {
    EXPECT_NEAR(profile.volumeBins[index].price, bin.price, 1e-9);
    // Looser than the price check because volumes reach about a billion, where an absolute 1e-9 is
    // finer than a double can resolve.
    EXPECT_NEAR(profile.volumeBins[index].volume, bin.volume, 1e-3);
  }
  // Covers the bins that are not pinned: whatever way the volume is spread over prices, the bins
  // together must hold the recorded volume, with nothing lost or counted twice.
  double total = 0, recorded = 0;
  for (const auto &bin : profile.volumeBins)
    total += bin.volume;
  for (const auto &candle : candles)
    recorded += static_cast<double>(candle.volume);
  EXPECT_NEAR(total, recorded, 1e-6 * recorded);
}

// Hourly bars are needed to see the reset. On daily candles each date has a single bar, so the
// VWAP there is just that bar's typical price and never accumulates.
TEST(ChartStudyFixture, VwapOnRecordedHourlyBarsResetsAtEachDate) {
  const auto candles = recordedBbriHourlyCandles();
  ASSERT_EQ(candles.size(), 34u);
  ChartStudyConfig config = libraryDefaultStudy(ChartStudyKind::vwap);
  // The benchmark is empty because VWAP reads only the candles themselves.
  const auto result = ChartStudyEngine::calculate(config, candles, {});
  ASSERT_EQ(result.series.size(), 1u);
  // Compares the whole list, so an additional note fails the test just as a missing one does.
  EXPECT_EQ(result.notes, (std::vector<std::string>{std::string(kVwapStudyNote)}));
  // Keyed by date so that an absent point can be tested with count(), which, unlike operator[],
  // does not insert the key it looks for.
  std::map<std::string, double> vwapByDate;
  for (const auto &point : result.series[0].points)
    vwapByDate[point.date] = point.value;
  // Each day's first bar has volume 0 in the recording and so no point.
  for (const char *date : {"2026-10-12T02:00:00Z", "2026-10-13T02:00:00Z", "2026-10-14T02:00:00Z", "2026-10-15T02:00:00Z"})
    EXPECT_EQ(vwapByDate.count(date), 0u) << date;
  // 34 bars less the four without volume. A bar with volume 0 at the start of a day leaves the
  // running volume at 0, and there is nothing to divide by.
  EXPECT_EQ(result.series[0].points.size(), 30u);
  // The second day's first value, 3056.67, is that bar's own typical price and carries nothing
  // over from the 3097.83 that ended the day before. The values an hour later show the weighting
  // within a day.
  const std::pair<const char *, double> pinned[] = {
      {"2026-10-12T03:00:00Z", 3106.6666666666665}, {"2026-10-12T04:00:00Z", 3098.9433532782282},
      {"2026-10-12T09:00:00Z", 3097.8324507782713}, {"2026-10-13T03:00:00Z", 3056.6666666666665},
      {"2026-10-13T04:00:00Z", 3060.6049536530859}, {"2026-10-16T09:00:00Z", 2717.5708398785255}};
  for (const auto &[date, value] : pinned)
    EXPECT_NEAR(vwapByDate.at(date), value, 1e-9 * value) << date;
}

} // namespace
} // namespace lv
