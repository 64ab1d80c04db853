// The bar replay panel on the real screen and coordinator: its four states and their transitions,
// the slider and speed menu, the replay trades with hand-computed results, and Reset.
#include "tests/app/chartworkspace/ChartScreenFixtures.hpp"
#include "tests/app/chartworkspace/ChartScreenRig.hpp"

#include "app/chartworkspace/BarReplayPanel.hpp"
#include "app/chartworkspace/ChartIconButton.hpp"
#include "app/chartworkspace/ChartStatusLine.hpp"
#include "app/chartworkspace/ChartToolsPanel.hpp"
#include "app/chartworkspace/ChartToolsValues.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/DegradedBanner.hpp"
#include "app/kit/LabeledMetric.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "core/foundation/Fmt.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QToolButton>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace lv {
namespace {

using namespace lv::testing;

// Drives the bar replay panel by clicking its buttons by object name, then reads the result from
// both the chart store and the widgets. Tests load candles first, because the panel shows its
// controls only from two candles up. Playback moves when tick() advances the rig's timers by one
// second, while step buttons and the slider move the cursor directly. Trades enter and leave at
// the close of the cursor's bar, so the cursor position decides each expected result.
struct ReplayScreen : ChartScreenRig {
  BarReplayPanel &panel() { return *view->toolsPanel()->replayPanel(); }
  std::optional<ToastState> toast() const { return coordinator->toast(); }
  void press(const char *name) {
    auto *button = find<QAbstractButton>(name);
    // A failed ASSERT returns from press() only, not from the test that called it, so later
    // expectations still run and may fail as a consequence.
    ASSERT_NE(button, nullptr) << name;
    button->click();
  }
  void tick() { rig.timers->advance(std::chrono::seconds(1)); }
  QString replayBanner() { return panel().replayStatus()->banner()->subtitle(); }
  QString tradeBanner() { return panel().tradeStatus()->banner()->subtitle(); }
  // Index 0 reads the closed trades' result, 1 the open position's and 3 the share of wins. Index
  // 2 is checked once, where 0 closed plus 30 open gives +30.00.
  QString metric(int index) { return panel().metrics()[static_cast<std::size_t>(index)]->valueText()->text(); }
  QLabel *rowResult(std::size_t index) { return panel().tradeRows().at(index)->findChild<QLabel *>("replay_trade_result"); }
  void quantity(const QString &text) { panel().quantityField()->lineEdit()->setText(text); }
};

// Closes 100, 95, 103, 100, 101.
std::vector<MarketCandle> tradeCandles() {
  // Only the closes are replaced, and the other fields stay as the fixture made them. The loop
  // runs to the candle count, so that count must not exceed the five closes.
  std::vector<MarketCandle> candles = screenCandles(5);
  const double closes[] = {100, 95, 103, 100, 101};
  for (std::size_t index = 0; index < candles.size(); ++index)
    candles[index].close = closes[index];
  return candles;
}

TEST(BarReplayPanel, UnavailableBelowTwoCandlesWhateverTheTrades) {
  ReplayScreen screen;
  ChartStore &chart = screen.chart();
  chart.setChartData(screenCandles(1));
  // The trade goes straight into the store, since the panel hides its controls at one candle. It
  // shows that existing trades do not keep the panel available.
  chart.replayTrades.set({{"replay-trade-1", "AAPL", ChartReplayTrade::Side::long_, 1, screenDay(0), 100, std::nullopt, std::nullopt}});
  EXPECT_TRUE(screen.panel().unavailableBanner()->isVisibleTo(screen.view.get()));
  EXPECT_TRUE(screen.panel().replayStatus()->isVisibleTo(screen.view.get()));
  EXPECT_FALSE(screen.panel().controls()->isVisibleTo(screen.view.get()));
  EXPECT_TRUE(screen.panel().unavailableBanner()->accessibleName().contains(QStringLiteral("Replay unavailable")));

  chart.setChartData(screenCandles(2));
  EXPECT_FALSE(screen.panel().unavailableBanner()->isVisibleTo(screen.view.get()));
  ASSERT_TRUE(screen.panel().controls()->isVisibleTo(screen.view.get()));
  EXPECT_EQ(screen.panel().tradeRows().size(), 1u) << "the trades come back unchanged";
  // Slider values are candle indexes, so two candles give the range 0 to 1.
  EXPECT_EQ(screen.panel().slider()->minimum(), 0);
  EXPECT_EQ(screen.panel().slider()->maximum(), 1);
  EXPECT_EQ(screen.panel().slider()->value(), 1) << "live rests at the last bar";

  // Play from live at index min(0, 2 / 3) = 0, then one tick reaches the live bar and stops.
  screen.press("replay_play_pause");
  EXPECT_TRUE(chart.replayIsPlaying());
  EXPECT_EQ(chart.replayCursorIndex(), 0);
  screen.tick();
  EXPECT_FALSE(chart.replayIsPlaying());
  EXPECT_EQ(chart.replayCursorIndex(), 1);
  // The banner counts bars from one: cursor index 1 of two candles reads as 2/2.
  EXPECT_TRUE(screen.replayBanner().startsWith(QStringLiteral("Replay reached live bar 2/2 \u00B7 ")));
  EXPECT_EQ(screen.panel().playButton()->accessibleName(), QStringLiteral("Play replay"));
}

TEST(BarReplayPanel, StatesAndTransitionsOverTheLoadedHistory) {
  ReplayScreen screen;
  ChartStore &chart = screen.chart();
  chart.setChartData(screenCandles(730));
  ChartIconButton *play = screen.panel().playButton();
  EXPECT_FALSE(chart.replayModeEnabled());
  screen.tick();
  EXPECT_EQ(chart.replayCursorIndex(), 729) << "ticks change nothing while live";

  // Play from live starts at the smaller of 728 and 730 / 3. Integer division gives 243 and drops
  // the remainder of 1.
  screen.press("replay_play_pause");
  EXPECT_EQ(chart.replayCursorIndex(), 243) << "730 / 3, not 728";
  EXPECT_TRUE(chart.replayIsPlaying());
  EXPECT_EQ(play->accessibleName(), QStringLiteral("Pause replay"));
  EXPECT_EQ(play->systemName(), QStringLiteral("pause.fill"));
  screen.tick();
  EXPECT_EQ(screen.panel().slider()->value(), 244) << "the thumb follows the cursor";
  EXPECT_EQ(screen.panel().dateLabel()->text(), QString::fromStdString(Fmt::shortDate(screenDay(244))));
  // Index 244 is bar 245 in the banner, while the date is taken with the index itself.
  EXPECT_EQ(screen.replayBanner(), QStringLiteral("Playing replay 1x \u00B7 bar 245/730 \u00B7 ") +
                                     QString::fromStdString(Fmt::shortDate(screenDay(244))))
      << "the cursor's date reads as the slider's";

  screen.press("replay_play_pause");
  EXPECT_FALSE(chart.replayIsPlaying());
  EXPECT_EQ(play->accessibleName(), QStringLiteral("Play replay"));
  screen.tick();
  EXPECT_EQ(chart.replayCursorIndex(), 244) << "paused";

  screen.press("replay_step_back");
  EXPECT_EQ(chart.replayCursorIndex(), 243);
  // Stepping continues from the paused cursor: 243 and two steps forward make 245.
  screen.press("replay_step_forward");
  screen.press("replay_step_forward");
  EXPECT_EQ(chart.replayCursorIndex(), 245);

  // Dragging while playing keeps playing; to the right end stops.
  screen.press("replay_play_pause");
  screen.panel().slider()->setValue(500);
  EXPECT_EQ(chart.replayCursorIndex(), 500);
  EXPECT_TRUE(chart.replayIsPlaying());
  // 729 is the last index of 730 candles, the live bar. Reaching it by the slider ends playback
  // just as reaching it by a tick does.
  screen.panel().slider()->setValue(729);
  EXPECT_FALSE(chart.replayIsPlaying());

  // Restart goes to the first bar but leaves playback off, which lets the trade tests below move
  // one bar at a time by hand.
  screen.press("replay_restart");
  EXPECT_EQ(chart.replayCursorIndex(), 0);
  EXPECT_TRUE(chart.replayModeEnabled());
  EXPECT_FALSE(chart.replayIsPlaying());

  screen.press("replay_return_live");
  EXPECT_FALSE(chart.replayModeEnabled());
  EXPECT_EQ(screen.replayBanner(), QStringLiteral("Live chart restored"));
  EXPECT_EQ(screen.panel().slider()->value(), 729);

  // The slider from live switches replay on, paused, at that bar.
  screen.panel().slider()->setValue(100);
  EXPECT_TRUE(chart.replayModeEnabled());
  EXPECT_FALSE(chart.replayIsPlaying());
  EXPECT_EQ(chart.replayCursorIndex(), 100);

  // From live, Step back lands on 0 and Step forward on 1.
  screen.press("replay_return_live");
  screen.press("replay_step_forward");
  EXPECT_EQ(chart.replayCursorIndex(), 1);
  // Returning to live first matters: after the step forward the cursor is at 1, and a step back
  // from there would also give 0 without testing the live case.
  screen.press("replay_return_live");
  screen.press("replay_step_back");
  EXPECT_EQ(chart.replayCursorIndex(), 0);
}

TEST(BarReplayPanel, SpeedMenuOffersFourSpeedsWithoutToasts) {
  ReplayScreen screen;
  ChartStore &chart = screen.chart();
  chart.setChartData(screenCandles(100));
  QMenu *menu = screen.panel().speedMenu()->menu();
  ASSERT_NE(menu, nullptr);
  QStringList titles;
  for (QAction *item : menu->actions())
    titles << item->text();
  EXPECT_EQ(titles, (QStringList{"1x", "2x", "5x", "10x"}));
  screen.press("replay_restart");
  // Taken after the restart, so a toast from that press cannot be mistaken for one from the speed
  // menu.
  const auto before = screen.toast();
  menu->actions()[3]->trigger();
  EXPECT_EQ(chart.replaySpeed(), 10);
  EXPECT_EQ(screen.panel().speedMenu()->findChild<QLabel *>()->text(), QStringLiteral("10x"));
  EXPECT_TRUE(screen.replayBanner().contains(QStringLiteral("10x")));
  EXPECT_EQ(screen.toast(), before);
  // Replay is already on at index 0, so Play continues from there instead of jumping to 100 / 3 =
  // 33. One tick at 10x then moves ten bars, to index 10.
  screen.press("replay_play_pause");
  screen.tick();
  EXPECT_EQ(chart.replayCursorIndex(), 10);
  // A half rounds up, so 2.5 gives 3 where truncation or rounding to even would give 2.
  EXPECT_EQ(replayIndexForSlider(2.5), 3);
  EXPECT_EQ(replayIndexForSlider(2.49), 2);
}

TEST(BarReplayPanel, TradesWithHandComputedResults) {
  ReplayScreen screen;
  ChartStore &chart = screen.chart();
  chart.setChartData(tradeCandles());
  // The chart is still live here, so the order is refused with a warning and nothing is stored.
  screen.press("replay_trade_long");
  EXPECT_EQ(screen.toast(), (ToastState{"Start Bar Replay before placing replay trades", ToastType::warning}));
  EXPECT_TRUE(chart.replayTrades().empty());
  EXPECT_TRUE(screen.panel().emptyTradesLabel()->isVisibleTo(screen.view.get()));
  // With no trades the win share is a text, which keeps it apart from the 0% shown after a closed
  // loss.
  EXPECT_EQ(screen.metric(3), QStringLiteral("No trades"));

  // Long 10 from 100 to 95.
  screen.press("replay_restart");
  screen.press("replay_trade_long");
  EXPECT_EQ(screen.toast(), (ToastState{"Long replay trade opened", ToastType::success}));
  EXPECT_EQ(screen.tradeBanner(), QString::fromStdString("Long replay trade opened at " + Fmt::currency(100, 2)));
  // One position may be open at a time, even in the opposite direction. The refusal leaves the
  // long untouched, as the next step's result shows.
  screen.press("replay_trade_short");
  EXPECT_EQ(screen.toast(), (ToastState{"Close the open replay position before placing another", ToastType::warning}));
  // The cursor moves to the close of 95: (95 - 100) * 10 = -50. No quantity was typed, so the 10
  // is what the field starts with.
  screen.press("replay_step_forward");
  EXPECT_EQ(screen.metric(1), QStringLiteral("-50.00")) << "open at 95";
  // Closing on the same bar turns the open -50 into a closed result, so metric 0 now carries it.
  // No wins out of one trade gives 0%.
  screen.press("replay_trade_close");
  EXPECT_EQ(screen.toast(), (ToastState{"Replay trade closed", ToastType::success}));
  ASSERT_EQ(screen.panel().tradeRows().size(), 1u);
  EXPECT_EQ(screen.rowResult(0)->text(), QStringLiteral("-50.00"));
  EXPECT_EQ(screen.rowResult(0)->palette().color(QPalette::WindowText), AppPalette::danger);
  EXPECT_EQ(screen.metric(0), QStringLiteral("-50.00"));
  EXPECT_EQ(screen.metric(3), QString::fromStdString(Fmt::percent(0, 0)));
  QLabel *headline = screen.panel().tradeRows()[0]->findChildren<QLabel *>()[0];
  EXPECT_EQ(headline->text(), QStringLiteral("Long 10.00 AAPL"));

  // Reset: no toast, nothing left, the replay itself unchanged.
  const auto before = screen.toast();
  const int cursor = chart.replayCursorIndex();
  screen.press("replay_trade_reset");
  EXPECT_EQ(screen.toast(), before);
  EXPECT_TRUE(chart.replayTrades().empty());
  EXPECT_EQ(screen.tradeBanner(), QStringLiteral("Replay simulator reset"));
  EXPECT_EQ(screen.panel().tradeStatus()->banner()->tint(), AppPalette::ocean);
  EXPECT_TRUE(chart.replayModeEnabled());
  EXPECT_EQ(chart.replayCursorIndex(), cursor);

  // Short 10 from 100 to 95.
  screen.press("replay_restart");
  screen.press("replay_trade_short");
  screen.press("replay_step_forward");
  screen.press("replay_trade_close");
  EXPECT_EQ(screen.rowResult(0)->text(), QStringLiteral("+50.00"));
  EXPECT_EQ(screen.rowResult(0)->palette().color(QPalette::WindowText), AppPalette::success);
  EXPECT_EQ(screen.metric(3), QString::fromStdString(Fmt::percent(1, 0)));

  // A close at the entry price is no win; an open long at 100 with a bar at 103 shows +30.00.
  screen.press("replay_trade_reset");
  screen.press("replay_restart");
  screen.press("replay_trade_long");
  screen.press("replay_trade_close");
  // Zero takes a plus sign and the success colour, yet the win share stays at 0%. The colour
  // accepts zero, while a win needs a result above it.
  EXPECT_EQ(screen.rowResult(0)->text(), QStringLiteral("+0.00"));
  EXPECT_EQ(screen.rowResult(0)->palette().color(QPalette::WindowText), AppPalette::success);
  EXPECT_EQ(screen.metric(3), QString::fromStdString(Fmt::percent(0, 0)));
  // The cursor has not moved, so this long also enters at 100. Two steps pass 95 and reach 103:
  // (103 - 100) * 10 = 30. The closed trade keeps row 0, so the open one is row 1.
  screen.press("replay_trade_long");
  screen.press("replay_step_forward");
  screen.press("replay_step_forward");
  EXPECT_EQ(screen.rowResult(1)->text(), QStringLiteral("+30.00"));
  EXPECT_EQ(screen.metric(1), QStringLiteral("+30.00"));
  EXPECT_EQ(screen.metric(2), QStringLiteral("+30.00"));

  // Return to live keeps the open trade with no unrealised result.
  screen.press("replay_return_live");
  // The last close is 101, which would give (101 - 100) * 10 = +10 if the live price valued the
  // position. Outside replay it counts as zero.
  EXPECT_EQ(screen.metric(1), QStringLiteral("+0.00"));
  EXPECT_EQ(screen.panel().tradeRows().size(), 2u);
  EXPECT_EQ(screen.tradeBanner(),
            QStringLiteral("Open replay position remains historical; resume replay or reset the simulator"));
}

TEST(BarReplayPanel, QuantityTextIsTheStoresAndRefusalsNameIt) {
  ReplayScreen screen;
  ChartStore &chart = screen.chart();
  chart.setChartData(tradeCandles());
  screen.press("replay_restart");
  // The cases cover text that is no number, no text, zero and a negative number. The last two
  // parse as numbers, so a quantity must also be above zero. An empty entry is named "empty" in
  // the message.
  const std::pair<const char *, const char *> refused[] = {
      {"abc", "Replay quantity is invalid: abc"},
      {"", "Replay quantity is invalid: empty"},
      {"0", "Replay quantity is invalid: 0"},
      {"-3", "Replay quantity is invalid: -3"},
  };
  for (const auto &[text, message] : refused) {
    SCOPED_TRACE(text);
    screen.quantity(QString::fromUtf8(text));
    // The store takes the raw text even when it is unusable; the warning comes only when a trade
    // is placed.
    EXPECT_EQ(chart.replayTradeQuantity(), text);
    screen.press("replay_trade_long");
    EXPECT_EQ(screen.toast(), (ToastState{message, ToastType::warning}));
    EXPECT_TRUE(chart.replayTrades().empty());
    EXPECT_EQ(screen.panel().quantityField()->text(), QString::fromUtf8(text)) << "kept as typed";
  }
  QLineEdit *edit = screen.panel().quantityField()->lineEdit();
  edit->setText(QStringLiteral(" 5 "));
  // The step refreshes the panel. QLineEdit's setText moves the cursor to the end, so rewriting
  // the field would leave it at 3 and disturb someone typing.
  edit->setCursorPosition(1);
  screen.press("replay_step_forward");
  EXPECT_EQ(edit->cursorPosition(), 1) << "updated in place";
  screen.press("replay_trade_long");
  ASSERT_EQ(chart.replayTrades().size(), 1u);
  // The spaces around the 5 are ignored when the trade is made, though the field held them.
  EXPECT_EQ(chart.replayTrades()[0].quantity, 5);
  EXPECT_TRUE(screen.panel().tradeRows()[0]->findChildren<QLabel *>()[0]->text().startsWith(QStringLiteral("Long 5.00 ")));
}

TEST(BarReplayPanel, OnlyTheLastFourTradesShow) {
  ReplayScreen screen;
  ChartStore &chart = screen.chart();
  chart.setChartData(tradeCandles());
  std::vector<ChartReplayTrade> trades;
  // The index doubles as the quantity, so each row can be recognised by its headline. Entry at 100
  // and exit at 101 make each result equal to its quantity.
  for (int index = 1; index <= 6; ++index)
    trades.push_back({"replay-trade-" + std::to_string(index), "AAPL", ChartReplayTrade::Side::long_,
                      static_cast<double>(index), screenDay(0), 100, screenDay(1), 101});
  // The first trade becomes the only loss, (90 - 100) * 1 = -10, and it falls outside the four
  // rows shown. Totals taken from the visible rows alone would be 3 + 4 + 5 + 6 = 18 with every
  // trade a win.
  trades[0].exitPrice = 90;
  chart.replayTrades.set(trades);
  ASSERT_EQ(screen.panel().tradeRows().size(), 4u);
  // Rows run from older to newer: row 0 holds trade 3 and row 3 holds trade 6.
  for (std::size_t row = 0; row < 4; ++row)
    EXPECT_TRUE(screen.panel().tradeRows()[row]->findChildren<QLabel *>()[0]->text().startsWith(
        QStringLiteral("Long %1.00").arg(row + 3)));
  // Totals count all six: -10 + 2 + 3 + 4 + 5 + 6 = 10, five wins of six.
  EXPECT_EQ(screen.metric(0), QStringLiteral("+10.00"));
  EXPECT_EQ(screen.metric(3), QString::fromStdString(Fmt::percent(5.0 / 6, 0)));
  EXPECT_FALSE(screen.panel().emptyTradesLabel()->isVisibleTo(screen.view.get()));
}

} // namespace
} // namespace lv
