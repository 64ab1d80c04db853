// Retracement levels over one price range, as the chart store keeps and layouts save them.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <array>
#include <optional>
#include <string>

namespace lv {

// JSON: "id", "label", "lowPrice", "highPrice", all required, and "throughDate" when known; the
// levels are never written.
struct FibonacciRetracement {
  // One level of the range; derived, never stored.
  struct Level {
    double ratio = 0;
    double price = 0;
    bool operator==(const Level &) const = default;
  };

  std::string id;
  std::string label;
  double lowPrice = 0; // either end may hold the larger price
  double highPrice = 0;
  // The date of the last bar the range was measured over; a replay before it does not show it.
  std::optional<std::string> throughDate;

  // Ratios 0, 0.236, 0.382, 0.5, 0.618, 0.786 and 1 in that order; ratio 0 is the top of the range
  // and ratio 1 its bottom, whichever field holds the larger price.
  std::array<Level, 7> levels() const;

  bool operator==(const FibonacciRetracement &) const = default;
};

Json toJson(const FibonacciRetracement &value);
void fromJson(const JsonReader &reader, FibonacciRetracement &out);

} // namespace lv
