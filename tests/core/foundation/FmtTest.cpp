// Display text of numbers, money, percentages and dates, pinned to the en_US locale.
#include "tests/support/ScopedTimeZone.hpp"
#include "core/foundation/Fmt.hpp"

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <thread>

namespace lv {
namespace {

// Checks the exact text that the Fmt functions return, mostly for en_US with some de_DE rows to
// prove that the locale is honoured. Most tests walk a table of inputs and expected strings; the
// loop names the current row with SCOPED_TRACE and compares with EXPECT, so one wrong row is
// reported and the later ones still run. The date tests depend on the process time zone and hold a
// ScopedTimeZone while they format. Two tests change ICU's default locale, which the whole process
// shares, and put the previous one back. The last test covers the formatters behind the text,
// which threads share.
constexpr const char *kDash = "\u2014";
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One row for the numeric tables. The meaning of decimals depends on the function under test: an
// exact count of fraction digits for the plain forms, an upper limit for the trimmed forms, and a
// count of significant digits for Fmt::significant.
struct NumberCase {
  const char *description;
  double value;
  int decimals;
  const char *text;
};

TEST(Fmt, Decimal) {
  const NumberCase cases[] = {
      {"grouping and rounding", 1234.5678, 2, "1,234.57"},
      {"negative", -1234.5, 1, "-1,234.5"},
      {"pads fraction digits", 3.0, 2, "3.00"},
      {"zero", 0.0, 2, "0.00"},
      {"negative zero", -0.0, 2, "0.00"},
      {"negative rounding to zero", -0.001, 2, "0.00"},
      {"half to even, down", 0.125, 2, "0.12"},
      {"half to even, up", 0.375, 2, "0.38"},
      {"decimal digits of the double, not its binary value", 2.675, 2, "2.68"},
      {"whole half to even", 2.5, 0, "2"},
      {"whole half to even, up", 3.5, 0, "4"},
      {"million", 1e6, 0, "1,000,000"},
      {"not a number", kNaN, 2, kDash},
      {"infinity", kInf, 2, kDash},
      {"negative infinity", -kInf, 0, kDash},
      {"refused digit count falls back to the plain form", 1.5, -1, "1.5"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(Fmt::decimal(c.value, c.decimals, "en_US"), c.text);
  }
}

// Money follows the same rounding as plain decimals, with the minus placed before the currency
// sign. At zero decimals 1234.5 is a tie and stays at the even 1,234, while 1.5 goes up to 2. A
// negative digit count still yields text, so 1.5 with -1 shows as $1.5.
TEST(Fmt, Currency) {
  const NumberCase cases[] = {
      {"cents", 1234.5, 2, "$1,234.50"},
      {"negative", -1234.5, 2, "-$1,234.50"},
      {"whole dollars", 1234.5, 0, "$1,234"},
      {"zero", 0.0, 0, "$0"},
      {"negative zero", -0.0, 2, "$0.00"},
      {"negative rounding to zero", -0.004, 2, "$0.00"},
      {"half to even", 1.5, 0, "$2"},
      {"half to even, down", 0.5, 0, "$0"},
      {"not a number", kNaN, 2, kDash},
      {"infinity", kInf, 2, kDash},
      {"negative infinity", -kInf, 2, kDash},
      {"refused digit count falls back to the plain form", 1.5, -1, "$1.5"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(Fmt::currency(c.value, c.decimals, "en_US"), c.text);
  }
}

// The sign is decided after rounding: -0.001 at two decimals is shown as zero and so takes the
// plus, just as 0.0 and -0.0 do. Rounding stays half to even, which turns 1.25 at one decimal into
// +1.2.
TEST(Fmt, SignedDecimal) {
  const NumberCase cases[] = {
      {"zero takes a plus", 0.0, 2, "+0.00"},
      {"negative zero takes a plus, not a minus", -0.0, 2, "+0.00"},
      {"negative rounding to zero shows as zero", -0.001, 2, "+0.00"},
      {"positive", 1.25, 1, "+1.2"},
      {"negative has only the minus", -1.5, 1, "-1.5"},
      {"grouping", 1234.5, 0, "+1,234"},
      {"not a number", kNaN, 2, kDash},
      {"infinity", kInf, 2, kDash},
      {"negative infinity", -kInf, 2, kDash},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(Fmt::signedDecimal(c.value, c.decimals, "en_US"), c.text);
  }
}

// The input is a fraction that is multiplied by 100 before rounding: 0.125 becomes 12.5 and ties
// down to 12, 0.135 becomes 13.5 and ties up to 14. Finiteness matters after the scaling too,
// because 1e307 times 100 exceeds the range of a double and must show the dash.
TEST(Fmt, Percent) {
  const NumberCase cases[] = {
      {"one decimal", 0.1234, 1, "12.3%"},
      {"whole percent", 0.1234, 0, "12%"},
      {"negative whole", -0.05, 0, "-5%"},
      {"negative with decimals", -0.05, 2, "-5.00%"},
      {"zero", 0.0, 0, "0%"},
      {"negative zero whole", -0.0, 0, "0%"},
      {"negative zero with decimals", -0.0, 1, "0.0%"},
      {"whole half to even, down", 0.125, 0, "12%"},
      {"whole half to even, up", 0.135, 0, "14%"},
      {"above one", 12.5, 0, "1,250%"},
      {"scaling overflows", 1e307, 1, kDash},
      {"not a number", kNaN, 1, kDash},
      {"infinity", kInf, 0, kDash},
      {"negative infinity", -kInf, 1, kDash},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(Fmt::percent(c.value, c.decimals, "en_US"), c.text);
  }
}

// Here decimals is a maximum, so 0.25 shows no fraction at all. 0.07125 becomes 7.125, an exact
// tie that goes to the even 7.12; 0.071250001 lies just past the tie and goes to 7.13.
TEST(Fmt, PercentTrimmedShowsOnlyTheDigitsNeeded) {
  const NumberCase cases[] = {
      {"whole", 0.25, 2, "25%"},
      {"one digit", 0.125, 2, "12.5%"},
      {"two digits", 0.07125, 2, "7.12%"},
      {"cut to two, half to even", 0.071250001, 2, "7.13%"},
      {"cut to the maximum", 0.123456, 1, "12.3%"},
      {"grouped", 12.5, 2, "1,250%"},
      {"negative", -0.075, 2, "-7.5%"},
      {"negative zero", -0.0, 2, "0%"},
      {"not a number", kNaN, 2, kDash},
      {"infinity", kInf, 2, kDash},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(Fmt::percentTrimmed(c.value, c.decimals, "en_US"), c.text);
  }
  // The trimmed form must also take its separator from the locale: a decimal comma, and a no-break
  // space before the percent sign.
  EXPECT_EQ(Fmt::percentTrimmed(0.125, 2, "de_DE"), "12,5\u00A0%");
}

// The input is already in percent, unlike Fmt::percent, so 12.34 means 12.3% and not 1,234%. As
// with signedDecimal, a value that rounds to zero takes a plus: -0.04 at one decimal gives +0.0%.
TEST(Fmt, SignedPercent) {
  const NumberCase cases[] = {
      {"positive, not multiplied", 12.34, 1, "+12.3%"},
      {"negative", -12.34, 1, "-12.3%"},
      {"zero", 0.0, 0, "+0%"},
      {"negative zero", -0.0, 1, "+0.0%"},
      {"negative rounding to zero", -0.04, 1, "+0.0%"},
      {"not a number", kNaN, 1, kDash},
      {"infinity", kInf, 1, kDash},
      {"negative infinity", -kInf, 1, kDash},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(Fmt::signedPercent(c.value, c.decimals, "en_US"), c.text);
  }
}

// Six is the most digits shown, not a width to pad to. 1.1234565 has seven fraction digits ending
// in a tie, and the sixth digit, 6, is even, so it stays at 1.123456.
TEST(Fmt, DecimalTrimmedShowsOnlyTheDigitsNeeded) {
  const NumberCase cases[] = {
      {"whole", 12, 6, "12"},
      {"a quarter", 0.2475, 6, "0.2475"},
      {"cut to the maximum, half to even", 1.1234565, 6, "1.123456"},
      {"grouped", 1234.5, 6, "1,234.5"},
      {"negative zero", -0.0, 6, "0"},
      {"infinity", kInf, 6, kDash},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(Fmt::decimalTrimmed(c.value, c.decimals, "en_US"), c.text);
  }
  EXPECT_EQ(Fmt::decimalTrimmed(0.2475, 6, "de_DE"), "0,2475");
}

// The decimals column counts significant digits here, wherever the decimal point falls. 1234567 at
// four keeps 1235 and fills with zeros to 1,235,000, while 0.000123456 at three skips the leading
// zeros and keeps 123. Short values such as 2.5 are not padded.
TEST(Fmt, SignificantDigits) {
  const NumberCase cases[] = {
      {"rounded to four", 3.14159, 4, "3.142"},
      {"no trailing zeros", 2.5, 4, "2.5"},
      {"large values grouped, not in exponent form", 1234567, 4, "1,235,000"},
      {"small values", 0.000123456, 3, "0.000123"},
      {"negative", -42.195, 3, "-42.2"},
      {"negative zero", -0.0, 4, "0"},
      {"not a number", kNaN, 4, kDash},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(Fmt::significant(c.value, c.decimals, "en_US"), c.text);
  }
  EXPECT_EQ(Fmt::significant(3.14159, 4, "de_DE"), "3,142");
}

// The unsigned partner of signedPercent: the value is already in percent and a positive figure
// gets no plus. Zero reached from below, as with -0.004 at two decimals, shows no minus either.
TEST(Fmt, PercentValueIsNotMultiplied) {
  const NumberCase cases[] = {
      {"two decimals", 12.5, 2, "12.50%"},
      {"whole", 19.7, 0, "20%"},
      {"grouped", 1250, 0, "1,250%"},
      {"negative", -2.8, 2, "-2.80%"},
      {"negative zero", -0.0, 1, "0.0%"},
      {"negative rounding to zero", -0.004, 2, "0.00%"},
      {"not a number", kNaN, 2, kDash},
      {"infinity", kInf, 0, kDash},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(Fmt::percentValue(c.value, c.decimals, "en_US"), c.text);
  }
}

// Guards against one percent function using a different pattern from the others, for example when
// whole and fractional figures take separate paths. The texts are computed while the table is
// built, since the rows call different functions.
TEST(Fmt, EveryPercentFormTakesTheLocalesOnePercentStyle) {
  // German sets the sign apart with a no-break space, whatever the number of decimals.
  const struct {
    const char *description;
    std::string text;
    const char *expected;
  } cases[] = {
      {"whole fraction", Fmt::percent(0.25, 0, "de_DE"), "25\u00A0%"},
      {"fraction with decimals", Fmt::percent(0.028, 2, "de_DE"), "2,80\u00A0%"},
      {"trimmed fraction", Fmt::percentTrimmed(0.125, 2, "de_DE"), "12,5\u00A0%"},
      {"signed value", Fmt::signedPercent(2.8, 2, "de_DE"), "+2,80\u00A0%"},
      {"signed zero", Fmt::signedPercent(0, 0, "de_DE"), "+0\u00A0%"},
      {"negative value", Fmt::signedPercent(-19.7, 2, "de_DE"), "-19,70\u00A0%"},
      {"unsigned value", Fmt::percentValue(19.7, 2, "de_DE"), "19,70\u00A0%"},
      {"English keeps the sign against the figure", Fmt::percent(0.028, 2, "en_US"), "2.80%"},
  };
  // The formatting has already happened, so the row's description is attached to the comparison
  // itself instead of to a trace around a call.
  for (const auto &c : cases)
    EXPECT_EQ(c.text, c.expected) << c.description;
}

// The unit is chosen from the rounded figure, not the raw one. 999,499 rounds to 999K, but 999,500
// would round to 1,000K and so becomes $1.0M; likewise 999,950,000 would show 1,000.0M and becomes
// $1.0B. Dollars and thousands are whole, millions and billions keep one decimal, and billions
// grow without a larger unit. The minus is dropped only when the figure shown is zero: -0.4 gives
// $0, -0.6 gives -$1.
TEST(Fmt, CompactCurrency) {
  struct Case {
    const char *description;
    double value;
    const char *text;
  };
  const Case cases[] = {
      {"below a thousand", 999, "$999"},
      {"rounds down below a thousand", 999.4, "$999"},
      {"rounding to a thousand dollars moves up", 999.5, "$1K"},
      {"a thousand", 1000, "$1K"},
      {"thousands round whole", 1234, "$1K"},
      {"thousands half to even, up", 1500, "$2K"},
      {"thousands half to even, down", 2500, "$2K"},
      {"largest that stays in thousands", 999499, "$999K"},
      {"rounding to a thousand K moves up", 999500, "$1.0M"},
      {"just under a million", 999999, "$1.0M"},
      {"millions", 1234567, "$1.2M"},
      {"largest that stays in millions", 999949999, "$999.9M"},
      {"rounding to a thousand M moves up", 999950000, "$1.0B"},
      {"negative billions", -2345678901, "-$2.3B"},
      {"no unit above billions", 1e12, "$1,000.0B"},
      {"zero", 0, "$0"},
      {"negative zero", -0.0, "$0"},
      {"negative showing zero dollars", -0.4, "$0"},
      {"negative showing a dollar", -0.6, "-$1"},
      {"negative moving up a unit", -999999, "-$1.0M"},
      {"not a number", kNaN, kDash},
      {"infinity", kInf, kDash},
      {"negative infinity", -kInf, kDash},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(Fmt::compactCurrency(c.value, "en_US"), c.text);
  }
}

using test::ScopedTimeZone;

// Input text for shortDate and the text expected back. Input that cannot be read as a date is
// returned as it came, so such rows hold the same string twice.
struct DateCase {
  const char *description;
  const char *text;
  const char *shown;
};

// A bare day is a calendar date and must not shift with the zone, while an instant is converted
// first. Los Angeles is eight hours behind GMT in winter and seven in summer, so 02:00Z on 31
// January is 18:00 on the 30th, and the July day starts at 07:00Z, not 08:00Z.
TEST(Fmt, ShortDateWestOfGMT) {
  const ScopedTimeZone zone("America/Los_Angeles");
  const DateCase cases[] = {
      {"a day is that day, not the evening before", "2025-01-31", "1/31/25"},
      {"first day of a year", "2025-01-01", "1/1/25"},
      {"instant with an offset", "2025-01-31T14:30:00+02:00", "1/31/25"},
      {"instant that is still the previous day here", "2025-01-31T02:00:00Z", "1/30/25"},
      {"last second of a summer day", "2025-07-01T06:59:59Z", "6/30/25"},
      {"first second of the next summer day", "2025-07-01T07:00:00Z", "7/1/25"},
      {"impossible day unchanged", "2025-02-30", "2025-02-30"},
      {"unpadded day unchanged", "2025-1-31", "2025-1-31"},
      {"fractional seconds unchanged", "2025-01-31T14:30:00.5Z", "2025-01-31T14:30:00.5Z"},
      {"other text unchanged", "next week", "next week"},
      {"empty unchanged", "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(Fmt::shortDate(c.text, "en_US"), c.shown);
  }
}

// The opposite direction: Tokyo is nine hours ahead, so 20:00Z on 31 January is already 05:00 on 1
// February. Together with the western zone this catches a conversion that moves days one way only.
TEST(Fmt, ShortDateEastOfGMT) {
  const ScopedTimeZone zone("Asia/Tokyo");
  const DateCase cases[] = {
      {"a day is that day", "2025-01-31", "1/31/25"},
      {"instant that is already the next day here", "2025-01-31T20:00:00Z", "2/1/25"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(Fmt::shortDate(c.text, "en_US"), c.shown);
  }
}

// An instant keeps its time of day, in the process zone and the locale's own order.
TEST(Fmt, ShortDateTimeShowsTheInstantInTheZone) {
  // Berlin is one hour ahead of GMT in December, so 15:02:25Z shows as 16:02, with the seconds
  // left out. The zone must stay in place until the loop below has finished.
  const ScopedTimeZone zone("Europe/Berlin");
  struct Case {
    const char *description;
    const char *text;
    const char *locale;
    const char *shown;
  };
  // The English text has a narrow no-break space before PM, as ICU's data gives it; an ordinary
  // space would not compare equal.
  const Case cases[] = {
      {"an instant in English", "2026-12-17T15:02:25Z", "en_US", "12/17/26, 4:02\u202FPM"},
      {"the same instant in German", "2026-12-17T15:02:25Z", "de_DE", "17.12.26, 16:02"},
      {"a day has no time of day", "2026-12-17", "de_DE", "17.12.26"},
      {"other text unchanged", "time unavailable", "en_US", "time unavailable"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(Fmt::shortDateTime(c.text, c.locale), c.shown);
  }
}

// A locale passed in wins; without one, the process default at the time of the call is used, so
// changing the default must take effect even after earlier calls.
TEST(Fmt, FollowsTheGivenOrProcessLocale) {
  EXPECT_EQ(Fmt::decimal(1234.5, 2, "de_DE"), "1.234,50");
  EXPECT_EQ(Fmt::shortDate("2025-01-31", "de_DE"), "31.01.25");

  // The default locale is shared by the whole process, so it is saved here and restored at the
  // end; otherwise later tests that pass no locale would see German.
  const icu::Locale previous = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("de_DE"), status);
  ASSERT_TRUE(U_SUCCESS(status));
  EXPECT_EQ(Fmt::decimal(1234.5, 2), "1.234,50");
  EXPECT_EQ(Fmt::signedPercent(-1.25, 1), "-1,2\u00A0%");
  icu::Locale::setDefault(previous, status);
}

TEST(Fmt, ShowsTheCAndPosixLocalesAsUsEnglish) {
  struct Case {
    const char *description;
    // A function instead of a ready string, because the formatting has to run after the loop has
    // set the default locale. Strings built with the table would all use the locale in force
    // before the loop.
    std::string (*format)();
    const char *text;
  };
  const Case cases[] = {
      {"money is grouped with the sign against the figure", [] { return Fmt::currency(100000, 0); }, "$100,000"},
      {"a negative amount", [] { return Fmt::currency(-1234.5, 2); }, "-$1,234.50"},
      {"a decimal is grouped", [] { return Fmt::decimal(1234.5, 2); }, "1,234.50"},
      {"a whole percent", [] { return Fmt::percent(0.25, 0); }, "25%"},
      {"compact money", [] { return Fmt::compactCurrency(1234567); }, "$1.2M"},
  };
  const icu::Locale previous = icu::Locale::getDefault();
  // Both names must give the same texts, so en_US serves as the reference for en_US_POSIX.
  for (const char *name : {"en_US_POSIX", "en_US"}) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(name), status);
    ASSERT_TRUE(U_SUCCESS(status));
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.description);
      EXPECT_EQ(c.format(), c.text);
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(previous, status);
}

// Threads asking for the same formatter at once must all get the same object. Seven digits in
// en_US is asked for by no other test in this group, so the first request happens here, among the
// threads.
TEST(Fmt, BuildsEachFormatterOnceAcrossThreads) {
  // Sized before the threads start: each thread writes only the slot with its own index, so the
  // vectors never reallocate and need no lock.
  std::vector<const icu::number::LocalizedNumberFormatter *> seen(8, nullptr);
  std::vector<std::string> texts(seen.size());
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([t, &seen, &texts] {
      seen[t] = &Fmt::decimalFormatter(7, "en_US");
      for (int i = 0; i < 100; ++i)
        texts[t] = Fmt::decimal(1.0 / 3.0, 7, "en_US");
    });
  }
  // The joins must come before the slots are read; they make the threads' writes visible to this
  // thread.
  for (auto &thread : threads)
    thread.join();
  for (std::size_t t = 0; t < seen.size(); ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(seen[t], seen[0]);
    EXPECT_EQ(texts[t], "0.3333333");
  }
  // Digit count, locale and kind of format must each lead to a separate formatter. Sharing one
  // across any of these would give text with the wrong digits, separators or currency sign.
  EXPECT_NE(&Fmt::decimalFormatter(6, "en_US"), seen[0]);
  EXPECT_NE(&Fmt::decimalFormatter(7, "de_DE"), seen[0]);
  EXPECT_NE(static_cast<const void *>(&Fmt::currencyFormatter(7, "en_US")), static_cast<const void *>(seen[0]));
}

} // namespace
} // namespace lv
