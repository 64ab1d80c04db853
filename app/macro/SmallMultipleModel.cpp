// The figures of one small-multiple card: parsed observations, thinning, change, nearest point to a date, texts.
#include "app/macro/SmallMultipleModel.hpp"

#include "app/macro/MacroRenderData.hpp"
#include "core/foundation/Fmt.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace lv {

// Turns a macro series into the points and texts of a small card. Parsing drops points without a
// value or a readable day, thinning cuts the count, and the change, hover and summary functions
// work on the list that results. They share no state and nothing here sorts: the change reads the
// two ends and the hover lookup bisects by date, so the points must come oldest first.
std::vector<MacroObs> parseMacroObservations(const std::optional<MacroSeries> &series) {
  std::vector<MacroObs> parsed;
  if (!series)
    return parsed;
  parsed.reserve(series->observations.size());
  for (const MacroSeriesPoint &point : series->observations) {
    if (!point.value)
      continue;
    const std::optional<Date> day = parseDayGMT(point.date);
    if (!day)
      continue;
    parsed.push_back({*day, *point.value});
  }
  return parsed;
}

std::vector<MacroObs> downsampleSmallMultiple(const std::vector<MacroObs> &points, int target, int threshold) {
  const std::size_t n = points.size();
  if (threshold >= 0 && n <= static_cast<std::size_t>(threshold))
    return points;
  std::size_t stride = target > 0 ? n / static_cast<std::size_t>(target) : 1;
  // A target above the point count divides to 0, and a stride of 0 would never end the loop below.
  // 250 points with target 100 give stride 2: 125 points, then the last one.
  stride = std::max<std::size_t>(1, stride);
  std::vector<MacroObs> kept;
  kept.reserve(n / stride + 2);
  for (std::size_t i = 0; i < n; i += stride)
    kept.push_back(points[i]);
  if (!kept.empty() && kept.back().date != points.back().date)
    kept.push_back(points.back());
  return kept;
}

std::optional<double> smallMultipleDelta(const std::vector<MacroObs> &points) {
  if (points.empty() || points.front().value == 0)
    return std::nullopt;
  const double first = points.front().value;
  return (points.back().value - first) / first * 100.0;
}

std::optional<MacroObs> nearestMacroObs(const std::vector<MacroObs> &points, std::optional<Date> hover) {
  if (!hover || points.empty())
    return std::nullopt;
  std::size_t lo = 0;
  std::size_t hi = points.size() - 1;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (points[mid].date < *hover)
      lo = mid + 1;
    else
      hi = mid;
  }
  // lo is now the first point not before the hovered day, or the last point if all are earlier.
  if (lo == 0)
    return points.front();
  const double before = std::abs((points[lo - 1].date - *hover).count());
  const double at = std::abs((points[lo].date - *hover).count());
  // With points on the 1st and 5th, the 3rd is two days from both and gets the 1st.
  return before <= at ? points[lo - 1] : points[lo];
}

std::string smallMultipleValueText(double value, const std::string &unit) { return macroValueText(value, 2, unit); }

std::string smallMultipleSummary(const std::string &title, const std::string &unit, const std::vector<MacroObs> &points) {
  if (points.empty())
    return title + ": no data";
  const std::string value = smallMultipleValueText(points.back().value, unit);
  const std::optional<double> delta = smallMultipleDelta(points);
  if (!delta)
    return title + ": " + value;
  return title + ": " + value + ", " + (*delta >= 0 ? "up" : "down") + " " + Fmt::percentValue(std::abs(*delta), 1) +
         " over the visible period.";
}

} // namespace lv
