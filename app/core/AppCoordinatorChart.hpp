// The coordinator's chart operations: loading the main chart and polling live quotes.
#pragma once

#include "app/core/Async.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace lv {

class AppCoordinator;

// Why a chart refresh was asked.
enum class ChartRefreshReason { startup, selectionChanged, intervalChanged, userRequested };

// Days of history asked for an interval: 5 for "5m", 30 for "1h", 730 for any other text.
std::int64_t chartHistoryDays(const std::string &interval);

// Loads the candles of the chart's ticker (or the current watchlist's first, the first
// recommendation's, then "AAPL") and interval. A result overtaken by a newer load, ticker or interval
// is dropped; a failure becomes the chart status and an error toast. Never throws.
Async<void> refreshChartData(AppCoordinator &coordinator, ChartRefreshReason reason);

// The symbols quote polling follows: the chart's ticker options and its comparison symbol, without
// empty texts, sorted and unique.
std::vector<std::string> quotePollingSymbols(const AppCoordinator &coordinator);

// Raises the polling generation (older loops stop), then pauses polling when streaming is off or there
// is nothing to follow, or starts a new 20-second loop in `directQuotePollingTask`. Returns at once.
Async<void> startRealtimeStreamingIfNeeded(AppCoordinator &coordinator);

} // namespace lv
