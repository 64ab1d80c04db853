// ISO 8601 and day texts, reference-date seconds and calendar arithmetic in time zones.
#include "tests/support/ScopedTimeZone.hpp"
#include "core/foundation/Dates.hpp"

#include "core/foundation/SelectionDates.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>

namespace lv {
namespace {

using test::ScopedTimeZone;

Date at(const char *iso) {
  const auto parsed = parseIso8601(iso);
  EXPECT_TRUE(parsed.has_value()) << iso;
  return parsed.value_or(Date{});
}

TEST(Dates, FormatsWholeSecondsInUtc) {
  struct Case {
    const char *description;
    double unixSeconds;
    const char *iso;
    const char *day;
  };
  const Case cases[] = {
      {"Unix epoch", 0, "1970-01-01T00:00:00Z", "1970-01-01"},
      {"fraction dropped", 1714566600.75, "2024-05-01T12:30:00Z", "2024-05-01"},
      {"fraction before the epoch goes to the past", -0.5, "1969-12-31T23:59:59Z", "1969-12-31"},
      {"reference date", 978307200, "2001-01-01T00:00:00Z", "2001-01-01"},
      {"last second of a leap day", 1709251199, "2024-02-29T23:59:59Z", "2024-02-29"},
      {"just before midnight", 1714521599.9, "2024-04-30T23:59:59Z", "2024-04-30"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(formatIso8601(dateFromUnixSeconds(c.unixSeconds)), c.iso);
    EXPECT_EQ(formatDayGMT(dateFromUnixSeconds(c.unixSeconds)), c.day);
  }
}

TEST(Dates, ParsesInternetDateTimesStrictly) {
  struct Case {
    const char *description;
    const char *text;
    std::optional<double> unixSeconds;
  };
  const Case cases[] = {
      {"Z", "2024-05-01T12:30:00Z", 1714566600},
      {"minus zero offset", "2024-05-01T12:30:00-00:00", 1714566600},
      {"largest usual offset", "2024-05-01T12:30:00+14:00", 1714516200},
      {"offset crossing the day", "2024-05-01T00:30:00+02:00", 1714516200},
      {"year one", "0001-01-01T00:00:00Z", -62135596800},
      {"hour 24", "2024-05-01T24:00:00Z", std::nullopt},
      {"minute 60", "2024-05-01T12:60:00Z", std::nullopt},
      {"second 60", "2024-05-01T12:30:60Z", std::nullopt},
      {"impossible day", "2024-02-30T00:00:00Z", std::nullopt},
      {"blank instead of T", "2024-05-01 12:30:00Z", std::nullopt},
      {"no seconds", "2024-05-01T12:30Z", std::nullopt},
      {"single-digit offset hour", "2024-05-01T12:30:00+2:00", std::nullopt},
      {"offset minute 60", "2024-05-01T12:30:00+02:60", std::nullopt},
      {"offset without its colon", "2024-05-01T12:30:00+02-00", std::nullopt},
      {"trailing blank", "2024-05-01T12:30:00Z ", std::nullopt},
      {"date only", "2024-05-01", std::nullopt},
      {"sign in the year", "+024-05-01T12:30:00Z", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const auto parsed = parseIso8601(c.text);
    ASSERT_EQ(parsed.has_value(), c.unixSeconds.has_value());
    if (parsed) {
      EXPECT_EQ(unixSeconds(*parsed), *c.unixSeconds);
    }
  }
  EXPECT_EQ(formatIso8601(at("2024-05-01T12:30:00Z")), "2024-05-01T12:30:00Z");
}

TEST(Dates, FractionalSecondsReadOnlyWithTheirOwnReader) {
  struct Case {
    const char *description;
    const char *text;
    std::optional<double> unixSeconds;
  };
  const Case cases[] = {
      {"milliseconds", "2024-05-01T12:30:00.250Z", 1714566600.25},
      {"one digit with an offset", "2024-05-01T14:30:00.5+02:00", 1714566600.5},
      {"no fraction", "2024-05-01T12:30:00Z", std::nullopt},
      {"dot without digits", "2024-05-01T12:30:00.Z", std::nullopt},
      {"comma", "2024-05-01T12:30:00,250Z", std::nullopt},
      {"no zone", "2024-05-01T12:30:00.250", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const auto parsed = parseIso8601Fractional(c.text);
    ASSERT_EQ(parsed.has_value(), c.unixSeconds.has_value());
    if (parsed) {
      EXPECT_NEAR(unixSeconds(*parsed), *c.unixSeconds, 1e-6);
    }
  }
  EXPECT_FALSE(parseIso8601("2024-05-01T12:30:00.250Z")) << "the plain reader stays strict";
}

TEST(Dates, ParsesDaysStrictlyAtMidnightGmt) {
  struct Case {
    const char *description;
    const char *text;
    std::optional<double> unixSeconds;
  };
  const Case cases[] = {
      {"plain day", "2024-05-01", 1714521600},
      {"leap day", "2024-02-29", 1709164800},
      {"no leap day", "2023-02-29", std::nullopt},
      {"month zero", "2024-00-10", std::nullopt},
      {"letters", "2024-O5-01", std::nullopt},
      {"date-time", "2024-05-01T00:00:00Z", std::nullopt},
      {"no dashes", "20240501", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const auto parsed = parseDayGMT(c.text);
    ASSERT_EQ(parsed.has_value(), c.unixSeconds.has_value());
    if (parsed) {
      EXPECT_EQ(unixSeconds(*parsed), *c.unixSeconds);
    }
  }
}

TEST(Dates, UtcFormsIgnoreTheProcessTimeZone) {
  const char *zones[] = {"America/New_York", "Asia/Tokyo", "Pacific/Kiritimati", "Pacific/Pago_Pago"};
  for (const char *zone : zones) {
    SCOPED_TRACE(zone);
    ScopedTimeZone scoped(zone);
    const auto day = parseDayGMT("2024-05-01");
    ASSERT_TRUE(day.has_value());
    EXPECT_EQ(unixSeconds(*day), 1714521600);
    const auto selected = SelectionDates::parse("2024-05-01");
    ASSERT_TRUE(selected.has_value());
    EXPECT_EQ(formatIso8601(*selected), "2024-05-01T00:00:00Z");
    EXPECT_EQ(formatDayGMT(dateFromUnixSeconds(1714521599)), "2024-04-30");
  }
}

TEST(Dates, ReferenceSecondsCountFrom2001) {
  struct Case {
    const char *description;
    const char *iso;
    double referenceSeconds;
  };
  const Case cases[] = {
      {"the reference date itself", "2001-01-01T00:00:00Z", 0},
      {"one second later", "2001-01-01T00:00:01Z", 1},
      {"a day in 2024", "2024-05-01T00:00:00Z", 736214400},
      {"the Unix epoch", "1970-01-01T00:00:00Z", -978307200},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(referenceSeconds(at(c.iso)), c.referenceSeconds);
    EXPECT_EQ(formatIso8601(dateFromReferenceSeconds(c.referenceSeconds)), c.iso);
  }
  EXPECT_EQ(referenceSeconds(dateFromReferenceSeconds(736214400.5)), 736214400.5);
}

TEST(Dates, FormatsTheDayInAZone) {
  struct Case {
    const char *description;
    const char *iso;
    const char *zone;
    const char *day;
  };
  const Case cases[] = {
      {"evening before in New York", "2024-05-01T02:00:00Z", "America/New_York", "2024-04-30"},
      {"same day in Tokyo", "2024-05-01T02:00:00Z", "Asia/Tokyo", "2024-05-01"},
      {"next day in Kiritimati", "2024-05-01T10:30:00Z", "Pacific/Kiritimati", "2024-05-02"},
      {"still the day before in Pago Pago", "2024-05-01T10:30:00Z", "Pacific/Pago_Pago", "2024-04-30"},
      {"UTC", "2024-05-01T23:59:59Z", "UTC", "2024-05-01"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(formatDayInZone(at(c.iso), c.zone), c.day);
    ScopedTimeZone scoped(c.zone);
    EXPECT_EQ(formatDayInZone(at(c.iso)), c.day);
  }
  EXPECT_THROW(formatDayInZone(at("2024-05-01T02:00:00Z"), "Not/A_Zone"), std::runtime_error);
}

TEST(Dates, ProcessZoneFollowsTz) {
  struct Case {
    const char *description;
    const char *tz;
    const char *day;
  };
  // 02:00 UTC is the evening before in New York.
  const Case cases[] = {
      {"zone name", "America/New_York", "2024-04-30"},
      {"name with the colon prefix", ":America/New_York", "2024-04-30"},
      {"zoneinfo path", ":/usr/share/zoneinfo/America/New_York", "2024-04-30"},
      {"empty TZ is UTC", "", "2024-05-01"},
      {"unknown name is UTC", "Not/A_Zone", "2024-05-01"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    ScopedTimeZone scoped(c.tz);
    EXPECT_EQ(formatDayInZone(at("2024-05-01T02:00:00Z")), c.day);
  }
}

TEST(Dates, AddsCalendarDaysKeepingTheWallTime) {
  struct Case {
    const char *description;
    const char *zone;
    const char *start;
    int days;
    const char *result;
  };
  const Case cases[] = {
      {"over the spring change: 23 hours", "America/New_York", "2024-03-09T12:00:00-05:00", 1, "2024-03-10T16:00:00Z"},
      {"over the autumn change: 25 hours", "America/New_York", "2024-11-02T12:00:00-04:00", 1, "2024-11-03T17:00:00Z"},
      {"backwards over the spring change", "America/New_York", "2024-03-10T12:00:00-04:00", -1, "2024-03-09T17:00:00Z"},
      {"a month across the change", "America/New_York", "2024-03-01T09:00:00-05:00", 30, "2024-03-31T13:00:00Z"},
      {"local day differs from the UTC day", "America/New_York", "2024-03-10T01:30:00-05:00", 1, "2024-03-11T05:30:00Z"},
      {"wall time in the gap moves forward", "America/New_York", "2024-03-09T02:30:00-05:00", 1, "2024-03-10T07:30:00Z"},
      {"repeated wall time takes the earlier", "America/New_York", "2024-11-02T01:30:00-04:00", 1, "2024-11-03T05:30:00Z"},
      {"into the next year", "America/New_York", "2024-12-31T23:30:00-05:00", 1, "2025-01-02T04:30:00Z"},
      {"zero days", "America/New_York", "2024-03-10T03:15:00-04:00", 0, "2024-03-10T07:15:00Z"},
      {"European change", "Europe/Berlin", "2024-03-30T12:00:00+01:00", 1, "2024-03-31T10:00:00Z"},
      {"UTC days are 24 hours", "UTC", "2024-03-09T12:00:00Z", 1, "2024-03-10T12:00:00Z"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(formatIso8601(addCalendarDays(at(c.start), c.days, c.zone)), c.result);
    ScopedTimeZone scoped(c.zone);
    EXPECT_EQ(formatIso8601(addCalendarDays(at(c.start), c.days)), c.result);
  }
  const Date withFraction = dateFromUnixSeconds(unixSeconds(at("2024-03-09T12:00:00-05:00")) + 0.25);
  EXPECT_EQ(unixSeconds(addCalendarDays(withFraction, 1, "America/New_York")),
            unixSeconds(at("2024-03-10T16:00:00Z")) + 0.25);
}

} // namespace
} // namespace lv
