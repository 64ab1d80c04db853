// The hero bar and watchlist strip against the coordinator over the recorded AAPL answer: the
// selection sequences, their load reasons, the tape tiles and the chart menu field.
#include "tests/app/chartworkspace/ChartScreenFixtures.hpp"
#include "tests/app/chartworkspace/ChartScreenRig.hpp"

#include "app/chartworkspace/ChartHeader.hpp"
#include "app/chartworkspace/ChartMenuField.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/SlidingTabBar.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/foundation/UserDefaults.hpp"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace lv {
namespace {

using namespace lv::testing;

// Both selection tests compare the whole status, severity as well as message, to tell that a
// replay has ended.
const DiagnosticStatus kLiveRestored{DiagnosticSeverity::info, "Live chart restored"};

// Triggers the menu entry whose object name equals the option, without opening the menu. The
// assertion returns from this helper and not from the calling test, so after a missing option the
// test is marked failed but its later expectations still run.
void pick(ChartMenuField *field, const char *option) {
  QAction *entry = field->menu()->findChild<QAction *>(QString::fromLatin1(option));
  ASSERT_NE(entry, nullptr) << option;
  entry->trigger();
}

// Lists the tickers of the recorded chart requests in the order they were made, skipping requests
// to other paths. Duplicates stay in, so the last element is the latest chart request.
std::vector<std::string> requestedChartTickers(const CoordinatorRig &rig) {
  std::vector<std::string> tickers;
  for (const auto &request : rig.http->requests()) {
    const auto at = request.url.find(kChartPath);
    if (at == std::string::npos)
      continue;
    const auto start = at + std::string_view(kChartPath).size();
    // The ticker is what lies between the path and the query: a path followed by "SPY?" and
    // parameters gives "SPY". Without a "?" the find result is npos, the count stays larger than
    // the rest of the string, and substr takes everything to the end.
    tickers.push_back(request.url.substr(start, request.url.find('?') - start));
  }
  return tickers;
}

// The field is a view of its owner's value. A pick goes out through the callback, and the shown
// text changes when the owner calls setValue.
TEST(ChartMenuField, ShowsTheCallersValueAndReportsEveryPick) {
  std::vector<QString> picked;
  ChartMenuField field(QStringLiteral("Ticker"), QStringLiteral("ZZZ"), {QStringLiteral("AAPL"), QStringLiteral("MSFT")},
                       [&](const QString &option) { picked.push_back(option); });
  EXPECT_EQ(field.value(), "ZZZ") << "a value outside the options still shows";
  ASSERT_EQ(field.menu()->actions().size(), 2);
  EXPECT_EQ(field.menu()->actions()[0]->text(), "AAPL");
  pick(&field, "MSFT");
  EXPECT_EQ(field.value(), "ZZZ") << "the field keeps no selection of its own";
  field.setValue(QStringLiteral("MSFT"));
  pick(&field, "MSFT");
  EXPECT_EQ(picked, (std::vector<QString>{"MSFT", "MSFT"})) << "picking the shown value still reports it";
  // Emptying the options clears the menu but must leave the shown value, since the two are set
  // independently.
  field.setOptions({});
  EXPECT_TRUE(field.menu()->actions().isEmpty());
  EXPECT_EQ(field.value(), "MSFT");
}

// Follows one ticker change through its stages: the pick, the queued task that ends replay and
// announces the load, the held load itself, and the settled result.
TEST(ChartHeader, ChoosingATickerEndsReplayThenLoadsAndRestartsPolling) {
  ChartScreenRig screen;
  ChartStore &chart = screen.chart();
  chart.updateMarketContext({"AAPL", "MSFT", "NVDA"}, {});
  chart.liveQuotes.set({}); // the market context itself is not announced
  ChartHeroBar *hero = screen.view->hero();
  EXPECT_EQ(hero->tickerMenu()->options(), (QStringList{"AAPL", "MSFT", "NVDA"}));
  ASSERT_EQ(chart.chartCandles().size(), 126u);
  chart.startReplay(50);
  // Copied before the pick, so that a restart of polling shows as a larger generation at the end.
  const auto polling = screen.coordinator->directQuotePollingGeneration;

  // Holding background work freezes the load once it has begun. Without this the "Loading" status
  // and its colour could be replaced before the checks below read them.
  screen.rig.holdBackgroundWork = true;
  pick(hero->tickerMenu(), "MSFT");
  EXPECT_TRUE(chart.replayModeEnabled()) << "nothing happens before the task runs";
  // The pick leaves its work queued; running the event loop here ends the replay and selects the
  // ticker, while the load stops in heldWork.
  drainEvents();
  EXPECT_EQ(chart.replayStatus(), kLiveRestored);
  EXPECT_FALSE(chart.replayModeEnabled());
  EXPECT_EQ(chart.selectedChartTicker(), "MSFT");
  EXPECT_EQ(chart.chartDataStatus(), (DiagnosticStatus{DiagnosticSeverity::info, "Loading MSFT 1d\u2026"}));
  EXPECT_EQ(hero->tickerMenu()->value(), "MSFT");
  EXPECT_EQ(screen.find<QLabel>("chart_hero_ticker")->text(), "MSFT");
  EXPECT_EQ(hero->statusLine()->text(), "Loading MSFT 1d\u2026");
  EXPECT_EQ(hero->statusLine()->palette().color(QPalette::WindowText), AppPalette::ocean);
  ASSERT_EQ(screen.rig.heldWork.size(), 1u);
  // Holding is switched off before the release, so that work the load starts afterwards, such as
  // the SPY comparison, is not held in its turn.
  screen.rig.holdBackgroundWork = false;
  screen.rig.release(0);
  screen.settle();
  EXPECT_EQ(requestedChartTickers(screen.rig).back(), "SPY") << "the load, then its comparison";
  EXPECT_EQ(chart.chartCandles().size(), 126u);
  EXPECT_GT(screen.coordinator->directQuotePollingGeneration, polling) << "quote polling restarted";
  EXPECT_EQ(hero->statusLine()->palette().color(QPalette::WindowText), AppPalette::success);

  // Both status lines carry the same message under the same identifier.
  const auto lines = screen.view->findChildren<QLabel *>("chart_data_status");
  // The order of the two labels does not matter: they are compared with each other, and then one
  // of them with the store.
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0]->text(), lines[1]->text());
  EXPECT_EQ(lines[0]->text().toStdString(), chart.chartDataStatus().message);
}

