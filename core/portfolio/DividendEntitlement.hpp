// Shares of a declared dividend's ticker the paper ledger held before the ex-date.
#pragma once

#include "core/foundation/Dates.hpp"
#include "core/portfolio/LedgerReplay.hpp"
#include "core/portfolio/PortfolioReviewRecords.hpp"

namespace lv {

struct NativePortfolioState;

struct DividendEntitlement {
  // Replays the counted orders of the ticker and returns the shares held before the ex-date
  // (never negative), only when the replay reproduces today's position within 0.000001. Throws
  // the declaration's own refusal first, then SelectionError::invalid with the refusal sentence.
  static double shares(const DividendDeclaration &declaration, const NativePortfolioState &state, Date now);
  // The same over groups built once from `state.orders`, for many declarations of one ledger.
  static double shares(const DividendDeclaration &declaration, const NativePortfolioState &state,
                       const CountedOrderGroups &groups, Date now);
};

} // namespace lv
