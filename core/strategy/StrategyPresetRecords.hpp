// Saved strategy presets, the strategy exchange package and the built-in template record.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace lv {

// A strategy the user saved. The dates are ISO 8601 texts and are never parsed here.
struct StrategyPreset {
  std::string id;
  std::string name;
  std::string script;
  std::string description;
  std::string createdAt;
  std::string updatedAt;

  bool operator==(const StrategyPreset &) const = default;
};

// The user-supplied fields a preset is made from (the local API's POST body).
struct StrategyPresetMutationRequest {
  std::string name;
  std::string script;
  std::string description;

  bool operator==(const StrategyPresetMutationRequest &) const = default;
};

// The strategy package exchanged as JSON text. Packages are written with version 1;
// readers accept any integer version.
struct StrategyExchangePayload {
  std::int64_t version = 1;
  std::string name;
  std::string description;
  std::string script;

  bool operator==(const StrategyExchangePayload &) const = default;
};

// One built-in template. `id` is a fresh random UUID per process; templates have no JSON form,
// so two templates built from the same texts are unequal.
struct StrategyTemplate {
  std::string id;
  std::string name;
  std::string technique;
  std::string description;
  std::string rationale;
  std::string sourceTitle;
  std::string sourceURL;
  std::string script;

  bool operator==(const StrategyTemplate &) const = default;
};

// Every key required, none null; unknown keys ignored.
Json toJson(const StrategyPreset &value);
void fromJson(const JsonReader &reader, StrategyPreset &out);
Json toJson(const StrategyPresetMutationRequest &value);
void fromJson(const JsonReader &reader, StrategyPresetMutationRequest &out);
Json toJson(const StrategyExchangePayload &value);
void fromJson(const JsonReader &reader, StrategyExchangePayload &out);

// The package an export writes: version 1, "Strategy Export" when the name is blank after
// trimming, otherwise the name exactly as typed.
StrategyExchangePayload strategyExportPayload(std::string_view name, std::string_view description,
                                              std::string_view script);

// The package as pretty-printed JSON with sorted keys ("description", "name", "script", "version").
std::string strategyPackageText(const StrategyExchangePayload &payload);

// Decodes package text. Throws JsonSyntaxError for text that is not JSON and JsonDecodeError
// for a missing, null or mistyped key.
StrategyExchangePayload decodeStrategyPackage(std::string_view text);

} // namespace lv
