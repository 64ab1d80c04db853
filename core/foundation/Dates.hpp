// Instants, ISO 8601 texts and "yyyy-MM-dd" days.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lv {

// An instant as floating seconds on the system clock (sub-second precision kept).
using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;

// 2001-01-01T00:00:00Z as seconds since the Unix epoch: the reference of native dates in JSON.
inline constexpr double kReferenceDateUnixSeconds = 978307200.0;

Date dateFromUnixSeconds(double seconds);
double unixSeconds(Date date);
Date dateFromReferenceSeconds(double secondsSince2001);
double referenceSeconds(Date date);

// "2024-03-15T13:30:00Z": UTC, whole seconds (fractions dropped toward the past), suffix Z.
std::string formatIso8601(Date date);
// Internet date-time with Z or ±hh:mm, no fractional seconds; nothing when malformed.
std::optional<Date> parseIso8601(std::string_view text);
// The same with a fractional second of one or more digits after the seconds ("…:00.250Z"), kept to the
// double's precision; nothing when the fraction is missing or malformed.
std::optional<Date> parseIso8601Fractional(std::string_view text);
// "yyyy-MM-dd" read strictly as midnight GMT; nothing for impossible or malformed dates.
std::optional<Date> parseDayGMT(std::string_view text);
// The UTC calendar day of an instant as "yyyy-MM-dd".
std::string formatDayGMT(Date date);
// The calendar day of an instant in the named IANA time zone (empty name: the process zone, TZ honoured;
// a TZ the zone database does not know counts as UTC). Throws std::runtime_error for an unknown name.
std::string formatDayInZone(Date date, std::string_view zoneName = {});
// Adds whole calendar days in a time zone, keeping the local time of day across DST changes. A wall
// time that falls in a DST gap moves forward by the gap; a repeated one takes its earlier instant.
// Zones are named as for formatDayInZone.
Date addCalendarDays(Date date, int days, std::string_view zoneName = {});

} // namespace lv
