// Valuation of a paper ledger: per-holding figures, staleness warnings, equity, allocation, exposures.
#include "core/records/PortfolioValuation.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace lv {

namespace {

bool hasRecentObservation(const ValuationPosition &position, Date now) {
  if (!position.priceObservedAt)
    return false;
  const auto observed = parseIso8601(*position.priceObservedAt);
  if (!observed)
    return false;
  return unixSeconds(now) - unixSeconds(*observed) <= kStalePriceObservationSeconds;
}

// A previous close of 0 or less (or not a number) would make the whole position value
// look like the day's change, so it counts as none.
std::optional<double> usablePreviousClose(const ValuationPosition &position) {
  if (!position.previousClose || !std::isfinite(*position.previousClose) || *position.previousClose <= 0)
    return std::nullopt;
  return position.previousClose;
}

double shareOf(double value, double equity) { return equity > 0 ? value / equity : 0; }

} // namespace

PortfolioSnapshot valuePortfolio(double cash, std::span<const ValuationPosition> positions,
                                 const std::optional<PortfolioProfile> &profile,
                                 std::span<const std::string> callerWarnings, Date now) {
  std::vector<const ValuationPosition *> ordered;
  ordered.reserve(positions.size());
  for (const auto &position : positions)
    ordered.push_back(&position);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const ValuationPosition *a, const ValuationPosition *b) { return a->ticker < b->ticker; });

  PortfolioSnapshot snapshot;
  snapshot.cash = cash;
  std::vector<std::string> warnings(callerWarnings.begin(), callerWarnings.end());
  double marketValueSum = 0;
  double unrealizedSum = 0;
  for (const ValuationPosition *position : ordered) {
    PortfolioHolding holding;
    holding.ticker = position->ticker;
    holding.quantity = position->quantity;
    holding.averageCost = position->averageCost;
    holding.currentPrice = position->currentPrice;
    holding.thesis = position->thesis;
    holding.updatedAt = position->updatedAt;
    holding.marketValue = position->quantity * position->currentPrice;
    holding.unrealizedPnL = position->quantity * (position->currentPrice - position->averageCost);
    if (const auto previousClose = usablePreviousClose(*position)) {
      holding.dayPnL = position->quantity * (position->currentPrice - *previousClose);
      holding.dayPnLPct = (position->currentPrice - *previousClose) / *previousClose;
    }
    if (!hasRecentObservation(*position, now))
      warnings.push_back(position->ticker + ": stored price has no recent observation");
    marketValueSum += holding.marketValue;
    unrealizedSum += holding.unrealizedPnL;
    snapshot.holdings.push_back(std::move(holding));
  }

  snapshot.equity = cash + marketValueSum;
  snapshot.totalUnrealizedPnL = unrealizedSum;
  for (auto &holding : snapshot.holdings)
    holding.allocationPct = shareOf(holding.marketValue, snapshot.equity);

  const double invested = std::max(snapshot.equity - cash, 0.0);
  snapshot.exposures = std::vector<PortfolioExposure>{
      {.label = "Cash", .value = cash, .pct = shareOf(cash, snapshot.equity)},
      {.label = "Invested", .value = invested, .pct = shareOf(invested, snapshot.equity)},
  };

  snapshot.dataStatus = warnings.empty() ? "simulated" : "degraded";
  std::string warningText(kPaperPortfolioNotice);
  for (const auto &warning : warnings)
    warningText += "; " + warning;
  snapshot.dataWarning = std::move(warningText);
  snapshot.updatedAt = formatIso8601(now);
  snapshot.profile = profile;
  return snapshot;
}

} // namespace lv
