// The one parser of date-only input, which also reads ISO 8601 date-times.
#include "core/foundation/SelectionDates.hpp"

#include "core/foundation/Text.hpp"

namespace lv {
namespace {

// User-perceived characters. In ASCII text each byte is one, except that CR LF is one
// together; only other text needs the grapheme walk (a price history parses thousands of dates).
std::size_t dateTextLength(std::string_view text) {
  std::size_t count = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80)
      return graphemeCount(text);
    if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      --count;
  }
  return count;
}

} // namespace

std::optional<Date> SelectionDates::parse(std::string_view text) {
  // The length that picks the branch counts user-perceived characters, not bytes.
  if (dateTextLength(text) == 10)
    return parseDayGMT(text);
  return parseIso8601(text);
}

} // namespace lv
