// The one parser of date-only input, which also reads ISO 8601 date-times.
#include "core/foundation/SelectionDates.hpp"

#include "core/foundation/Text.hpp"

namespace lv {

std::optional<Date> SelectionDates::parse(std::string_view text) {
  // The length that picks the branch counts user-perceived characters, not bytes.
  if (graphemeCount(text) == 10)
    return parseDayGMT(text);
  return parseIso8601(text);
}

} // namespace lv
