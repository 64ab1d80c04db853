// The one parser of date-only input, which also reads ISO 8601 date-times.
#pragma once

#include "core/foundation/Dates.hpp"

#include <optional>
#include <string_view>

namespace lv {

struct SelectionDates {
  // Ten user-perceived characters: "yyyy-MM-dd" at midnight GMT, strictly; anything else:
  // an ISO 8601 internet date-time with a zone and no fractions. Nothing on failure.
  static std::optional<Date> parse(std::string_view text);
};

} // namespace lv
