// Text handling of free-text search: case- and accent-blind folding, query tokens.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lv {

// Appends the folded form of `utf8` to `out`: full case folding, then canonical decomposition with
// the non-spacing marks dropped, so "Café", "CAFE" and "cafe\u0301" all fold to "cafe". ASCII folds
// to its lower case byte for byte. An ill-formed byte sequence folds to U+FFFD.
void appendSearchFolded(std::string &out, std::string_view utf8);
std::string searchFolded(std::string_view utf8);
// Appends `ascii` lower-cased; only for text without bytes above 0x7F.
void appendAsciiLowered(std::string &out, std::string_view ascii);

// The folded text split at every Unicode white-space character, empty pieces dropped.
std::vector<std::string> searchTokens(std::string_view query);

} // namespace lv