// Both actions run against a comparison that keeps failing, with a replay at bar 40. Choosing an
// interval ends the replay, even when it is the interval already shown; a refresh keeps the replay
// and its cursor.
TEST(ChartHeader, TheIntervalAndRefreshLoadWithTheirOwnReasons) {
  struct Case {
    const char *description;
    std::function<void(ChartScreenRig &)> act;
    bool keepsReplay; // a refresh of the chart on screen keeps it, and the replay on it, where it was
    bool pollingRestarted;
    bool comparisonToast; // a comparison failure already standing in its status line is not toasted again
    const char *interval;
  };
  const Case cases[] = {
      {"the interval menu, even on the shown interval",
       [](ChartScreenRig &s) { pick(s.view->hero()->intervalMenu(), "1d"); }, false, false, false, "1d"},
      {"the refresh button", [](ChartScreenRig &s) { s.view->hero()->refreshButton()->click(); }, true, false, false,
       "1d"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    // Each case gets its own screen, so no replay, toast or status carries over from the one
    // before. The failure is registered before the view is shown because appearing already
    // requests the comparison.
    ChartScreenRig screen(false);
    screen.rig.http->fail("/v8/finance/chart/SPY?", HttpFailure::cannotConnect, "Could not connect to the server.");
    screen.view->show();
    screen.settle();
    ChartStore &chart = screen.chart();
    ASSERT_EQ(chart.chartCandles().size(), 126u);
    EXPECT_FALSE(screen.coordinator->toast().has_value()) << "appearing says a failed comparison in place, not in a toast";
    // The expectation above does not stop the test when it fails, so this clears a toast that
    // should not be there before the final toast check.
    screen.coordinator->dismissToast();
    chart.startReplay(40);
    const DiagnosticStatus replaying = chart.replayStatus();
    const auto polling = screen.coordinator->directQuotePollingGeneration;
    // The status, generation and tape are taken as copies before the action, so the later
    // comparisons set old values against new ones.
    const auto tape = chart.tickerTape();
    c.act(screen);
    screen.settle();
    EXPECT_EQ(chart.selectedChartInterval(), c.interval);
    EXPECT_EQ(screen.view->hero()->intervalMenu()->value(), c.interval);
    EXPECT_EQ(chart.replayModeEnabled(), c.keepsReplay);
    if (c.keepsReplay) {
      EXPECT_EQ(chart.replayCursorIndex(), 40) << "the refreshed chart is replayed from the same bar";
    }
    // A kept replay must also keep its status text; an ended one must leave the restored message
    // instead.
    EXPECT_EQ(chart.replayStatus(), c.keepsReplay ? replaying : kLiveRestored);
    EXPECT_EQ(screen.coordinator->directQuotePollingGeneration > polling, c.pollingRestarted);
    EXPECT_EQ(chart.tickerTape(), tape);
    EXPECT_EQ(chart.comparisonStatus().message,
              "Compare SPY unavailable: Market data (query1.finance.yahoo.com): Could not connect to the server.");
    EXPECT_EQ(screen.coordinator->toast().has_value(), c.comparisonToast);
  }
}

// Checks how tiles are drawn from the quotes, then that clicking one selects its ticker, ends
// replay and restarts polling, as the ticker menu does.
TEST(ChartHeader, TheTapeTilesChartTheirTicker) {
  ChartScreenRig screen;
  ChartStore &chart = screen.chart();
  // The lower-case "aapl" is a ticker of its own. With AAPL selected, its tile must not be
  // highlighted, which shows that the match is case-sensitive.
  chart.updateMarketContext({"AAPL", "MSFT", "aapl"}, {});
  // The second number in each quote is the change in percent. AAPL's is exactly 0 and is expected
  // in the success colour, so a colour test of "above zero" would fail here; MSFT's -0.5 gives the
  // danger colour.
  chart.liveQuotes.set({{"AAPL", {"AAPL", 190.5, 0, 0, "", "Yahoo", std::nullopt, std::nullopt}},
                        {"MSFT", {"MSFT", 402.15, -0.5, 0, "", "Yahoo", std::nullopt, std::nullopt}},
                        {"aapl", {"aapl", 1.25, 2, 0, "", "Yahoo", std::nullopt, std::nullopt}}});
  drainEvents();
  const auto &tiles = screen.view->watchlistStrip()->tiles();
  // The loop below indexes the expected table by tile number, so a different count has to stop the
  // test here.
  ASSERT_EQ(tiles.size(), 3u);
  struct Expected {
    const char *ticker;
    bool highlighted;
    QColor change;
  };
  const Expected expected[] = {
      {"AAPL", true, AppPalette::success}, {"MSFT", false, AppPalette::danger}, {"aapl", false, AppPalette::success}};
  for (std::size_t index = 0; index < tiles.size(); ++index) {
    SCOPED_TRACE(expected[index].ticker);
    EXPECT_EQ(tiles[index]->quote().ticker, expected[index].ticker);
    EXPECT_EQ(tiles[index]->isHighlighted(), expected[index].highlighted);
    EXPECT_EQ(tiles[index]->changeLine()->palette().color(QPalette::WindowText), expected[index].change);
  }
  EXPECT_EQ(tiles[1]->toolTip(), "Open MSFT chart");
  EXPECT_EQ(tiles[1]->accessibleName(), "Open MSFT, " + QString::fromStdString(Fmt::currency(402.15, 2)));
  EXPECT_EQ(tiles[1]->changeLine()->text(), QString::fromStdString(Fmt::signedPercent(-0.5, 2)));
  EXPECT_EQ(screen.view->watchlistStrip()->scrollArea()->accessibleName(), "Watchlist quotes");

  const auto polling = screen.coordinator->directQuotePollingGeneration;
  chart.startReplay(20);
  tiles[1]->click();
  screen.settle();
  EXPECT_EQ(chart.selectedChartTicker(), "MSFT");
  EXPECT_FALSE(chart.replayModeEnabled());
  EXPECT_GT(screen.coordinator->directQuotePollingGeneration, polling);
  // The tiles are asked for again after the click and reload, so the check does not lean on tile
  // pointers obtained earlier.
  const auto &moved = screen.view->watchlistStrip()->tiles();
  // With no tiles the loop below would pass without checking anything.
  ASSERT_FALSE(moved.empty());
  for (auto *tile : moved)
    EXPECT_EQ(tile->isHighlighted(), tile->quote().ticker == "MSFT");
}

// The first quote's tile takes a place kept for it: the chart under the strip does not move when it
// comes. With streaming off nothing is kept.
TEST(ChartHeader, TheQuoteStripKeepsItsPlaceBeforeTheFirstQuote) {
  ChartScreenRig screen;
  ChartStore &chart = screen.chart();
  // Starts from a strip without quotes while streaming is still on, the state in which height is
  // reserved.
  chart.liveQuotes.set({});
  drainEvents();
  ASSERT_TRUE(screen.view->watchlistStrip()->tiles().empty());
  QWidget *canvas = &screen.canvas();
  // The canvas position is measured in the view's coordinates, so a height change in anything laid
  // out above it would show as a different top.
  const int canvasTop = canvas->mapTo(screen.view.get(), QPoint(0, 0)).y();
  const int emptyHeight = screen.view->watchlistStrip()->height();
  EXPECT_GT(emptyHeight, 0) << "a place is kept while quotes are awaited";

  chart.liveQuotes.set({{"AAPL", {"AAPL", 190.5, 0.4, 0, "", "Yahoo", std::nullopt, std::nullopt}}});
  drainEvents();
  ASSERT_EQ(screen.view->watchlistStrip()->tiles().size(), 1u);
  EXPECT_EQ(screen.view->watchlistStrip()->height(), emptyHeight);
  EXPECT_EQ(canvas->mapTo(screen.view.get(), QPoint(0, 0)).y(), canvasTop) << "the chart did not jump";

  // Both steps are needed to reach zero height: quotes must be gone, and streaming must be off so
  // that none are awaited.
  chart.realtimeStreamingEnabled.set(false);
  chart.liveQuotes.set({});
  drainEvents();
  EXPECT_EQ(screen.view->watchlistStrip()->height(), 0) << "nothing is awaited";
}

TEST(ChartHeader, ThePickersWriteTheStoreAndStartNoLoad) {
  ChartScreenRig screen;
  ChartStore &chart = screen.chart();
  ChartHeroBar *hero = screen.view->hero();
  // Counted before any picker is touched and compared after the events are drained, so that a load
  // queued by a picker would be caught too.
  const auto requests = screen.rig.chartRequests();
  QComboBox *presentation = hero->presentationPicker();
  EXPECT_EQ(presentation->count(), 5);
  EXPECT_EQ(presentation->itemText(4), "Baseline");
  EXPECT_EQ(presentation->width(), 112);
  presentation->setCurrentIndex(2);
  EXPECT_EQ(chart.selectedChartPresentation(), ChartPresentation::line);

  SlidingTabBar *renderer = hero->rendererPicker();
  EXPECT_EQ(renderer->items(), (QStringList{"Interactive", "Native"}));
  // The second tab is "Native". The click must reach the store and the saved defaults, and it
  // disables the presentation picker without resetting the line presentation chosen above.
  renderer->tabs()[1]->click();
  EXPECT_EQ(chart.chartRenderer(), ChartRenderer::native);
  EXPECT_EQ(screen.rig.defaults->textValue(kChartRendererDefaultsKey), "native");
  EXPECT_FALSE(presentation->isEnabled());
  EXPECT_EQ(chart.selectedChartPresentation(), ChartPresentation::line) << "the stored presentation stays";
  // Changes the store directly to test the other direction: the tab selection and the picker's
  // enabled state must follow without a click.
  chart.chartRenderer.set(ChartRenderer::interactive);
  EXPECT_EQ(renderer->selection(), "Interactive");
  EXPECT_TRUE(presentation->isEnabled());
  drainEvents();
  EXPECT_EQ(screen.rig.chartRequests(), requests);
  EXPECT_EQ(hero->refreshButton()->toolTip(), "Refresh market data");
  EXPECT_EQ(hero->refreshButton()->accessibleName(), "Refresh chart");
}

} // namespace
} // namespace lv
