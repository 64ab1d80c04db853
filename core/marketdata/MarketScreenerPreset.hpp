// Saved screener views and their read-only loader from user defaults.
#pragma once

#include "core/foundation/JsonFwd.hpp"
#include "core/marketdata/MarketScreener.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace lv {

class UserDefaults;

// The defaults key holding the saved views as UTF-8 JSON bytes of an array of presets.
inline constexpr std::string_view kMarketScreenerSavedViewsKey = "marketScreener.savedViews.v1";

struct MarketScreenerPreset {
  std::string id = newMarketScreenerPresetId();
  std::string name;
  MarketScreenerCriteria criteria;
  std::string sort;
  std::string direction;
  MarketScreenerDisplayMode displayMode = MarketScreenerDisplayMode::heatmap;

  // Throws NativeStrategyError::invalid unless the trimmed name has 1 to 48 user-perceived
  // characters, sort is a known key, direction is "asc" or "desc" and the criteria validate.
  void validate() const;
  bool operator==(const MarketScreenerPreset &) const = default;

  // An upper-case UUID.
  static std::string newMarketScreenerPresetId();
};

struct MarketScreenerPresetStore {
  // All saved views in stored order, or none at all when the value is missing, not bytes,
  // undecodable, holds an invalid view or repeats an id. Never throws, never writes.
  static std::vector<MarketScreenerPreset> load(const UserDefaults &defaults);
};

Json toJson(const MarketScreenerPreset &value);
void fromJson(const JsonReader &reader, MarketScreenerPreset &out);

} // namespace lv
