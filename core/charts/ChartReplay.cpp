// Bar replay: the cursor over a chart's candles, its play, pause and step rules and its status line.
#include "core/charts/ChartReplay.hpp"

#include <algorithm>
#include <string>

namespace lv {

namespace {

// Computes bar replay as transitions: each operation takes a state and the candles, changes a copy
// and returns it with a status and perhaps an error. The caller has to store the returned state
// and pass it to the next call. Toggling and stepping on a live chart go through start first, then
// apply their own change. Status text is mostly derived from the new state by statusLine, which
// finds its bar through currentCandle and displayedCandles, so text and visible candles agree.
constexpr int kReplaySpeeds[] = {1, 2, 5, 10};

int replayCandleCount(std::span<const MarketCandle> candles) { return static_cast<int>(candles.size()); }

// An empty chart gives 0, not -1, so the cursor never becomes negative here.
int lastReplayIndex(std::span<const MarketCandle> candles) { return std::max(replayCandleCount(candles) - 1, 0); }

ChartReplayOutcome withStatus(ChartReplayState state, std::span<const MarketCandle> candles) {
  return {state, ChartReplay::statusLine(state, candles), std::nullopt};
}

ChartReplayOutcome refused(ChartReplayState state, ChartReplayError error) {
  // The sentence is read before error is moved into the outcome below.
  DiagnosticStatus status{DiagnosticSeverity::warning, error.what()};
  return {state, std::move(status), std::move(error)};
}

// Fewer than two candles: replay goes off, whatever it was.
ChartReplayOutcome tooFewCandles(ChartReplayState state) {
  // Only the two flags change; cursor and speed stay as they were.
  state.modeEnabled = false;
  state.isPlaying = false;
  return refused(state, ChartReplayError::insufficientCandles());
}

} // namespace

int ChartReplay::clampedCursor(const ChartReplayState &state, std::size_t candleCount) {
  // This also protects the clamp below, whose upper bound would be -1 without candles, under its
  // lower bound of 0.
  if (candleCount < 2)
    return 0;
  return std::clamp(state.cursorIndex, 0, static_cast<int>(candleCount) - 1);
}

bool ChartReplay::atLiveEnd(int cursor, std::size_t candleCount) {
  return candleCount <= 1 || cursor >= static_cast<int>(candleCount) - 1;
}

int ChartReplay::defaultStartIndex(std::size_t candleCount) {
  const int count = static_cast<int>(candleCount);
  // 126 candles give min(124, 42) = 42, shown as bar 43/126. With fewer than two candles the
  // result is negative (one gives -1), so start checks the count before calling this.
  return std::min(count - 2, count / 3);
}

std::span<const MarketCandle> ChartReplay::displayedCandles(const ChartReplayState &state,
                                                            std::span<const MarketCandle> candles) {
  if (!state.modeEnabled || candles.empty())
    return candles;
  // The cursor is an index and first() takes a count, hence the 1 added: cursor 42 shows 43
  // candles. The span views the caller's candles and is valid only as long as they are.
  return candles.first(static_cast<std::size_t>(clampedCursor(state, candles.size())) + 1);
}

const MarketCandle *ChartReplay::currentCandle(const ChartReplayState &state, std::span<const MarketCandle> candles) {
  const auto shown = displayedCandles(state, candles);
  // The pointer refers to the caller's candle storage, not to a copy.
  return shown.empty() ? nullptr : &shown.back();
}

std::optional<DiagnosticStatus> ChartReplay::statusLine(const ChartReplayState &state,
                                                        std::span<const MarketCandle> candles) {
  if (!state.modeEnabled)
    return std::nullopt;
  const MarketCandle *current = currentCandle(state, candles);
  // Reached when replay is on but the candle list is empty.
  if (!current)
    return DiagnosticStatus{DiagnosticSeverity::warning, "Replay has no candle at the current cursor"};
  // Clamped again so that the number matches the candle found above: a stored cursor of 200 over
  // 126 candles reads 126/126.
  const int cursor = clampedCursor(state, candles.size());
  const int count = replayCandleCount(candles);
  const std::string bar = std::to_string(cursor + 1) + "/" + std::to_string(count) + " \u00B7 " + current->date;
  if (cursor < count - 1)
    return DiagnosticStatus{DiagnosticSeverity::info, std::string(state.isPlaying ? "Playing" : "Paused") + " replay " +
                                                          std::to_string(state.speed) + "x \u00B7 bar " + bar};
  return DiagnosticStatus{DiagnosticSeverity::success, "Replay reached live bar " + bar};
}

ChartReplayOutcome ChartReplay::start(const ChartReplayState &state, std::span<const MarketCandle> candles,
                                      std::optional<int> index) {
  if (candles.size() < 2)
    return tooFewCandles(state);
  const int at = index.value_or(defaultStartIndex(candles.size()));
  // An index outside the candles is refused here, whereas seek clamps it.
  if (at < 0 || at >= replayCandleCount(candles))
    return refused(state, ChartReplayError::indexOutOfRange(at));
  ChartReplayState next = state;
  next.modeEnabled = true;
  next.isPlaying = false;
  next.cursorIndex = at;
  return withStatus(next, candles);
}

ChartReplayOutcome ChartReplay::togglePlayback(const ChartReplayState &state, std::span<const MarketCandle> candles) {
  ChartReplayState next = state;
  if (!next.modeEnabled) {
    auto started = start(next, candles, std::nullopt);
    if (started.error) {
      started.error.reset(); // reported through the status line only
      return started;
    }
    // start leaves playback paused, so the flip below makes a live chart begin playing at once
    // from the default start index.
    next = started.state;
  }
  // Without the rewind, playing from the last bar would have nothing left to show and the next
  // tick would pause it again.
  if (atLiveEnd(next.cursorIndex, candles.size()))
    next.cursorIndex = 0;
  next.isPlaying = !next.isPlaying;
  return withStatus(next, candles);
}

ChartReplayOutcome ChartReplay::seek(const ChartReplayState &state, std::span<const MarketCandle> candles, int index) {
  if (candles.size() < 2) {
    auto outcome = tooFewCandles(state);
    outcome.error.reset(); // the slider reports through the status line only
    return outcome;
  }
  ChartReplayState next = state;
  // Seeking enters replay directly, without start, and leaves playback running unless it lands on
  // the last bar.
  next.modeEnabled = true;
  next.cursorIndex = std::clamp(index, 0, replayCandleCount(candles) - 1);
  if (atLiveEnd(next.cursorIndex, candles.size()))
    next.isPlaying = false;
  return withStatus(next, candles);
}

ChartReplayOutcome ChartReplay::stepForward(const ChartReplayState &state, std::span<const MarketCandle> candles) {
  ChartReplayState next = state;
  if (!next.modeEnabled) {
    // Entering at 0 and then stepping means the first step forward from a live chart lands on
    // index 1, the second bar.
    auto started = start(next, candles, 0);
    if (started.error) {
      started.error.reset();
      return started;
    }
    next = started.state;
  }
  next.isPlaying = false;
  next.cursorIndex = std::min(next.cursorIndex + 1, lastReplayIndex(candles));
  return withStatus(next, candles);
}

ChartReplayOutcome ChartReplay::stepBackward(const ChartReplayState &state, std::span<const MarketCandle> candles) {
  ChartReplayState next = state;
  if (!next.modeEnabled) {
    auto started = start(next, candles, 0);
    if (started.error) {
      started.error.reset();
      return started;
    }
    next = started.state;
  }
  next.isPlaying = false;
  // From a live chart replay was entered at index 0, so a step back stays on the first bar.
  next.cursorIndex = std::max(next.cursorIndex - 1, 0);
  return withStatus(next, candles);
}

ChartReplayOutcome ChartReplay::advanceTick(const ChartReplayState &state, std::span<const MarketCandle> candles) {
  // An empty status leaves the displayed line alone, so ticks that arrive while paused or live
  // change nothing.
  if (!state.modeEnabled || !state.isPlaying)
    return {state, std::nullopt, std::nullopt};
  ChartReplayState next = state;
  // The jump is cut at the last candle: index 120 at speed 10 over 126 candles goes to 125, not
  // 130, and playback then pauses.
  next.cursorIndex = std::min(next.cursorIndex + next.speed, lastReplayIndex(candles));
  if (atLiveEnd(next.cursorIndex, candles.size()))
    next.isPlaying = false;
  return withStatus(next, candles);
}

ChartReplayOutcome ChartReplay::setSpeed(const ChartReplayState &state, std::span<const MarketCandle> candles, int speed) {
  if (std::find(std::begin(kReplaySpeeds), std::end(kReplaySpeeds), speed) == std::end(kReplaySpeeds))
    return refused(state, ChartReplayError::invalidSpeed(speed));
  // The speed can also be set outside replay; statusLine then returns nothing, and start keeps the
  // chosen speed.
  ChartReplayState next = state;
  next.speed = speed;
  return withStatus(next, candles);
}

ChartReplayOutcome ChartReplay::returnToLive(const ChartReplayState &state, std::span<const MarketCandle> candles) {
  ChartReplayState next = state;
  next.modeEnabled = false;
  next.isPlaying = false;
  next.cursorIndex = lastReplayIndex(candles);
  // The text is given here because statusLine returns nothing once the mode is off.
  return {next, DiagnosticStatus{DiagnosticSeverity::info, "Live chart restored"}, std::nullopt};
}

ChartReplayOutcome ChartReplay::normalizeAfterDataChange(const ChartReplayState &state,
                                                         std::span<const MarketCandle> candles) {
  ChartReplayState next = state;
  if (!next.modeEnabled) {
    next.cursorIndex = lastReplayIndex(candles);
    return {next, std::nullopt, std::nullopt};
  }
  if (candles.size() < 2) {
    next.modeEnabled = false;
    next.isPlaying = false;
    next.cursorIndex = 0;
    auto outcome = refused(next, ChartReplayError::insufficientCandles());
    outcome.error.reset(); // reported through the status line only
    return outcome;
  }
  // The cursor is kept by position, not by date. If 126 candles shrink to 50, cursor 80 becomes
  // 49, which is the live end, so playback stops too.
  next.cursorIndex = clampedCursor(next, candles.size());
  if (atLiveEnd(next.cursorIndex, candles.size()))
    next.isPlaying = false;
  return withStatus(next, candles);
}

} // namespace lv
