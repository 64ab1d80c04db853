// The visible time ranges of a chart: titles and window lengths, the year-to-date one on a given clock.
#include "core/charts/ChartTimeRange.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Dates.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

namespace lv {

namespace {

constexpr ChartTimeRange kAllChartTimeRanges[] = {ChartTimeRange::d1, ChartTimeRange::d5, ChartTimeRange::m1,
                                                  ChartTimeRange::m3, ChartTimeRange::m6, ChartTimeRange::ytd,
                                                  ChartTimeRange::y1, ChartTimeRange::y5, ChartTimeRange::all};
constexpr int kYearToDateFallbackDays = 252;
constexpr double kSecondsPerChartDay = 86'400;

} // namespace

std::string_view title(ChartTimeRange range) {
  switch (range) {
  case ChartTimeRange::d1:
    return "1D";
  case ChartTimeRange::d5:
    return "5D";
  case ChartTimeRange::m1:
    return "1M";
  case ChartTimeRange::m3:
    return "3M";
  case ChartTimeRange::m6:
    return "6M";
  case ChartTimeRange::ytd:
    return "YTD";
  case ChartTimeRange::y1:
    return "1Y";
  case ChartTimeRange::y5:
    return "5Y";
  case ChartTimeRange::all:
    return "All";
  }
  return {};
}

std::span<const ChartTimeRange> allChartTimeRanges() { return kAllChartTimeRanges; }

int daysSinceYearStart(const WallClock &clock) {
  // Counting local calendar days, not elapsed seconds, keeps a DST change from losing a day.
  try {
    const std::string today = formatDayInZone(clock.now());
    const auto day = parseDayGMT(today);
    const auto yearStart = parseDayGMT(today.substr(0, 4) + "-01-01");
    if (!day || !yearStart)
      return kYearToDateFallbackDays;
    return static_cast<int>(std::lround((*day - *yearStart).count() / kSecondsPerChartDay));
  } catch (const std::exception &) {
    return kYearToDateFallbackDays;
  }
}

std::optional<double> windowSeconds(ChartTimeRange range, const WallClock &clock) {
  switch (range) {
  case ChartTimeRange::d1:
    return 1 * kSecondsPerChartDay;
  case ChartTimeRange::d5:
    return 5 * kSecondsPerChartDay;
  case ChartTimeRange::m1:
    return 22 * kSecondsPerChartDay;
  case ChartTimeRange::m3:
    return 66 * kSecondsPerChartDay;
  case ChartTimeRange::m6:
    return 132 * kSecondsPerChartDay;
  case ChartTimeRange::ytd:
    return daysSinceYearStart(clock) * kSecondsPerChartDay;
  case ChartTimeRange::y1:
    return 252 * kSecondsPerChartDay;
  case ChartTimeRange::y5:
    return 1'260 * kSecondsPerChartDay;
  case ChartTimeRange::all:
    return std::nullopt;
  }
  return std::nullopt;
}

} // namespace lv
