// The refusals of bar replay and of its paper trades; what() is the sentence the status line shows.
#pragma once

#include <stdexcept>
#include <string>

namespace lv {

class ChartReplayError : public std::runtime_error {
public:
  enum class Kind { indexOutOfRange, invalidSpeed, insufficientCandles };

  // "Replay index <index> is outside the loaded candle history"
  static ChartReplayError indexOutOfRange(int index);
  // "Replay speed <speed>x is not available"
  static ChartReplayError invalidSpeed(int speed);
  // "At least two candles are required for bar replay"
  static ChartReplayError insufficientCandles();

  Kind kind;
  int value = 0; // the index or the speed

  bool operator==(const ChartReplayError &other) const { return kind == other.kind && value == other.value; }

private:
  ChartReplayError(Kind kind, int value, const std::string &message);
};

class ChartReplayTradeError : public std::runtime_error {
public:
  enum class Kind { invalidQuantity, invalidPrice, replayInactive, noCurrentCandle, openPositionExists, noOpenPosition };

  // "Replay quantity is invalid: <text>"
  static ChartReplayTradeError invalidQuantity(std::string text);
  // "Replay trade price is invalid: <text>"; the caller formats the price.
  static ChartReplayTradeError invalidPrice(std::string text);
  static ChartReplayTradeError replayInactive();
  static ChartReplayTradeError noCurrentCandle();
  static ChartReplayTradeError openPositionExists();
  static ChartReplayTradeError noOpenPosition();

  Kind kind;
  std::string text; // the quantity or price text; empty for the other kinds

  bool operator==(const ChartReplayTradeError &other) const { return kind == other.kind && text == other.text; }

private:
  ChartReplayTradeError(Kind kind, std::string text, const std::string &message);
};

} // namespace lv
