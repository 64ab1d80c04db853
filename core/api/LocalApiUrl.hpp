// Percent-encoding and query items of the local API's "native://" addresses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

// One query item; an item written without "=" has no value.
struct LocalApiQueryItem {
  std::string name;
  std::optional<std::string> value;
  bool operator==(const LocalApiQueryItem &) const = default;
};

// "%XX" sequences replaced by their byte; a "%" not followed by two hex digits is kept as it is.
std::string percentDecodedText(std::string_view text);

// A path segment for the URL: ASCII letters, digits and "-._~:" kept, every other byte (the "/"
// included) written as %XX with upper-case hex digits.
std::string percentEncodedSegment(std::string_view segment);

// Items of an encoded query (without the "?"), split on "&" and at the first "=", names and values
// decoded. An empty query gives no items.
std::vector<LocalApiQueryItem> decodedQueryItems(std::string_view query);

// The query text of items: names and values encoded so that "&", "=", "+" and "#" stay data.
std::string encodedQuery(const std::vector<LocalApiQueryItem> &items);

} // namespace lv
