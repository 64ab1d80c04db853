// JSON form of the workspace file.
#include "core/workspace/WorkspaceSnapshot.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

Json toJson(const WorkspaceSnapshot &value) {
  return JsonObjectWriter()
      .field("schemaVersion", value.schemaVersion)
      .field("watchlists", value.watchlists)
      .field("strategies", value.strategies)
      .field("selectedWatchlistID", value.selectedWatchlistID)
      .field("selectedStrategyID", value.selectedStrategyID)
      .done();
}

void fromJson(const JsonReader &reader, WorkspaceSnapshot &out) {
  out.schemaVersion = reader.required<std::int64_t>("schemaVersion");
  out.watchlists = reader.required<std::vector<Watchlist>>("watchlists");
  out.strategies.clear();
  if (auto strategies = reader.optional<std::vector<StrategyPreset>>("strategies"))
    out.strategies = std::move(*strategies);
  out.selectedWatchlistID = reader.optional<std::string>("selectedWatchlistID");
  out.selectedStrategyID = reader.optional<std::string>("selectedStrategyID");
}

} // namespace lv
