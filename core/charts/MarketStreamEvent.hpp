// A batch of polled quotes handed to a chart store in one call.
#pragma once

#include "core/marketdata/MarketRecords.hpp"

#include <vector>

namespace lv {

struct MarketStreamEvent {
  std::vector<StreamQuote> quotes; // in the order they arrived

  bool operator==(const MarketStreamEvent &) const = default;
};

} // namespace lv
