// ISO 8601 and "yyyy-MM-dd" texts, reference-date seconds and calendar days in time zones.
#include "core/foundation/Dates.hpp"

#include <date/date.h>
#include <date/tz.h>

#include <cassert>
#include <cmath>
#include <cstdlib>

namespace lv {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// Reads exactly `count` ASCII digits at `at`; nothing when any is not a digit.
std::optional<int> digitsAt(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// "yyyy-MM-dd" at the start of the text (which must hold at least ten bytes).
std::optional<date::sys_days> dayAt(std::string_view text) {
  if (text[4] != '-' || text[7] != '-')
    return std::nullopt;
  const auto year = digitsAt(text, 0, 4);
  const auto month = digitsAt(text, 5, 2);
  const auto day = digitsAt(text, 8, 2);
  if (!year || !month || !day)
    return std::nullopt;
  const date::year_month_day ymd{date::year{*year}, date::month{static_cast<unsigned>(*month)},
                                 date::day{static_cast<unsigned>(*day)}};
  if (!ymd.ok())
    return std::nullopt;
  return date::sys_days{ymd};
}

// Whole seconds at or before the instant, with the fraction dropped.
date::sys_seconds floorSeconds(Date value) {
  const double unix = std::floor(unixSeconds(value));
  assert(std::isfinite(unix) && std::fabs(unix) < 9.0e15 && "date out of range");
  return date::sys_seconds{seconds{static_cast<std::int64_t>(unix)}};
}

const date::time_zone *utcZone() { return date::locate_zone("UTC"); }

// The process zone: TZ when set (as the C library reads it), else the system setting.
// current_zone() only looks at /etc/localtime, so TZ is read here.
const date::time_zone *processZone() {
  const char *tz = std::getenv("TZ");
  if (tz == nullptr) {
    try {
      return date::current_zone();
    } catch (const std::exception &) {
      return utcZone();
    }
  }
  std::string_view name(tz);
  if (!name.empty() && name.front() == ':')
    name.remove_prefix(1);
  constexpr std::string_view kZoneInfo = "/usr/share/zoneinfo/";
  if (name.starts_with(kZoneInfo))
    name.remove_prefix(kZoneInfo.size());
  if (name.empty())
    return utcZone();
  try {
    return date::locate_zone(name);
  } catch (const std::exception &) {
    // The C library also falls back to UTC for a name it cannot find.
    return utcZone();
  }
}

const date::time_zone *zoneNamed(std::string_view name) {
  if (name.empty())
    return processZone();
  return date::locate_zone(name);
}

} // namespace

Date dateFromUnixSeconds(double secondsSinceEpoch) { return Date(std::chrono::duration<double>(secondsSinceEpoch)); }

double unixSeconds(Date value) { return value.time_since_epoch().count(); }

Date dateFromReferenceSeconds(double secondsSince2001) {
  return dateFromUnixSeconds(secondsSince2001 + kReferenceDateUnixSeconds);
}

double referenceSeconds(Date value) { return unixSeconds(value) - kReferenceDateUnixSeconds; }

namespace {

// Written with plain arithmetic: date::format costs more per call than parsing a price bar,
// and a long history formats tens of thousands of bar dates.
std::string fastIso8601(double unixTime) {
  constexpr double kFirstFastSecond = -62135596800.0;   // 0001-01-01T00:00:00Z
  constexpr double kLastFastSecond = 253402300799.0;    // 9999-12-31T23:59:59Z
  const double floored = std::floor(unixTime);
  if (!(floored >= kFirstFastSecond && floored <= kLastFastSecond))
    return date::format("%FT%TZ", floorSeconds(dateFromUnixSeconds(unixTime)));
  const auto seconds = static_cast<std::int64_t>(floored);
  std::int64_t days = seconds / 86400;
  std::int64_t secondOfDay = seconds % 86400;
  if (secondOfDay < 0) {
    secondOfDay += 86400;
    --days;
  }
  // Civil date from days since 1970-01-01 (proleptic Gregorian, eras of 400 years).
  const std::int64_t shifted = days + 719468;
  const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const std::int64_t dayOfEra = shifted - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const std::int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const std::int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

  std::string text(20, '0');
  const auto put = [&text](std::size_t at, std::int64_t value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10)
      text[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
  };
  put(0, year, 4);
  text[4] = '-';
  put(5, month, 2);
  text[7] = '-';
  put(8, day, 2);
  text[10] = 'T';
  put(11, secondOfDay / 3600, 2);
  text[13] = ':';
  put(14, secondOfDay / 60 % 60, 2);
  text[16] = ':';
  put(17, secondOfDay % 60, 2);
  text[19] = 'Z';
  return text;
}

} // namespace

std::string formatIso8601(Date value) { return fastIso8601(unixSeconds(value)); }

std::optional<Date> parseIso8601(std::string_view text) {
  // yyyy-MM-ddTHH:mm:ss followed by Z (20 bytes) or ±hh:mm (25 bytes).
  if (text.size() != 20 && text.size() != 25)
    return std::nullopt;
  const auto day = dayAt(text);
  if (!day || text[10] != 'T' || text[13] != ':' || text[16] != ':')
    return std::nullopt;
  const auto hour = digitsAt(text, 11, 2);
  const auto minute = digitsAt(text, 14, 2);
  const auto second = digitsAt(text, 17, 2);
  if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59)
    return std::nullopt;

