// The small settings record: whether an OpenAI key is stored and the last selected watchlist and strategy.
#pragma once

#include "core/foundation/JsonFwd.hpp"
#include "core/settings/HashCombine.hpp"

#include <functional>
#include <optional>
#include <string>

namespace lv {

struct SettingsState {
  bool openAIAPIKeyPresent = false;
  std::optional<std::string> lastSelectedWatchlistID;
  std::optional<std::string> lastSelectedStrategyID;

  bool operator==(const SettingsState &) const = default;
};

// "openAIAPIKeyPresent" is required; the identifiers may be absent or null and are left out when absent.
Json toJson(const SettingsState &value);
void fromJson(const JsonReader &reader, SettingsState &out);

} // namespace lv

template <> struct std::hash<lv::SettingsState> {
  std::size_t operator()(const lv::SettingsState &state) const noexcept {
    const auto optionalHash = [](const std::optional<std::string> &text) {
      return text ? lv::hashCombine(1, std::hash<std::string>{}(*text)) : std::size_t{0};
    };
    std::size_t seed = std::hash<bool>{}(state.openAIAPIKeyPresent);
    seed = lv::hashCombine(seed, optionalHash(state.lastSelectedWatchlistID));
    return lv::hashCombine(seed, optionalHash(state.lastSelectedStrategyID));
  }
};
