// The figures of one small-multiple card: parsed observations, thinning, change, nearest point to a date, texts.
#pragma once

#include "core/foundation/Dates.hpp"
#include "core/records/MacroRecords.hpp"

#include <optional>
#include <string>
#include <vector>

namespace lv {

struct MacroObs {
  Date date;
  double value = 0;

  bool operator==(const MacroObs &) const = default;
};

// Valued points whose date reads as "yyyy-MM-dd" (UTC), in the series' order; empty without a series.
std::vector<MacroObs> parseMacroObservations(const std::optional<MacroSeries> &series);

// Unchanged up to `threshold` points; otherwise every max(1, n / target)-th point (rounded down) from the
// first, with the last point appended when the stride misses it.
std::vector<MacroObs> downsampleSmallMultiple(const std::vector<MacroObs> &points, int target, int threshold);

// Percent change first to last; nothing for no points or a first value of exactly 0.
std::optional<double> smallMultipleDelta(const std::vector<MacroObs> &points);

// The observation nearest `hover` in an ascending list; a tie goes to the earlier one.
std::optional<MacroObs> nearestMacroObs(const std::vector<MacroObs> &points, std::optional<Date> hover);

// "%.2f" followed by the unit with no space, C locale.
std::string smallMultipleValueText(double value, const std::string &unit);

// "<title>: no data", "<title>: <value>" or "<title>: <value>, up 2.5% over the visible period."
std::string smallMultipleSummary(const std::string &title, const std::string &unit, const std::vector<MacroObs> &points);

} // namespace lv
