// The correlation study: the gate, month maps, pairing, splits, Pearson r, warnings, hash and JSON form.
#include "core/macro/MacroAssetCorrelation.hpp"

#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/macro/PublicECBMacro.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace lv {
namespace {

// Builds small macro and market inputs whose study can be worked out by hand, runs
// MacroAssetCorrelation::calculate on them and compares pairs, r, warnings, refusals and hash with
// exact expectations. sourcedMonthly and observedDaily make inputs the gate accepts;
// alternatingInputs joins them into a StudyInputs, which tests pass on as it is or after a change.
// Split handling runs on a recorded chart answer, the byte and hash checks on a ten-year series.
// Tests share no state, and cases build their inputs anew.
constexpr const char *kWarningRetrospective =
    "Retrospective Pearson correlation: macro period-to-period change versus same-month raw-close return. Revised "
    "macro observations are not point-in-time release surprises; correlation is not causation or a forecast.";

// Returns the refusal's text, or "no error" when the call returns, so a missing refusal shows as a
// text mismatch. Another exception type is not caught here and fails the test.
std::string studyFailure(const std::function<void()> &call) {
  try {
    call();
  } catch (const SelectionError &error) {
    return error.what();
  }
  return "no error";
}

// Zero padding gives fixed-width keys such as "2022-05", so comparing them as text orders them by
// time.
std::string monthKey(int year, int month) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d", year, month);
  return text;
}

MarketCandle dailyCandle(std::string date, double close, std::int64_t volume = 1000) {
  return MarketCandle{.date = std::move(date), .open = close, .high = close, .low = close, .close = close, .volume = volume};
}

// Wraps the candles in a response that passes the gate: daily, not degraded, from an observed
// source. A new gate rule has to be met here too, or tests of other rules fail with the gate's
// message.
MarketCandlesResponse observedDaily(std::vector<MarketCandle> candles) {
  MarketCandlesResponse market;
  market.ticker = "TEST";
  market.interval = "1d";
  market.source = "Yahoo Finance direct";
  market.degraded = false;
  // Reads the last date before the vector is moved away below. An empty list gives an empty date,
  // since back() on an empty vector is undefined.
  market.provenance = MarketDataProvenance{"Yahoo Finance chart API", "observed", "2023-03-15T00:00:00Z",
                                           candles.empty() ? "" : candles.back().date, ""};
  market.candles = std::move(candles);
  return market;
}

// The gate wants the short frequency "M", non-empty units and an https source with a host.
// Retrieval on 1 March 2023 lies before the default now; a test that moves now back must move
// retrievedAt too.
MacroCorrelationInput sourcedMonthly(std::vector<MacroSeriesPoint> points) {
  MacroCorrelationInput macro;
  macro.series = MacroSeries{"TESTRATE", "Test rate", "%", "M", "2023-02-01", std::move(points), "observed", std::nullopt};
  macro.sourceURL = "https://fred.stlouisfed.org/series/TESTRATE";
  macro.retrievedAt = "2023-03-01T00:00:00Z";
  return macro;
}

