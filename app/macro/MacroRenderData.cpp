// What both Macro screen layouts draw for one series: the valued points, their chart thinning and the spoken summary.
#include "app/macro/MacroRenderData.hpp"

#include "core/foundation/Fmt.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <system_error>

namespace lv {

// Turns a fetched series into point lists and texts that a layout can draw as they stand.
// macroRenderData filters out the observations without a value first, and cuts the chart, latest
// and recent parts from that filtered list alone. The row table pairs a title, unit and tint with
// a pointer to the snapshot member to read; it is built once, on the first call, and its order
// matters to callers that address a series by row number.
const std::vector<MacroSeriesRow> &macroSeriesRows() {
  static const std::vector<MacroSeriesRow> rows = {
      {"Fed Funds Rate", "%", MacroSeriesRow::Tint::ember, &MacroSnapshot::fedFundsRate},
      {"CPI index", "", MacroSeriesRow::Tint::success, &MacroSnapshot::cpi},
      {"Unemployment", "%", MacroSeriesRow::Tint::danger, &MacroSnapshot::unemployment},
      {"M2 Money Supply", "B", MacroSeriesRow::Tint::ocean, &MacroSnapshot::m2},
  };
  return rows;
}

MacroRenderData macroRenderData(const std::optional<MacroSeries> &series) {
  MacroRenderData data;
  if (!series)
    return data;
  for (const MacroSeriesPoint &point : series->observations) {
    if (!point.value)
      continue;
    // Both lists grow in the same step, so observations[i] and values[i] describe the same point.
    data.observations.push_back(point);
    data.values.push_back(*point.value);
  }
  // 601 valued points give a stride of ceil(601 / 300) = 3 and 201 kept points; 600 pass through
  // whole.
  data.chartObservations = downsampleMacroObservations(data.observations, 300, 600);
  if (!data.observations.empty())
    data.latest = data.observations.back();
  // The minimum keeps the reverse range inside a list shorter than six.
  const std::size_t recent = std::min<std::size_t>(6, data.observations.size());
  data.recentObservations.assign(data.observations.rbegin(), data.observations.rbegin() + static_cast<long>(recent));
  return data;
}

std::vector<MacroSeriesPoint> downsampleMacroObservations(const std::vector<MacroSeriesPoint> &points, int target,
                                                          int threshold) {
  const std::size_t n = points.size();
  if (threshold >= 0 && static_cast<std::size_t>(threshold) >= n)
    return points;
  std::size_t stride = 1;
  if (target > 0)
    stride = static_cast<std::size_t>(std::ceil(static_cast<double>(n) / static_cast<double>(target)));
  stride = std::max<std::size_t>(1, stride);
  std::vector<MacroSeriesPoint> kept;
  kept.reserve(n / stride + 2);
  for (std::size_t i = 0; i < n; i += stride)
    kept.push_back(points[i]);
  // With 602 points at stride 3 the loop ends at index 600, so the point at 601 is added here. The
  // match is by date, and the empty test must come first because back() needs an element.
  if (!kept.empty() && kept.back().date != points.back().date)
    kept.push_back(points.back());
  return kept;
}

std::string macroValueText(double value, int decimals, std::string_view unit) {
  if (unit == "%")
    return Fmt::percentValue(value, decimals);
  return Fmt::decimal(value, decimals) + std::string(unit);
}

std::string seriesAccessibilitySummary(const MacroSeries &series, const MacroRenderData &data) {
  if (data.observations.empty() || !data.observations.front().value || !data.observations.back().value)
    return series.title + " — no data available";
  const MacroSeriesPoint &first = data.observations.front();
  const MacroSeriesPoint &last = data.observations.back();
  // An unchanged value reads as "up".
  const char *direction = *last.value - *first.value >= 0 ? "up" : "down";
  return series.title + ": " + std::to_string(data.observations.size()) + " observations from " + first.date + " to " +
         last.date + ". Value moved " + direction + " from " + Fmt::significant(*first.value, 4) + " to " +
         Fmt::significant(*last.value, 4) + " " + series.units + ".";
}

} // namespace lv
