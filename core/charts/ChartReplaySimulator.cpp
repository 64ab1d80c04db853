// The paper-trading simulator over bar replay: one open position at a time, its profits and win rate.
#include "core/charts/ChartReplaySimulator.hpp"

#include "core/foundation/Fmt.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/NumberText.hpp"
#include "core/foundation/Text.hpp"

#include <cmath>

namespace lv {

namespace {

// Runs paper trades against the candle that replay currently stands on. Opening and closing take
// the trade list by value, pass it through a chain of checks and hand it back with a status line
// and, when a check fails, the refusal; the first failing check decides which one. This helper
// builds the refused outcome, reading the message before the error is moved away. The profit
// figures and the win rate are derived from the list on each call, so no running totals need to be
// kept in step.
ChartReplayTradeOutcome refusedTrade(std::vector<ChartReplayTrade> trades, ChartReplayTradeError error) {
  DiagnosticStatus status{DiagnosticSeverity::warning, error.what()};
  return {std::move(trades), std::move(status), std::move(error)};
}

// NaN, infinite, zero and negative closes fail, so none of them can become an entry or exit price
// in place or close.
bool isTradablePrice(double close) { return std::isfinite(close) && close > 0; }

std::string capitalizedSide(ChartReplayTrade::Side side) {
  std::string text(toRaw(side));
  // The shift works because both raw texts start with a lower-case ASCII letter: "long" becomes
  // "Long". A new side needs such a text as well, and front() requires it not to be empty.
  text.front() = static_cast<char>(text.front() - 'a' + 'A');
  return text;
}

} // namespace

// The result points into the caller's storage, so it is valid only until that list is changed in
// size or destroyed. A trade with just one of its exit fields still counts as open.
const ChartReplayTrade *ChartReplaySimulator::openTrade(std::span<const ChartReplayTrade> trades) {
  for (const auto &trade : trades)
    if (!trade.isClosed())
      return &trade;
  return nullptr;
}

std::vector<ChartReplayTrade> ChartReplaySimulator::closedTrades(std::span<const ChartReplayTrade> trades) {
  std::vector<ChartReplayTrade> closed;
  for (const auto &trade : trades)
    if (trade.isClosed())
      closed.push_back(trade);
  return closed;
}

double ChartReplaySimulator::closedProfit(std::span<const ChartReplayTrade> trades) {
  double total = 0;
  for (const auto &trade : trades)
    if (trade.isClosed())
      total += trade.profit(*trade.exitPrice);
  return total;
}

double ChartReplaySimulator::unrealizedProfit(std::span<const ChartReplayTrade> trades, const ChartReplayState &replay,
                                              std::span<const MarketCandle> candles, std::string_view chartTicker) {
  const ChartReplayTrade *open = openTrade(trades);
  const MarketCandle *current = ChartReplay::currentCandle(replay, candles);
  // Both pointers are tested before their members are read, so the order of these conditions
  // matters. A finite close of zero or below is still valued here, although place and close refuse
  // it.
  if (!replay.modeEnabled || !open || !current || !std::isfinite(current->close) || open->ticker != chartTicker)
    return 0;
  return open->profit(current->close);
}

std::optional<double> ChartReplaySimulator::winRate(std::span<const ChartReplayTrade> trades) {
  int closed = 0;
  int wins = 0;
  for (const auto &trade : trades) {
    if (!trade.isClosed())
      continue;
    ++closed;
    // A trade that breaks even counts as closed but not as a win: profits of 10, 0, -5 and 5 give
    // 2 / 4 = 0.5.
    if (trade.profit(*trade.exitPrice) > 0)
      ++wins;
  }
  if (closed == 0)
    return std::nullopt;
  return static_cast<double>(wins) / closed;
}

double ChartReplaySimulator::validatedQuantity(std::string_view text) {
  const std::string quantityText = trimmed(text);
  if (const auto quantity = parseDecimal(quantityText); quantity && std::isfinite(*quantity) && *quantity > 0)
    return *quantity;
  throw ChartReplayTradeError::invalidQuantity(quantityText.empty() ? std::string("empty") : quantityText);
}

ChartReplayTradeOutcome ChartReplaySimulator::place(std::vector<ChartReplayTrade> trades, const ChartReplayState &replay,
                                                    std::span<const MarketCandle> candles, std::string_view chartTicker,
                                                    ChartReplayTrade::Side side, std::string_view quantityText) {
  if (!replay.modeEnabled)
    return refusedTrade(std::move(trades), ChartReplayTradeError::replayInactive());
  // The ticker plays no part here: a position left open in another symbol also blocks a new one,
  // and close accepts it only while the chart shows its symbol.
  if (openTrade(trades))
    return refusedTrade(std::move(trades), ChartReplayTradeError::openPositionExists());
  const MarketCandle *current = ChartReplay::currentCandle(replay, candles);
  if (!current)
    return refusedTrade(std::move(trades), ChartReplayTradeError::noCurrentCandle());
  double quantity = 0;
  // validatedQuantity reports by throwing, whereas this function reports through its outcome, so
  // the refusal is caught and repackaged with the untouched list. Other exception types pass
  // through.
  try {
    quantity = validatedQuantity(quantityText);
  } catch (const ChartReplayTradeError &error) {
    return refusedTrade(std::move(trades), error);
  }
  if (!isTradablePrice(current->close))
    return refusedTrade(std::move(trades), ChartReplayTradeError::invalidPrice(Fmt::decimal(current->close, 2)));
  // Leaving both exit fields empty is what lets openTrade find this trade later.
  trades.push_back({.id = "replay-trade-" + uuidUpper(),
                    .ticker = std::string(chartTicker),
                    .side = side,
                    .quantity = quantity,
                    .entryDate = current->date,
                    .entryPrice = current->close,
                    .exitDate = std::nullopt,
                    .exitPrice = std::nullopt});
  DiagnosticStatus status{DiagnosticSeverity::success,
                          capitalizedSide(side) + " replay trade opened at " + Fmt::currency(current->close, 2)};
  return {std::move(trades), std::move(status), std::nullopt};
}

ChartReplayTradeOutcome ChartReplaySimulator::close(std::vector<ChartReplayTrade> trades, const ChartReplayState &replay,
                                                    std::span<const MarketCandle> candles, std::string_view chartTicker) {
  if (!replay.modeEnabled)
    return refusedTrade(std::move(trades), ChartReplayTradeError::replayInactive());
  const MarketCandle *current = ChartReplay::currentCandle(replay, candles);
  if (!current)
    return refusedTrade(std::move(trades), ChartReplayTradeError::noCurrentCandle());
  // The price is checked before the position, so an unusable close is reported even when there is
  // nothing to close.
  if (!isTradablePrice(current->close))
    return refusedTrade(std::move(trades), ChartReplayTradeError::invalidPrice(Fmt::decimal(current->close, 2)));
  // Another symbol's candles would close the position at the wrong price.
  const ChartReplayTrade *open = openTrade(trades);
  if (!open || open->ticker != chartTicker)
    return refusedTrade(std::move(trades), ChartReplayTradeError::noOpenPosition());
  // openTrade gives a const pointer into trades; its distance from data() is the index of the same
  // element, now reachable for writing. The list must not be resized between the two steps.
  ChartReplayTrade &closing = trades[static_cast<std::size_t>(open - trades.data())];
  // Both exit fields are set together, since isClosed needs both; with one missing the trade would
  // go on blocking new positions.
  closing.exitDate = current->date;
  closing.exitPrice = current->close;
  const double profit = closing.profit(current->close);
  // Breaking even is shown as a success here, although winRate does not count it as a win.
  DiagnosticStatus status{profit >= 0 ? DiagnosticSeverity::success : DiagnosticSeverity::warning,
                          "Replay trade closed " + Fmt::signedDecimal(profit, 2)};
  return {std::move(trades), std::move(status), std::nullopt};
}

std::optional<DiagnosticStatus> ChartReplaySimulator::statusOnLeavingReplay(std::span<const ChartReplayTrade> trades) {
  if (!openTrade(trades))
    return std::nullopt;
  return DiagnosticStatus{DiagnosticSeverity::warning,
                          "Open replay position remains historical; resume replay or reset the simulator"};
}

} // namespace lv
