// Risk-rule values over live positions, retained equity observations and sourced exposures.
#include "core/portfolio/PortfolioRiskEvaluation.hpp"

#include "core/foundation/SelectionDates.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/portfolio/NativePortfolioState.hpp"
#include "core/portfolio/PortfolioExposures.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace lv {

namespace {

bool isFreshInstant(const std::optional<Date> &instant, Date now) {
  if (!instant || *instant > now)
    return false;
  return (now - *instant).count() <= kObservedPriceFreshSeconds;
}

bool hasFreshObservedPrice(const NativePortfolioState::Position &position, Date now) {
  if (!std::isfinite(position.quantity) || position.quantity <= 0)
    return false;
  if (!std::isfinite(position.currentPrice) || position.currentPrice <= 0)
    return false;
  if (!position.priceObservedAt)
    return false;
  return isFreshInstant(SelectionDates::parse(*position.priceObservedAt), now);
}

double observedDrawdown(const NativePortfolioState &state, double equity, Date now) {
  std::size_t selected = 0;
  const PaperEquityObservation *latest = nullptr;
  Date latestInstant{};
  double peak = 0;
  if (state.equityObservations) {
    for (const auto &observation : *state.equityObservations) {
      const auto instant = SelectionDates::parse(observation.observedAt);
      if (!instant || *instant > now || !std::isfinite(observation.equity) || observation.equity <= 0)
        continue;
      ++selected;
      peak = std::max(peak, observation.equity);
      if (!latest || observation.observedAt > latest->observedAt) {
        latest = &observation;
        latestInstant = *instant;
      }
    }
  }
  if (selected < 2 || !isFreshInstant(latestInstant, now))
    throw SelectionError::invalid("At least two recent retained equity observations are required.");
  return 1 - equity / std::max(peak, equity);
}

double exposureWeight(const NativePortfolioState &state, std::string_view dimension, const std::string &target,
                      Date now) {
  const auto exposures = PortfolioExposures::make(state, now);
  const SourcedExposure *match = nullptr;
  for (const auto &group : exposures) {
    if (group.dimension != dimension)
      continue;
    if (group.label == "Unknown" && group.value > 0)
      throw SelectionError::invalid("Exposure coverage is incomplete; risk condition withheld.");
    if (!match && group.label == target)
      match = &group;
  }
  return match ? match->weight : 0;
}

} // namespace

double PortfolioRiskEvaluation::value(const PortfolioRiskRule &rule, const NativePortfolioState &state, Date now) {
  if (!std::isfinite(state.cash) || state.cash < 0)
    throw SelectionError::invalid("Invalid portfolio cash.");
  for (const auto &position : state.positions)
    if (!hasFreshObservedPrice(position, now))
      throw SelectionError::invalid("Refresh observed prices before evaluating risk: " + position.ticker);
  double equity = state.cash;
  for (const auto &position : state.positions)
    equity += position.quantity * position.currentPrice;
  if (!std::isfinite(equity) || equity <= 0)
    throw SelectionError::invalid("Portfolio equity is unavailable.");

  switch (rule.metric) {
  case PortfolioRiskMetric::largestPosition: {
    double largest = 0;
    for (const auto &position : state.positions)
      largest = std::max(largest, position.quantity * position.currentPrice / equity);
    return largest;
  }
  case PortfolioRiskMetric::cashBelow:
    return state.cash / equity;
  case PortfolioRiskMetric::drawdown:
    return observedDrawdown(state, equity, now);
  case PortfolioRiskMetric::industryWeight:
    return exposureWeight(state, kIndustryDimension, rule.target, now);
  case PortfolioRiskMetric::locationWeight:
    return exposureWeight(state, kLocationDimension, rule.target, now);
  }
  return 0;
}

} // namespace lv
