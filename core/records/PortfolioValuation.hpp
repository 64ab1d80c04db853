// Valuation of a paper ledger into the snapshot that screens, stores and exports read.
#pragma once

#include "core/foundation/Dates.hpp"
#include "core/records/PortfolioRecords.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lv {

inline constexpr std::string_view kPaperPortfolioNotice =
    "Paper portfolio: cash, equity and transactions are virtual cash entries and are never sent to a broker.";
// A stored price observed longer ago than this is stale; exactly this old is not.
inline constexpr double kStalePriceObservationSeconds = 432000;

// What the valuation needs of one ledger position.
struct ValuationPosition {
  std::string ticker;
  double quantity = 0;
  double averageCost = 0;
  double currentPrice = 0;
  std::string thesis;
  std::string updatedAt;
  std::optional<std::string> priceObservedAt; // ISO 8601 text
  std::optional<double> previousClose;
};

// Values cash and positions at their stored prices; never fails.
// Holdings are ordered by ticker (byte order, stable). A position without a usable previous
// close (absent, not finite, 0 or less) gets neither dayPnL nor dayPnLPct. A missing,
// unreadable or stale price observation adds "<ticker>: stored price has no recent
// observation" after the caller's warnings; any warning makes the status "degraded",
// otherwise "simulated". dataWarning is the paper notice followed by the warnings, joined "; ".
PortfolioSnapshot valuePortfolio(double cash, std::span<const ValuationPosition> positions,
                                 const std::optional<PortfolioProfile> &profile,
                                 std::span<const std::string> callerWarnings, Date now);

} // namespace lv
