// The five selection factors with their labels, fixed bounds, direction and default weights.
#pragma once

#include "core/foundation/EnumText.hpp"

#include <array>
#include <map>
#include <string>
#include <string_view>

namespace lv {

enum class SelectionFactor { quality, valuation, growth, solvency, priceRisk };

inline constexpr EnumCase<SelectionFactor> kSelectionFactorCases[] = {
    {SelectionFactor::quality, "quality"},     {SelectionFactor::valuation, "valuation"},
    {SelectionFactor::growth, "growth"},       {SelectionFactor::solvency, "solvency"},
    {SelectionFactor::priceRisk, "priceRisk"},
};
inline EnumCases<SelectionFactor> enumCases(SelectionFactor) { return kSelectionFactorCases; }

// Every factor, in the order every list of factors follows.
inline constexpr std::array<SelectionFactor, 5> kSelectionFactors = {
    SelectionFactor::quality, SelectionFactor::valuation, SelectionFactor::growth, SelectionFactor::solvency,
    SelectionFactor::priceRisk};

struct SelectionFactorBounds {
  double lower = 0;
  double upper = 0;
};

std::string_view factorLabel(SelectionFactor factor);
SelectionFactorBounds factorBounds(SelectionFactor factor);
// True for the two factors where a lower raw value is better.
bool factorIsInverted(SelectionFactor factor);
double factorDefaultWeight(SelectionFactor factor);

// 0 to 100 on the fixed bounds, 100 always the best; clamped outside the bounds. The order of
// operations is fixed so that stored scores reproduce to the last bit.
double normalizeFactor(SelectionFactor factor, double rawValue);

// Each factor's raw value mapped to its default weight.
std::map<std::string, double> defaultSelectionWeights();

} // namespace lv
