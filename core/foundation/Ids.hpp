// Random identifiers and the deterministic fallback identifier of decoded records.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace lv {

// A version 4 UUID from the system CSPRNG, hyphenated 36-character form.
std::string uuidLower();
std::string uuidUpper();
// prefix + lower-case UUID ("ord-", "alert-", "native-bt-").
std::string prefixedId(std::string_view prefix);
// True for the hyphenated 36-character form with hex digits of either case.
bool isUuidText(std::string_view text);

// Deterministic identifier for a decoded record that carries none: each part has "|"
// replaced by "/" and is trimmed of Unicode white space and line breaks; parts are joined with "|".
struct StableFallbackID {
  static std::string make(std::initializer_list<std::string_view> parts);
  static std::string make(std::span<const std::string> parts);
};

} // namespace lv
