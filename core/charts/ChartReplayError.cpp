// The refusals of bar replay and of its paper trades, with their user-facing sentences.
#include "core/charts/ChartReplayError.hpp"

#include <utility>

namespace lv {

// Builds the exceptions with which bar replay and its paper trades refuse a request. A factory
// pairs a kind with a finished sentence, which std::runtime_error stores and what() returns. The
// offending number or text is kept beside it, so a caller can tell refusals apart by kind and
// value without parsing the sentence.
ChartReplayError::ChartReplayError(Kind kindValue, int carried, const std::string &message)
    : std::runtime_error(message), kind(kindValue), value(carried) {}

ChartReplayError ChartReplayError::indexOutOfRange(int index) {
  return {Kind::indexOutOfRange, index, "Replay index " + std::to_string(index) + " is outside the loaded candle history"};
}

ChartReplayError ChartReplayError::invalidSpeed(int speed) {
  return {Kind::invalidSpeed, speed, "Replay speed " + std::to_string(speed) + "x is not available"};
}

ChartReplayError ChartReplayError::insufficientCandles() {
  // This kind has no index or speed to carry, so 0 fills the slot; equality still compares it,
  // which makes two of these refusals equal.
  return {Kind::insufficientCandles, 0, "At least two candles are required for bar replay"};
}

ChartReplayTradeError::ChartReplayTradeError(Kind kindValue, std::string carried, const std::string &message)
    : std::runtime_error(message), kind(kindValue), text(std::move(carried)) {}

ChartReplayTradeError ChartReplayTradeError::invalidQuantity(std::string text) {
  // The sentence is composed before the move: the braces below are evaluated left to right, so
  // text may already be emptied when the third argument is reached.
  const std::string message = "Replay quantity is invalid: " + text;
  return {Kind::invalidQuantity, std::move(text), message};
}

ChartReplayTradeError ChartReplayTradeError::invalidPrice(std::string text) {
  const std::string message = "Replay trade price is invalid: " + text;
  return {Kind::invalidPrice, std::move(text), message};
}

ChartReplayTradeError ChartReplayTradeError::replayInactive() {
  return {Kind::replayInactive, {}, "Start Bar Replay before placing replay trades"};
}

ChartReplayTradeError ChartReplayTradeError::noCurrentCandle() {
  return {Kind::noCurrentCandle, {}, "Replay has no current candle to trade"};
}

ChartReplayTradeError ChartReplayTradeError::openPositionExists() {
  return {Kind::openPositionExists, {}, "Close the open replay position before placing another"};
}

ChartReplayTradeError ChartReplayTradeError::noOpenPosition() {
  return {Kind::noOpenPosition, {}, "No open replay position to close"};
}

} // namespace lv
