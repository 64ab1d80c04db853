// JSON forms of the strategy presets and the strategy exchange package.
#include "core/strategy/StrategyPresetRecords.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/foundation/Text.hpp"

namespace lv {

Json toJson(const StrategyPreset &value) {
  return JsonObjectWriter()
      .field("id", value.id)
      .field("name", value.name)
      .field("script", value.script)
      .field("description", value.description)
      .field("createdAt", value.createdAt)
      .field("updatedAt", value.updatedAt)
      .done();
}

void fromJson(const JsonReader &reader, StrategyPreset &out) {
  out.id = reader.required<std::string>("id");
  out.name = reader.required<std::string>("name");
  out.script = reader.required<std::string>("script");
  out.description = reader.required<std::string>("description");
  out.createdAt = reader.required<std::string>("createdAt");
  out.updatedAt = reader.required<std::string>("updatedAt");
}

Json toJson(const StrategyPresetMutationRequest &value) {
  return JsonObjectWriter()
      .field("name", value.name)
      .field("script", value.script)
      .field("description", value.description)
      .done();
}

void fromJson(const JsonReader &reader, StrategyPresetMutationRequest &out) {
  out.name = reader.required<std::string>("name");
  out.script = reader.required<std::string>("script");
  out.description = reader.required<std::string>("description");
}

Json toJson(const StrategyExchangePayload &value) {
  return JsonObjectWriter()
      .field("version", value.version)
      .field("name", value.name)
      .field("description", value.description)
      .field("script", value.script)
      .done();
}

void fromJson(const JsonReader &reader, StrategyExchangePayload &out) {
  out.version = reader.required<std::int64_t>("version");
  out.name = reader.required<std::string>("name");
  out.description = reader.required<std::string>("description");
  out.script = reader.required<std::string>("script");
}

StrategyExchangePayload strategyExportPayload(std::string_view name, std::string_view description,
                                              std::string_view script) {
  StrategyExchangePayload payload;
  payload.version = 1;
  payload.name = trimmed(name).empty() ? std::string("Strategy Export") : std::string(name);
  payload.description = std::string(description);
  payload.script = std::string(script);
  return payload;
}

std::string strategyPackageText(const StrategyExchangePayload &payload) { return SelectionHash::data(toJson(payload)); }

StrategyExchangePayload decodeStrategyPackage(std::string_view text) {
  return decodeJsonText<StrategyExchangePayload>(text);
}

} // namespace lv
