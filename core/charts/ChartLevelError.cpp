// The refusals of a horizontal price level, with their user-facing sentences.
#include "core/charts/ChartLevelError.hpp"

#include "core/foundation/Fmt.hpp"

namespace lv {

// Pairs each reason for refusing a level with its finished sentence, which what() returns.
// nonFinite and nonPositive store price 0 instead of the offered value, so two refusals of either
// kind compare equal whatever input caused them.
ChartLevelError::ChartLevelError(Kind kindValue, double offered, const std::string &message)
    : std::runtime_error(message), kind(kindValue), price(offered) {}

ChartLevelError ChartLevelError::duplicate(double price) {
  return {Kind::duplicate, price, "Price level " + Fmt::decimal(price, 2) + " is already drawn"};
}

ChartLevelError ChartLevelError::nonFinite() { return {Kind::nonFinite, 0, "Price level must be finite"}; }

ChartLevelError ChartLevelError::nonPositive() { return {Kind::nonPositive, 0, "Price level must be greater than zero"}; }

} // namespace lv
