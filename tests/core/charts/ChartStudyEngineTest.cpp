// Chart studies: configuration bounds and JSON, the engine's refusals and each kind's edge cases.
#include "core/charts/ChartStudyEngine.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/marketdata/MarketRecords.hpp"
#include "core/strategy/NativeStrategyError.hpp"
#include "tests/core/charts/ChartTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace lv {
namespace {

// Comparisons with NaN are false, so a bound written as "below the minimum or above the maximum"
// would let it through. The tests feed it in to pin the refusal.
constexpr double kStudyNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kStudyInf = std::numeric_limits<double>::infinity();

// Starts from the default configuration and fixes the id to "s", which is why the digests below
// begin each series with it. The edit runs last, so it may replace the kind as well.
ChartStudyConfig studyOf(ChartStudyKind kind, std::function<void(ChartStudyConfig &)> edit = {}) {
  ChartStudyConfig config;
  config.id = "s";
  config.kind = kind;
  // Calling an empty std::function throws, so rows without an edit need this check.
  if (edit)
    edit(config);
  return config;
}

// Takes each price separately, for bars whose range matters. The date comes from the day number;
// -1 gives a day that is not among the chart's own.
MarketCandle studyBar(int day, double open, double high, double low, double close, std::int64_t volume) {
  return {testing::chartDayText(day), open, high, low, close, volume, std::nullopt};
}

// One candle a day with high = close + 1, low = close − 1 and the given volumes (1000 when none).
std::vector<MarketCandle> studyBars(const std::vector<double> &closes, const std::vector<std::int64_t> &volumes = {}) {
  // Volumes are matched by position. If the list is shorter than the closes, the remaining bars
  // get 1000.
  std::vector<MarketCandle> bars;
  for (std::size_t i = 0; i < closes.size(); ++i)
    bars.push_back(studyBar(static_cast<int>(i), closes[i], closes[i] + 1, closes[i] - 1, closes[i],
                            i < volumes.size() ? volumes[i] : 1000));
  return bars;
}

// Replaces the long note texts with short tags so that the expected digests stay readable. An
// unknown note comes out as "note?" with its full text, so the mismatch shows what was returned.
std::string studyNoteTag(const std::string &note) {
  static const std::map<std::string, std::string, std::less<>> tags{
      {std::string(kInsufficientStudyDataNote), "INSUFFICIENT"}, {std::string(kIchimokuStudyNote), "ICHIMOKU"},
      {std::string(kPivotsStudyNote), "PIVOTS"},                 {std::string(kVwapStudyNote), "VWAP"},
      {std::string(kVolumeProfileStudyNote), "PROFILE"},         {std::string(kNoAlignedBenchmarkNote), "NOBENCH"}};
  const auto found = tags.find(note);
  return found == tags.end() ? "note?" + note : found->second;
}

// Ten significant digits hide the last rounding errors of a double, so 200/3 always prints as
// 66.66666667, and whole numbers print without decimals.
std::string studyNumber(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// A readable digest: each series as `id "title" o|p [bar:value ...]` (long series as their first
// bar, last bar and count), then the bins and the note tags.
std::string describeStudy(const ChartStudyResult &result, const std::vector<MarketCandle> &candles) {
  // Points carry dates while the expected texts use bar numbers, so this maps one to the other.
  std::map<std::string, std::size_t> barOfDate;
  for (std::size_t i = 0; i < candles.size(); ++i)
    barOfDate[candles[i].date] = i;
  std::string text;
  for (const auto &series : result.series) {
    text += series.id + " \"" + series.title + "\" " + (series.overlay ? "o" : "p") + " [";
    // at() throws for a date the chart does not have, so a point placed outside the given candles
    // fails the test.
    const auto barOf = [&](const ChartStudyPoint &point) { return std::to_string(barOfDate.at(point.date)); };
    // Up to nine points are written out. Longer series show their ends and count, which pins where
    // a study starts but not its values.
    if (series.points.size() > 9) {
      text += barOf(series.points.front()) + ".." + barOf(series.points.back()) + " n=" +
              std::to_string(series.points.size());
    } else {
      for (std::size_t i = 0; i < series.points.size(); ++i)
        text += (i ? " " : "") + barOf(series.points[i]) + ":" + studyNumber(series.points[i].value);
    }
    text += "] ";
  }
  // Without bins nothing is written, so a profile that cannot be built and adds no note gives an
  // empty digest.
  if (!result.volumeBins.empty()) {
    text += "bins(" + std::to_string(result.volumeBins.size()) + ")";
    // A profile of up to eight bins is written out as centre price and volume; a larger one shows
    // its count alone.
    if (result.volumeBins.size() <= 8)
      for (const auto &bin : result.volumeBins)
        text += " " + studyNumber(bin.price) + ":" + studyNumber(bin.volume);
    text += " ";
  }
  for (const auto &note : result.notes)
    text += studyNoteTag(note) + " ";
  // Each part ends in a blank and the last one is removed. The check matters because pop_back on
  // an empty string is undefined.
  if (!text.empty())
    text.pop_back();
  return text;
}

// Turns both outcomes into text, so one table can hold accepted and refused cases. Exceptions of
// other types are not caught and fail the test.
std::string studyError(const std::function<void()> &run) {
  try {
    run();
  } catch (const NativeStrategyError &error) {
    return error.what();
  }
  return "no error";
}

// Changes one setting at a time on a default SMA and compares the error text. Bounds are tested on
// both sides, so a comparison that turns from inclusive to exclusive shows up.
TEST(ChartStudyConfig, ValidationBoundsAndFormulaRules) {
  // 2000 characters of three bytes each make 6000 bytes. The text stays below the limit if
  // characters are counted and exceeds it in bytes, so it shows which of the two is measured.
  const std::string threeByteFormula = [] {
    std::string text;
    for (int i = 0; i < 2000; ++i)
      text += "\u20ac";
    return text;
  }();
  // "score = 1" has 9 characters, and blanks fill it up to 4096 bytes exactly. Trailing blanks do
  // not affect the formula, so length is all that the two size rows test.
  const std::string formula4096 = "score = 1" + std::string(4096 - 9, ' ');
  struct Case {
    const char *description;
    std::function<void(ChartStudyConfig &)> edit;
    std::string expected;
  };
  // All parameter faults share this one text; formula faults have their own.
  const std::string bad = "Invalid strategy: Invalid study parameters or schema.";
  // Period and secondary run from 2 to 500, smoothing from 2 to 100 and the multiplier from 0.1 to
  // 10, ends included. Versions 0 and 2 are refused. The bounds hold even for settings the kind
  // does not use, such as smoothing on an SMA. The formula is read for custom studies alone, and
  // after the parameters: version 2 with a bad formula reports the parameters.
  const Case cases[] = {
      {"defaults", {}, "no error"},
      {"period 2", [](auto &c) { c.period = 2; }, "no error"},
      {"period 500", [](auto &c) { c.period = 500; }, "no error"},
      {"period 1", [](auto &c) { c.period = 1; }, bad},
      {"period 501", [](auto &c) { c.period = 501; }, bad},
      {"secondary 2", [](auto &c) { c.secondary = 2; }, "no error"},
      {"secondary 500", [](auto &c) { c.secondary = 500; }, "no error"},
      {"secondary 501", [](auto &c) { c.secondary = 501; }, bad},
      {"bollinger with secondary 1", [](auto &c) { c.kind = ChartStudyKind::bollinger; c.secondary = 1; }, bad},
      {"smoothing 100", [](auto &c) { c.smoothing = 100; }, "no error"},
      {"smoothing 101", [](auto &c) { c.smoothing = 101; }, bad},
      {"smoothing 1", [](auto &c) { c.smoothing = 1; }, bad},
      {"multiplier 0.1", [](auto &c) { c.multiplier = 0.1; }, "no error"},
      {"multiplier 10", [](auto &c) { c.multiplier = 10; }, "no error"},
      {"multiplier 0.099", [](auto &c) { c.multiplier = 0.099; }, bad},
      {"multiplier 10.01", [](auto &c) { c.multiplier = 10.01; }, bad},
      {"multiplier infinite", [](auto &c) { c.multiplier = kStudyInf; }, bad},
      {"multiplier NaN", [](auto &c) { c.multiplier = kStudyNaN; }, bad},
      {"version 0", [](auto &c) { c.version = 0; }, bad},
      {"version 2 on a custom study with a bad formula", [](auto &c) { c.version = 2; c.kind = ChartStudyKind::custom; c.formula = "x"; }, bad},
      {"sma ignores a broken formula", [](auto &c) { c.formula = "not a script ("; }, "no error"},
      {"custom default formula", [](auto &c) { c.kind = ChartStudyKind::custom; }, "no error"},
      {"custom reading previous_close", [](auto &c) { c.kind = ChartStudyKind::custom; c.formula = "score = close - previous_close"; }, "no error"},
      {"custom reading vwap", [](auto &c) { c.kind = ChartStudyKind::custom; c.formula = "score = vwap"; },
       "Invalid strategy: unknown variable vwap"},
      {"custom 4096 bytes", [&](auto &c) { c.kind = ChartStudyKind::custom; c.formula = formula4096; }, "no error"},
      {"custom 4097 bytes", [&](auto &c) { c.kind = ChartStudyKind::custom; c.formula = formula4096 + " "; },
       "Invalid strategy: Formula exceeds the size limit."},
      {"custom 2000 three-byte characters", [&](auto &c) { c.kind = ChartStudyKind::custom; c.formula = threeByteFormula; },
       "Invalid strategy: Formula exceeds the size limit."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const ChartStudyConfig config = studyOf(ChartStudyKind::sma, c.edit);
    // The configuration is built before this call, so the text can come from validate() alone.
    EXPECT_EQ(studyError([&] { config.validate(); }), c.expected);
  }
}

TEST(ChartStudyConfig, JsonRoundTripsAndRefusesIncompleteRecords) {
  // Several fields differ from their defaults, so one that was dropped in encoding and then filled
  // in again would break the round trip.
  ChartStudyConfig config = studyOf(ChartStudyKind::volumeProfile, [](auto &c) {
    c.period = 40;
    c.multiplier = 2.5;
    c.favorite = true;
    c.enabled = false;
  });
  const Json encoded = encodeJson(config);
  // Ten keys, one for each field. A new field has to change this number.
  EXPECT_EQ(encoded.size(), 10u);
  // The kind is stored under its raw name, not under the title shown to the user.
  EXPECT_EQ(encoded.at("kind"), "volumeProfile");
  EXPECT_EQ(JsonReader(encoded).as<ChartStudyConfig>(), config);

  struct Case {
    const char *description;
    std::function<void(Json &)> edit;
    // A part of the message is enough; the test looks for it inside the full text.
    std::string expected;
  };
  // Decoding fills in no defaults: a missing key is an error, as are null and a number given as
  // text. "SMA" is the title of a kind whose raw name is "sma".
  const Case cases[] = {
      {"no favorite", [](Json &j) { j.erase("favorite"); }, "expected value at favorite"},
      {"title as kind", [](Json &j) { j["kind"] = "SMA"; }, "one of the known values"},
      {"period as text", [](Json &j) { j["period"] = "20"; }, "period"},
      {"null formula", [](Json &j) { j["formula"] = nullptr; }, "formula"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    // Each row damages its own copy, so faults do not add up.
    Json json = encoded;
    c.edit(json);
    try {
      JsonReader(json).as<ChartStudyConfig>();
      // Reached just when decoding did not throw, which would otherwise pass unnoticed.
      ADD_FAILURE() << "decoded";
    } catch (const JsonDecodeError &error) {
      EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
    }
  }
}

// Joins all kinds into one text, so that the raw names, the titles and the order of the list are
// pinned together. Adding or moving a kind changes the expected text.
TEST(ChartStudyKind, TitlesPanesAndOrder) {
  std::string titles, overlays;
  for (const ChartStudyKind kind : allChartStudyKinds()) {
    titles += std::string(toRaw(kind)) + "=" + std::string(title(kind)) + ";";
    // Overlays are drawn on the price chart; the other kinds show as "p" in the digests below.
    if (isOverlay(kind))
      overlays += std::string(toRaw(kind)) + " ";
  }
  EXPECT_EQ(titles, "sma=SMA;ema=EMA;vwap=VWAP (daily session / cumulative intraday);bollinger=Bollinger bands;"
                    "rsi=RSI;macd=MACD / signal / histogram;atr=ATR;stochastic=Stochastic %K / %D;"
                    "adx=ADX / +DI / \u2212DI;ichimoku=Ichimoku (observed spans);obv=OBV;"
                    "volumeProfile=Volume profile (OHLC approximation);pivots=Previous-bar pivots;"
                    "relativeReturn=Relative return vs benchmark;beta=Rolling beta vs benchmark;"
                    "correlation=Rolling correlation vs benchmark;drawdown=Drawdown from observed peak;"
                    "custom=Custom formula;");
  EXPECT_EQ(overlays, "sma ema vwap bollinger ichimoku pivots ");
  // Raw names are matched with their case, and an unknown name gives nothing instead of an error.
  EXPECT_EQ(fromRaw<ChartStudyKind>("Sma"), std::nullopt);
  // The names a custom formula may read. VWAP is not among them, which is why a formula using it
  // is refused in validation above.
  EXPECT_EQ(ChartStudyEngine::formulaInputs(),
            (std::set<std::string, std::less<>>{"open", "high", "low", "close", "volume", "sma", "ema", "atr", "rsi",
                                                "previous_close"}));
}

// Separates three checks: the configuration, the candles, and the benchmark for the kinds that use
// one. Each fixture has one fault.
TEST(ChartStudyEngine, RefusesBadCandlesAndBenchmarksWithTheirTexts) {
  const std::string badCandles = "Invalid strategy: Invalid or unordered observed candles.";
  const std::string badBenchmark = "Invalid strategy: Invalid benchmark observations.";
  // Just the dates are swapped, so each bar stays valid on its own and the order is the one fault.
  auto descending = studyBars({10, 11});
  std::swap(descending[0].date, descending[1].date);
  // Dates must rise strictly; a repeated one is refused like a descending one.
  auto sameDate = studyBars({10, 11});
  sameDate[1].date = sameDate[0].date;
  auto zeroClose = studyBars({10, 11});
  zeroClose[1].close = 0;
  auto negativeVolume = studyBars({10, 11}, {5, -1});
  auto lowAboveHigh = studyBars({10, 11});
  // The first bar's high is 11, so a low of 12 turns the range upside down.
  lowAboveHigh[0].low = 12;
  auto infiniteHigh = studyBars({10, 11});
  infiniteHigh[1].high = kStudyInf;
  auto openAboveHigh = studyBars({10, 11});
  // Far outside the bar's range of 9 to 11 and yet accepted: the open is not compared with high
  // and low.
  openAboveHigh[0].open = 50;
  auto benchZero = studyBars({10, 11, 12});
  benchZero[2].close = 0;
  auto benchTwice = studyBars({10, 11, 12});
  benchTwice[2].date = benchTwice[1].date;
  // The repeated date is not next to its twin. A benchmark may come in any order, so comparing
  // neighbours would not find this one.
  auto benchTwiceApart = studyBars({10, 11, 12});
  benchTwiceApart[2].date = benchTwiceApart[0].date;

  struct Case {
    const char *description;
    ChartStudyConfig config;
    std::vector<MarketCandle> candles;
    std::vector<MarketCandle> benchmark;
    std::string expected;
  };
  // A disabled study returns before the candles are looked at, but after its settings were
  // validated. A faulty benchmark matters just to the kinds that read it: beta refuses a close of
  // 0, while SMA ignores it. In the formula row the second bar has equal high and low, and the
  // division error stops the whole calculation instead of leaving out one point.
  const Case cases[] = {
      {"descending dates", studyOf(ChartStudyKind::sma), descending, {}, badCandles},
      {"one date twice", studyOf(ChartStudyKind::sma), sameDate, {}, badCandles},
      {"close of 0", studyOf(ChartStudyKind::ema), zeroClose, {}, badCandles},
      {"volume of -1", studyOf(ChartStudyKind::obv), negativeVolume, {}, badCandles},
      {"low above high", studyOf(ChartStudyKind::atr), lowAboveHigh, {}, badCandles},
      {"infinite high", studyOf(ChartStudyKind::atr), infiniteHigh, {}, badCandles},
      {"open above high is accepted", studyOf(ChartStudyKind::sma), openAboveHigh, {}, "no error"},
      {"disabled study skips the candles", studyOf(ChartStudyKind::sma, [](auto &c) { c.enabled = false; }), descending, {}, "no error"},
      {"disabled study is still validated", studyOf(ChartStudyKind::sma, [](auto &c) { c.enabled = false; c.period = 1; }), {}, {},
       "Invalid strategy: Invalid study parameters or schema."},
      {"benchmark close of 0 for beta", studyOf(ChartStudyKind::beta), studyBars({10, 11, 12}), benchZero, badBenchmark},
      {"benchmark date twice for correlation", studyOf(ChartStudyKind::correlation), studyBars({10, 11, 12}), benchTwice, badBenchmark},
      {"benchmark date twice, not side by side", studyOf(ChartStudyKind::relativeReturn), studyBars({10, 11, 12}), benchTwiceApart,
       badBenchmark},
      {"benchmark close of 0 ignored by sma", studyOf(ChartStudyKind::sma), studyBars({10, 11, 12}), benchZero, "no error"},
      {"formula dividing by a zero range", studyOf(ChartStudyKind::custom, [](auto &c) { c.formula = "score = close / (high - low)"; }),
       {studyBar(0, 10, 11, 9, 10, 1), studyBar(1, 10, 10, 10, 10, 1)}, {}, "Invalid strategy: division by zero"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(studyError([&] { ChartStudyEngine::calculate(c.config, c.candles, c.benchmark); }), c.expected);
  }
  // Disabled gives a result that is empty throughout, without even the note about insufficient
  // data.
  const auto disabled = ChartStudyEngine::calculate(studyOf(ChartStudyKind::sma, [](auto &c) { c.enabled = false; }), descending, {});
  EXPECT_TRUE(disabled.series.empty() && disabled.volumeBins.empty() && disabled.notes.empty());
}

// Compares a digest per row, so one line pins series ids, titles, pane, starting bar, values and
// notes together. The inputs are small enough to work the numbers out by hand.
TEST(ChartStudyEngine, EachKindOnItsEdgeCases) {
  // All four prices are equal, so the bar has no range. That leads to zero denominators in the
  // stochastic, ADX and volume profile.
  const auto flatBar = [](int day, double price) { return studyBar(day, price, price, price, price, 10); };
  // Bars 0 and 1 share one price, so the first two-bar stochastic window is flat.
  const std::vector<MarketCandle> flatStart = {flatBar(0, 10), flatBar(1, 10), studyBar(2, 10, 12, 9, 11, 10),
                                               studyBar(3, 11, 13, 10, 12, 10), studyBar(4, 12, 12, 8, 9, 10)};
  // Two bars on each of two dates. On the first date the typical prices 10 and 12 with volumes 100
  // and 300 give 4600 / 400 = 11.5. The second date starts afresh; its first bar has no volume and
  // so no point, and the next one gives 30.
  const std::vector<MarketCandle> intraday = {
      {"2024-03-04T14:00:00Z", 10, 12, 8, 10, 100, std::nullopt}, {"2024-03-04T15:00:00Z", 10, 13, 11, 12, 300, std::nullopt},
      {"2024-03-05T14:00:00Z", 10, 21, 19, 20, 0, std::nullopt},  {"2024-03-05T15:00:00Z", 10, 31, 29, 30, 50, std::nullopt}};
  // The sine makes the returns vary. With constant returns the benchmark would have no variance,
  // and beta would have nothing to divide by.
  std::vector<double> rising21, squares21;
  for (int i = 0; i < 21; ++i) {
    rising21.push_back(100 * std::exp(0.01 * i + 0.02 * std::sin(i)));
    squares21.push_back(rising21.back() * rising21.back());
  }
  // One close fewer: 20 closes make 19 returns, one short of the default window, so beta has no
  // point. With 21 closes the first point falls on bar 20.
  const std::vector<double> rising20(rising21.begin(), rising21.end() - 1);
  std::vector<MarketCandle> ichimoku60, profile500;
  // Each bar is one higher than the last, so a window's midpoint is easy to find: bars 0 to 8 run
  // from 99 to 109 and give 104.
  for (int i = 0; i < 60; ++i)
    ichimoku60.push_back(studyBar(i, 100 + i, 101 + i, 99 + i, 100 + i, 10));
  // Ten bars fill the 9-bar window twice, at bars 8 and 9, and never the 26-bar one, so just the
  // conversion line remains.
  const std::vector<MarketCandle> ichimoku10(ichimoku60.begin(), ichimoku60.begin() + 10);
  // The smallest positive double. A range this small divided into four bins rounds to a width of
  // 0, and the profile must come back empty.
  const auto denorm = std::numeric_limits<double>::denorm_min();
  // Span A is the mean of both lines moved 26 bars ahead: at bar 25 they are 121 and 112.5, so
  // 116.75 appears on bar 51. No point is placed after the last candle.
  const auto ichimokuConfig = studyOf(ChartStudyKind::ichimoku, [](auto &c) { c.period = 9; c.secondary = 26; });

  struct Case {
    const char *description;
    ChartStudyConfig config;
    // Indicators start once their window is full. For RSI 2 on 10, 12, 11 the average gain is 1
    // and the average loss 0.5, which gives 66.67 on bar 2. With constant closes both are 0 and
    // the result is 50.
    std::vector<MarketCandle> candles;
    // Matched to the candles by date, in any order; dates found on one side alone are ignored.
    // Returns count from the first shared date: +20% against +30% gives -10. Fewer than two shared
    // dates give the note instead of a series.
    std::vector<MarketCandle> benchmark;
    // Plain indicators without a point drop the series and add the insufficient note. Benchmark
    // and custom studies keep an empty series, written as [], without that note.
    std::string expected;
  };
  // Some rows by hand: Bollinger on 4 and 6 has mean 5 and deviation 1, so a multiplier of 3 gives
  // 8 and 2. Pivots use the bar before: 12, 9 and 12 give P = 11, R1 = 22 - 9 = 13 and S1 = 22 -
  // 12 = 10. A volume of 100 over prices 10 to 14 puts 25 into each of four bins. A stochastic
  // window without range has no point, so %K starts on bar 2 with (11 - 9) / (12 - 9).
  const Case cases[] = {
      {"sma on no candles", studyOf(ChartStudyKind::sma), {}, {}, "INSUFFICIENT"},
      {"sma 3 on 1..4", studyOf(ChartStudyKind::sma, [](auto &c) { c.period = 3; }), studyBars({1, 2, 3, 4}), {},
       "s: \"SMA\" o [2:2 3:3]"},
      {"ema 3 on 1..4", studyOf(ChartStudyKind::ema, [](auto &c) { c.period = 3; }), studyBars({1, 2, 3, 4}), {},
       "s: \"EMA\" o [2:2 3:3]"},
      {"rsi 2 on rising closes", studyOf(ChartStudyKind::rsi, [](auto &c) { c.period = 2; }), studyBars({1, 2, 3, 5}), {},
       "s: \"RSI\" p [2:100 3:100]"},
      {"rsi 2 on constant closes", studyOf(ChartStudyKind::rsi, [](auto &c) { c.period = 2; }), studyBars({4, 4, 4, 4}), {},
       "s: \"RSI\" p [2:50 3:50]"},
      {"rsi 2 mixed", studyOf(ChartStudyKind::rsi, [](auto &c) { c.period = 2; }), studyBars({10, 12, 11, 14}), {},
       "s: \"RSI\" p [2:66.66666667 3:88.88888889]"},
      {"stochastic with a flat first window", studyOf(ChartStudyKind::stochastic, [](auto &c) { c.period = 2; c.smoothing = 2; }),
       flatStart, {}, "s: %K \"Stochastic %K / %D %K\" p [2:66.66666667 3:75 4:20] s: %D \"Stochastic %K / %D %D\" p [3:70.83333333 4:47.5]"},
      {"bollinger on constant closes", studyOf(ChartStudyKind::bollinger, [](auto &c) { c.period = 2; }), studyBars({5, 5, 5}), {},
       "s: middle \"Bollinger bands middle\" o [1:5 2:5] s: upper \"Bollinger bands upper\" o [1:5 2:5] "
       "s: lower \"Bollinger bands lower\" o [1:5 2:5]"},
      {"bollinger 2 wide", studyOf(ChartStudyKind::bollinger, [](auto &c) { c.period = 2; c.multiplier = 3; }), studyBars({4, 6}), {},
       "s: middle \"Bollinger bands middle\" o [1:5] s: upper \"Bollinger bands upper\" o [1:8] "
       "s: lower \"Bollinger bands lower\" o [1:2]"},
      {"macd 2/3/2", studyOf(ChartStudyKind::macd, [](auto &c) { c.period = 2; c.secondary = 3; c.smoothing = 2; }),
       studyBars({1, 2, 3, 4, 6}), {},
       "s: line \"MACD / signal / histogram line\" p [2:0.5 3:0.5 4:0.6666666667] "
       "s: signal \"MACD / signal / histogram signal\" p [3:0.5 4:0.6111111111] "
       "s: histogram \"MACD / signal / histogram histogram\" p [3:0 4:0.05555555556]"},
      {"atr 2", studyOf(ChartStudyKind::atr, [](auto &c) { c.period = 2; }), studyBars({10, 13, 13}), {},
       "s: \"ATR\" p [1:3 2:2.5]"},
      {"adx on flat candles", studyOf(ChartStudyKind::adx, [](auto &c) { c.period = 2; }),
       {flatBar(0, 7), flatBar(1, 7), flatBar(2, 7), flatBar(3, 7)}, {}, "INSUFFICIENT"},
      {"adx 2", studyOf(ChartStudyKind::adx, [](auto &c) { c.period = 2; }), flatStart, {},
       "s: +DI \"ADX / +DI / \u2212DI +DI\" p [2:66.66666667 3:44.44444444 4:16] "
       "s: \u2212DI \"ADX / +DI / \u2212DI \u2212DI\" p [2:0 3:0 4:32] "
       "s: ADX \"ADX / +DI / \u2212DI ADX\" p [3:100 4:66.66666667]"},
      {"ichimoku 9/26 on 60 candles", ichimokuConfig, ichimoku60, {},
       "s: conversion \"Ichimoku (observed spans) conversion\" o [8..59 n=52] "
       "s: base \"Ichimoku (observed spans) base\" o [25..59 n=35] "
       "s: span A \"Ichimoku (observed spans) span A\" o [51:116.75 52:117.75 53:118.75 54:119.75 55:120.75 56:121.75 57:122.75 58:123.75 59:124.75] ICHIMOKU"},
      {"ichimoku 9/26 on 10 candles", ichimokuConfig, ichimoku10, {},
       "s: conversion \"Ichimoku (observed spans) conversion\" o [8:104 9:105] ICHIMOKU"},
      {"pivots on one candle", studyOf(ChartStudyKind::pivots), {studyBar(0, 10, 12, 9, 11, 5)}, {}, "PIVOTS INSUFFICIENT"},
      {"pivots on two candles", studyOf(ChartStudyKind::pivots), {studyBar(0, 10, 12, 9, 12, 5), studyBar(1, 10, 12, 9, 11, 5)}, {},
       "s: P \"Previous-bar pivots P\" o [1:11] s: R1 \"Previous-bar pivots R1\" o [1:13] s: S1 \"Previous-bar pivots S1\" o [1:10] PIVOTS"},
      {"drawdown 10 12 9", studyOf(ChartStudyKind::drawdown), studyBars({10, 12, 9}), {}, "s: \"Drawdown from observed peak\" p [0:0 1:0 2:-25]"},
      {"obv", studyOf(ChartStudyKind::obv), studyBars({10, 11, 11, 9}, {5, 7, 8, 2}), {}, "s: \"OBV\" p [0:0 1:7 2:7 3:5]"},
      {"vwap on daily bars is the typical price", studyOf(ChartStudyKind::vwap), studyBars({10, 20}, {5, 0}), {},
       "s: \"VWAP (daily session / cumulative intraday)\" o [0:10] VWAP"},
      {"vwap resets at each date", studyOf(ChartStudyKind::vwap), intraday, {},
       "s: \"VWAP (daily session / cumulative intraday)\" o [0:10 1:11.5 3:30] VWAP"},
      {"vwap without volume", studyOf(ChartStudyKind::vwap), studyBars({10, 11}, {0, 0}), {}, "VWAP INSUFFICIENT"},
      {"volume profile of one candle in four bins", studyOf(ChartStudyKind::volumeProfile, [](auto &c) { c.period = 4; }),
       {studyBar(0, 10, 14, 10, 12, 100)}, {}, "bins(4) 10.5:25 11.5:25 12.5:25 13.5:25 PROFILE"},
      {"volume profile edges", studyOf(ChartStudyKind::volumeProfile, [](auto &c) { c.period = 4; }),
       {studyBar(0, 10, 10, 10, 10, 8), studyBar(1, 14, 14, 13, 14, 6)}, {}, "bins(4) 10.5:8 11.5:0 12.5:0 13.5:6 PROFILE"},
      {"volume profile caps at 100 bins", studyOf(ChartStudyKind::volumeProfile, [](auto &c) { c.period = 500; }),
       studyBars({10, 20}), {}, "bins(100) PROFILE"},
      {"volume profile of one price", studyOf(ChartStudyKind::volumeProfile), {flatBar(0, 50), flatBar(1, 50)}, {}, ""},
      {"volume profile of no candles", studyOf(ChartStudyKind::volumeProfile), {}, {}, ""},
      {"volume profile whose bin width underflows", studyOf(ChartStudyKind::volumeProfile, [](auto &c) { c.period = 4; }),
       {studyBar(0, denorm, 2 * denorm, denorm, 2 * denorm, 10)}, {}, ""},
      {"relative return", studyOf(ChartStudyKind::relativeReturn), studyBars({100, 150}), studyBars({100, 125}),
       "s \"Relative return vs benchmark\" p [0:0 1:25]"},
      {"relative return on a benchmark in reverse order", studyOf(ChartStudyKind::relativeReturn), studyBars({100, 150}),
       {studyBars({100, 125})[1], studyBars({100, 125})[0]}, "s \"Relative return vs benchmark\" p [0:0 1:25]"},
      {"benchmark with extra and missing dates", studyOf(ChartStudyKind::relativeReturn), studyBars({100, 150, 120}),
       {studyBar(-1, 1, 1, 1, 80, 1), studyBars({100, 125, 130})[0], studyBars({100, 125, 130})[2]},
       "s \"Relative return vs benchmark\" p [0:0 2:-10]"},
      {"benchmark sharing one date", studyOf(ChartStudyKind::relativeReturn), studyBars({100, 150}), {studyBars({100, 125})[1]},
       "NOBENCH"},
      {"empty benchmark", studyOf(ChartStudyKind::correlation), studyBars({100, 150}), {}, "NOBENCH"},
      {"beta on 20 pairs", studyOf(ChartStudyKind::beta), studyBars(rising20), studyBars(rising20), "s \"Rolling beta vs benchmark\" p []"},
      {"beta on 21 pairs", studyOf(ChartStudyKind::beta), studyBars(rising21), studyBars(rising21), "s \"Rolling beta vs benchmark\" p [20:1]"},
      {"beta of the squares", studyOf(ChartStudyKind::beta, [](auto &c) { c.period = 5; }), studyBars(squares21), studyBars(rising21),
       "s \"Rolling beta vs benchmark\" p [5..20 n=16]"},
      {"correlation with itself", studyOf(ChartStudyKind::correlation, [](auto &c) { c.period = 19; }), studyBars(rising21),
       studyBars(rising21), "s \"Rolling correlation vs benchmark\" p [19:1 20:1]"},
      {"correlation of a flat window", studyOf(ChartStudyKind::correlation, [](auto &c) { c.period = 2; }), studyBars({5, 5, 5, 6}),
       studyBars({5, 6, 7, 8}), "s \"Rolling correlation vs benchmark\" p [3:-1]"},
      {"custom close minus previous close", studyOf(ChartStudyKind::custom, [](auto &c) { c.formula = "score = close - previous_close"; }),
       studyBars({10, 12, 11}), {}, "s \"Custom v1\" p [1:2 2:-1]"},
      {"custom rsi starts at the period", studyOf(ChartStudyKind::custom, [](auto &c) { c.period = 2; c.formula = "score = rsi"; }),
       studyBars({10, 12, 11, 14}), {}, "s \"Custom v1\" p [2:66.66666667 3:88.88888889]"},
      {"custom default formula", studyOf(ChartStudyKind::custom, [](auto &c) { c.period = 2; }), studyBars({10, 30, 30}), {},
       "s \"Custom v1\" p [1:50 2:0]"},
      {"custom on no candles", studyOf(ChartStudyKind::custom), {}, {}, "s \"Custom v1\" p []"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    // The candles are passed again because the digest needs them to turn dates into bar numbers.
    EXPECT_EQ(describeStudy(ChartStudyEngine::calculate(c.config, c.candles, c.benchmark), c.candles), c.expected);
  }
}

// Uses relations whose answer is known beforehand, so the values can be checked without a
// reference implementation.
TEST(ChartStudyEngine, BetaAndCorrelationRecoverKnownRelations) {
  std::vector<double> bench, squares;
  for (int i = 0; i < 40; ++i) {
    // A wave on a slow rise: the returns change from bar to bar, so each window has the variance
    // that both studies divide by.
    bench.push_back(50 * std::exp(0.03 * std::sin(1.7 * i) + 0.004 * i));
    // Squaring a price doubles its logarithm, so each log return is exactly twice the benchmark's
    // and beta must be 2. With simple returns it would miss the narrow tolerance.
    squares.push_back(bench.back() * bench.back());
  }
  const auto beta = ChartStudyEngine::calculate(studyOf(ChartStudyKind::beta), studyBars(squares), studyBars(bench));
  const auto correlation = ChartStudyEngine::calculate(studyOf(ChartStudyKind::correlation), studyBars(bench), studyBars(bench));
  ASSERT_EQ(beta.series.size(), 1u);
  // 40 closes make 39 returns, and a 20-return window fits 20 times, on bars 20 to 39.
  ASSERT_EQ(beta.series[0].points.size(), 20u);
  for (const auto &point : beta.series[0].points)
    EXPECT_NEAR(point.value, 2.0, 1e-9) << point.date;
  ASSERT_EQ(correlation.series[0].points.size(), 20u);
  // A series compared with itself correlates fully; the tolerance allows for rounding alone.
  for (const auto &point : correlation.series[0].points)
    EXPECT_NEAR(point.value, 1.0, 1e-12) << point.date;
}

// Averages return one value per input, empty where the window is not full, so results stay aligned
// with the bars.
TEST(ChartStudyEngine, AveragesKeepTheirLengthAndRestartAfterGaps) {
  const ChartStudyValues gapped = {1.0, 2.0, std::nullopt, 4.0, 6.0, 8.0};
  // The first value is the plain mean of 1 and 2. The gap throws that state away: 4 alone gives
  // nothing, 4 and 6 start again at 5, and then 5 + 0.5 × (8 - 5) = 6.5.
  const ChartStudyValues smoothed = ChartStudyEngine::smooth(gapped, 2, 0.5);
  EXPECT_EQ(smoothed, (ChartStudyValues{std::nullopt, 1.5, std::nullopt, std::nullopt, 5.0, 6.5}));
  // Same gap, plain mean: no window reaches across it, and the last value is (6 + 8) / 2 = 7.
  EXPECT_EQ(ChartStudyEngine::meanOptional(gapped, 2),
            (ChartStudyValues{std::nullopt, 1.5, std::nullopt, std::nullopt, 5.0, 7.0}));
  const std::vector<double> plain = {2, 4, 6};
  // A window longer than the input gives three empty values, not an empty list.
  EXPECT_EQ(ChartStudyEngine::mean(plain, 4), (ChartStudyValues(3)));
  // Both start from the mean of 2 and 4. Wilder then moves 1/2 of the way to 6, giving 4.5, and
  // the exponential average 2/3 of the way, giving 5.
  EXPECT_EQ(ChartStudyEngine::wilder(plain, 2), (ChartStudyValues{std::nullopt, 3.0, 4.5}));
  EXPECT_EQ(ChartStudyEngine::exponential(plain, 2), (ChartStudyValues{std::nullopt, 3.0, 5.0}));
}

} // namespace
} // namespace lv
