// The chart store's bar replay and its paper trades: thin publishing over the core replay rules.
#include "app/core/ChartStore.hpp"

#include "core/charts/ChartReplay.hpp"
#include "core/charts/ChartReplaySimulator.hpp"

namespace lv {

namespace {

// Runs bar replay and its paper trades by handing the published fields to the core rules and
// publishing what comes back. replayState gathers four fields into one value, ChartReplay turns it
// and the candles into an outcome, and publishReplay writes that outcome back, skipping fields
// whose value is the same. Trades take a similar path through ChartReplaySimulator and
// publishReplayTrades. Profit, win rate and the open or closed trades are worked out from the
// published fields on every call, not stored.
template <class T> void writeIfChanged(Published<T> &field, const T &value) {
  if (!(field() == value))
    field.set(value);
}

} // namespace

// The values are matched by position, so their order must follow the members of ChartReplayState;
// two swapped values of the same type would still compile.
ChartReplayState ChartStore::replayState() const {
  return {replayModeEnabled(), replayIsPlaying(), replayCursorIndex(), replaySpeed()};
}

// State and status are published before an error is thrown, so a caller that catches it finds the
// store already holding the outcome's state. An outcome without a status leaves the last message
// standing.
void ChartStore::publishReplay(const ChartReplayOutcome &outcome) {
  writeIfChanged(replayModeEnabled, outcome.state.modeEnabled);
  writeIfChanged(replayIsPlaying, outcome.state.isPlaying);
  writeIfChanged(replayCursorIndex, outcome.state.cursorIndex);
  writeIfChanged(replaySpeed, outcome.state.speed);
  if (outcome.status)
    replayStatus.set(*outcome.status);
  if (outcome.error)
    throw *outcome.error;
}

// Unlike publishReplay, an error here keeps the old trades: the status is set first so that it is
// published either way, then the throw skips the update of the list.
void ChartStore::publishReplayTrades(ChartReplayTradeOutcome outcome) {
  replayTradeStatus.set(std::move(outcome.status));
  if (outcome.error)
    throw *outcome.error;
  replayTrades.set(std::move(outcome.trades));
}

// Gives the cursor fitted to the current candle count without changing replayCursorIndex itself.
int ChartStore::clampedReplayCursor() const { return ChartReplay::clampedCursor(replayState(), chartCandles().size()); }

void ChartStore::startReplay(std::optional<int> index) {
  publishReplay(ChartReplay::start(replayState(), chartCandles(), index));
}

void ChartStore::toggleReplayPlayback() { publishReplay(ChartReplay::togglePlayback(replayState(), chartCandles())); }

void ChartStore::seekReplay(int index) { publishReplay(ChartReplay::seek(replayState(), chartCandles(), index)); }

void ChartStore::stepReplayForward() { publishReplay(ChartReplay::stepForward(replayState(), chartCandles())); }

void ChartStore::stepReplayBackward() { publishReplay(ChartReplay::stepBackward(replayState(), chartCandles())); }

void ChartStore::advanceReplayTick() { publishReplay(ChartReplay::advanceTick(replayState(), chartCandles())); }

void ChartStore::setReplaySpeed(int speed) {
  publishReplay(ChartReplay::setSpeed(replayState(), chartCandles(), speed));
}

// The trades stay in the store when replay ends. The trade status is replaced only if the
// simulator has something to say about them, and not at all if publishReplay throws.
void ChartStore::returnReplayToLive() {
  publishReplay(ChartReplay::returnToLive(replayState(), chartCandles()));
  if (const auto status = ChartReplaySimulator::statusOnLeavingReplay(replayTrades()))
    replayTradeStatus.set(*status);
}

// Call this after chartCandles holds the new data, since the cursor is an index into that list and
// is judged against the list as it stands now.
void ChartStore::normalizeReplayAfterDataChange() {
  publishReplay(ChartReplay::normalizeAfterDataChange(replayState(), chartCandles()));
}

// Without a quantity text, the published replayTradeQuantity is used. A text that is present but
// empty counts as given and goes to the simulator unchanged.
void ChartStore::placeReplayTrade(ChartReplayTrade::Side side, std::optional<std::string> quantityText) {
  publishReplayTrades(ChartReplaySimulator::place(replayTrades(), replayState(), chartCandles(), selectedChartTicker(),
                                                  side, quantityText.value_or(replayTradeQuantity())));
}

void ChartStore::closeReplayTrade() {
  publishReplayTrades(ChartReplaySimulator::close(replayTrades(), replayState(), chartCandles(), selectedChartTicker()));
}

// Returns a copy, because the simulator's pointer refers to a trade it found in the published
// list, which a later set may replace.
std::optional<ChartReplayTrade> ChartStore::openReplayTrade() const {
  if (const ChartReplayTrade *open = ChartReplaySimulator::openTrade(replayTrades()))
    return *open;
  return std::nullopt;
}

std::vector<ChartReplayTrade> ChartStore::closedReplayTrades() const {
  return ChartReplaySimulator::closedTrades(replayTrades());
}

double ChartStore::replayClosedPnL() const { return ChartReplaySimulator::closedProfit(replayTrades()); }

// Needs the replay state, candles and ticker besides the trades, so the figure can change as the
// cursor moves even when no trade does.
double ChartStore::replayUnrealizedPnL() const {
  return ChartReplaySimulator::unrealizedProfit(replayTrades(), replayState(), chartCandles(), selectedChartTicker());
}

std::optional<double> ChartStore::replayWinRate() const { return ChartReplaySimulator::winRate(replayTrades()); }

} // namespace lv
