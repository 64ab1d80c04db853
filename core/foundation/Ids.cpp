// Random identifiers and the deterministic fallback identifier of decoded records.
#include "core/foundation/Ids.hpp"

#include "core/foundation/Text.hpp"

#include <openssl/rand.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <stdexcept>

namespace lv {

namespace {

std::string makeUuid(bool upper) {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw std::runtime_error("The system random generator failed.");
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10)
      text.push_back('-');
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0x0F]);
  }
  return text;
}

std::string cleanPart(std::string_view part) {
  std::string replaced(part);
  for (char &c : replaced)
    if (c == '|')
      c = '/';
  return trimmed(replaced);
}

} // namespace

std::string uuidLower() { return makeUuid(false); }
std::string uuidUpper() { return makeUuid(true); }
std::string prefixedId(std::string_view prefix) { return std::string(prefix) + uuidLower(); }

bool isUuidText(std::string_view text) {
  if (text.size() != 36)
    return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
      return false;
  }
  return true;
}

std::string StableFallbackID::make(std::initializer_list<std::string_view> parts) {
  std::string joined;
  bool first = true;
  for (const auto part : parts) {
    if (!first)
      joined.push_back('|');
    first = false;
    joined += cleanPart(part);
  }
  return joined;
}

std::string StableFallbackID::make(std::span<const std::string> parts) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0)
      joined.push_back('|');
    joined += cleanPart(parts[i]);
  }
  return joined;
}

} // namespace lv
