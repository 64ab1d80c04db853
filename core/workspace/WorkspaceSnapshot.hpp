// The content of the workspace file as loaded: watchlists, strategy presets and the two selections.
#pragma once

#include "core/foundation/JsonFwd.hpp"
#include "core/settings/Watchlist.hpp"
#include "core/strategy/StrategyPresetRecords.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lv {

struct WorkspaceSnapshot {
  std::int64_t schemaVersion = 0;
  std::vector<Watchlist> watchlists;
  std::vector<StrategyPreset> strategies;
  std::optional<std::string> selectedWatchlistID;
  std::optional<std::string> selectedStrategyID;

  bool operator==(const WorkspaceSnapshot &) const = default;
};

// "schemaVersion" and "watchlists" are required; a missing "strategies" reads as an empty list and a
// missing selection as none. Writing always emits both lists and a selection only when present.
Json toJson(const WorkspaceSnapshot &value);
void fromJson(const JsonReader &reader, WorkspaceSnapshot &out);

} // namespace lv
