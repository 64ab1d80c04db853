// The current value of a risk rule's metric, withheld when the evidence behind it is degraded.
#pragma once

#include "core/foundation/Dates.hpp"
#include "core/portfolio/PortfolioReviewRecords.hpp"

namespace lv {

struct NativePortfolioState;

// Observed prices and the latest equity observation count this long, both ends included.
inline constexpr double kObservedPriceFreshSeconds = 604'800;

struct PortfolioRiskEvaluation {
  // The metric as a ratio (0.25 is 25 %). Throws SelectionError::invalid for invalid cash, a
  // position without a fresh positive price, unavailable equity, too few recent equity
  // observations (drawdown) or an exposure dimension with a non-empty Unknown group.
  static double value(const PortfolioRiskRule &rule, const NativePortfolioState &state, Date now);
};

} // namespace lv
