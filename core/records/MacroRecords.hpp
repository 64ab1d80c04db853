// Macro series, their dated observations and the four-series macro snapshot.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <optional>
#include <string>
#include <vector>

namespace lv {

// One dated observation; the value is absent when the source gave no number.
struct MacroSeriesPoint {
  std::string date;
  std::optional<double> value;

  const std::string &id() const { return date; }
  bool operator==(const MacroSeriesPoint &) const = default;
};

struct MacroSeries {
  std::string seriesId;
  std::string title;
  std::string units;
  std::string frequency;
  std::string lastUpdated;
  std::vector<MacroSeriesPoint> observations;
  std::optional<std::string> dataStatus;
  std::optional<std::string> dataWarning;

  const std::string &id() const { return seriesId; }
  bool operator==(const MacroSeries &) const = default;
};

// The headline US series of the macro screen and when they were fetched.
struct MacroSnapshot {
  std::optional<MacroSeries> fedFundsRate;
  std::optional<MacroSeries> cpi;
  std::optional<MacroSeries> m2;
  std::optional<MacroSeries> unemployment;
  std::string fetchedAt;

  bool operator==(const MacroSnapshot &) const = default;
};

Json toJson(const MacroSeriesPoint &point);
void fromJson(const JsonReader &reader, MacroSeriesPoint &out);
Json toJson(const MacroSeries &series);
void fromJson(const JsonReader &reader, MacroSeries &out);
Json toJson(const MacroSnapshot &snapshot);
void fromJson(const JsonReader &reader, MacroSnapshot &out);

} // namespace lv
