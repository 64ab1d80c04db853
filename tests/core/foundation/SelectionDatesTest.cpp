// The shared date-only parser and the texts of the general validation and archive error.
#include "core/foundation/SelectionDates.hpp"
#include "core/foundation/SelectionError.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lv {
namespace {

struct ParseCase {
  const char *description;
  const char *text;
  std::optional<double> unixSeconds;
};

const ParseCase kParseCases[] = {
    {"day at midnight UTC", "2024-05-01", 1714521600},
    {"leap day", "2024-02-29", 1709164800},
    {"leap day of a century leap year", "2000-02-29", 951782400},
    {"no leap day in 2023", "2023-02-29", std::nullopt},
    {"no leap day in 1900", "1900-02-29", std::nullopt},
    {"month 13", "2024-13-01", std::nullopt},
    {"day 31 of a 30-day month", "2024-04-31", std::nullopt},
    {"day zero", "2024-05-00", std::nullopt},
    {"leading blank goes to the date-time branch", " 2024-05-01", std::nullopt},
    {"trailing blank", "2024-05-01 ", std::nullopt},
    {"single-digit fields", "2024-5-1", std::nullopt},
    {"ten characters of the wrong pattern", "2024/05/01", std::nullopt},
    {"ten non-ASCII digits and dashes", "\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa4-05-01", std::nullopt},
    {"date-time in UTC", "2024-05-01T12:30:00Z", 1714566600},
    {"date-time with a positive offset", "2024-05-01T12:30:00+02:00", 1714559400},
    {"date-time with a negative half-hour offset", "2024-05-01T12:30:00-05:30", 1714586400},
    {"fractional seconds", "2024-05-01T12:30:00.250Z", std::nullopt},
    {"no zone designator", "2024-05-01T12:30:00", std::nullopt},
    {"empty text", "", std::nullopt},
};

TEST(SelectionDates, ParsesDaysAndDateTimes) {
  for (const auto &c : kParseCases) {
    SCOPED_TRACE(c.description);
    const auto parsed = SelectionDates::parse(c.text);
    ASSERT_EQ(parsed.has_value(), c.unixSeconds.has_value());
    if (parsed) {
      EXPECT_EQ(unixSeconds(*parsed), *c.unixSeconds);
    }
  }
}

TEST(SelectionError, DescriptionsFollowTheCase) {
  struct Case {
    const char *description;
    SelectionError error;
    SelectionError::Kind kind;
    const char *text;
    const char *what;
  };
  const Case cases[] = {
      {"invalid shows the message unchanged", SelectionError::invalid("Choose 5–30 distinct US stocks."),
       SelectionError::Kind::invalid, "Choose 5–30 distinct US stocks.", "Choose 5–30 distinct US stocks."},
      {"immutable names the run", SelectionError::immutable("42"), SelectionError::Kind::immutable, "42",
       "Run 42 is immutable. Create a new run."},
      {"corrupt carries the detail", SelectionError::corrupt("notebook readback"), SelectionError::Kind::corrupt,
       "notebook readback", "Selection archive failed verification: notebook readback"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(c.error.kind, c.kind);
    EXPECT_EQ(c.error.text, c.text);
    EXPECT_STREQ(c.error.what(), c.what);
  }
}

} // namespace
} // namespace lv
