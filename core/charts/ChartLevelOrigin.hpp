// The bar a price level was read from, kept beside the level so that a replay before that bar hides it.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <string>

namespace lv {

// JSON: "price" and "barDate", both required.
struct ChartLevelOrigin {
  double price = 0;
  std::string barDate; // the candle's date text

  bool operator==(const ChartLevelOrigin &) const = default;
};

Json toJson(const ChartLevelOrigin &value);
void fromJson(const JsonReader &reader, ChartLevelOrigin &out);

} // namespace lv
