// The coordinator's watchlist operations on a real workspace file: refusals, store mirroring, selection effects.
#include "app/core/AppCoordinatorWatchlists.hpp"

#include "app/core/AppCoordinatorChart.hpp"
#include "app/core/ChartStore.hpp"

#include "tests/app/watchlists/WatchlistsTestRig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace lv {
namespace {

using namespace lv::testing;

// The message quotes the ticker in capitals although one case below types "brk b": tickers are put
// in upper case before they are judged.
const std::string kBadTicker = "Invalid watchlist: \"BRK B\" is not a ticker symbol (use up to 16 letters, digits and "
                               "the marks . ^ = -, such as AAPL or BRK.B)";

// The first two cases are turned down by the coordinator with its own text. The last two get as
// far as the store, whose reason is shown after "Unable to create watchlist: ". A ticker of two
// spaces counts as one entry for the coordinator, but the store is left with none.
TEST(CoordinatorWatchlists, CreateRefusesBeforeOrInTheStore) {
  struct Case {
    const char *description;
    std::string name;
    std::vector<std::string> tickers;
    std::string toast;
  };
  const Case cases[] = {
      {"blank name", " \t", {"AAPL"}, "Enter a name and at least one ticker"},
      {"no tickers", "Tech", {}, "Enter a name and at least one ticker"},
      {"only a blank ticker: the store refuses",
       "Tech",
       {"  "},
       "Unable to create watchlist: Invalid watchlist: at least one ticker is required"},
      {"a ticker that is no symbol", "Tech", {"AAPL", "brk b"}, "Unable to create watchlist: " + kBadTicker},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    WatchlistsRig rig({list("a", {"AAPL"})}, "a");
    // The file's content is compared before and after, so a refusal that still wrote to the file
    // would show up.
    const auto before = readFileIfExists(rig.file);
    rig.run(createWatchlist(rig.app(), c.name, c.tickers));
    EXPECT_EQ(rig.toastText(), c.toast);
    EXPECT_EQ(rig.shownIDs(), (std::vector<std::string>{"a"}));
    EXPECT_EQ(rig.research().selectedWatchlistID(), "a");
    EXPECT_EQ(readFileIfExists(rig.file), before);
  }
}

// A new list goes to the front, its name trimmed and its tickers in upper case but in the order
// given. Creating also selects it, which fills the ticker draft and moves the chart to the first
// ticker, so "tsla", "AMD" ends as the draft "TSLA,AMD" and the chart on TSLA.
TEST(CoordinatorWatchlists, CreateAddsSelectsAndMovesTheChart) {
  WatchlistsRig rig({list("a", {"AAPL"})}, "a");
  rig.run(createWatchlist(rig.app(), "  Tech ", {"tsla", "AMD"}));
  ASSERT_EQ(rig.research().watchlists().size(), 2u);
  const Watchlist created = rig.research().watchlists().front();
  EXPECT_EQ(created.name, "Tech");
  EXPECT_EQ(created.tickers, (std::vector<std::string>{"TSLA", "AMD"}));
  EXPECT_EQ(rig.storedIDs(), rig.shownIDs());
  EXPECT_EQ(rig.research().selectedWatchlistID(), created.id);
  // The selection must reach the file too, or a restart would open the old list.
  EXPECT_EQ(rig.workspace->load().selectedWatchlistID, created.id);
  EXPECT_EQ(rig.research().tickersInput(), "TSLA,AMD");
  EXPECT_EQ(rig.app().chartStore.selectedChartTicker(), "TSLA");
  EXPECT_EQ(rig.toastText(), "Watchlist \"Tech\" created");
}

TEST(CoordinatorWatchlists, UpdateRewritesTheSelectedListInPlace) {
  // The second list is the selected one, so an update that rewrote the first or moved the edited
  // one to the front would fail the order check.
  WatchlistsRig rig({list("a", {"AAPL"}), list("b", {"MSFT", "NVDA"})}, "b");
  const std::string chartTicker = rig.app().chartStore.selectedChartTicker();
  // Time is moved on so that the edit's stamp can be told from the creation time, which must stay
  // as it was.
  rig.base.clock->advance(std::chrono::minutes(3));
  rig.run(updateCurrentWatchlist(rig.app(), " Renamed ", {"amd", "msft"}));
  EXPECT_EQ(rig.shownIDs(), (std::vector<std::string>{"a", "b"}));
  const Watchlist updated = rig.research().watchlists()[1];
  EXPECT_EQ(updated.name, "Renamed");
  EXPECT_EQ(updated.tickers, (std::vector<std::string>{"AMD", "MSFT"}));
  EXPECT_EQ(updated.createdAt, "2024-01-01T00:00:00Z");
  EXPECT_NE(updated.updatedAt, updated.createdAt);
  // The stored record must match the shown one in full, time stamps included.
  EXPECT_EQ(rig.workspace->load().watchlists[1], updated);
  EXPECT_EQ(rig.research().tickersInput(), "AMD,MSFT");
  // Still in the list, so the chart stays; selecting would have moved it to the first ticker.
  EXPECT_EQ(rig.app().chartStore.selectedChartTicker(), chartTicker);
  EXPECT_FALSE(rig.toastText());
}

// Quote polling follows an edited list: a ticker the edit added is quoted from the next pass on, so
// the desk's realtime context lists what the list holds.
TEST(CoordinatorWatchlists, AnEditedListsNewTickerIsPolledForQuotes) {
  WatchlistsRig rig({list("a", {"AAPL", "QQQ"})}, "a");
  ChartStore &chart = rig.app().chartStore;
  rig.run(startRealtimeStreamingIfNeeded(rig.app()));
  // Waiting for QQQ first proves that polling already runs on the old list, so the edit below
  // meets a stream in progress.
  ASSERT_TRUE(runUntil([&] { return chart.liveQuote("QQQ").has_value(); }));
  rig.run(updateCurrentWatchlist(rig.app(), "a", {"AAPL", "NVDA"}));
  rig.base.clock->advance(std::chrono::seconds(101)); // past the answer cache
  // The clock and the timers are advanced separately: the clock ages the cached answers, the
  // timers set off the next polling pass. The clock goes first so that this pass already sees the
  // later time.
  rig.base.timers->advance(std::chrono::seconds(20));
  // The quote arrives through the event loop, so the test has to wait for it instead of reading it
  // straight away.
  ASSERT_TRUE(runUntil([&] { return chart.liveQuote("NVDA").has_value(); })) << "NVDA was never asked for";
  std::vector<std::string> tape;
  for (const StreamQuote &quote : chart.tickerTape())
    tape.push_back(quote.ticker);
  EXPECT_NE(std::find(tape.begin(), tape.end(), "NVDA"), tape.end());
}

// An edit that takes the charted ticker out of the list moves the chart to the list's first, and
// leaves the chart store a note of it; an edit that keeps it leaves none.
TEST(CoordinatorWatchlists, AnEditThatTakesTheChartedTickerAwaySaysWhichCameInstead) {
  struct Case {
    const char *description;
    std::vector<std::string> tickers;
    const char *charted;
    // The note holds the ticker that left, the list's name and the ticker that came instead.
    std::optional<ChartTickerHandOver> handOver;
  } cases[] = {
      {"the charted ticker stays", {"NVDA", "AAPL"}, "AAPL", std::nullopt},
      {"the charted ticker leaves", {"NVDA", "QQQ"}, "NVDA", ChartTickerHandOver{"AAPL", "Core Watchlist", "NVDA"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    WatchlistsRig rig({list("core", {"NVDA", "QQQ", "AAPL"})}, "core");
    // AAPL is last in the list, and in the first case still isn't first after the edit. A chart
    // that jumped to the first ticker would show NVDA there, so staying and moving can be told
    // apart.
    rig.app().chartStore.selectedChartTicker.set("AAPL");
    rig.run(updateCurrentWatchlist(rig.app(), "Core Watchlist", c.tickers));
    EXPECT_EQ(rig.app().chartStore.selectedChartTicker(), c.charted);
    EXPECT_EQ(rig.app().chartStore.tickerHandOver(), c.handOver);
  }
}

// The first case breaks every rule at once and still gets the message about the selection, so that
// check comes before those of name and tickers.
TEST(CoordinatorWatchlists, UpdateRefusals) {
  struct Case {
    const char *description;
    std::optional<std::string> selected;
    std::string name;
    std::vector<std::string> tickers;
    std::string toast;
  };
  const Case cases[] = {
      {"nothing selected, name empty too", std::nullopt, "", {}, "Select a watchlist before updating it."},
      {"blank name", "a", " ", {"AAPL"}, "Enter a name and at least one ticker"},
      {"a bad ticker", "a", "Tech", {"BRK B"}, "Unable to update watchlist: " + kBadTicker},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    WatchlistsRig rig({list("a", {"AAPL"})}, "a");
    // The selection is set straight on the store, past the coordinator, so the case without one
    // can be built from the same rig.
    rig.research().selectedWatchlistID.set(c.selected);
    rig.run(updateCurrentWatchlist(rig.app(), c.name, c.tickers));
    EXPECT_EQ(rig.toastText(), c.toast);
    // The whole record is compared with a newly built fixture, so a refused update that only
    // touched the time stamp would fail too.
    EXPECT_EQ(rig.research().watchlists().front(), list("a", {"AAPL"}));
  }
}

// Deleting another list leaves the selection, draft and chart alone. Deleting the selected one
// passes the selection to the list that is now first: without "a", that is "b", so draft and chart
// both become MSFT.
TEST(CoordinatorWatchlists, DeleteMovesOnlyASelectionThatPointedThere) {
  struct Case {
    const char *description;
    std::string deleted;
    std::vector<std::string> remaining;
    std::optional<std::string> selection;
    std::string tickersInput;
    std::string chartTicker;
  };
  const Case cases[] = {
      {"not selected", "b", {"a", "c"}, "a", "AAPL", "AAPL"},
      {"selected: the next first list", "a", {"b", "c"}, "b", "MSFT", "MSFT"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    WatchlistsRig rig({list("a", {"AAPL"}), list("b", {"MSFT"}), list("c", {"NVDA"})}, "a");
    rig.run(deleteWatchlist(rig.app(), c.deleted));
    EXPECT_EQ(rig.shownIDs(), c.remaining);
    // Both copies are checked, the shown lists and those in the file, and likewise for the
    // selection below.
    EXPECT_EQ(rig.storedIDs(), c.remaining);
    EXPECT_EQ(rig.research().selectedWatchlistID(), c.selection);
    EXPECT_EQ(rig.workspace->load().selectedWatchlistID, c.selection);
    EXPECT_EQ(rig.research().tickersInput(), c.tickersInput);
    EXPECT_EQ(rig.app().chartStore.selectedChartTicker(), c.chartTicker);
    // A successful delete says nothing; only a failure raises a toast.
    EXPECT_FALSE(rig.toastText());
  }
}

TEST(CoordinatorWatchlists, DeletingTheLastListLeavesDraftAndChart) {
  WatchlistsRig rig({list("a", {"NVDA", "AMD"})}, "a");
  rig.run(deleteWatchlist(rig.app(), "a"));
  EXPECT_TRUE(rig.research().watchlists().empty());
  EXPECT_FALSE(rig.research().selectedWatchlistID());
  // With no list to take over, the draft keeps the deleted list's tickers instead of being
  // cleared.
  EXPECT_EQ(rig.research().tickersInput(), "NVDA,AMD");
  // No list is selected, so only the emptied market context moves the chart: to its fallback ticker.
  EXPECT_EQ(rig.app().chartStore.selectedChartTicker(), "AAPL");
  // The file must drop its selection as well, or it would name a list that no longer exists.
  EXPECT_FALSE(rig.workspace->load().selectedWatchlistID);
}

TEST(CoordinatorWatchlists, FailuresLeaveTheStoresAsTheyWere) {
  WatchlistsRig rig({list("a", {"AAPL"})}, "a");
  // The store refuses the unknown id and its reason ends up in the toast, while the shown lists
  // stay as they were.
  rig.run(deleteWatchlist(rig.app(), "ghost"));
  EXPECT_EQ(rig.toastText(), "Unable to delete watchlist: Watchlist ghost was not found.");
  EXPECT_EQ(rig.shownIDs(), (std::vector<std::string>{"a"}));

  // An id neither the store nor the file knows: selected, then refused when the selections are stored.
  rig.run(selectWatchlist(rig.app(), std::string("nowhere")));
  // The selection changes in memory before it is stored and isn't taken back when storing fails,
  // so memory says "nowhere" while the file still says "a". The draft stays at AAPL because there
  // is no list to fill it from.
  EXPECT_EQ(rig.research().selectedWatchlistID(), "nowhere");
  EXPECT_EQ(rig.research().tickersInput(), "AAPL");
  EXPECT_EQ(rig.toastText(), "Unable to persist settings: Watchlist nowhere was not found.");
  EXPECT_EQ(rig.workspace->load().selectedWatchlistID, "a");
}

// Creating puts the new list first, giving new, a, b; deleting "b" leaves new, a. The update in
// between changes name and tickers but keeps the id, so the same id must lead the list after the
// restart.
TEST(CoordinatorWatchlists, ChangesSurviveARestart) {
  WatchlistsRig rig({list("a", {"AAPL"}), list("b", {"MSFT"})}, "a");
  rig.run(createWatchlist(rig.app(), "Chips", {"NVDA", "AMD"}));
  // The id is made during the create, so it is read from the selection, which the create has just
  // set.
  const std::string created = rig.research().selectedWatchlistID().value();
  rig.run(updateCurrentWatchlist(rig.app(), "Chips II", {"NVDA", "AMD", "TSM"}));
  rig.run(deleteWatchlist(rig.app(), "b"));

  // A new coordinator over a new store on the same file, as after quitting and starting again.
  auto reopened = std::make_shared<NativeWorkspaceStore>(rig.file, rig.base.folder.path / "no-legacy.sqlite3",
                                                         *rig.base.clock);
  // Everything but the workspace comes from the rig, so what the second coordinator knows of the
  // lists has to come from the file.
  AppDependencies deps = rig.base.dependencies();
  deps.workspace = reopened;
  AppCoordinator again(true, std::move(deps));
  // The lists are loaded by a task that starts with the coordinator, so reading them before it
  // ends could find them still empty.
  ASSERT_TRUE(runUntil([&] { return !again.bootstrapTask.isActive(); }));
  const auto &lists = again.researchStore.watchlists();
  ASSERT_EQ(WatchlistsRig::ids(lists), (std::vector<std::string>{created, "a"}));
  EXPECT_EQ(lists.front().name, "Chips II");
  EXPECT_EQ(lists.front().tickers, (std::vector<std::string>{"NVDA", "AMD", "TSM"}));
  EXPECT_EQ(again.researchStore.selectedWatchlistID(), created);
}

} // namespace
} // namespace lv
