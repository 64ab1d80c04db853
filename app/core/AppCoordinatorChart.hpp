// The coordinator's chart operations: loading the main chart and its comparison, polling live quotes.
#pragma once

#include "app/core/Async.hpp"
#include "core/foundation/Clock.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class AppCoordinator;

// Why a chart refresh was asked; only userRequested changes anything (a failed comparison toasts).
// The market access status of a provider that answers, and the start of one that does not.
inline constexpr std::string_view kMarketAccessReady = "Native workspace ready \u00B7 market provider reachable";
inline constexpr std::string_view kMarketAccessUnavailable = "Native market access unavailable: ";

// `appeared`: the chart screen came on screen; `userRequested`: the user asked (refresh, retry), so the
// provider is asked again whatever the client cached.
enum class ChartRefreshReason { startup, selectionChanged, intervalChanged, appeared, userRequested };

// The main chart load under way (its ticker, interval and generation) and when the candles the chart
// store holds came from the provider: an appearing chart joins the one and reuses the other while fresh.
struct ChartLoadTrack {
  struct Awaited {
    std::string ticker;
    std::string interval;
    std::int64_t generation = 0;
  };
  std::optional<Awaited> awaited;
  std::optional<SteadyTime> loadedAt;
};

// How long loaded candles stand for the chart when it appears again: a minute for "5m" bars, five
// minutes for any other interval (live quotes keep the last bar moving meanwhile).
std::chrono::seconds chartDataFreshFor(const std::string &interval);

// Days of history asked for an interval: 5 for "5m", 30 for "1h", 730 for any other text.
std::int64_t chartHistoryDays(const std::string &interval);

// Loads the candles of the chart's ticker (or the current watchlist's first, the first
// recommendation's, then "AAPL") and interval. A result overtaken by a newer load, ticker or interval
// is dropped; a failure becomes the chart status and an error toast, unless a newer load started.
// An applied load then awaits refreshComparisonData with the same reason. With `appeared` it sends
// nothing while a load of the same ticker and interval is under way (that load fills the chart), nor
// while the chart holds that chart's candles, loaded without failure within chartDataFreshFor. Never throws.
Async<void> refreshChartData(AppCoordinator &coordinator, ChartRefreshReason reason);

// Loads the comparison symbol (trimmed, upper-cased and stored back once the load starts) for the
// chart's interval. Without a symbol, with the chart's own ticker or without chart candles it only
// empties the comparison and says why. A result returning to another ticker, interval or symbol is
// dropped; a failure becomes the comparison status, and a toast for userRequested. Never throws.
Async<void> refreshComparisonData(AppCoordinator &coordinator, ChartRefreshReason reason);

// The symbols quote polling follows: the chart's ticker options and its comparison symbol, without
// empty texts, sorted and unique.
std::vector<std::string> quotePollingSymbols(const AppCoordinator &coordinator);

// Raises the polling generation (older loops stop), then pauses polling when streaming is off or there
// is nothing to follow, or starts a new 20-second loop in `directQuotePollingTask`. Returns at once.
Async<void> startRealtimeStreamingIfNeeded(AppCoordinator &coordinator);

// Returns the chart to live data, drops the store's tickerHandOver note, selects `ticker` in the chart
// store and rebuilds the ticker tape, then
// loads the chart and restarts quote streaming. Never throws: the chart operations report their own failures.
Async<void> openChartTicker(AppCoordinator &coordinator, std::string ticker);

} // namespace lv