// The study takes now as an argument, so results do not depend on the day of the run. In mid-March
// the final January month is complete and is not excluded as the current one.
struct StudyInputs {
  MacroCorrelationInput macro;
  MarketCandlesResponse market;
  Date now = dateFromUnixSeconds(1'678'838'400);   // 2023-03-15T00:00:00Z
};

// `months` months ending January 2023. The macro value alternates 2, 3, 2, ... so each change is ±1;
// each return is +10 % after a rise and -10 % after a fall, except the last, which is +10 % whatever
// the change. Each month has a stray candle on the 10th, listed before or after the one on the 28th.
StudyInputs alternatingInputs(int months) {
  StudyInputs inputs;
  std::vector<MacroSeriesPoint> points;
  std::vector<MarketCandle> candles;
  double close = 100;
  for (int i = 0; i < months; ++i) {
    // January 2022 is 0. With 16 months the first index is 13 - 16 + 0 = -3, October 2021.
    const int index = 13 - months + i;   // 12 is January 2023
    // Integer division rounds toward zero, so -3 / 12 would give 0 and the wrong year. Adding ten
    // years of months first gives (-3 + 120) / 12 = 9, and 2022 + 9 - 10 = 2021.
    const int year = 2022 + (index + 12 * 10) / 12 - 10;
    const int month = (index % 12 + 12) % 12 + 1;
    const std::string key = monthKey(year, month);
    points.push_back({key + "-01", i % 2 == 0 ? 2.0 : 3.0});
    // Closes run 100, 110, 99, 108.9 and so on. With 13 months the last pass is a fall paired with
    // +10 %, which pulls r below 1; with an even number of months it is a rise anyway, and r is 1.
    if (i > 0)
      close *= (i % 2 == 1 || i == months - 1) ? 1.1 : 0.9;
    const MarketCandle last = dailyCandle(key + "-28T14:30:00Z", close);
    const MarketCandle stray = dailyCandle(key + "-10T14:30:00Z", 1.0);
    // The listing order flips from month to month, so picking the first or the last listed candle
    // would hit a stray in about half of them. Its close of 1.0 against closes near 100 would then
    // distort the returns plainly.
    if (i % 2 == 0) {
      candles.push_back(last);
      candles.push_back(stray);
    } else {
      candles.push_back(stray);
      candles.push_back(last);
    }
  }
  inputs.macro = sourcedMonthly(std::move(points));
  inputs.market = observedDaily(std::move(candles));
  return inputs;
}

// Thirteen months give twelve pairs, the fewest the study accepts. In the first, macro 2 to 3 is a
// change of +1 and close 100 to 110 a return of 0.1.
TEST(MacroAssetCorrelation, PairsAdjacentMonthsWithAHandComputedR) {
  const StudyInputs inputs = alternatingInputs(13);
  const MacroAssetCorrelation study = MacroAssetCorrelation::calculate(inputs.macro, inputs.market, inputs.now);
  ASSERT_EQ(study.pairs.size(), 12u);
  const MacroAssetPair &first = study.pairs.front();
  EXPECT_EQ(first.month, "2022-02");
  EXPECT_EQ(first.macroChange, 1.0);
  EXPECT_NEAR(first.assetReturn, 0.1, 1e-12);
  EXPECT_EQ(first.macroDate, "2022-02-01");
  EXPECT_EQ(first.priorMacroDate, "2022-01-01");
  EXPECT_EQ(first.assetDate, "2022-02-28T14:30:00Z");
  EXPECT_EQ(first.priorAssetDate, "2022-01-28T14:30:00Z");
  EXPECT_EQ(study.pairs.back().month, "2023-01");
  for (std::size_t i = 1; i < study.pairs.size(); ++i)
    EXPECT_LT(study.pairs[i - 1].month, study.pairs[i].month);
  // x = ±1 alternating (mean 0, sxx 12); y = x/10 except the last (+0.1 against -1):
  // sxy = 11 * 0.1 - 0.1 = 1, syy = 12 * 0.01 - 12 * (1/60)^2 = 7/60, so r = 1 / sqrt(12 * 7/60) = 1 / sqrt(1.4).
  ASSERT_TRUE(study.correlation);
  EXPECT_NEAR(*study.correlation, 1.0 / std::sqrt(1.4), 1e-12);
  EXPECT_EQ(study.warnings, (std::vector<std::string>{
                                kWarningRetrospective,
                                "Current month excluded; dividends are excluded; 0 split-crossing periods and 0 missing "
                                "macro observations excluded.",
                            }));
  EXPECT_EQ(study.ticker, "TEST");
  EXPECT_EQ(study.seriesID, "TESTRATE");
  EXPECT_EQ(study.unit, "%");
  EXPECT_EQ(study.sourceURL, "https://fred.stlouisfed.org/series/TESTRATE");
  EXPECT_EQ(study.marketSource, "Yahoo Finance direct");
  EXPECT_EQ(study.createdAt, "2023-03-15T00:00:00Z");
  EXPECT_EQ(study.macroInput, inputs.macro);
  EXPECT_EQ(study.marketInput, inputs.market);
}

// Each case breaks one field of inputs that otherwise pass. The refusals share one sentence, so
// the trace text is what tells the cases apart.
TEST(MacroAssetCorrelation, RefusesInputsOutsideTheGate) {
  struct Case {
    const char *description;
    std::function<void(StudyInputs &)> change;
  };
  const Case cases[] = {
      {"frequency spelled out", [](StudyInputs &in) { in.macro.series.frequency = "Monthly"; }},
      {"empty units", [](StudyInputs &in) { in.macro.series.units.clear(); }},
      {"plain http source", [](StudyInputs &in) { in.macro.sourceURL = "http://fred.stlouisfed.org/series/X"; }},
      {"source without a host", [](StudyInputs &in) { in.macro.sourceURL = "https:///series/X"; }},
      {"source that is not a URL", [](StudyInputs &in) { in.macro.sourceURL = "fred series X"; }},
      {"retrieved a second after now", [](StudyInputs &in) { in.macro.retrievedAt = "2023-03-15T00:00:01Z"; }},
      {"unreadable retrieval time", [](StudyInputs &in) { in.macro.retrievedAt = "yesterday"; }},
      {"weekly market data", [](StudyInputs &in) { in.market.interval = "1wk"; }},
      {"degraded market data", [](StudyInputs &in) { in.market.degraded = true; }},
      {"synthetic market data", [](StudyInputs &in) { in.market.source = "heuristic"; }},
      {"a provenance warning", [](StudyInputs &in) { in.market.provenance->warning = "stale"; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    StudyInputs inputs = alternatingInputs(13);
    c.change(inputs);
    EXPECT_EQ(studyFailure([&] { MacroAssetCorrelation::calculate(inputs.macro, inputs.market, inputs.now); }),
              "Monthly sourced macro observations and non-degraded daily market data are required.");
  }
}

// Validation runs over the whole lists, not just the paired months: a zero close in June 2019,
// long before the first macro month, still refuses the study.
TEST(MacroAssetCorrelation, RefusesBadObservationsAndCandlesAnywhere) {
  struct Case {
    const char *description;
    std::function<void(StudyInputs &)> change;
    const char *error;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Indexes follow alternatingInputs(13): observation 3 is April 2022, and with two candles a
  // month candle 7 is April's later one. The future cases lie just past now, by one day for the
  // observation and 14.5 hours for the candle.
  const Case cases[] = {
      {"a nine-character date", [](StudyInputs &in) { in.macro.series.observations[3].date = "2022-4-01"; },
       "Invalid or future macro period."},
      {"a future observation", [](StudyInputs &in) { in.macro.series.observations.push_back({"2023-03-16", 1.0}); },
       "Invalid or future macro period."},
      {"first and last day of one month, one without a value",
       [](StudyInputs &in) { in.macro.series.observations.push_back({"2022-05-31", std::nullopt}); },
       "Multiple observations in one macro month."},
      {"a NaN value", [nan](StudyInputs &in) { in.macro.series.observations[2].value = nan; }, "Non-finite macro observation."},
      {"a repeated candle date", [](StudyInputs &in) { in.market.candles.push_back(in.market.candles[4]); },
       "Invalid, duplicate or future market candle."},
      {"close 0 in a month never paired",
       [](StudyInputs &in) { in.market.candles.insert(in.market.candles.begin(), dailyCandle("2019-06-03T13:30:00Z", 0)); },
       "Invalid, duplicate or future market candle."},
      {"a non-finite close", [nan](StudyInputs &in) { in.market.candles[7].close = nan; },
       "Invalid, duplicate or future market candle."},
      {"a future candle", [](StudyInputs &in) { in.market.candles.push_back(dailyCandle("2023-03-15T14:30:00Z", 5)); },
       "Invalid, duplicate or future market candle."},
      {"an unreadable candle date", [](StudyInputs &in) { in.market.candles[0].date = "2022-01-28 14:30"; },
       "Invalid, duplicate or future market candle."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    StudyInputs inputs = alternatingInputs(13);
    c.change(inputs);
    EXPECT_EQ(studyFailure([&] { MacroAssetCorrelation::calculate(inputs.macro, inputs.market, inputs.now); }), c.error);
  }
}

// A run of n months gives n - 1 pairs, and a month lost inside it costs two: its own pair and the
// next one, which needs it as prior. So 16 months give 15 pairs, and 13 after a gap.
TEST(MacroAssetCorrelation, CountsPairsGapsAndTheCurrentMonth) {
  struct Case {
    const char *description;
    int months;
    std::function<void(StudyInputs &)> change;
    const char *error;          // nullptr: succeeds
    std::size_t pairs;
    const char *secondWarning;
  };
  const Case cases[] = {
      {"eleven pairs", 12, [](StudyInputs &) {}, "At least twelve complete adjacent monthly pairs are required; found 11. "
                                                 "No forward filling is used.", 0, nullptr},
      {"now inside the last macro month", 13, [](StudyInputs &in) {
         // January 2023 becomes the current month and is left out, so 12 months and 11 pairs
         // remain.
         in.now = dateFromUnixSeconds(1'675'036'800);   // 2023-01-30T00:00:00Z
         // Otherwise the retrieval on 1 March would lie after the new now, and the gate would
         // refuse before pairs are counted.
         in.macro.retrievedAt = "2023-01-29";
       },
       "At least twelve complete adjacent monthly pairs are required; found 11. No forward filling is used.", 0, nullptr},
      {"a missing value drops its month and the next", 16,
       [](StudyInputs &in) { in.macro.series.observations[6].value.reset(); }, nullptr, 13,
       "Current month excluded; dividends are excluded; 0 split-crossing periods and 1 missing macro observations excluded."},
      {"a month without candles is no gap bridged", 16,
       [](StudyInputs &in) {
         // Takes out both June candles. May and July must not be paired as neighbours, and the
         // missing count stays 0 because it counts macro observations, not candles.
         std::erase_if(in.market.candles, [](const MarketCandle &c) { return c.date.starts_with("2022-06"); });
       },
       nullptr, 13, "Current month excluded; dividends are excluded; 0 split-crossing periods and 0 missing macro observations excluded."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    StudyInputs inputs = alternatingInputs(c.months);
    c.change(inputs);
    if (c.error) {
      EXPECT_EQ(studyFailure([&] { MacroAssetCorrelation::calculate(inputs.macro, inputs.market, inputs.now); }), c.error);
      continue;
    }
    const auto study = MacroAssetCorrelation::calculate(inputs.macro, inputs.market, inputs.now);
    EXPECT_EQ(study.pairs.size(), c.pairs);
    ASSERT_GE(study.warnings.size(), 2u);
    EXPECT_EQ(study.warnings[1], c.secondWarning);
  }
}

// An unchanging macro series has no variance, so r would be 0 / 0: the study still succeeds, but
// leaves r empty, warns and omits the JSON key. The second half aims at the other edge, r = 1.
TEST(MacroAssetCorrelation, ConstantAndProportionalSeries) {
  StudyInputs constant = alternatingInputs(13);
  for (auto &point : constant.macro.series.observations)
    point.value = 4.5;
  const auto flat = MacroAssetCorrelation::calculate(constant.macro, constant.market, constant.now);
  EXPECT_FALSE(flat.correlation);
  ASSERT_EQ(flat.warnings.size(), 3u);
  EXPECT_EQ(flat.warnings[2], "A constant series has undefined correlation.");
  EXPECT_FALSE(toJson(flat).contains("correlation"));

  StudyInputs proportional = alternatingInputs(14);
  for (std::size_t i = 0; i < proportional.macro.series.observations.size(); ++i)
    proportional.macro.series.observations[i].value = i % 2 == 0 ? 0.3 : 0.7;
  std::vector<MarketCandle> candles;
  double close = 1.7;
  for (std::size_t i = 0; i < proportional.macro.series.observations.size(); ++i) {
    // Returns alternate between +37 % and about -27 %, in step with macro changes of +0.4 and
    // -0.4. The points fall on two spots, and two spots lie on a line, so r is 1 despite the
    // uneven returns.
    if (i > 0)
      close *= i % 2 == 1 ? 1.37 : 1.0 / 1.37;
    candles.push_back(dailyCandle(proportional.macro.series.observations[i].date.substr(0, 7) + "-20", close));
  }
  proportional.market.candles = candles;
  const auto exact = MacroAssetCorrelation::calculate(proportional.macro, proportional.market, proportional.now);
  ASSERT_TRUE(exact.correlation);
  // Rounding in the sums could push the quotient a hair past 1, so this bound has no tolerance
  // while the next one does.
  EXPECT_LE(*exact.correlation, 1.0);
  EXPECT_NEAR(*exact.correlation, 1.0, 1e-12);
  EXPECT_EQ(exact.warnings.size(), 2u);
}

// The recorded 4:1 split of the chart fixture, over month-end daily closes built from its monthly bars
// (split-adjusted by the provider, so the bars before the split are scaled back to raw closes).
StudyInputs splitStudy(const std::string &timeOfDay) {
  const auto decoded = NativeMarketDataService::decodeChart(
      FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/chart-api/scheb__splitData.json"), std::nullopt);
  // ASSERT cannot be used in a function that returns a value, so this records the failure and goes
  // on; at(0) then throws if there is no split.
  EXPECT_EQ(decoded.splits.size(), 1u);
  const MarketSplit split = decoded.splits.at(0);
  const std::string splitDay = formatDayGMT(split.date);
  StudyInputs inputs;
  std::vector<MacroSeriesPoint> points;
  std::vector<MarketCandle> candles;
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (const MarketCandle &bar : decoded.candles) {
    const std::string month = bar.date.substr(0, 7);
    if (!points.empty() && points.back().date.starts_with(month))
      continue;   // the recorded answer ends with a partial bar of the last month
    const int year = std::stoi(month.substr(0, 4));
    const int number = std::stoi(month.substr(5, 2));
    // The four-year rule is enough from 1901 to 2099: February 2020 gets 28 + 1 = 29 days.
    const int lastDay = kMonthDays[number - 1] + (number == 2 && year % 4 == 0 ? 1 : 0);
    const std::string day = month + "-" + std::to_string(lastDay);
    // Days compare as fixed-width text. With a 4:1 split, an adjusted 100 from before the split
    // becomes a raw 400, while a close on the split day or later stays. This puts the fourfold
    // drop into the series for the study to leave out.
    const double raw = day < splitDay ? bar.close * split.ratio : bar.close;
    candles.push_back(dailyCandle(day + timeOfDay, raw));
    // The size is read before the push, so values run from 1.0 to 2.5 in steps of 0.25 and start
    // over, which keeps the series from being constant.
    points.push_back({month + "-01", 1.0 + 0.25 * static_cast<double>(points.size() % 7)});
  }
  inputs.macro = sourcedMonthly(std::move(points));
  inputs.macro.retrievedAt = "2024-11-01T00:00:00Z";
  inputs.market = observedDaily(std::move(candles));
  inputs.market.ticker = "AAPL";
  inputs.market.splits = decoded.splits;
  inputs.now = dateFromUnixSeconds(1'733'011'200);   // 2024-12-01T00:00:00Z
  return inputs;
}

// Whether candle dates carry a bare day, the opening or the closing time, the split has to be
// charged to August 2020 and September kept.
TEST(MacroAssetCorrelation, TheRecordedSplitRemovesTheMonthItFallsIn) {
  struct Case {
    const char *description;
    std::string timeOfDay;
  };
  for (const Case &c : {Case{"dates read as midnight", ""}, Case{"dates at the market open", "T13:30:00Z"},
                        Case{"dates at the close", "T20:00:00Z"}}) {
    SCOPED_TRACE(c.description);
    const StudyInputs inputs = splitStudy(c.timeOfDay);
    const auto study = MacroAssetCorrelation::calculate(inputs.macro, inputs.market, inputs.now);
    std::vector<std::string> months;
    for (const auto &pair : study.pairs) {
      months.push_back(pair.month);
      // A 4:1 split left in raw closes turns 400 into 100, a return of -0.75, which this bound
      // catches.
      EXPECT_GT(pair.assetReturn, -0.5) << pair.month;
    }
    EXPECT_EQ(std::count(months.begin(), months.end(), "2020-08"), 0);
    EXPECT_EQ(std::count(months.begin(), months.end(), "2020-09"), 1);
    EXPECT_EQ(study.pairs.size(), 58u);   // 60 months, the first has no prior, the split month is removed
    EXPECT_EQ(study.warnings[1], "Current month excluded; dividends are excluded; 1 split-crossing periods and 0 "
                                 "missing macro observations excluded.");
  }
}

// A pair spans the time after the prior candle up to and including its own. A split at the instant
// of the 28 May candle thus removes May and leaves June. Fourteen months give 13 pairs, so twelve
// remain, still enough. These closes show no jump: the removal follows from the split's date
// alone.
TEST(MacroAssetCorrelation, SplitOnThePriorCandleInstantStaysWithThePriorMonth) {
  StudyInputs inputs = alternatingInputs(14);
  inputs.market.splits = std::vector<MarketSplit>{{*parseIso8601("2022-05-28T14:30:00Z"), 2.0}};
  const auto study = MacroAssetCorrelation::calculate(inputs.macro, inputs.market, inputs.now);
  std::vector<std::string> months;
  for (const auto &pair : study.pairs)
    months.push_back(pair.month);
  EXPECT_EQ(study.pairs.size(), 12u);
  EXPECT_EQ(std::count(months.begin(), months.end(), "2022-05"), 0);
  EXPECT_EQ(std::count(months.begin(), months.end(), "2022-06"), 1);
  EXPECT_NE(study.warnings[1].find("; 1 split-crossing periods and "), std::string::npos);
}

// A ten-year daily response on weekdays, closes drifting on a fixed wave.
MarketCandlesResponse tenYearDaily() {
  std::vector<MarketCandle> candles;
  const double start = 1'397'088'000;   // 2014-04-10T00:00:00Z
  for (int day = 0; day < 3650; ++day) {
    const double midnight = start + 86'400.0 * day;
    // Day 0 of Unix time was a Thursday, hence the 4. The start is day 16,170: (16,170 + 4) % 7 =
    // 4, a Thursday again.
    const auto weekday = (static_cast<long long>(midnight / 86'400) + 4) % 7;   // 0 is Sunday
    if (weekday == 0 || weekday == 6)
      continue;
    const double close = 150.0 + 20.0 * std::sin(day / 45.0) + day * 0.01;
    // 48,600 seconds after midnight is 13:30 UTC. The loop's last day is a Saturday, so the newest
    // candle is from Friday 5 April 2024, before the hash test's now.
    candles.push_back(dailyCandle(formatIso8601(dateFromUnixSeconds(midnight + 48'600)), close, 1'000'000 + day));
  }
  MarketCandlesResponse market = observedDaily(std::move(candles));
  market.ticker = "SPY";
  market.splits = std::vector<MarketSplit>{};
  market.dividends = std::vector<MarketDividend>{{dateFromUnixSeconds(1'600'000'000), 1.25}};
  market.currency = "USD";
  return market;
}

TEST(MacroAssetCorrelation, FreezesTheSameBytesAndHashOnEveryRun) {
  const Date now = dateFromUnixSeconds(1'712'750'400);   // 2024-04-10T12:00:00Z
  const std::string csv = FakeHttpClient::readFixture(std::string(LV_MACRO_FIXTURES_DIR) + "/ecb-dfr.csv");
  const MacroCorrelationInput macro = PublicECBMacro::decode(
      csv, now, "https://data-api.ecb.europa.eu/service/data/FM/D.U2.EUR.4F.KR.DFR.LEV?startPeriod=2022-01-01&format=csvdata");
  const MarketCandlesResponse market = tenYearDaily();
  const auto first = MacroAssetCorrelation::calculate(macro, market, now);
  const auto second = MacroAssetCorrelation::calculate(macro, market, now);
  const std::string bytes = SelectionHash::data(toJson(first));
  EXPECT_EQ(SelectionHash::data(toJson(second)), bytes);
  EXPECT_EQ(second.inputHash, first.inputHash);
  EXPECT_EQ(first.inputHash.size(), 64u);
  EXPECT_EQ(first.pairs.size(), 15u);   // 2023-01 through 2024-03
  // Recomputes the hash from the two inputs under these key names. Renaming a key, or changing
  // either input's JSON form, would give the same data another hash.
  Json evidence = Json::object();
  evidence["macro"] = toJson(macro);
  evidence["market"] = toJson(market);
  EXPECT_EQ(first.inputHash, SelectionHash::digest(evidence));

  EXPECT_EQ(bytes.find("{\n  \"correlation\""), 0u);
  const std::vector<std::string> keys = {"\"createdAt\"", "\"inputHash\"", "\"macroInput\"", "\"marketInput\"",
                                         "\"marketSource\"", "\"pairs\"", "\"seriesID\"", "\"sourceURL\"",
                                         "\"ticker\"", "\"unit\"", "\"warnings\""};
  std::size_t at = 0;
  for (const auto &key : keys) {
    // The line break, two spaces and quote match top-level keys; nested ones are indented further,
    // so the ticker inside marketInput cannot stand in for the study's own. Searching on from the
    // last hit also checks the order.
    const auto found = bytes.find("\n  " + key, at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
  EXPECT_EQ(decodeJsonText<MacroAssetCorrelation>(bytes), first);

  // A volume takes no part in returns, so the pairs stay equal, yet one unit more in one candle
  // must change the hash.
  MarketCandlesResponse louder = market;
  louder.candles[100].volume += 1;
  const auto changed = MacroAssetCorrelation::calculate(macro, louder, now);
  EXPECT_NE(changed.inputHash, first.inputHash);
  EXPECT_EQ(changed.pairs, first.pairs);
  // A later now is not among the hashed inputs.
  EXPECT_EQ(MacroAssetCorrelation::calculate(macro, market, now + std::chrono::hours(1)).inputHash, first.inputHash);
}

// A study may lack its correlation, as the constant series does, but not its warnings; that
// refusal names the key.
TEST(MacroAssetCorrelation, DecodesStudiesAndSourcedFiles) {
  const StudyInputs inputs = alternatingInputs(13);
  const auto study = MacroAssetCorrelation::calculate(inputs.macro, inputs.market, inputs.now);
  Json encoded = toJson(study);
  encoded.erase("correlation");
  EXPECT_FALSE(JsonReader(encoded).as<MacroAssetCorrelation>().correlation);
  encoded.erase("warnings");
  try {
    JsonReader(encoded).as<MacroAssetCorrelation>();
    ADD_FAILURE() << "a study without warnings decoded";
  } catch (const JsonDecodeError &error) {
    EXPECT_EQ(std::string(error.what()), "expected value at warnings");
  }
  const auto input = decodeJsonText<MacroCorrelationInput>(
      R"({"series":{"seriesId":"X","title":"T","units":"%","frequency":"M","lastUpdated":"2024-01-01",)"
      R"("observations":[{"date":"2024-01-01"}]},"sourceURL":"https://example.test/x","retrievedAt":"2024-02-01"})");
  EXPECT_FALSE(input.rawSource);
  // An observation without a value key is read as a gap, not refused or taken as 0.
  EXPECT_EQ(input.series.observations.front().value, std::nullopt);
  EXPECT_FALSE(toJson(input).contains("rawSource"));
}

} // namespace
} // namespace lv
