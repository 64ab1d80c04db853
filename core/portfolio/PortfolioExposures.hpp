// Exposure of the paper portfolio grouped by SEC industry and by business-address location.
#pragma once

#include "core/foundation/Dates.hpp"
#include "core/portfolio/PortfolioReviewRecords.hpp"

#include <vector>

namespace lv {

struct NativePortfolioState;

// SEC classifications count this long after retrieval, both ends included.
inline constexpr double kClassificationFreshSeconds = 31'536'000;

struct PortfolioExposures {
  // Industry groups, then location groups, each by value descending; groups of equal value keep
  // the order in which their label first appears among the positions, Cash after them. A holding
  // without a fresh classification (first one of its ticker) is "Unknown". Empty when equity
  // (cash plus quantity × price) is not finite or not above 0. Never fails; does not re-verify
  // classifications nor look at price ages.
  static std::vector<SourcedExposure> make(const NativePortfolioState &state, Date now);
};

} // namespace lv
