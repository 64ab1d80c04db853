// The daily backtest: replays a basket over observed adjusted closes by target allocation or by script.
#pragma once

#include "core/backtest/BacktestRunRequest.hpp"
#include "core/backtest/BacktestSummary.hpp"
#include "core/marketdata/MarketRecords.hpp"

#include "core/foundation/Dates.hpp"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

// Candles keyed by upper-case ticker, in the order the market data client returned them.
using CandlesByTicker = std::map<std::string, std::vector<MarketCandle>, std::less<>>;

struct NativeStrategyBacktest {
  // Pure: reads only its arguments. Throws NativeStrategyError for a refused request or data, and
  // passes on the script's errors and the snapshot's JsonEncodeError. `userTimeZone` names the zone
  // whose calendar day counts as today for the end date (empty: the process zone).
  static BacktestSummary run(const BacktestRunRequest &request, const CandlesByTicker &candlesByTicker, Date now,
                             std::string_view userTimeZone = {});
  // The same run without `frozenMarketSnapshot`, for callers that keep only the figures. It fails
  // wherever run() fails, the snapshot's encoding included.
  static BacktestSummary runWithoutSnapshot(const BacktestRunRequest &request, const CandlesByTicker &candlesByTicker,
                                            Date now, std::string_view userTimeZone = {});
};

// Sessions of lookback a daily rule may read before the first replayed day.
inline constexpr std::size_t kBacktestLookbackSessions = 22;

} // namespace lv
