// The concentration summary of a valued paper portfolio.
#include "core/portfolio/PortfolioRiskSummary.hpp"

#include "core/records/PortfolioRecords.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace lv {

PortfolioRiskSummary PortfolioRiskSummary::make(const PortfolioSnapshot &snapshot) {
  const double equity = snapshot.equity;
  std::vector<std::pair<const std::string *, double>> weights;
  weights.reserve(snapshot.holdings.size());
  for (const PortfolioHolding &holding : snapshot.holdings)
    weights.emplace_back(&holding.ticker, equity > 0 ? holding.marketValue / equity : 0.0);
  std::ranges::stable_sort(weights, [](const auto &a, const auto &b) { return a.second > b.second; });

  PortfolioRiskSummary summary;
  summary.positionCount = static_cast<std::int64_t>(weights.size());
  double total = 0;
  for (const auto &entry : weights)
    total += entry.second;
  // Normalised by their own sum, so cash stays out of the index.
  double herfindahl = 0;
  if (total > 0)
    for (const auto &entry : weights)
      herfindahl += (entry.second / total) * (entry.second / total);
  if (herfindahl > 0)
    summary.effectivePositions = 1 / herfindahl;
  if (snapshot.profile && snapshot.profile->initialCapital > 0)
    summary.totalReturn = equity / snapshot.profile->initialCapital - 1;
  summary.cashWeight = equity > 0 ? snapshot.cash / equity : 0;
  if (!weights.empty()) {
    summary.largestTicker = *weights.front().first;
    summary.largestWeight = weights.front().second;
    const std::size_t top = std::min<std::size_t>(3, weights.size());
    for (std::size_t i = 0; i < top; ++i)
      summary.topThreeWeight += weights[i].second;
  }
  return summary;
}

} // namespace lv
