// The refusals of a horizontal price level; what() is the sentence the screen reports.
#pragma once

#include <stdexcept>
#include <string>

namespace lv {

class ChartLevelError : public std::runtime_error {
public:
  enum class Kind { duplicate, nonFinite, nonPositive };

  // "Price level <price> is already drawn", the offered price with two decimals in the user's locale.
  static ChartLevelError duplicate(double price);
  // "Price level must be finite"
  static ChartLevelError nonFinite();
  // "Price level must be greater than zero"
  static ChartLevelError nonPositive();

  Kind kind;
  double price = 0; // duplicate only: the price offered, not the level already drawn

  bool operator==(const ChartLevelError &other) const { return kind == other.kind && price == other.price; }

private:
  ChartLevelError(Kind kind, double price, const std::string &message);
};

} // namespace lv
