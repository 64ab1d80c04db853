// Average-cost attribution of a paper ledger: realized and unrealized P&L and distributions per ticker.
#pragma once

#include "core/portfolio/PaperLedgerRecords.hpp"

#include <vector>

namespace lv {

struct NativePortfolioState;

struct PaperAttribution {
  // One row per ticker of a position, order or distribution, tickers ascending by code point.
  // Realized P&L is an average-cost replay of the counted orders, withheld (absent) when any
  // order is unusable or the replay ends more than 0.000001 shares away from the held quantity.
  // Never fails; an empty state gives no rows.
  static std::vector<PaperAttributionRow> calculate(const NativePortfolioState &state);
};

} // namespace lv
