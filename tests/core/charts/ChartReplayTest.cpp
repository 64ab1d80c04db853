// Bar replay rules: every transition with its status line, and the paper trades over the replay.
#include "core/charts/ChartReplay.hpp"
#include "core/charts/ChartReplaySimulator.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/JsonKit.hpp"
#include "tests/core/charts/ChartTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace lv {
namespace {

using lv::testing::chartDayText;
using lv::testing::dailyCloses;
using lv::testing::risingDays;

using ReplayEvent = std::function<ChartReplayOutcome(const ChartReplayState &, std::span<const MarketCandle>)>;

// Live means both flags are off, yet the state still carries a cursor. The transition table
// expects that cursor on the last candle after a return to live or a data change, and on 0 when
// there are no candles.
ChartReplayState live(int cursor, int speed = 1) { return {false, false, cursor, speed}; }
// Replay is on but the clock stands still. Speed defaults to 1, so a row names it only when a
// transition has to keep or change it.
ChartReplayState paused(int cursor, int speed = 1) { return {true, false, cursor, speed}; }
// Playing sets both flags. No helper builds a state that plays with replay switched off.
ChartReplayState playing(int cursor, int speed = 1) { return {true, true, cursor, speed}; }

// Builds the expected text for a cursor short of the last candle. The cursor counts from 0 and the
// text from 1, so cursor 33 of 100 reads "bar 34/100". The cursor goes into the text unclamped, so
// callers pass the position after the transition, not the requested one.
DiagnosticStatus barStatus(const char *verb, int cursor, int count, int speed = 1) {
  return {DiagnosticSeverity::info, std::string(verb) + " replay " + std::to_string(speed) + "x \u00B7 bar " +
                                        std::to_string(cursor + 1) + "/" + std::to_string(count) + " \u00B7 " +
                                        chartDayText(cursor)};
}

// On the last candle the status turns from info to success and drops both the verb and the speed.
// With 100 candles the cursor is 99, hence the day of count - 1.
DiagnosticStatus liveBarStatus(int count) {
  return {DiagnosticSeverity::success, "Replay reached live bar " + std::to_string(count) + "/" + std::to_string(count) +
                                           " \u00B7 " + chartDayText(count - 1)};
}

// Shared by start, toggle, step, seek and data change. Being a namespace constant, it outlives the
// case table, which keeps bare pointers into its message through c_str().
const DiagnosticStatus kTooFew{DiagnosticSeverity::warning, "At least two candles are required for bar replay"};

// Fixes the extra argument so that start fits the common event signature. The index is captured by
// value because the returned function runs long after this call has ended; nullopt asks for the
// default index.
ReplayEvent startAt(std::optional<int> index) {
  return [index](const auto &state, auto candles) { return ChartReplay::start(state, candles, index); };
}
ReplayEvent seekTo(int index) {
  return [index](const auto &state, auto candles) { return ChartReplay::seek(state, candles, index); };
}
ReplayEvent speedOf(int speed) {
  return [speed](const auto &state, auto candles) { return ChartReplay::setSpeed(state, candles, speed); };
}
// These transitions take just the state and the candles, so they fit the event signature without a
// wrapper lambda.
const ReplayEvent kToggle = ChartReplay::togglePlayback;
const ReplayEvent kForward = ChartReplay::stepForward;
const ReplayEvent kBackward = ChartReplay::stepBackward;
const ReplayEvent kTick = ChartReplay::advanceTick;
const ReplayEvent kLive = ChartReplay::returnToLive;
const ReplayEvent kNewCandles = ChartReplay::normalizeAfterDataChange;

// Runs one transition per row from a state built by hand, so no row depends on an earlier one.
// State, status and error are all compared, which also pins what a transition must leave
// untouched, such as the speed.
TEST(ChartReplay, EveryTransitionWithItsStatus) {
  struct Case {
    const char *description;
    // The number of daily candles to generate. The cursor in the starting state need not fit this
    // number; several rows put it beyond the end to show the clamping.
    int candles;
    ChartReplayState before;
    ReplayEvent event;
    // The full expected state, speed included: a refused speed of 3 must leave the earlier 2 in
    // place, and a return to live keeps the 5 that was set.
    ChartReplayState after;
    std::optional<DiagnosticStatus> status; // nothing: the status line is left alone
    const char *refusal;                   // what() of the error to throw, or nullptr
  };
  // The default index is a third of the count, rounded down: 100 gives 33, 3 gives 1 and 2 gives
  // 0. Start refuses an index outside the candles, while seek clamps it, so 500 lands on 99. A
  // tick adds the speed and clamps too: 95 at speed 10 would be 105 and stops at 99, paused. Just
  // the start and speed rows carry an error; the other transitions report through the status
  // alone, even with too few candles.
  const Case cases[] = {
      {"start without an index: a third of the way", 100, live(99), startAt(std::nullopt), paused(33),
       barStatus("Paused", 33, 100), nullptr},
      {"start at an index", 100, live(99), startAt(10), paused(10), barStatus("Paused", 10, 100), nullptr},
      {"start while playing pauses at the index", 100, playing(50), startAt(60), paused(60), barStatus("Paused", 60, 100),
       nullptr},
      {"start past the candles: a live chart stays live", 100, live(99), startAt(100), live(99),
       DiagnosticStatus{DiagnosticSeverity::warning, "Replay index 100 is outside the loaded candle history"},
       "Replay index 100 is outside the loaded candle history"},
      {"start before the first candle", 100, paused(5), startAt(-1), paused(5),
       DiagnosticStatus{DiagnosticSeverity::warning, "Replay index -1 is outside the loaded candle history"},
       "Replay index -1 is outside the loaded candle history"},
      {"start with two candles: default index 0", 2, live(1), startAt(std::nullopt), paused(0), barStatus("Paused", 0, 2),
       nullptr},
      {"start with three candles: default index 1", 3, live(2), startAt(std::nullopt), paused(1),
       barStatus("Paused", 1, 3), nullptr},
      {"start with one candle turns replay off", 1, playing(0), startAt(0), live(0), kTooFew, kTooFew.message.c_str()},
      {"start without candles", 0, live(0), startAt(std::nullopt), live(0), kTooFew, kTooFew.message.c_str()},

      {"toggle on a live chart plays from the default index", 100, live(99), kToggle, playing(33),
       barStatus("Playing", 33, 100), nullptr},
      {"toggle while playing pauses", 100, playing(50), kToggle, paused(50), barStatus("Paused", 50, 100), nullptr},
      {"toggle while paused plays", 100, paused(50), kToggle, playing(50), barStatus("Playing", 50, 100), nullptr},
      {"toggle paused at the live end restarts from the first candle", 100, paused(99), kToggle, playing(0),
       barStatus("Playing", 0, 100), nullptr},
      {"toggle with a cursor beyond the candles restarts too", 100, paused(140), kToggle, playing(0),
       barStatus("Playing", 0, 100), nullptr},
      {"toggle with one candle only reports", 1, live(0), kToggle, live(0), kTooFew, nullptr},

      {"step forward on a live chart starts at 0 and moves to 1", 100, live(99), kForward, paused(1),
       barStatus("Paused", 1, 100), nullptr},
      {"step back on a live chart stays on 0", 100, live(99), kBackward, paused(0), barStatus("Paused", 0, 100), nullptr},
      {"step forward while playing pauses", 100, playing(50), kForward, paused(51), barStatus("Paused", 51, 100), nullptr},
      {"step back while playing pauses", 100, playing(50), kBackward, paused(49), barStatus("Paused", 49, 100), nullptr},
      {"step forward stops at the last candle", 100, paused(99), kForward, paused(99), liveBarStatus(100), nullptr},
      {"step with one candle only reports", 1, live(0), kForward, live(0), kTooFew, nullptr},

      {"seek on a live chart enters replay paused", 100, live(99), seekTo(40), paused(40), barStatus("Paused", 40, 100),
       nullptr},
      {"seek while playing keeps playing", 100, playing(10), seekTo(20), playing(20), barStatus("Playing", 20, 100),
       nullptr},
      {"seek to the live end pauses", 100, playing(10), seekTo(99), paused(99), liveBarStatus(100), nullptr},
      {"seek past the end is clamped", 100, live(99), seekTo(500), paused(99), liveBarStatus(100), nullptr},
      {"seek before the start is clamped", 100, paused(50), seekTo(-5), paused(0), barStatus("Paused", 0, 100), nullptr},
      {"seek with one candle turns replay off and only reports", 1, playing(0), seekTo(0), live(0), kTooFew, nullptr},

      {"a tick does nothing on a live chart", 100, live(99), kTick, live(99), std::nullopt, nullptr},
      {"a tick does nothing while paused", 100, paused(10), kTick, paused(10), std::nullopt, nullptr},
      {"a tick moves by the speed", 100, playing(10, 5), kTick, playing(15, 5), barStatus("Playing", 15, 100, 5), nullptr},
      {"a tick at speed 10 from 95 stops at the live end", 100, playing(95, 10), kTick, paused(99, 10), liveBarStatus(100),
       nullptr},

      {"speed 5 while paused", 100, paused(10), speedOf(5), paused(10, 5), barStatus("Paused", 10, 100, 5), nullptr},
      {"speed 10 on a live chart says nothing", 100, live(99), speedOf(10), live(99, 10), std::nullopt, nullptr},
      {"speed 3 is refused and the speed kept", 100, paused(10, 2), speedOf(3), paused(10, 2),
       DiagnosticStatus{DiagnosticSeverity::warning, "Replay speed 3x is not available"}, "Replay speed 3x is not available"},
      {"speed 0 is refused on a live chart too", 100, live(99), speedOf(0), live(99),
       DiagnosticStatus{DiagnosticSeverity::warning, "Replay speed 0x is not available"}, "Replay speed 0x is not available"},
      {"replay on without candles has no current candle", 0, paused(0), speedOf(2), paused(0, 2),
       DiagnosticStatus{DiagnosticSeverity::warning, "Replay has no candle at the current cursor"}, nullptr},

      {"back to live from playing", 100, playing(10, 5), kLive, live(99, 5),
       DiagnosticStatus{DiagnosticSeverity::info, "Live chart restored"}, nullptr},
      {"back to live without candles", 0, paused(3), kLive, live(0),
       DiagnosticStatus{DiagnosticSeverity::info, "Live chart restored"}, nullptr},

      {"new candles on a live chart move the cursor to the last", 100, live(5), kNewCandles, live(99), std::nullopt,
       nullptr},
      {"no candles on a live chart", 0, live(5), kNewCandles, live(0), std::nullopt, nullptr},
      {"new candles keep a replay's cursor", 100, playing(10), kNewCandles, playing(10), barStatus("Playing", 10, 100),
       nullptr},
      {"fewer candles clamp the cursor and pause at the live end", 100, playing(150), kNewCandles, paused(99),
       liveBarStatus(100), nullptr},
      {"one candle left ends replay", 1, playing(40), kNewCandles, live(0), kTooFew, nullptr},
      {"no candles left ends replay", 0, paused(40), kNewCandles, live(0), kTooFew, nullptr},
  };
  for (const auto &c : cases) {
    // Names the row in each failure message, since all rows share the same expectations.
    SCOPED_TRACE(c.description);
    // Held in a local because the event receives a span, which owns nothing and needs the vector
    // alive during the call.
    const auto candles = risingDays(c.candles);
    const auto outcome = c.event(c.before, candles);
    EXPECT_EQ(outcome.state, c.after);
    // Both sides are optional, so a row without a status fails if the transition writes one, for
    // instance when a tick arrives while paused.
    EXPECT_EQ(outcome.status, c.status);
    // Both sides become optional strings so that "no error" can be compared with a null refusal,
    // and so that texts are compared by content and not by pointer.
    EXPECT_EQ(outcome.error ? std::optional<std::string>(outcome.error->what()) : std::nullopt,
              c.refusal ? std::optional<std::string>(c.refusal) : std::nullopt);
  }
}

// The other tests compare whole error values, so equality has to look at the kind as well as the
// payload, or a wrong error could pass there.
TEST(ChartReplay, ErrorsCompareKindAndPayload) {
  EXPECT_EQ(ChartReplayError::indexOutOfRange(3), ChartReplayError::indexOutOfRange(3));
  EXPECT_FALSE(ChartReplayError::indexOutOfRange(3) == ChartReplayError::indexOutOfRange(4));
  // The same number under two kinds must differ: index 3 out of range is not speed 3 refused.
  EXPECT_FALSE(ChartReplayError::indexOutOfRange(3) == ChartReplayError::invalidSpeed(3));
  EXPECT_EQ(ChartReplayTradeError::invalidQuantity("x"), ChartReplayTradeError::invalidQuantity("x"));
  EXPECT_FALSE(ChartReplayTradeError::invalidQuantity("x") == ChartReplayTradeError::invalidPrice("x"));
}

// A live chart shows all its candles whatever its cursor says. In replay the slice runs from the
// first candle up to and including the clamped cursor, so at least one candle is shown when there
// are any.
TEST(ChartReplay, DisplayedCandlesFollowTheClampedCursor) {
  const auto candles = risingDays(5);
  EXPECT_EQ(ChartReplay::displayedCandles(live(0), candles).size(), 5u);
  // The cursor's own candle is included, so cursor 1 shows two candles.
  EXPECT_EQ(ChartReplay::displayedCandles(paused(1), candles).size(), 2u);
  // A cursor of -3 is clamped to 0 and leaves one candle; below, 40 is clamped to 4 and leaves all
  // five.
  EXPECT_EQ(ChartReplay::displayedCandles(paused(-3), candles).size(), 1u);
  EXPECT_EQ(ChartReplay::displayedCandles(paused(40), candles).size(), 5u);
  // Addresses are compared: the result points into the caller's candles and is no copy, so it
  // lives just as long as they do.
  EXPECT_EQ(ChartReplay::currentCandle(paused(1), candles), &candles[1]);
  // Outside replay the current candle is the last one, although the cursor here is 0.
  EXPECT_EQ(ChartReplay::currentCandle(live(0), candles), &candles[4]);
  // With no candles there is nothing to point at, so callers have to check for null.
  EXPECT_EQ(ChartReplay::currentCandle(paused(0), std::span<const MarketCandle>{}), nullptr);
  EXPECT_EQ(ChartReplay::clampedCursor(paused(3), 1), 0) << "fewer than two candles";
}

// The quantity arrives as typed text. Valid text gives a number and anything else throws, so each
// row fills either the quantity or the refusal.
TEST(ChartReplaySimulator, QuantityTexts) {
  struct Case {
    const char *text;
    std::optional<double> quantity;
    const char *refusal;
  };
  // Blanks, tabs and newlines around the number are dropped first, and the refusal quotes what is
  // left: " -1 " is reported as "-1", and blank text as "empty". The whole remainder has to be one
  // finite number above zero, so "2 lots", "1,5", "inf" and the overflowing "1e999" are all
  // refused.
  const Case cases[] = {
      {"10", 10, nullptr},
      {" 2.5 ", 2.5, nullptr},
      {"\n3\t", 3, nullptr},
      {".5", 0.5, nullptr},
      {"1e2", 100, nullptr},
      {"  ", std::nullopt, "Replay quantity is invalid: empty"},
      {"", std::nullopt, "Replay quantity is invalid: empty"},
      {"0", std::nullopt, "Replay quantity is invalid: 0"},
      {" -1 ", std::nullopt, "Replay quantity is invalid: -1"},
      {"1,5", std::nullopt, "Replay quantity is invalid: 1,5"},
      {"inf", std::nullopt, "Replay quantity is invalid: inf"},
      {"1e999", std::nullopt, "Replay quantity is invalid: 1e999"},
      {"ten", std::nullopt, "Replay quantity is invalid: ten"},
      {"2 lots", std::nullopt, "Replay quantity is invalid: 2 lots"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    try {
      const double quantity = ChartReplaySimulator::validatedQuantity(c.text);
      // If a text that should be refused gets through, the row's quantity is empty and this
      // comparison fails, so no separate check for a missing throw is needed.
      EXPECT_EQ(std::optional<double>(quantity), c.quantity);
    } catch (const ChartReplayTradeError &error) {
      // A throw for a valid text arrives here with a null refusal. The assertion stops the test
      // and prints the unexpected error.
      ASSERT_NE(c.refusal, nullptr) << error.what();
      EXPECT_EQ(error.kind, ChartReplayTradeError::Kind::invalidQuantity);
      EXPECT_STREQ(error.what(), c.refusal);
    }
  }
}

// The simulator keeps no state: it takes the list of trades and returns a new one. The desk holds
// list, replay state and candles between calls and stores each returned list, so a test reads as a
// sequence of trades.
struct TradeDesk {
  std::vector<MarketCandle> candles;
  // Replay is on and paused at bar 0, because trades are refused outside replay.
  ChartReplayState replay{true, false, 0, 1};
  std::vector<ChartReplayTrade> trades;
  std::string ticker = "AAPL";

  ChartReplayTradeOutcome place(ChartReplayTrade::Side side, std::string_view quantity = "2") {
    auto outcome = ChartReplaySimulator::place(trades, replay, candles, ticker, side, quantity);
    // Stored without looking at the error: a refused call returns the list as it was, so the
    // assignment then changes nothing.
    trades = outcome.trades;
    return outcome;
  }
  ChartReplayTradeOutcome close() {
    // No side or quantity is passed; both come from the open trade, which has to belong to the
    // desk's ticker.
    auto outcome = ChartReplaySimulator::close(trades, replay, candles, ticker);
    trades = outcome.trades;
    return outcome;
  }
  // Sets the cursor directly, without the replay transitions and without a range check, so that a
  // test can jump backwards too.
  void at(int cursor) { replay.cursorIndex = cursor; }
};

// Takes one desk through a winning short, a flat long and a losing long, then checks the totals.
// The steps build on each other: each trade has to be closed before the next can open.
TEST(ChartReplaySimulator, ProfitsAndWinRate) {
  // Prices in the status texts follow the locale's format; "$1,237.50" needs US separators
  // whatever the machine is set to.
  lv::testing::ScopedIcuLocale locale("en_US");
  // One close per bar, and trades fill at the close of the bar under the cursor. The large closes
  // at the end bring in a thousands separator.
  TradeDesk desk{.candles = dailyCloses({50, 45, 45, 1234.5, 1237.5})};
  EXPECT_EQ(ChartReplaySimulator::winRate(desk.trades), std::nullopt) << "nothing closed";

  auto opened = desk.place(ChartReplayTrade::Side::short_);
  EXPECT_EQ(opened.status, (DiagnosticStatus{DiagnosticSeverity::success, "Short replay trade opened at $50.00"}));
  ASSERT_EQ(desk.trades.size(), 1u);
  // Refers into the desk's list, which the next place or close overwrites. It is read just until
  // then; later checks go through the list again.
  const ChartReplayTrade &trade = desk.trades.front();
  EXPECT_TRUE(trade.id.starts_with("replay-trade-"));
  // The prefix "replay-trade-" is 13 characters long, and the rest must be a UUID.
  const std::string uuid = trade.id.substr(13);
  EXPECT_TRUE(isUuidText(uuid));
  EXPECT_EQ(uuid.find_first_of("abcdef"), std::string::npos) << "the upper-case form";
  EXPECT_EQ(trade.ticker, "AAPL");
  EXPECT_EQ(trade.quantity, 2);
  EXPECT_EQ(trade.entryDate, chartDayText(0));
  EXPECT_EQ(trade.entryPrice, 50);
  desk.at(1);
  // A short gains when the price falls: (50 - 45) × 2 = 10, valued at the current bar without
  // closing the trade.
  EXPECT_EQ(ChartReplaySimulator::unrealizedProfit(desk.trades, desk.replay, desk.candles, "AAPL"), 10);

  auto closed = desk.close();
  EXPECT_EQ(closed.status, (DiagnosticStatus{DiagnosticSeverity::success, "Replay trade closed +10.00"}));
  EXPECT_EQ(desk.trades.front().exitDate, chartDayText(1));
  EXPECT_EQ(desk.trades.front().exitPrice, 45);
  EXPECT_EQ(ChartReplaySimulator::unrealizedProfit(desk.trades, desk.replay, desk.candles, "AAPL"), 0) << "nothing open";

  desk.at(2);
  desk.place(ChartReplayTrade::Side::long_, "4");
  auto flat = desk.close();
  // Entry and exit are both 45. A zero result is shown with a plus sign and as a success, although
  // the win rate does not count it.
  EXPECT_EQ(flat.status, (DiagnosticStatus{DiagnosticSeverity::success, "Replay trade closed +0.00"})) << "a flat long";

  desk.at(4);
  opened = desk.place(ChartReplayTrade::Side::long_, "1");
  EXPECT_EQ(opened.status, (DiagnosticStatus{DiagnosticSeverity::success, "Long replay trade opened at $1,237.50"}));
  // Moves from the entry close of 1237.5 back to 1234.5, so one unit loses 3.
  desk.at(3); // the exit may lie before the entry
  auto loss = desk.close();
  EXPECT_EQ(loss.status, (DiagnosticStatus{DiagnosticSeverity::warning, "Replay trade closed -3.00"}));

  EXPECT_EQ(ChartReplaySimulator::closedTrades(desk.trades).size(), 3u);
  // 10 from the short, 0 from the flat long and -3 from the last trade make 7.
  EXPECT_EQ(ChartReplaySimulator::closedProfit(desk.trades), 7);
  EXPECT_EQ(ChartReplaySimulator::winRate(desk.trades), 1.0 / 3) << "the flat long is no win";
  EXPECT_EQ(ChartReplaySimulator::openTrade(desk.trades), nullptr);
}

// Where a row breaks more than one rule, the expected error shows which check comes first. Each
// refusal must also leave the trades unchanged and put the same text in the status.
TEST(ChartReplaySimulator, RefusalsInTheirOrder) {
  lv::testing::ScopedIcuLocale locale("en_US");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Bars 1 and 2 have closes that cannot be traded, zero and not a number; bar 3 is the usable one
  // that the other rows stand on.
  const auto candles = dailyCloses({50, 0, nan, 60});
  const ChartReplayTrade open{.id = "replay-trade-1", .ticker = "AAPL", .side = ChartReplayTrade::Side::long_,
                              .quantity = 1, .entryDate = chartDayText(0), .entryPrice = 50};
  struct Case {
    const char *description;
    // Chooses the call: true places a long, false closes, in which case the quantity is not used.
    bool placing;
    ChartReplayState replay;
    std::vector<MarketCandle> candles;
    std::vector<ChartReplayTrade> trades;
    std::string chartTicker;
    const char *quantity;
    ChartReplayTradeError expected;
  };
  // The first row has replay off, a trade already open and a bad quantity, and replay is reported.
  // With replay on, the open trade is reported before the quantity, and so is a missing candle. An
  // open trade blocks placing under any ticker, while closing demands the same ticker. The payload
  // is the trimmed text for a quantity and the formatted price for a close, where a value that is
  // not a number shows as a dash.
  const Case cases[] = {
      {"placing outside replay", true, live(3), candles, {open}, "AAPL", "x", ChartReplayTradeError::replayInactive()},
      {"placing with a position open", true, paused(3), candles, {open}, "AAPL", "x",
       ChartReplayTradeError::openPositionExists()},
      {"placing a position while another ticker's position is open", true, paused(3), candles, {open}, "MSFT", "1",
       ChartReplayTradeError::openPositionExists()},
      {"placing without a current candle", true, paused(0), {}, {}, "AAPL", "x", ChartReplayTradeError::noCurrentCandle()},
      {"placing an invalid quantity", true, paused(3), candles, {}, "AAPL", " x ",
       ChartReplayTradeError::invalidQuantity("x")},
      {"placing at a zero close", true, paused(1), candles, {}, "AAPL", "1", ChartReplayTradeError::invalidPrice("0.00")},
      {"placing at a close that is not a number", true, paused(2), candles, {}, "AAPL", "1",
       ChartReplayTradeError::invalidPrice("\u2014")},
      {"closing outside replay", false, live(3), candles, {open}, "AAPL", "", ChartReplayTradeError::replayInactive()},
      {"closing without a current candle", false, paused(0), {}, {open}, "AAPL", "",
       ChartReplayTradeError::noCurrentCandle()},
      {"closing at a zero close", false, paused(1), candles, {open}, "AAPL", "", ChartReplayTradeError::invalidPrice("0.00")},
      {"closing with nothing open", false, paused(3), candles, {}, "AAPL", "", ChartReplayTradeError::noOpenPosition()},
      {"closing another ticker's position against this chart", false, paused(3), candles, {open}, "MSFT", "",
       ChartReplayTradeError::noOpenPosition()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const auto outcome = c.placing ? ChartReplaySimulator::place(c.trades, c.replay, c.candles, c.chartTicker,
                                                                ChartReplayTrade::Side::long_, c.quantity)
                                   : ChartReplaySimulator::close(c.trades, c.replay, c.candles, c.chartTicker);
    // Stops here if the call went through, since the next line reads the error.
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(*outcome.error, c.expected);
    EXPECT_EQ(outcome.status, (DiagnosticStatus{DiagnosticSeverity::warning, c.expected.what()}));
    EXPECT_EQ(outcome.trades, c.trades) << "the trades stay as they were";
  }
  // The table takes its expected status from the error's own what(), so a changed wording would
  // pass there. These lines pin the literal texts.
  EXPECT_STREQ(ChartReplayTradeError::replayInactive().what(), "Start Bar Replay before placing replay trades");
  EXPECT_STREQ(ChartReplayTradeError::noCurrentCandle().what(), "Replay has no current candle to trade");
  EXPECT_STREQ(ChartReplayTradeError::openPositionExists().what(), "Close the open replay position before placing another");
  EXPECT_STREQ(ChartReplayTradeError::noOpenPosition().what(), "No open replay position to close");
  EXPECT_STREQ(ChartReplayTradeError::invalidPrice("0.00").what(), "Replay trade price is invalid: 0.00");
}

// An unrealized profit needs replay on, a current candle with a usable close and a chart of the
// trade's own ticker. If one of them is lacking, the result is 0.
TEST(ChartReplaySimulator, AnOpenPositionIsValuedOnlyOnItsOwnTickersCandles) {
  const auto candles = dailyCloses({50, 80});
  const std::vector<ChartReplayTrade> trades{{.id = "replay-trade-1", .ticker = "AAPL",
                                              .side = ChartReplayTrade::Side::long_, .quantity = 2,
                                              .entryDate = chartDayText(0), .entryPrice = 50}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // (80 - 50) × 2 = 60 at bar 1.
  EXPECT_EQ(ChartReplaySimulator::unrealizedProfit(trades, paused(1), candles, "AAPL"), 60);
  EXPECT_EQ(ChartReplaySimulator::unrealizedProfit(trades, paused(1), candles, "MSFT"), 0) << "another symbol's prices";
  EXPECT_EQ(ChartReplaySimulator::unrealizedProfit(trades, live(1), candles, "AAPL"), 0) << "outside replay";
  EXPECT_EQ(ChartReplaySimulator::unrealizedProfit(trades, paused(0), {}, "AAPL"), 0) << "no candle";
  // A close that is not a number counts as no profit, so it does not spread into the result.
  EXPECT_EQ(ChartReplaySimulator::unrealizedProfit(trades, paused(1), dailyCloses({50, nan}), "AAPL"), 0);
  EXPECT_EQ(ChartReplaySimulator::statusOnLeavingReplay(trades),
            (DiagnosticStatus{DiagnosticSeverity::warning,
                              "Open replay position remains historical; resume replay or reset the simulator"}));
  // With no trade there is nothing to warn about, so the status line is left alone.
  EXPECT_EQ(ChartReplaySimulator::statusOnLeavingReplay({}), std::nullopt);
}

TEST(ChartReplayTrade, JsonLeavesOutTheExitWhileOpen) {
  ChartReplayTrade trade{.id = "replay-trade-1", .ticker = "AAPL", .side = ChartReplayTrade::Side::short_,
                         .quantity = 2.5, .entryDate = "2024-01-02", .entryPrice = 50};
  // The exact text pins alphabetical keys and the absence of both exit keys; they are left out,
  // not written as null.
  EXPECT_EQ(encodeJsonText(trade), R"({"entryDate":"2024-01-02","entryPrice":50.0,"id":"replay-trade-1","quantity":2.5,)"
                                   R"("side":"short","ticker":"AAPL"})");
  EXPECT_EQ(decodeJsonText<ChartReplayTrade>(encodeJsonText(trade)), trade);
  // With both exit fields set, the round trip covers the closed form as well.
  trade.exitDate = "2024-01-03";
  trade.exitPrice = 45;
  EXPECT_EQ(decodeJsonText<ChartReplayTrade>(encodeJsonText(trade)), trade);

  // Each text has a single fault: a capitalised side, no ticker, and a quantity given as text.
  // Names are matched exactly and numbers are not converted from strings.
  const char *malformed[] = {
      R"({"id":"t","ticker":"AAPL","side":"Short","quantity":1,"entryDate":"d","entryPrice":1})",
      R"({"id":"t","side":"long","quantity":1,"entryDate":"d","entryPrice":1})",
      R"({"id":"t","ticker":"AAPL","side":"long","quantity":"1","entryDate":"d","entryPrice":1})",
  };
  for (const char *text : malformed) {
    SCOPED_TRACE(text);
    EXPECT_THROW(decodeJsonText<ChartReplayTrade>(text), JsonDecodeError);
  }
}

// The recorded AAPL day bars: replay from a third of the way, play to the live bar, trade both sides.
TEST(ChartReplay, RecordedAaplHistoryReplaysToItsLiveBar) {
  lv::testing::ScopedIcuLocale locale("en_US");
  const auto candles = lv::testing::recordedAaplDailyCandles();
  // The indexes, prices and dates below hold for this recording alone, so a different length stops
  // the test at once.
  ASSERT_EQ(candles.size(), 126u);
  // Starts from a default state; 126 / 3 puts the cursor on 42, shown as bar 43.
  auto outcome = ChartReplay::start({}, candles, std::nullopt);
  EXPECT_EQ(outcome.state, paused(42));
  EXPECT_EQ(outcome.status,
            (DiagnosticStatus{DiagnosticSeverity::info, "Paused replay 1x \u00B7 bar 43/126 \u00B7 2025-04-25T13:30:00Z"}));

  std::vector<ChartReplayTrade> trades;
  auto placed = ChartReplaySimulator::place(trades, outcome.state, candles, "AAPL", ChartReplayTrade::Side::long_, "10");
  trades = placed.trades;
  EXPECT_EQ(placed.status.message, "Long replay trade opened at $209.28");
  outcome = ChartReplay::togglePlayback(outcome.state, candles);
  outcome = ChartReplay::setSpeed(outcome.state, candles, 10);
  int ticks = 0;
  // Reaching the last bar pauses playback and ends the loop. The limit of 100 keeps a playback
  // that never pauses from hanging the test.
  while (outcome.state.isPlaying && ticks < 100) {
    outcome = ChartReplay::advanceTick(outcome.state, candles);
    ++ticks;
  }
  // From 42, eight ticks reach 122, and the ninth would pass the end and stops at 125.
  EXPECT_EQ(ticks, 9) << "83 bars at ten a tick";
  EXPECT_EQ(outcome.state, paused(125, 10));
  EXPECT_EQ(outcome.status,
            (DiagnosticStatus{DiagnosticSeverity::success, "Replay reached live bar 126/126 \u00B7 2025-08-25T16:38:35Z"}));
  auto closed = ChartReplaySimulator::close(trades, outcome.state, candles, "AAPL");
  trades = closed.trades;
  EXPECT_EQ(closed.status, (DiagnosticStatus{DiagnosticSeverity::success, "Replay trade closed +190.95"}))
      << "10 × (228.375 − 209.28)";

  // Goes back to bar 124 for the short, so that stepping forward again closes it on the last bar.
  outcome = ChartReplay::stepBackward(outcome.state, candles);
  placed = ChartReplaySimulator::place(trades, outcome.state, candles, "AAPL", ChartReplayTrade::Side::short_, "3");
  trades = placed.trades;
  EXPECT_EQ(placed.status.message, "Short replay trade opened at $227.76");
  outcome = ChartReplay::stepForward(outcome.state, candles);
  closed = ChartReplaySimulator::close(trades, outcome.state, candles, "AAPL");
  trades = closed.trades;
  EXPECT_EQ(closed.status, (DiagnosticStatus{DiagnosticSeverity::warning, "Replay trade closed -1.85"}))
      << "3 × (227.76 − 228.375)";
  // Profits keep their full precision and just the status texts are rounded: 1.8450164… is shown
  // as 1.85. The total is therefore compared with the unrounded values.
  EXPECT_DOUBLE_EQ(ChartReplaySimulator::closedProfit(trades), 190.95001220703125 - 1.8450164794921875);
  EXPECT_EQ(ChartReplaySimulator::winRate(trades), 0.5);
  EXPECT_EQ(ChartReplaySimulator::closedTrades(trades).size(), 2u);
}

} // namespace
} // namespace lv
