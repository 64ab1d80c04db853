// What both Macro screen layouts draw for one series: the valued points, their chart thinning and the spoken summary.
#pragma once

#include "core/records/MacroRecords.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

struct MacroRenderData {
  std::vector<MacroSeriesPoint> observations;        // valued points, oldest first
  std::vector<MacroSeriesPoint> chartObservations;   // observations thinned for a chart
  std::vector<double> values;
  std::optional<MacroSeriesPoint> latest;
  std::vector<MacroSeriesPoint> recentObservations;  // up to six, newest first
};

// One row of the screen's series table: fixed title, unit suffix, palette tint and snapshot field.
struct MacroSeriesRow {
  enum class Tint { ember, success, danger, ocean };
  const char *title;
  const char *unit;
  Tint tint;
  const std::optional<MacroSeries> MacroSnapshot::*field;
};

// Fed funds, CPI, unemployment, M2: the order of the flat list and of the small multiples.
const std::vector<MacroSeriesRow> &macroSeriesRows();

// Empty data for an absent series; points without a value are dropped.
MacroRenderData macroRenderData(const std::optional<MacroSeries> &series);

// Unchanged up to `threshold` points; otherwise every ceil(n / target)-th point from the first, with
// the last point appended when the stride misses it.
std::vector<MacroSeriesPoint> downsampleMacroObservations(const std::vector<MacroSeriesPoint> &points, int target,
                                                          int threshold);

// "<title> — no data available" without valued points; numbers print with the C locale.
std::string seriesAccessibilitySummary(const MacroSeries &series, const MacroRenderData &data);

// A figure with its unit as the screens show it: a "%" unit in the locale's percent style, any other
// unit right after the number.
std::string macroValueText(double value, int decimals, std::string_view unit);

} // namespace lv
