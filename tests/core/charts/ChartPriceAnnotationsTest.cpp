// Price levels, trend lines and Fibonacci retracements: their checks, messages, duplicates and JSON.
#include "core/charts/ChartPriceAnnotations.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/JsonKit.hpp"
#include "tests/core/charts/ChartTestSupport.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace lv {
namespace {

using lv::testing::closeCandle;
using lv::testing::dailyCloses;

// Checks the rules for price levels, trend lines and retracements kept in vectors that the caller
// owns: what is refused, with which message, and what the vector holds afterwards. Most checks run
// a table of cases through refusalOf, which turns a thrown error into its text and acceptance into
// an empty string. addQuickLevels differs by returning its refusals instead of throwing them.
// Prices in messages follow the user's locale, so the tests that compare such text pin en_US
// first. The closing tests cover the JSON form and error equality.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Error is named by the caller and Action is deduced. An exception of another type is not caught,
// so it fails the test instead of passing for a refusal.
template <class Error, class Action> std::string refusalOf(Action action) {
  try {
    action();
  } catch (const Error &error) {
    return error.what();
  }
  return {};
}

TEST(ChartPriceAnnotations, LevelsStayFiniteDistinctAndHighestFirst) {
  lv::testing::ScopedIcuLocale locale("en_US");
  struct Case {
    const char *description;
    std::vector<double> stored;
    double price;
    const char *refusal; // empty: accepted
    std::vector<double> after;
  };
  // Two levels are twins when they differ by less than 0.0001: 100.00005 against 100 is refused,
  // 100.0001 is accepted. The message rounds to two decimals, so the refused 100.00005 reads as
  // 100.00. Infinity gets the finite message although it is greater than zero.
  const Case cases[] = {
      {"sorted in", {110, 90}, 100, "", {110, 100, 90}},
      {"a near twin is refused with the offered price", {100}, 100.00005, "Price level 100.00 is already drawn", {100}},
      {"0.0001 apart is not a twin", {100}, 100.0001, "", {100.0001, 100}},
      {"grouping in the user's locale", {1234.5}, 1234.50001, "Price level 1,234.50 is already drawn", {1234.5}},
      {"zero", {}, 0, "Price level must be greater than zero", {}},
      {"negative", {}, -5, "Price level must be greater than zero", {}},
      {"not a number", {}, kNan, "Price level must be finite", {}},
      {"infinite", {}, kInfinity, "Price level must be finite", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    std::vector<double> levels = c.stored;
    EXPECT_EQ(refusalOf<ChartLevelError>([&] { ChartPriceAnnotations::addSupportLevel(levels, c.price); }), c.refusal);
    // After a refusal the expected list equals the stored one, so a refused price must leave the
    // vector untouched.
    EXPECT_EQ(levels, c.after);
  }

  std::vector<double> levels;
  for (const double price : {90.0, 110.0, 100.0})
    ChartPriceAnnotations::addSupportLevel(levels, price);
  EXPECT_EQ(levels, (std::vector<double>{110, 100, 90}));
  // Removal uses a tolerance as well: 100.00009 is within 0.0001 of 100 and takes that level out.
  ChartPriceAnnotations::removeSupportLevel(levels, 100.00009);
  EXPECT_EQ(levels, (std::vector<double>{110, 90}));
  ChartPriceAnnotations::removeSupportLevel(levels, 50);
  EXPECT_EQ(levels, (std::vector<double>{110, 90})) << "nothing to remove";
}

TEST(ChartPriceAnnotations, QuickLevelsReportEachRefusal) {
  std::vector<double> levels;
  // The high 105 and the low 95 become levels, then the close 105 is refused as a twin of the
  // high. The open, 100, is not offered.
  const MarketCandle candle{"2024-01-02", 100, 105, 95, 105, 1000, std::nullopt};
  const auto refusals = ChartPriceAnnotations::addQuickLevels(levels, candle);
  EXPECT_EQ(levels, (std::vector<double>{105, 95}));
  EXPECT_EQ(refusals, std::vector<ChartLevelError>{ChartLevelError::duplicate(105)}) << "the close repeats the high";
  // High 3, low 2 and close 4 are all new, so nothing is refused, and they are sorted in below the
  // earlier levels.
  EXPECT_TRUE(ChartPriceAnnotations::addQuickLevels(levels, {"2024-01-03", 1, 3, 2, 4, 0, std::nullopt}).empty());
  EXPECT_EQ(levels, (std::vector<double>{105, 95, 4, 3, 2}));
  // A refusal does not stop the rest: the high is not a number, the low is negative and the close
  // 3 is already drawn, reported in that order.
  const auto bad = ChartPriceAnnotations::addQuickLevels(levels, {"2024-01-04", 1, kNan, -1, 3, 0, std::nullopt});
  EXPECT_EQ(bad, (std::vector<ChartLevelError>{ChartLevelError::nonFinite(), ChartLevelError::nonPositive(),
                                               ChartLevelError::duplicate(3)}));
}

TEST(ChartPriceAnnotations, TrendLineChecks) {
  lv::testing::ScopedIcuLocale locale("en_US");
  // The two dates have different forms on purpose, since a plain day and a full timestamp are both
  // accepted.
  const ChartTrendLine good{"trend-1", "Mine", "2024-01-02", 100, "2024-03-04T15:30:00Z", 120};
  struct Case {
    const char *description;
    ChartTrendLine line;
    const char *refusal;
  };
  // Copies the valid line and applies one edit, so a case states only what differs from it.
  auto with = [&](auto edit) {
    ChartTrendLine line = good;
    edit(line);
    return line;
  };
  // The checks run in a fixed order, start date, end date, then prices, and the first failure
  // gives the message. A price must be finite and above zero, and one that is not a number prints
  // as a dash. 2023 is no leap year, so its 29 February is refused. An empty date leaves nothing
  // after the colon.
  const Case cases[] = {
      {"good", good, ""},
      {"equal dates in reverse order are fine", with([](auto &l) { l.endDate = l.startDate = "2024-05-01"; }), ""},
      {"a thirteenth month", with([](auto &l) { l.startDate = "2024-13-01"; }), "Drawing date is invalid: 2024-13-01"},
      {"an end date that does not exist", with([](auto &l) { l.endDate = "2023-02-29"; }),
       "Drawing date is invalid: 2023-02-29"},
      {"the start date is checked first", with([](auto &l) {
         l.startDate = "x";
         l.endDate = "y";
       }),
       "Drawing date is invalid: x"},
      {"dates before prices", with([](auto &l) {
         l.endDate = "";
         l.startPrice = -1;
       }),
       "Drawing date is invalid: "},
      {"a negative end price", with([](auto &l) { l.endPrice = -1; }), "Drawing price is invalid: -1.00"},
      {"a zero start price", with([](auto &l) { l.startPrice = 0; }), "Drawing price is invalid: 0.00"},
      {"a start price that is not a number", with([](auto &l) { l.startPrice = kNan; }), "Drawing price is invalid: \u2014"},
      {"a large end price in the user's locale", with([](auto &l) { l.endPrice = -12345.678; }),
       "Drawing price is invalid: -12,345.68"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    std::vector<ChartTrendLine> lines;
    EXPECT_EQ(refusalOf<ChartDrawingError>([&] { ChartPriceAnnotations::addTrendLine(lines, c.line); }), c.refusal);
    // A refused line must not be added, so the size is 1 on acceptance and 0 otherwise.
    EXPECT_EQ(lines.size(), std::string(c.refusal).empty() ? 1u : 0u);
  }

  std::vector<ChartTrendLine> lines{good};
  // The id and the label do not count for a twin, and the start price is only 0.00009 away, inside
  // the tolerance.
  const auto twin = with([](auto &l) {
    l.id = "trend-2";
    l.label = "Other";
    l.startPrice = 100.00009;
  });
  EXPECT_EQ(refusalOf<ChartDrawingError>([&] { ChartPriceAnnotations::addTrendLine(lines, twin); }),
            "This drawing already exists");
  // Dates are compared as written, so the bare day and the timestamp on that same day make two
  // different lines.
  ChartPriceAnnotations::addTrendLine(lines, with([](auto &l) { l.endDate = "2024-03-04"; })); // another date text
  // A difference of 0.0001 is no longer within the tolerance. This line and the one before keep
  // the id trend-1, which is why one removal empties the list.
  ChartPriceAnnotations::addTrendLine(lines, with([](auto &l) { l.endPrice = 120.0001; }));
  EXPECT_EQ(lines.size(), 3u);
  ChartPriceAnnotations::removeTrendLine(lines, "trend-1");
  EXPECT_TRUE(lines.empty()) << "every line with that id";
}

TEST(ChartPriceAnnotations, CloseTrendLineRunsFromTheFirstToTheLastClose) {
  const std::string tooFew = "At least two candles are required to create this drawing";
  EXPECT_EQ(refusalOf<ChartDrawingError>([] { ChartPriceAnnotations::closeTrendLine({}); }), tooFew);
  EXPECT_EQ(refusalOf<ChartDrawingError>([] { ChartPriceAnnotations::closeTrendLine(dailyCloses({5})); }), tooFew);
  // Three candles, but the first and the last share a date, so the line would cover no time; the
  // different day between them does not help.
  const std::vector<MarketCandle> sameDay{closeCandle("2024-01-02", 5), closeCandle("2024-01-03", 6),
                                          closeCandle("2024-01-02", 7)};
  EXPECT_EQ(refusalOf<ChartDrawingError>([&] { ChartPriceAnnotations::closeTrendLine(sameDay); }), tooFew);

  const auto line = ChartPriceAnnotations::closeTrendLine(dailyCloses({5, 9, 8}));
  EXPECT_TRUE(line.id.starts_with("trend-"));
  // The prefix "trend-" has six characters, so the UUID starts at index 6.
  EXPECT_TRUE(isUuidText(line.id.substr(6)));
  EXPECT_EQ(line.id.substr(6).find_first_of("abcdef"), std::string::npos) << "the upper-case form";
  // The id is random, so it is copied into the expected value. The middle close, 9, plays no part.
  EXPECT_EQ(line, (ChartTrendLine{line.id, "Close trend", "2024-01-01", 5, "2024-01-03", 8}));
}

TEST(ChartPriceAnnotations, RetracementChecksAndLevels) {
  lv::testing::ScopedIcuLocale locale("en_US");
  struct Case {
    const char *description;
    double low;
    double high;
    const char *refusal;
  };
  // Low and high may come in either order, but each must be finite and above zero, the low checked
  // first. The two must also differ by more than the tolerance: 0.00005 is refused, 0.00011 is
  // accepted.
  const Case cases[] = {
      {"ordered", 100, 200, ""},
      {"reversed", 200, 100, ""},
      {"a zero low", 0, 200, "Drawing price is invalid: 0.00"},
      {"an infinite high", 100, kInfinity, "Drawing price is invalid: \u2014"},
      {"the low is checked first", -2, -3, "Drawing price is invalid: -2.00"},
      {"no span", 10, 10.00005, "Drawing price is invalid: range must span more than one price"},
      {"a span just above the tolerance", 10, 10.00011, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    std::vector<FibonacciRetracement> retracements;
    EXPECT_EQ(refusalOf<ChartDrawingError>([&] {
                ChartPriceAnnotations::addFibonacciRetracement(retracements, {"fib-1", "Range", c.low, c.high});
              }),
              c.refusal);
  }

  // Levels run down from the higher price: ratio 0 is 200 and 0.236 gives 200 - 0.236 * 100 =
  // 176.4.
  const std::array<FibonacciRetracement::Level, 7> expected{{{0, 200}, {0.236, 176.4}, {0.382, 161.8}, {0.5, 150},
                                                             {0.618, 138.2}, {0.786, 121.4}, {1, 100}}};
  // The reversed pair must give the same seven prices, so the levels cannot depend on which field
  // holds the larger value.
  for (const auto &retracement : {FibonacciRetracement{"a", "", 100, 200}, FibonacciRetracement{"b", "", 200, 100}}) {
    const auto levels = retracement.levels();
    for (std::size_t i = 0; i < levels.size(); ++i) {
      // Ratios must match exactly, while prices get a small margin because they come from
      // floating-point arithmetic.
      EXPECT_EQ(levels[i].ratio, expected[i].ratio);
      EXPECT_NEAR(levels[i].price, expected[i].price, 1e-9);
    }
  }

  std::vector<FibonacciRetracement> retracements;
  ChartPriceAnnotations::addFibonacciRetracement(retracements, {"fib-1", "Range", 100, 200});
  // Each price is 0.00009 from its counterpart, so both are within the tolerance and the different
  // id and label do not save it.
  EXPECT_EQ(refusalOf<ChartDrawingError>([&] {
              ChartPriceAnnotations::addFibonacciRetracement(retracements, {"fib-2", "Other", 100.00009, 199.99991});
            }),
            "This drawing already exists");
  // It has the same levels as fib-1, but low is compared with low and high with high, so it is
  // accepted.
  ChartPriceAnnotations::addFibonacciRetracement(retracements, {"fib-3", "Reversed", 200, 100});
  EXPECT_EQ(retracements.size(), 2u) << "the same pair the other way round is no twin";
  ChartPriceAnnotations::removeFibonacciRetracement(retracements, "fib-9");
  EXPECT_EQ(retracements.size(), 2u);
  ChartPriceAnnotations::removeFibonacciRetracement(retracements, "fib-1");
  ASSERT_EQ(retracements.size(), 1u);
  EXPECT_EQ(retracements.front().id, "fib-3");
}

TEST(ChartPriceAnnotations, RecentRangeRetracement) {
  std::vector<MarketCandle> candles;
  for (int i = 0; i < 40; ++i)
    candles.push_back({lv::testing::chartDayText(i), 50, 60.0 + i % 5, 40.0 - i % 3, 50, 0, std::nullopt});
  candles[5].low = 1; // outside the last 30
  // The last 30 of 40 candles are indexes 10 to 39, so this spike counts while the low at index 5
  // does not.
  candles[35].high = 99;
  struct Case {
    const char *description;
    // How many candles from the start are passed in, not how many the range uses.
    std::size_t candles;
    int lookback;
    std::optional<FibonacciRetracement> made; // id left out
  };
  // With lookback 1 the last two candles are used: index 38 gives low 38 and high 63, index 39
  // gives 40 and 64, hence 38 to 64. The label still names the requested 1, whereas a lookback
  // longer than the data is named by the candle count.
  const Case cases[] = {
      {"the last 30 candles", 40, 30, FibonacciRetracement{"", "30-bar range", 38, 99, lv::testing::chartDayText(39)}},
      {"fewer candles than the lookback name their count", 5, 30,
       FibonacciRetracement{"", "5-bar range", 38, 64, lv::testing::chartDayText(4)}},
      {"a lookback below two still takes two candles", 40, 1,
       FibonacciRetracement{"", "1-bar range", 38, 64, lv::testing::chartDayText(39)}},
      {"one candle", 1, 30, std::nullopt},
      {"no candles", 0, 30, std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const std::span<const MarketCandle> loaded(candles.data(), c.candles);
    if (!c.made) {
      EXPECT_EQ(refusalOf<ChartDrawingError>([&] { ChartPriceAnnotations::recentRangeFibonacci(loaded, c.lookback); }),
                "At least two candles are required to create this drawing");
      continue;
    }
    auto made = ChartPriceAnnotations::recentRangeFibonacci(loaded, c.lookback);
    EXPECT_TRUE(made.id.starts_with("fib-"));
    EXPECT_TRUE(isUuidText(made.id.substr(4)));
    // The id is random, so it is cleared to let the whole record be compared with an expectation
    // that has none.
    made.id.clear();
    EXPECT_EQ(made, *c.made);
  }
}

TEST(ChartPriceAnnotations, RecordsKeepEveryFieldInJson) {
  const ChartTrendLine line{"trend-1", "Close trend", "2024-01-02", 100.5, "2024-03-04T15:30:00Z", 120};
  // Keys come out in alphabetical order and whole numbers keep a decimal point, so 120 is written
  // as 120.0.
  EXPECT_EQ(encodeJsonText(line), R"({"endDate":"2024-03-04T15:30:00Z","endPrice":120.0,"id":"trend-1",)"
                                  R"("label":"Close trend","startDate":"2024-01-02","startPrice":100.5})");
  EXPECT_EQ(decodeJsonText<ChartTrendLine>(encodeJsonText(line)), line);
  const FibonacciRetracement retracement{"fib-1", "30-bar range", 100, 200};
  EXPECT_EQ(encodeJsonText(retracement), R"({"highPrice":200.0,"id":"fib-1","label":"30-bar range","lowPrice":100.0})")
      << "the levels are not written";
  EXPECT_EQ(decodeJsonText<FibonacciRetracement>(encodeJsonText(retracement)), retracement);
  // throughDate is written only when set; the record above has none and still decodes to an equal
  // value.
  const FibonacciRetracement measured{"fib-2", "30-bar range", 100, 200, "2024-03-04"};
  EXPECT_EQ(encodeJsonText(measured),
            R"({"highPrice":200.0,"id":"fib-2","label":"30-bar range","lowPrice":100.0,"throughDate":"2024-03-04"})");
  EXPECT_EQ(decodeJsonText<FibonacciRetracement>(encodeJsonText(measured)), measured);

  // In turn: the end price is absent, the start price is null, and the id is a number instead of
  // text.
  const char *malformedLines[] = {
      R"({"id":"t","label":"l","startDate":"d","startPrice":1,"endDate":"d"})",
      R"({"id":"t","label":"l","startDate":"d","startPrice":null,"endDate":"d","endPrice":1})",
      R"({"id":1,"label":"l","startDate":"d","startPrice":1,"endDate":"d","endPrice":1})",
  };
  for (const char *text : malformedLines) {
    SCOPED_TRACE(text);
    EXPECT_THROW(decodeJsonText<ChartTrendLine>(text), JsonDecodeError);
  }
  EXPECT_THROW(decodeJsonText<FibonacciRetracement>(R"({"id":"f","lowPrice":1,"highPrice":2})"), JsonDecodeError);
  // JSON cannot hold a value that is not a number, so encoding throws instead of writing something
  // that would not decode.
  EXPECT_THROW(encodeJsonText(FibonacciRetracement{"f", "", kNan, 2}), JsonEncodeError);
}

TEST(ChartPriceAnnotations, ErrorsCompareKindAndPayload) {
  EXPECT_EQ(ChartLevelError::duplicate(100.00005), ChartLevelError::duplicate(100.00005));
  // Payloads are compared exactly, without the tolerance that makes these two prices twins in
  // addSupportLevel.
  EXPECT_FALSE(ChartLevelError::duplicate(100.00005) == ChartLevelError::duplicate(100));
  EXPECT_EQ(ChartDrawingError::invalidDate("x"), ChartDrawingError::invalidDate("x"));
  EXPECT_FALSE(ChartDrawingError::invalidDate("x") == ChartDrawingError::invalidPrice("x"));
  EXPECT_FALSE(ChartDrawingError::duplicate() == ChartDrawingError::insufficientCandles());
}

} // namespace
} // namespace lv
