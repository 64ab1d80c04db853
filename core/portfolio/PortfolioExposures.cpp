// Grouping of position values by SEC-sourced industry and location, with Cash and "Unknown" groups.
#include "core/portfolio/PortfolioExposures.hpp"

#include "core/foundation/SelectionDates.hpp"
#include "core/portfolio/NativePortfolioState.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace lv {

namespace {

// Splits the portfolio's equity into groups by industry and again by location, with cash as a
// group of its own in each. make computes the equity and refuses a total it cannot divide by, then
// calls appendDimension once per dimension. That labels each position from its first matching
// classification, using "Unknown" where this is missing, stale or incomplete, and sums the values
// per label.
enum class ExposureDimension { industry, location };

// The ticker must match exactly, and the first match decides even when it is stale and a later one
// is not. The pointer refers into `state` and must not outlive it.
const HoldingClassification *firstClassification(const NativePortfolioState &state, const std::string &ticker) {
  if (!state.classifications)
    return nullptr;
  for (const auto &classification : *state.classifications)
    if (classification.ticker == ticker)
      return &classification;
  return nullptr;
}

bool isFreshClassification(const HoldingClassification &classification, Date now) {
  const auto retrieved = SelectionDates::parse(classification.retrievedAt);
  if (!retrieved)
    return false;
  // Age in seconds. A retrieval time after `now` gives a negative age and counts as not fresh, as
  // does one that does not parse.
  const double age = (now - *retrieved).count();
  return age >= 0 && age <= kClassificationFreshSeconds;
}

std::string exposureLabel(const HoldingClassification *classification, ExposureDimension dimension, Date now) {
  if (!classification || !isFreshClassification(*classification, now))
    return "Unknown";
  switch (dimension) {
  case ExposureDimension::industry:
    // Both parts are needed: code "3571" with "Electronic Computers" gives "SIC 3571 — Electronic
    // Computers", while a code alone falls to "Unknown".
    if (classification->sic && classification->industry)
      return "SIC " + *classification->sic + " — " + *classification->industry;
    return "Unknown";
  case ExposureDimension::location:
    return classification->businessLocation.value_or("Unknown");
  }
  // Reached only by a value outside the enumerators; every named case returns above.
  return "Unknown";
}

// Groups of one dimension in first-appearance order of their labels, Cash last, then ordered
// by value descending (stable, so ties keep that order).
void appendDimension(std::vector<SourcedExposure> &out, const NativePortfolioState &state, ExposureDimension dimension,
                     double equity, Date now) {
  const std::string name(dimension == ExposureDimension::industry ? kIndustryDimension : kLocationDimension);
  std::vector<SourcedExposure> groups;
  for (const auto &position : state.positions) {
    const std::string label = exposureLabel(firstClassification(state, position.ticker), dimension, now);
    // Groups are matched by label text, so holdings with the same industry or location share one
    // group, and all unclassified ones share "Unknown".
    auto group = std::find_if(groups.begin(), groups.end(), [&](const SourcedExposure &g) { return g.label == label; });
    // Insertion may reallocate the vector, so the iterator is taken anew from insert's result.
    if (group == groups.end())
      group = groups.insert(groups.end(), SourcedExposure{.dimension = name, .label = label});
    group->value += position.quantity * position.currentPrice;
    group->tickers.push_back(position.ticker);
  }
  for (auto &group : groups) {
    // Weights are shares of total equity, cash included. Cash of 200 and 10 shares at 80 make an
    // equity of 1000, giving weights of 0.2 and 0.8.
    group.weight = group.value / equity;
    std::sort(group.tickers.begin(), group.tickers.end());
  }
  // Added even when cash is 0, and pushed after the position groups so that the stable sort leaves
  // it behind groups of equal value.
  groups.push_back(SourcedExposure{.dimension = name, .label = "Cash", .value = state.cash, .weight = state.cash / equity});
  std::stable_sort(groups.begin(), groups.end(),
                   [](const SourcedExposure &a, const SourcedExposure &b) { return a.value > b.value; });
  out.insert(out.end(), std::make_move_iterator(groups.begin()), std::make_move_iterator(groups.end()));
}

} // namespace

std::vector<SourcedExposure> PortfolioExposures::make(const NativePortfolioState &state, Date now) {
  double equity = state.cash;
  for (const auto &position : state.positions)
    equity += position.quantity * position.currentPrice;
  // Protects the divisions by equity in appendDimension; one non-finite price or quantity makes
  // the whole result empty.
  if (!std::isfinite(equity) || equity <= 0)
    return {};
  std::vector<SourcedExposure> exposures;
  appendDimension(exposures, state, ExposureDimension::industry, equity, now);
  appendDimension(exposures, state, ExposureDimension::location, equity, now);
  return exposures;
}

} // namespace lv
