// JSON form of the settings record.
#include "core/settings/SettingsState.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

Json toJson(const SettingsState &value) {
  return JsonObjectWriter()
      .field("openAIAPIKeyPresent", value.openAIAPIKeyPresent)
      .field("lastSelectedWatchlistID", value.lastSelectedWatchlistID)
      .field("lastSelectedStrategyID", value.lastSelectedStrategyID)
      .done();
}

void fromJson(const JsonReader &reader, SettingsState &out) {
  out.openAIAPIKeyPresent = reader.required<bool>("openAIAPIKeyPresent");
  out.lastSelectedWatchlistID = reader.optional<std::string>("lastSelectedWatchlistID");
  out.lastSelectedStrategyID = reader.optional<std::string>("lastSelectedStrategyID");
}

} // namespace lv
