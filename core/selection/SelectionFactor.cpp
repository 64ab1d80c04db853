// The fixed table of the five selection factors and their normalisation.
#include "core/selection/SelectionFactor.hpp"

#include <algorithm>

namespace lv {
namespace {

// Holds each factor's label, bounds, direction and default weight in one constant row that a
// single lookup returns to all the accessors. normalizeFactor takes its range and direction from
// the same rows, so editing a bound changes scores too. The five default weights add up to 1.00.
struct FactorRow {
  std::string_view label;
  SelectionFactorBounds bounds;
  bool isInverted;
  double defaultWeight;
};

// The rows are function-local statics, so the returned reference stays valid after the call.
const FactorRow &factorRow(SelectionFactor factor) {
  static const FactorRow quality{"Net margin", {-0.1, 0.3}, false, 0.30};
  static const FactorRow valuation{"Annual earnings yield", {0.0, 0.1}, false, 0.25};
  static const FactorRow growth{"Annual revenue growth", {-0.2, 0.3}, false, 0.20};
  static const FactorRow solvency{"Liabilities / assets", {0.1, 1.0}, true, 0.15};
  static const FactorRow priceRisk{"Annualized volatility", {0.1, 0.8}, true, 0.10};
  switch (factor) {
  case SelectionFactor::quality:
    return quality;
  case SelectionFactor::valuation:
    return valuation;
  case SelectionFactor::growth:
    return growth;
  case SelectionFactor::solvency:
    return solvency;
  case SelectionFactor::priceRisk:
    return priceRisk;
  }
  // Reached only by a value outside the enumerators, such as a bad cast; it gets the quality row.
  return quality;
}

} // namespace

std::string_view factorLabel(SelectionFactor factor) { return factorRow(factor).label; }
SelectionFactorBounds factorBounds(SelectionFactor factor) { return factorRow(factor).bounds; }
bool factorIsInverted(SelectionFactor factor) { return factorRow(factor).isInverted; }
double factorDefaultWeight(SelectionFactor factor) { return factorRow(factor).defaultWeight; }

double normalizeFactor(SelectionFactor factor, double rawValue) {
  const SelectionFactorBounds bounds = factorBounds(factor);
  const double offset = rawValue - bounds.lower;
  const double width = bounds.upper - bounds.lower;
  double n = offset / width;
  // The negated test is also true for NaN, which therefore becomes 0 here, before any inversion.
  if (!(n >= 0))
    n = 0;
  else
    n = std::min(n, 1.0);
  // Volatility 0.24 gives 0.14 / 0.7 = 0.2, flipped to 0.8, so it scores 80.
  if (factorIsInverted(factor))
    n = 1 - n;
  return n * 100;
}

std::map<std::string, double> defaultSelectionWeights() {
  std::map<std::string, double> weights;
  for (const SelectionFactor factor : kSelectionFactors)
    weights.emplace(std::string(toRaw(factor)), factorDefaultWeight(factor));
  return weights;
}

} // namespace lv
