// Shortest double text in the Swift description style and strict decimal parsing.
#include "core/foundation/NumberText.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace lv {
namespace {

// Pins how doubles become text and how text becomes doubles. shortestDoubleText is compared with
// fixed strings, parseDecimal with exact values and a list of refused texts, and
// parseDecimalOrNonFinite with the words and overflows that parseDecimal turns down. The last test
// joins the two directions: the text written for a value must parse back to the same value with
// the same sign.
TEST(NumberText, WritesTheShortestTextInDescriptionStyle) {
  struct Case {
    const char *description;
    double value;
    const char *text;
  };
  // Plain form runs from 1e-4 up to 2^53 = 9007199254740992; the next double, 9007199254740994,
  // already takes an exponent. Exponents carry a sign and at least two digits, as in 1e-05. The
  // sum 0.1 + 0.2 needs 17 digits because it is a different double from 0.3. The sign is kept for
  // zero and infinity but dropped for NaN.
  const Case cases[] = {
      {"integral keeps .0", 12.0, "12.0"},
      {"negative integral", -3.0, "-3.0"},
      {"tenth", 0.1, "0.1"},
      {"sum that is not a tenth", 0.1 + 0.2, "0.30000000000000004"},
      {"fraction", 123.456, "123.456"},
      {"smallest plain form", 0.0001, "0.0001"},
      {"below 1e-4 takes an exponent", 0.00001, "1e-05"},
      {"small with digits", 0.000012345, "1.2345e-05"},
      {"1e15 stays plain", 1e15, "1000000000000000.0"},
      {"2^53 stays plain", 9007199254740992.0, "9007199254740992.0"},
      {"above 2^53 takes an exponent", 9007199254740994.0, "9.007199254740994e+15"},
      {"1e16", 1e16, "1e+16"},
      {"three-digit exponent", 1e300, "1e+300"},
      {"largest double", std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {"smallest subnormal", std::numeric_limits<double>::denorm_min(), "5e-324"},
      {"negative small", -0.00001, "-1e-05"},
      {"zero", 0.0, "0.0"},
      {"negative zero", -0.0, "-0.0"},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), "nan"},
      {"negative not a number", -std::numeric_limits<double>::quiet_NaN(), "nan"},
      {"infinity", std::numeric_limits<double>::infinity(), "inf"},
      {"negative infinity", -std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(shortestDoubleText(c.value), c.text);
  }
}

TEST(NumberText, ParsesStrictDecimals) {
  struct Case {
    const char *description;
    const char *text;
    double value;
  };
  // Too small is not an error: 1e-400 lies below the smallest subnormal, 5e-324, and rounds to
  // 0.0. Too large is one, as the refused 1e400 further down shows.
  const Case cases[] = {
      {"integer", "42", 42.0},
      {"fraction", "123.456", 123.456},
      {"plus sign", "+1", 1.0},
      {"minus sign", "-2.5", -2.5},
      {"leading point", ".5", 0.5},
      {"trailing point", "5.", 5.0},
      {"exponent", "1e3", 1000.0},
      {"signed upper-case exponent", "2.5E-3", 0.0025},
      {"exponent with plus", "1e+16", 1e16},
      {"leading zeros", "007", 7.0},
      {"many digits round to nearest", "0.30000000000000004", 0.1 + 0.2},
      {"largest double", "1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"smallest subnormal", "5e-324", std::numeric_limits<double>::denorm_min()},
      {"underflow rounds to zero", "1e-400", 0.0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const auto parsed = parseDecimal(c.text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, c.value);
  }
}

TEST(NumberText, KeepsTheSignOfZero) {
  struct Case {
    const char *description;
    const char *text;
    bool negative;
  };
  const Case cases[] = {
      {"negative zero", "-0", true},
      {"negative zero fraction", "-0.0", true},
      {"negative underflow", "-1e-400", true},
      {"positive zero", "+0", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const auto parsed = parseDecimal(c.text);
    ASSERT_TRUE(parsed.has_value());
    // This comparison holds for -0.0 as well, because the two zeros compare equal; only signbit
    // below tells them apart.
    EXPECT_EQ(*parsed, 0.0);
    EXPECT_EQ(std::signbit(*parsed), c.negative);
  }
}

TEST(NumberText, RejectsEverythingElse) {
  struct Case {
    const char *description;
    // The view carries its own length, so the last case keeps its NUL as a second character. A
    // plain C string would end there and read as a valid "1".
    std::string_view text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"sign only", "-"},
      {"point only", "."},
      {"two signs", "+-1"},
      {"leading space", " 1"},
      {"trailing space", "1 "},
      {"trailing newline", "1\n"},
      {"comma decimal", "1,5"},
      {"grouping", "1,000"},
      {"hexadecimal", "0x10"},
      {"hexadecimal float", "0x1p3"},
      {"infinity word", "inf"},
      {"long infinity word", "-infinity"},
      {"not-a-number word", "nan"},
      {"exponent without digits", "1e"},
      {"exponent sign without digits", "1e+"},
      {"exponent without mantissa", "e5"},
      {"two points", "1.2.3"},
      {"letters after", "12abc"},
      {"overflow", "1e400"},
      {"negative overflow", "-2e308"},
      {"embedded nul", std::string_view("1\0", 2)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_FALSE(parseDecimal(c.text).has_value());
  }
}

TEST(NumberText, NonFiniteVariantAlsoReadsTheWordsAndOverflows) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  struct Case {
    const char *description;
    std::string_view text;
    std::optional<double> value; // NaN stands for any NaN
  };
  // Words match in any case and with a sign, but only as a whole: "infin" is refused although it
  // begins with "inf". Overflow gives an infinity with the number's sign, so -2e308, beyond the
  // largest double of about 1.798e308, becomes negative infinity.
  const Case cases[] = {
      {"plain decimal", "2.5", 2.5},
      {"exponent", "1e-1", 0.1},
      {"infinity word", "inf", kInfinity},
      {"long word, mixed case", "-InFinity", -kInfinity},
      {"signed word", "+INF", kInfinity},
      {"not-a-number word", "NaN", std::numeric_limits<double>::quiet_NaN()},
      {"overflow", "1e400", kInfinity},
      {"negative overflow", "-2e308", -kInfinity},
      {"word with a blank", " inf", std::nullopt},
      {"partial word", "infin", std::nullopt},
      {"grouping", "1,000", std::nullopt},
      {"currency sign", "$5", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const std::optional<double> parsed = parseDecimalOrNonFinite(c.text);
    // Both sides must agree on having a value, so the skip below is reached only when a refusal
    // was expected.
    ASSERT_EQ(parsed.has_value(), c.value.has_value());
    if (!parsed)
      continue;
    // NaN is unequal even to itself, so EXPECT_EQ would fail on a correct result.
    if (std::isnan(*c.value))
      EXPECT_TRUE(std::isnan(*parsed));
    else
      EXPECT_EQ(*parsed, *c.value);
  }
}

TEST(NumberText, ShortestTextReadsBackAsTheSameValue) {
  // 9007199254740993 is 2^53 + 1, which no double can hold; the literal itself becomes
  // 9007199254740992 before the test runs. -0.0 is included for the sign check, which plain
  // equality would not cover.
  const double values[] = {0.1, -0.1, 1.0 / 3.0, 2.0 / 3.0 * 1e-7, 123456789.123, 6.02214076e23, 1e-5, 9007199254740993.0,
                           std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::min(), -0.0};
  for (const double value : values) {
    SCOPED_TRACE(shortestDoubleText(value));
    const auto parsed = parseDecimal(shortestDoubleText(value));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, value);
    EXPECT_EQ(std::signbit(*parsed), std::signbit(value));
  }
}

} // namespace
} // namespace lv
