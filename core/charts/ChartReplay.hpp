// Bar replay: the cursor over a chart's candles, its play, pause and step rules and its status line.
#pragma once

#include "core/charts/ChartReplayError.hpp"
#include "core/foundation/DiagnosticStatus.hpp"
#include "core/marketdata/MarketRecords.hpp"

#include <optional>
#include <span>

namespace lv {

// Live (mode off), paused (on, not playing) or playing (on and playing).
struct ChartReplayState {
  bool modeEnabled = false;
  bool isPlaying = false;
  int cursorIndex = 0; // the last candle shown in replay; the last candle's index outside replay
  int speed = 1;       // bars per tick: 1, 2, 5 or 10

  bool operator==(const ChartReplayState &) const = default;
};

// What one operation leaves: the new state, the status line to show (nothing: the old one stays)
// and the refusal the caller throws after taking state and status. Operations that only report
// (toggle, seek, steps, the data-change check) never carry a refusal.
struct ChartReplayOutcome {
  ChartReplayState state;
  std::optional<DiagnosticStatus> status;
  std::optional<ChartReplayError> error;
};

// Pure rules over a state and the loaded candles; no operation throws. A refusal leaves the state
// as it was, except that fewer than two candles always turn replay off.
struct ChartReplay {
  // 0 with fewer than two candles; otherwise the cursor limited to 0 … count − 1.
  static int clampedCursor(const ChartReplayState &state, std::size_t candleCount);
  // True at or past the last candle, and always with at most one candle.
  static bool atLiveEnd(int cursor, std::size_t candleCount);
  // min(n − 2, n / 3) for n candles.
  static int defaultStartIndex(std::size_t candleCount);
  // All candles outside replay; in replay those through the clamped cursor (none without candles).
  static std::span<const MarketCandle> displayedCandles(const ChartReplayState &state, std::span<const MarketCandle> candles);
  // The last displayed candle, or nothing.
  static const MarketCandle *currentCandle(const ChartReplayState &state, std::span<const MarketCandle> candles);
  // The status line of a replay that is on ("Paused replay 1x · bar 43/126 · <date>", ...); nothing while off.
  static std::optional<DiagnosticStatus> statusLine(const ChartReplayState &state, std::span<const MarketCandle> candles);

  // At `index`, or at the default start index; refuses fewer than two candles and an index outside them.
  static ChartReplayOutcome start(const ChartReplayState &state, std::span<const MarketCandle> candles,
                                  std::optional<int> index);
  // Enters replay first when off; restarts from the first candle when paused at the live end.
  static ChartReplayOutcome togglePlayback(const ChartReplayState &state, std::span<const MarketCandle> candles);
  // The slider: the cursor clamped to the candles; reaching the live end pauses.
  static ChartReplayOutcome seek(const ChartReplayState &state, std::span<const MarketCandle> candles, int index);
  // One bar forward or back, pausing; a live chart enters replay at the first candle first.
  static ChartReplayOutcome stepForward(const ChartReplayState &state, std::span<const MarketCandle> candles);
  static ChartReplayOutcome stepBackward(const ChartReplayState &state, std::span<const MarketCandle> candles);
  // The once-a-second tick: `speed` bars forward while playing, pausing at the live end.
  static ChartReplayOutcome advanceTick(const ChartReplayState &state, std::span<const MarketCandle> candles);
  // Refuses any speed but 1, 2, 5 and 10.
  static ChartReplayOutcome setSpeed(const ChartReplayState &state, std::span<const MarketCandle> candles, int speed);
  // Live again with the cursor on the last candle: "Live chart restored".
  static ChartReplayOutcome returnToLive(const ChartReplayState &state, std::span<const MarketCandle> candles);
  // After new candles: a live cursor moves to the last candle; a replay keeps its clamped cursor,
  // or ends when fewer than two candles are left.
  static ChartReplayOutcome normalizeAfterDataChange(const ChartReplayState &state, std::span<const MarketCandle> candles);
};

} // namespace lv
