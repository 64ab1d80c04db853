// The visible time range and crosshair of one chart, as it travels to the other charts.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <optional>
#include <string>

namespace lv {

// Times are Unix seconds (UTC); an absent time was not reported or is not shared.
// JSON: "id" and "source" required; "from", "to" and "crosshair" left out when absent and read as
// absent when missing or null. Never stored in a file.
struct ChartSyncEvent {
  std::string id;
  std::string source; // the emitting pane's id, or "<window id>/<pane id>" from another window
  std::optional<double> from;
  std::optional<double> to;
  std::optional<double> crosshair;

  // An event with the given id, or a new upper-case UUID when none is given.
  static ChartSyncEvent make(std::string source, std::optional<double> from, std::optional<double> to,
                             std::optional<double> crosshair, std::optional<std::string> id = std::nullopt);

  bool operator==(const ChartSyncEvent &) const = default;
};

Json toJson(const ChartSyncEvent &value);
void fromJson(const JsonReader &reader, ChartSyncEvent &out);

} // namespace lv