  seconds offset{0};
  if (text.size() == 20) {
    if (text[19] != 'Z')
      return std::nullopt;
  } else {
    const char sign = text[19];
    if ((sign != '+' && sign != '-') || text[22] != ':')
      return std::nullopt;
    const auto offsetHours = digitsAt(text, 20, 2);
    const auto offsetMinutes = digitsAt(text, 23, 2);
    if (!offsetHours || !offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59)
      return std::nullopt;
    offset = hours{*offsetHours} + minutes{*offsetMinutes};
    if (sign == '-')
      offset = -offset;
  }
  const date::sys_seconds instant = *day + hours{*hour} + minutes{*minute} + seconds{*second} - offset;
  return dateFromUnixSeconds(static_cast<double>(instant.time_since_epoch().count()));
}

std::optional<Date> parseIso8601Fractional(std::string_view text) {
  // The fraction sits between the seconds (ending at byte 19) and the zone designator.
  if (text.size() < 22 || text[19] != '.')
    return std::nullopt;
  std::size_t end = 20;
  double fraction = 0;
  double scale = 0.1;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
    fraction += (text[end] - '0') * scale;
    scale /= 10;
    ++end;
  }
  if (end == 20)
    return std::nullopt;
  std::string whole(text.substr(0, 19));
  whole.append(text.substr(end));
  const auto instant = parseIso8601(whole);
  if (!instant)
    return std::nullopt;
  return *instant + std::chrono::duration<double>(fraction);
}

std::optional<Date> parseDayGMT(std::string_view text) {
  if (text.size() != 10)
    return std::nullopt;
  const auto day = dayAt(text);
  if (!day)
    return std::nullopt;
  const date::sys_seconds midnight = *day;
  return dateFromUnixSeconds(static_cast<double>(midnight.time_since_epoch().count()));
}

std::string formatDayGMT(Date value) { return date::format("%F", date::floor<date::days>(floorSeconds(value))); }

std::string formatDayInZone(Date value, std::string_view zoneName) {
  const auto local = zoneNamed(zoneName)->to_local(floorSeconds(value));
  return date::format("%F", date::floor<date::days>(local));
}

Date addCalendarDays(Date value, int days, std::string_view zoneName) {
  const date::time_zone *zone = zoneNamed(zoneName);
  const date::sys_seconds whole = floorSeconds(value);
  const double fraction = unixSeconds(value) - static_cast<double>(whole.time_since_epoch().count());

  const date::local_seconds local = zone->to_local(whole);
  const auto localDay = date::floor<date::days>(local);
  const date::local_seconds target = localDay + date::days{days} + (local - localDay);

  // A unique or repeated wall time takes its first (earlier) offset; a wall time skipped by a
  // DST gap takes the offset before the gap, which moves it forward by the gap's length.
  const date::local_info info = zone->get_info(target);
  const date::sys_seconds result{target.time_since_epoch() - info.first.offset};
  return dateFromUnixSeconds(static_cast<double>(result.time_since_epoch().count()) + fraction);
}

} // namespace lv
