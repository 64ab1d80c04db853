// The chart store's replay, paper trades, indicator series and price annotations as published state.
#include "app/core/ChartStore.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "tests/app/core/CoordinatorRig.hpp" // readable statuses
#include "tests/core/charts/ChartTestSupport.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace lv {
namespace {

using lv::testing::dailyCloses;
using lv::testing::recordedAaplDailyCandles;

// Runs the action and hands back the Error it threw, or nullopt if it finished. Comparing the
// result with an expected error therefore also fails when nothing was thrown. An exception of
// another type passes through and fails the test.
template <class Error, class Action> std::optional<Error> refusalOf(Action action) {
  try {
    action();
  } catch (const Error &error) {
    return error;
  }
  return std::nullopt;
}

TEST(ChartStoreReplay, NewCandlesGiveCandlesThenRsiThenMacdThenTheReplayCheck) {
  UserDefaults defaults;
  ChartStore store(defaults);
  const auto aapl = recordedAaplDailyCandles();
  store.setChartData(aapl);
  // RSI needs 14 earlier candles, so its first point belongs to index 14 and 126 candles give 126
  // - 14 = 112 points. MACD has one point per candle.
  EXPECT_EQ(store.rsiPoints().size(), 112u);
  EXPECT_EQ(store.macdPoints().size(), 126u);
  EXPECT_EQ(store.rsiPoints().front().date, aapl[14].date);
  EXPECT_EQ(store.replayCursorIndex(), 125) << "live: the cursor on the last candle";
  // Turns replay on in the middle of the history, so that the single candle loaded below has a
  // replay to end.
  store.seekReplay(50);

  // Each announcement's view of the store, while one candle replaces the history in replay.
  std::vector<std::tuple<std::size_t, std::size_t, std::size_t, bool>> seen;
  // Connected without a receiver object, the lambda runs inside the emission itself and sees the
  // store between two steps of the update. Each tuple holds the candle, RSI and MACD counts and
  // the replay flag.
  QObject::connect(&store, &ObservableStore::changed, [&] {
    seen.emplace_back(store.chartCandles().size(), store.rsiPoints().size(), store.macdPoints().size(),
                      store.replayModeEnabled());
  });
  // One candle is too short for RSI and MACD and below the two that replay needs, so each later
  // step has a visible effect.
  store.setChartData(dailyCloses({10}));
  ASSERT_GE(seen.size(), 4u);
  // An observer woken by the first signal finds 1 candle beside 112 RSI points of the old history.
  // It must not assume that the series match the candles until the later signals have come.
  EXPECT_EQ(seen[0], std::make_tuple(1u, 112u, 126u, true)) << "the candles first";
  EXPECT_EQ(seen[1], std::make_tuple(1u, 0u, 126u, true)) << "then the RSI";
  EXPECT_EQ(seen[2], std::make_tuple(1u, 0u, 0u, true)) << "then the MACD";
  EXPECT_EQ(seen.back(), std::make_tuple(1u, 0u, 0u, false)) << "then the replay ends";
  EXPECT_EQ(store.replayCursorIndex(), 0);
  EXPECT_EQ(store.replayStatus(),
            (DiagnosticStatus{DiagnosticSeverity::warning, "At least two candles are required for bar replay"}));

  // An empty history is accepted and leaves both series empty.
  store.setChartData({});
  EXPECT_TRUE(store.rsiPoints().empty());
  EXPECT_TRUE(store.macdPoints().empty());
}

// The recorded AAPL day bars through the store: start a third of the way in, trade long, play to the
// live bar, close, then a short over the last bar.
TEST(ChartStoreReplay, RecordedAaplHistoryReplaysAndBooksBothSides) {
  // The status lines contain formatted prices such as $209.28, so the locale is fixed to make the
  // texts the same on every machine.
  lv::testing::ScopedIcuLocale locale("en_US");
  UserDefaults defaults;
  ChartStore store(defaults);
  const auto aapl = recordedAaplDailyCandles();
  store.setChartData(aapl);

  // Without an index the start is 126 / 3 = 42. The cursor counts from zero and the status line
  // from one, hence "bar 43/126".
  store.startReplay();
  EXPECT_EQ(store.replayCursorIndex(), 42);
  EXPECT_TRUE(store.replayModeEnabled());
  EXPECT_FALSE(store.replayIsPlaying());
  EXPECT_EQ(store.replayStatus(),
            (DiagnosticStatus{DiagnosticSeverity::info, "Paused replay 1x \u00B7 bar 43/126 \u00B7 " + aapl[42].date}));
  // The displayed lists end at the cursor: candles 0 to 42 are 43 bars, and the RSI points from
  // index 14 to 42 are 42 - 14 + 1 = 29.
  EXPECT_EQ(store.displayedChartCandles().size(), 43u);
  const auto rsi = store.displayedRSIPoints();
  const auto macd = store.displayedMACDPoints();
  ASSERT_EQ(rsi.size(), 29u) << "bars 14 to 42";
  ASSERT_EQ(macd.size(), 43u);
  EXPECT_EQ(rsi.back().date, aapl[42].date);
  EXPECT_EQ(macd.back().date, aapl[42].date);
  EXPECT_EQ(store.rsiPoints().size(), 112u) << "the stored series stay whole";

  // The trade opens at the close of the cursor's bar, which is the price the profit further down
  // is measured from.
  store.placeReplayTrade(ChartReplayTrade::Side::long_);
  EXPECT_EQ(store.replayTradeStatus(), (DiagnosticStatus{DiagnosticSeverity::success, "Long replay trade opened at $209.28"}));
  ASSERT_TRUE(store.openReplayTrade().has_value());
  EXPECT_EQ(store.openReplayTrade()->quantity, 10) << "the store's quantity text";
  EXPECT_EQ(store.openReplayTrade()->ticker, "AAPL");

  store.toggleReplayPlayback();
  store.setReplaySpeed(10);
  EXPECT_EQ(store.replayStatus().message, "Playing replay 10x \u00B7 bar 43/126 \u00B7 " + aapl[42].date);
  // The ticks have 125 - 42 = 83 bars to cover. On reaching the last candle playback stops by
  // itself, and ticks after that must not move the cursor.
  for (int tick = 0; tick < 20; ++tick)
    store.advanceReplayTick();
  EXPECT_EQ(store.replayCursorIndex(), 125);
  EXPECT_FALSE(store.replayIsPlaying());
  EXPECT_EQ(store.replayStatus(),
            (DiagnosticStatus{DiagnosticSeverity::success, "Replay reached live bar 126/126 \u00B7 " + aapl[125].date}));
  // Quantity 10 times the move from bar 42 to the cursor. Closing turns this amount into the
  // booked +190.95, which is 19.095 per share, and the unrealized value returns to 0.
  EXPECT_DOUBLE_EQ(store.replayUnrealizedPnL(), (aapl[125].close - aapl[42].close) * 10);

  store.closeReplayTrade();
  EXPECT_EQ(store.replayTradeStatus(), (DiagnosticStatus{DiagnosticSeverity::success, "Replay trade closed +190.95"}));
  EXPECT_EQ(store.openReplayTrade(), std::nullopt);
  EXPECT_EQ(store.replayUnrealizedPnL(), 0);

  // One step back to bar 124 leaves a single bar for the short to run over. The quantity passed in
  // has blanks around it and is still read as 3.
  store.stepReplayBackward();
  store.placeReplayTrade(ChartReplayTrade::Side::short_, " 3 ");
  EXPECT_EQ(store.replayTradeStatus().message, "Short replay trade opened at $227.76");
  store.stepReplayForward();
  store.closeReplayTrade();
  // A short earns entry minus exit, so the rise over the last bar is a loss. Losing trades are
  // reported as a warning, winning ones as success.
  EXPECT_EQ(store.replayTradeStatus(), (DiagnosticStatus{DiagnosticSeverity::warning, "Replay trade closed -1.85"}));

  ASSERT_EQ(store.closedReplayTrades().size(), 2u);
  // Closed trades keep the order in which they were made, so index 1 is the short.
  EXPECT_EQ(store.closedReplayTrades()[1].entryDate, aapl[124].date);
  EXPECT_EQ(store.closedReplayTrades()[1].exitDate, aapl[125].date);
  // The closed profit adds both sides with their own sign and quantity: exit minus entry times 10
  // for the long, entry minus exit times 3 for the short.
  EXPECT_DOUBLE_EQ(store.replayClosedPnL(), (aapl[125].close - aapl[42].close) * 10 + (aapl[124].close - aapl[125].close) * 3);
  // One winner out of two closed trades.
  EXPECT_EQ(store.replayWinRate(), 0.5);

  store.toggleReplayPlayback();
  EXPECT_EQ(store.replayCursorIndex(), 0) << "playing again from the live end restarts";
  EXPECT_TRUE(store.replayIsPlaying());
  // Leaving replay puts the cursor back on the last candle and ends the cutting of the displayed
  // series.
  store.returnReplayToLive();
  EXPECT_FALSE(store.replayModeEnabled());
  EXPECT_EQ(store.replayCursorIndex(), 125);
  EXPECT_EQ(store.replayStatus(), (DiagnosticStatus{DiagnosticSeverity::info, "Live chart restored"}));
  EXPECT_EQ(store.displayedRSIPoints(), store.rsiPoints());
}

TEST(ChartStoreReplay, RefusalsLeaveTheStoreAsItWasButTheirStatusLine) {
  UserDefaults defaults;
  ChartStore store(defaults);
  store.setChartData(lv::testing::risingDays(100));
  // Set up after the candles are loaded, so the count below covers just what the refused start
  // publishes.
  QSignalSpy changes(&store, &ObservableStore::changed);

  // With 100 candles the valid indices are 0 to 99, which makes 100 the first one outside. A
  // refusal does two things: it throws the typed error and writes its text to the status line.
  const auto outOfRange = refusalOf<ChartReplayError>([&] { store.startReplay(100); });
  EXPECT_EQ(outOfRange, ChartReplayError::indexOutOfRange(100));
  EXPECT_FALSE(store.replayModeEnabled()) << "a live chart stays live";
  EXPECT_EQ(store.replayStatus(),
            (DiagnosticStatus{DiagnosticSeverity::warning, "Replay index 100 is outside the loaded candle history"}));
  EXPECT_EQ(changes.count(), 1) << "only the status line was written";

  // A speed of 3 is not among those accepted, and the speed in use stays 1.
  const auto speed = refusalOf<ChartReplayError>([&] { store.setReplaySpeed(3); });
  EXPECT_EQ(speed, ChartReplayError::invalidSpeed(3));
  EXPECT_EQ(store.replaySpeed(), 1);

  const auto inactive = refusalOf<ChartReplayTradeError>([&] { store.placeReplayTrade(ChartReplayTrade::Side::long_); });
  EXPECT_EQ(inactive, ChartReplayTradeError::replayInactive());
  EXPECT_EQ(store.replayTradeStatus(),
            (DiagnosticStatus{DiagnosticSeverity::warning, "Start Bar Replay before placing replay trades"}));

  store.startReplay(10);
  // When no quantity is passed, the trade takes this text from the store. Blanks alone count as
  // empty, and no trade is added.
  store.replayTradeQuantity.set("  ");
  const auto quantity = refusalOf<ChartReplayTradeError>([&] { store.placeReplayTrade(ChartReplayTrade::Side::long_); });
  EXPECT_EQ(quantity, ChartReplayTradeError::invalidQuantity("empty"));
  EXPECT_TRUE(store.replayTrades().empty());
  // The passed text takes precedence over the blank one in the store, and fractions are allowed.
  store.placeReplayTrade(ChartReplayTrade::Side::long_, "2.5");
  // One position may be open at a time. The opposite side is refused as well and not netted
  // against the open long.
  const auto second = refusalOf<ChartReplayTradeError>([&] { store.placeReplayTrade(ChartReplayTrade::Side::short_, "1"); });
  EXPECT_EQ(second, ChartReplayTradeError::openPositionExists());
  EXPECT_EQ(store.replayTradeStatus().message, "Close the open replay position before placing another");
  EXPECT_EQ(store.replayTrades().size(), 1u);

  store.setChartData(dailyCloses({10}));
  EXPECT_FALSE(store.replayModeEnabled()) << "one candle left ends replay";
  // Index 0 exists in a one-candle history, so this refusal comes from the minimum of two candles
  // and not from the range check.
  const auto start = refusalOf<ChartReplayError>([&] { store.startReplay(0); });
  EXPECT_EQ(start, ChartReplayError::insufficientCandles());
  // Not wrapped in refusalOf: with too few candles this call writes the status line and does not
  // throw, unlike startReplay.
  store.toggleReplayPlayback(); // reports only
  EXPECT_FALSE(store.replayModeEnabled());
  EXPECT_EQ(store.replayStatus().message, "At least two candles are required for bar replay");
  EXPECT_EQ(store.replayTrades().size(), 1u) << "trades survive new candles";
}

// An open position is priced only by candles of its own ticker.
TEST(ChartStoreReplay, AnOpenPositionWaitsForItsOwnTickersCandles) {
  UserDefaults defaults;
  ChartStore store(defaults);
  store.setChartData(dailyCloses({50, 60, 70}));
  store.startReplay(0);
  // Bought at the close of bar 0, which is 50. One step on, the close is 60, so quantity 1 gives
  // an unrealized 10.
  store.placeReplayTrade(ChartReplayTrade::Side::long_, "1");
  store.stepReplayForward();
  EXPECT_EQ(store.replayUnrealizedPnL(), 10);

  // The open trade stays an AAPL trade when the store's ticker changes. Three new candles are
  // enough for replay to go on, so the ticker alone decides what happens to the position.
  store.selectedChartTicker.set("MSFT");
  store.setChartData(dailyCloses({400, 410, 420}));
  EXPECT_TRUE(store.replayModeEnabled()) << "the replay goes on over the new candles";
  EXPECT_EQ(store.replayUnrealizedPnL(), 0) << "MSFT prices do not value an AAPL position";
  // Closing here would book a price above 400 against an entry of 50. The store therefore answers
  // as if there were no position, although the trade remains open.
  const auto refused = refusalOf<ChartReplayTradeError>([&] { store.closeReplayTrade(); });
  EXPECT_EQ(refused, ChartReplayTradeError::noOpenPosition());
  EXPECT_EQ(store.replayTradeStatus(), (DiagnosticStatus{DiagnosticSeverity::warning, "No open replay position to close"}));
  ASSERT_TRUE(store.openReplayTrade().has_value()) << "still open";

  // Going live with a trade still open gives a warning, since the position can be valued and
  // closed only during replay.
  store.returnReplayToLive();
  EXPECT_EQ(store.replayTradeStatus(),
            (DiagnosticStatus{DiagnosticSeverity::warning,
                              "Open replay position remains historical; resume replay or reset the simulator"}));
  store.selectedChartTicker.set("AAPL");
  store.setChartData(dailyCloses({50, 60, 70}));
  EXPECT_EQ(store.replayUnrealizedPnL(), 0) << "outside replay";
  // Back on AAPL candles and in replay, the trade is priced again: the close of bar 2 is 70, so 70
  // - 50 = 20.
  store.startReplay(2);
  EXPECT_EQ(store.replayUnrealizedPnL(), 20);
  store.closeReplayTrade();
  EXPECT_EQ(store.replayClosedPnL(), 20);
  EXPECT_EQ(store.replayWinRate(), 1.0);
}

TEST(ChartStoreReplay, LevelsLinesAndRetracementsArePublishedOnlyWhenAccepted) {
  lv::testing::ScopedIcuLocale locale("en_US");
  UserDefaults defaults;
  ChartStore store(defaults);
  std::vector<MarketCandle> candles = lv::testing::risingDays(40);
  store.setChartData(candles);
  store.startReplay(5); // drawings made during replay read the bars shown, never one still to come
  QSignalSpy changes(&store, &ObservableStore::changed);

  store.addSupportLevel(100);
  store.addSupportLevel(120);
  // A level 0.00005 away from an existing one counts as the same. The refused value is not added,
  // and the list runs from high to low whatever the order of entry.
  EXPECT_EQ(refusalOf<ChartLevelError>([&] { store.addSupportLevel(100.00005); }), ChartLevelError::duplicate(100.00005));
  EXPECT_EQ(store.chartSupportLevels(), (std::vector<double>{120, 100}));
  // Refusals come back as a list here and are not thrown, so one duplicate does not stop the rest.
  // Of the candle's prices one is taken as 139, and the two others are refused as equal to it.
  const auto quick = store.addQuickLevels(candles[39]);
  EXPECT_EQ(quick, (std::vector<ChartLevelError>{ChartLevelError::duplicate(139), ChartLevelError::duplicate(139)}));
  EXPECT_EQ(store.chartSupportLevels(), (std::vector<double>{139, 120, 100}));
  EXPECT_EQ(store.chartSupportLevelOrigins(), (std::vector<ChartLevelOrigin>{{139, candles[39].date}}));
  // The refused 100.00005 adds no signal, so an observer is not woken for a change that did not
  // happen.
  EXPECT_EQ(changes.count(), 4) << "two typed levels, then the quick level and the bar it was read from";
  store.removeSupportLevel(7);
  EXPECT_EQ(changes.count(), 4) << "nothing removed, nothing announced";

  // The line runs from the first candle to the last one displayed, here bar 5.
  store.addCloseTrendLine();
  ASSERT_EQ(store.chartTrendLines().size(), 1u);
  const ChartTrendLine close = store.chartTrendLines().front();
  EXPECT_EQ(close.label, "Close trend");
  EXPECT_EQ(close.startDate, candles[0].date);
  EXPECT_EQ(close.endDate, candles[5].date) << "the cursor's bar, not the last loaded one";
  EXPECT_EQ(close.endPrice, candles[5].close);
  // The cursor has not moved, so a second call would draw the same line again and is refused.
  EXPECT_EQ(refusalOf<ChartDrawingError>([&] { store.addCloseTrendLine(); }), ChartDrawingError::duplicate());
  // Month 13 is no real date. The line is refused whole and the list still has one entry.
  EXPECT_EQ(refusalOf<ChartDrawingError>([&] { store.addTrendLine({"trend-x", "", "2024-13-01", 1, "2024-01-01", 2}); }),
            ChartDrawingError::invalidDate("2024-13-01"));
  EXPECT_EQ(store.chartTrendLines().size(), 1u);

  // Thirty bars are asked for, but replay shows indices 0 to 5. The range shrinks to those six,
  // and the label gives the number really used.
  store.addRecentRangeFibonacci(30);
  ASSERT_EQ(store.chartFibonacciRetracements().size(), 1u);
  // The expected range is worked out from the candles independently of the store.
  double shownLow = candles[0].low;
  double shownHigh = candles[0].high;
  for (std::size_t index = 0; index <= 5; ++index) {
    shownLow = std::min(shownLow, candles[index].low);
    shownHigh = std::max(shownHigh, candles[index].high);
  }
  // The id is copied from the stored entry because the test cannot know it beforehand; the label,
  // the prices and the date are what is compared.
  EXPECT_EQ(store.chartFibonacciRetracements().front(),
            (FibonacciRetracement{store.chartFibonacciRetracements().front().id, "6-bar range", shownLow, shownHigh,
                                  candles[5].date}))
      << "the six bars shown, not the last thirty loaded";
  // Prices 0.00005 apart count as one price here too, and a retracement over no range would have
  // all its lines in the same place.
  EXPECT_EQ(refusalOf<ChartDrawingError>([&] { store.addFibonacciRetracement({"fib-x", "", 10, 10.00005}); }),
            ChartDrawingError::invalidPrice("range must span more than one price"));

  store.removeTrendLine(close.id);
  store.removeFibonacciRetracement(store.chartFibonacciRetracements().front().id);
  EXPECT_TRUE(store.chartTrendLines().empty());
  EXPECT_TRUE(store.chartFibonacciRetracements().empty());
  // Removing an unknown id must leave the signal count where it was.
  const int before = changes.count();
  store.removeTrendLine("trend-none");
  EXPECT_EQ(changes.count(), before);

  // Levels are plain prices and outlive a change of candles. A close trend line needs two bars, so
  // it is refused with one.
  store.setChartData(dailyCloses({5}));
  EXPECT_EQ(store.chartSupportLevels().size(), 3u) << "other candles keep the levels";
  EXPECT_EQ(refusalOf<ChartDrawingError>([&] { store.addCloseTrendLine(); }), ChartDrawingError::insufficientCandles());
}

} // namespace
} // namespace lv
