// The visible time ranges of a chart: titles and window lengths, the year-to-date one on a given clock.
#pragma once

#include "core/foundation/EnumText.hpp"

#include <optional>
#include <span>
#include <string_view>

namespace lv {

class WallClock;

// View state only: the raw values name a range but are never stored.
enum class ChartTimeRange { d1, d5, m1, m3, m6, ytd, y1, y5, all };

inline constexpr EnumCase<ChartTimeRange> kChartTimeRangeCases[] = {
    {ChartTimeRange::d1, "d1"}, {ChartTimeRange::d5, "d5"}, {ChartTimeRange::m1, "m1"},
    {ChartTimeRange::m3, "m3"}, {ChartTimeRange::m6, "m6"}, {ChartTimeRange::ytd, "ytd"},
    {ChartTimeRange::y1, "y1"}, {ChartTimeRange::y5, "y5"}, {ChartTimeRange::all, "all"},
};
inline EnumCases<ChartTimeRange> enumCases(ChartTimeRange) { return kChartTimeRangeCases; }

// "1D", "5D", "1M", "3M", "6M", "YTD", "1Y", "5Y", "All".
std::string_view title(ChartTimeRange range);
std::span<const ChartTimeRange> allChartTimeRanges();

// Whole days from 1 January, 00:00 in the process time zone, to the clock's now: 0 on 1 January.
// 252 when the calendar cannot place the day.
int daysSinceYearStart(const WallClock &clock);

// The window in seconds, measured back from a series' last point: trading-day counts (a month is 22
// days, a year 252) times 86,400; ytd is daysSinceYearStart(clock) days, asked afresh on every call.
// Nothing for all.
std::optional<double> windowSeconds(ChartTimeRange range, const WallClock &clock);

} // namespace lv
