// The paper-trading simulator over bar replay: one open position at a time, its profits and win rate.
#pragma once

#include "core/charts/ChartReplay.hpp"
#include "core/charts/ChartReplayError.hpp"
#include "core/charts/ChartReplayTrade.hpp"
#include "core/foundation/DiagnosticStatus.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

// What a trade operation leaves: the whole trade list, the simulator's status line and the refusal
// the caller throws after taking both. A refusal leaves the list as it was.
struct ChartReplayTradeOutcome {
  std::vector<ChartReplayTrade> trades;
  DiagnosticStatus status;
  std::optional<ChartReplayTradeError> error;
};

// An open trade is valued and closed only against candles of its own ticker: `chartTicker` names
// the symbol whose candles are loaded.
struct ChartReplaySimulator {
  // The first trade without both exit fields, or nothing.
  static const ChartReplayTrade *openTrade(std::span<const ChartReplayTrade> trades);
  static std::vector<ChartReplayTrade> closedTrades(std::span<const ChartReplayTrade> trades);
  // Sum of the closed trades' profits; 0 without any.
  static double closedProfit(std::span<const ChartReplayTrade> trades);
  // The open trade's profit at the current candle's close; 0 outside replay, without an open trade,
  // without a current candle, at a close that is not finite, or while the chart shows another ticker.
  static double unrealizedProfit(std::span<const ChartReplayTrade> trades, const ChartReplayState &replay,
                                 std::span<const MarketCandle> candles, std::string_view chartTicker);
  // Closed trades with a profit above zero over all closed trades; nothing when none is closed.
  static std::optional<double> winRate(std::span<const ChartReplayTrade> trades);
  // The trimmed text read with the "." decimal reader, finite and above zero; otherwise throws
  // invalidQuantity with the trimmed text, or with "empty" for a blank one.
  static double validatedQuantity(std::string_view text);

  // Opens a position at the current candle's close under a new "replay-trade-" identifier.
  static ChartReplayTradeOutcome place(std::vector<ChartReplayTrade> trades, const ChartReplayState &replay,
                                       std::span<const MarketCandle> candles, std::string_view chartTicker,
                                       ChartReplayTrade::Side side, std::string_view quantityText);
  // Closes the open position at the current candle's close (which may lie before its entry).
  static ChartReplayTradeOutcome close(std::vector<ChartReplayTrade> trades, const ChartReplayState &replay,
                                       std::span<const MarketCandle> candles, std::string_view chartTicker);
  // The simulator's line on leaving replay: a warning while a position stays open, else nothing.
  static std::optional<DiagnosticStatus> statusOnLeavingReplay(std::span<const ChartReplayTrade> trades);
};

} // namespace lv
