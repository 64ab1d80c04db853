// Validation, JSON form and loading of saved screener views.
#include "core/marketdata/MarketScreenerPreset.hpp"

#include "core/foundation/Ids.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Text.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/strategy/NativeStrategyError.hpp"

#include <set>

namespace lv {

std::string MarketScreenerPreset::newMarketScreenerPresetId() { return uuidUpper(); }

void MarketScreenerPreset::validate() const {
  const std::string trimmedName = trimmed(name);
  if (trimmedName.empty() || !fitsGraphemeLimit(trimmedName, 48))
    throw NativeStrategyError::invalid("Screener view names need 1 to 48 characters.");
  if (sort != "attention" && sort != "change" && sort != "volatility" && sort != "price" && sort != "ticker")
    throw NativeStrategyError::invalid("Unsupported screener sort " + sort + ".");
  if (direction != "asc" && direction != "desc")
    throw NativeStrategyError::invalid("Unsupported screener direction " + direction + ".");
  criteria.validate();
}

std::vector<MarketScreenerPreset> MarketScreenerPresetStore::load(const UserDefaults &defaults) {
  const auto stored = defaults.bytesValue(kMarketScreenerSavedViewsKey);
  if (!stored)
    return {};
  std::vector<MarketScreenerPreset> presets;
  try {
    presets = decodeJsonText<std::vector<MarketScreenerPreset>>(*stored);
    for (const auto &preset : presets)
      preset.validate();
  } catch (const JsonSyntaxError &) {
    return {};
  } catch (const JsonDecodeError &) {
    return {};
  } catch (const NativeStrategyError &) {
    return {};
  }
  std::set<std::string> ids;
  for (const auto &preset : presets)
    if (!ids.insert(preset.id).second)
      return {};
  return presets;
}

Json toJson(const MarketScreenerPreset &value) {
  return JsonObjectWriter()
      .field("id", value.id)
      .field("name", value.name)
      .field("criteria", value.criteria)
      .field("sort", value.sort)
      .field("direction", value.direction)
      .field("displayMode", value.displayMode)
      .done();
}

void fromJson(const JsonReader &reader, MarketScreenerPreset &out) {
  out.id = reader.required<std::string>("id");
  out.name = reader.required<std::string>("name");
  out.criteria = reader.required<MarketScreenerCriteria>("criteria");
  out.sort = reader.required<std::string>("sort");
  out.direction = reader.required<std::string>("direction");
  out.displayMode = reader.required<MarketScreenerDisplayMode>("displayMode");
}

} // namespace lv
