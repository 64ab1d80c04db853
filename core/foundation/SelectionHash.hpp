// Canonical JSON byte forms and their SHA-256 digests.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace lv {

// A top-level member of a document given element by element, for SelectionHash::dataWithLists.
struct CanonicalList {
  std::string_view key;
  std::size_t count = 0;
  std::function<Json(std::size_t index)> element;
};

// The application's content hash: pretty, sorted-key canonical JSON hashed with SHA-256.
// Records go through their toJson first (encodeJson in JsonKit.hpp).
struct SelectionHash {
  // Canonical bytes; throws JsonEncodeError on a non-finite number anywhere.
  static std::string data(const Json &value);
  // data() of `shell` where each top-level member named in `lists` is the array of that list's
  // elements, whatever `shell` holds there: each element is made, written and released before the
  // next, so a long list never stands as one JSON tree. `capacity` is reserved for the result.
  // Throws what data() and the element makers throw.
  static std::string dataWithLists(const Json &shell, std::span<const CanonicalList> lists,
                                   std::size_t capacity = 0);
  // Lower-case hex SHA-256 of data(value).
  static std::string digest(const Json &value);
  // Lower-case hex SHA-256 of the bytes as given. Never fails.
  static std::string bytesDigest(std::string_view bytes);
};

// Compact sorted-key JSON (same key order and number forms as the canonical form, no white
// space): the byte form of the frozen market snapshot hash. Throws JsonEncodeError on non-finite numbers.
std::string compactSortedJson(const Json &value);

// The canonical text `alone` (SelectionHash::data of one value) as it reads nested `levels` levels
// deep in a larger canonical text: every line after the first indented, the blank line inside an
// empty container left blank. JSON text holds no raw line feed, so each one is the writer's.
std::string canonicalNested(std::string_view alone, int levels);

// Key order of both forms: letter case ignored, digit runs compared by numeric value.
bool canonicalKeyLess(std::string_view a, std::string_view b);

// Lower-case hex SHA-256.
std::string sha256Hex(std::string_view bytes);

} // namespace lv
