// The prediction-market feed a user declares and leaves on the monitor, for tests and benchmarks that
// refresh it against a faked Gamma answer.
#pragma once

#include "core/intel/IntelligenceRecords.hpp"

#include <string>
#include <utility>

namespace lv::testing {

inline IntelligenceFeed monitoredMarketFeed(std::string name) {
  IntelligenceFeed feed;
  feed.id = "pm";
  feed.name = std::move(name);
  feed.url = "https://gamma-api.polymarket.com/markets";
  feed.rightsReference = "public API terms";
  feed.intendedUse = "personal research";
  feed.provider = PublicIntelligenceProvider::polymarket;
  feed.autoRefresh = true;
  return feed;
}

} // namespace lv::testing
