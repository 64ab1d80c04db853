// The research store: starting values, ticker resolution, the stale end date, run lists and workspace snapshots.
#include "app/core/ResearchStore.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/UserDefaults.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lv {
namespace {

// The date table in MovesOnlyYesterdaysEndDateToToday is written around this day, so moving it
// means rewriting those rows. At noon UTC the calendar day is still 15 March in any zone less than
// twelve hours away.
constexpr double kStoreNoonMarch15 = 1710504000; // 2024-03-15T12:00:00Z

// Member order matters: the store is constructed from the defaults and the clock, so both must be
// declared before it, and they are then also destroyed after it. Table tests build a new harness
// per row, so one row's drafts and selections do not carry over into the next.
struct StoreHarness {
  UserDefaults defaults;
  ManualClock clock{dateFromUnixSeconds(kStoreNoonMarch15)};
  ResearchStore store{defaults, clock};
};

TEST(ResearchStore, StartsWithItsPlaceholders) {
  StoreHarness harness;
  const ResearchStore &store = harness.store;
  EXPECT_EQ(store.lastBacktest(), defaultBacktestSummary());
  // The comparison above would still pass if the shared default itself changed, so these two names
  // are pinned as literals.
  EXPECT_EQ(store.lastBacktest().strategyName, "Default");
  EXPECT_EQ(store.lastBacktest().benchmarkName, "Blended Market");
  EXPECT_EQ(store.strategyValidation(), (StrategyValidation{true, "", {}, {}, 1.0}));
  // Vector equality includes order, so the filings entry has to come before the critic.
  const std::vector<AgentModelOverride> routing = {
      {"filings", "mlx-community/Llama-3.2-3B-Instruct-4bit", "Native MLX"},
      {"critic", "mlx-community/Llama-3.2-3B-Instruct-4bit", "Native MLX"}};
  EXPECT_EQ(store.agentOverrides(), routing);
  EXPECT_EQ(store.statusLine(), "Idle");
  EXPECT_EQ(store.runPhase(), "Idle");
  EXPECT_EQ(store.alertMonitorStatus(), (DiagnosticStatus{DiagnosticSeverity::info, "Alert rules not checked yet"}));
  EXPECT_EQ(store.macroDataStatus(), (DiagnosticStatus{DiagnosticSeverity::info, "Macro data not loaded"}));
  EXPECT_EQ(store.alertCenter(), AlertCenterSnapshot::empty());
  EXPECT_EQ(store.alertDraftCondition(), "below");
  EXPECT_EQ(store.alertDraftMetric(), "price");
  EXPECT_EQ(store.alertDraftInterval(), "1d");
  EXPECT_EQ(store.marketScreenerSort(), "attention");
  EXPECT_EQ(store.marketScreenerDirection(), "desc");
  EXPECT_EQ(store.backtestCommissionRate(), 0.001);
  EXPECT_EQ(store.backtestSlippageBps(), 5.0);
  EXPECT_EQ(store.strategyEditorMode(), StrategyEditorMode::code);
  EXPECT_EQ(store.strategyGraph(), StrategyGraph::starter());
  EXPECT_EQ(store.strategyTemplates.size(), 36u);
  EXPECT_FALSE(store.selectedWatchlistID().has_value());
  EXPECT_FALSE(store.deepReviewStatus().has_value());
  EXPECT_TRUE(store.xbrlDataStatus().empty());
}

// Pieces are split on commas, trimmed and upper-cased; empty ones are dropped and the first of
// each repeat keeps its place. In the first row the two aapl pieces become one leading AAPL, the
// gap between the double commas vanishes, and brk.b keeps its dot as BRK.B.
TEST(ResearchStore, ResolvesTickersFromTheDraft) {
  struct Case {
    const char *description;
    const char *input;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"mixed case, blanks, empty piece and repeat", " aapl, MSFT,, aapl ,brk.b ", {"AAPL", "MSFT", "BRK.B"}},
      {"only separators", ",, ,", {}},
      {"empty", "", {}},
      {"line breaks trimmed", "\nspy\n,qqq\t", {"SPY", "QQQ"}},
      {"repeat after upper-casing", "spy,SPY,Spy ", {"SPY"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    StoreHarness harness;
    harness.store.tickersInput.set(c.input);
    EXPECT_EQ(harness.store.resolvedTickers(), c.expected);
  }
  // The helper takes pieces that are already split. "spy" and "SPY " only match once trimmed and
  // upper-cased, so that cleaning has to happen before repeats are looked for.
  EXPECT_EQ(ResearchStore::normalizedUniqueTickers({"spy", "SPY ", ""}), std::vector<std::string>{"SPY"});
  EXPECT_TRUE(ResearchStore::normalizedUniqueTickers({}).empty());
}

TEST(ResearchStore, MovesOnlyYesterdaysEndDateToToday) {
  struct Case {
    const char *description;
    const char *endDate;
    const char *expected;
  };
  // Only the exact text of the previous day moves. The malformed row names that same day without
  // zero padding and still stays as typed.
  const Case cases[] = {
      {"yesterday", "2024-03-14", "2024-03-15"},
      {"today", "2024-03-15", "2024-03-15"},
      {"two days back", "2024-03-13", "2024-03-13"},
      {"tomorrow", "2024-03-16", "2024-03-16"},
      {"malformed", "2024-3-14", "2024-3-14"},
      {"empty", "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    StoreHarness harness;
    harness.store.endDate.set(c.endDate);
    // With the key cleared after the set above, any value found there at the end of the row was
    // written by the refresh itself.
    harness.defaults.remove("draft.endDate");
    // Created after the set, so the signal from that write is not counted.
    QSignalSpy changes(&harness.store, &ObservableStore::changed);
    harness.store.refreshEndDateIfStale();
    EXPECT_EQ(harness.store.endDate(), c.expected);
    // True for the yesterday row alone: it expects one signal and a stored draft, while the other
    // rows expect neither.
    const bool moved = std::string(c.endDate) != c.expected;
    EXPECT_EQ(changes.count(), moved ? 1 : 0);
    EXPECT_EQ(harness.defaults.textValue("draft.endDate"), moved ? std::optional<std::string>(c.expected) : std::nullopt);
  }
  // Across a month end the calendar decides what yesterday was.
  StoreHarness harness;
  // The store already exists when the clock moves, so the refresh has to read the clock at the
  // time of the call. 2024 is a leap year, which makes 29 February the day before 1 March.
  harness.clock.setWall(dateFromUnixSeconds(1709294400)); // 2024-03-01T12:00:00Z
  harness.store.endDate.set("2024-02-29");
  harness.store.refreshEndDateIfStale();
  EXPECT_EQ(harness.store.endDate(), "2024-03-01");
}

TEST(ResearchStore, OffersTheFirstTwelveRunsForComparison) {
  // The counts lie on both sides of the limit: 20 is cut to run-0 through run-11, 12 and 5 come
  // back whole, and 0 gives an empty list.
  for (const int count : {20, 12, 5, 0}) {
    SCOPED_TRACE(count);
    StoreHarness harness;
    std::vector<RunSummary> runs;
    for (int index = 0; index < count; ++index)
      runs.push_back(RunSummary{.runID = "run-" + std::to_string(index)});
    harness.store.runs.set(runs);
    const auto offered = harness.store.latestRunsForComparison();
    // ASSERT leaves the whole test on a wrong size, so the remaining counts are not tried.
    ASSERT_EQ(offered.size(), static_cast<std::size_t>(std::min(count, 12)));
    for (std::size_t index = 0; index < offered.size(); ++index)
      EXPECT_EQ(offered[index].runID, "run-" + std::to_string(index));
  }
}

TEST(ResearchStore, AppliesAWorkspaceSnapshot) {
  const Watchlist core{"w1", "Core", {"AAPL", "MSFT"}, "c", "u"};
  const Watchlist crypto{"w2", "Crypto", {"BTC-USD"}, "c", "u"};
  const Watchlist empty{"w3", "Empty", {}, "c", "u"};
  const StrategyPreset momentum{"s1", "Momentum", "score = 0.7", "", "c", "u"};
  struct Case {
    const char *description;
    WorkspaceSnapshot snapshot;
    std::optional<std::string> watchlistID;
    std::optional<std::string> strategyID;
    const char *tickersInput;
    const char *script; // empty: the starter stays
  };
  // Snapshot values after the leading number are watchlists, strategies, selected watchlist and
  // selected strategy. Only watchlists fall back to the first entry, and only when nothing is
  // selected. An unmatched identifier such as "gone" is kept, but finds no list, so the tickers
  // stay at the starting AAPL,MSFT,NVDA.
  const Case cases[] = {
      {"no selection picks the first list", {1, {core, crypto}, {}, std::nullopt, std::nullopt},
       "w1", std::nullopt, "AAPL,MSFT", ""},
      {"a selected list wins over the first", {1, {core, crypto}, {}, "w2", std::nullopt},
       "w2", std::nullopt, "BTC-USD", ""},
      {"unknown selection stays; tickers unchanged", {1, {core}, {}, "gone", std::nullopt},
       "gone", std::nullopt, "AAPL,MSFT,NVDA", ""},
      {"identifiers compare case-sensitively", {1, {core}, {}, "W1", std::nullopt},
       "W1", std::nullopt, "AAPL,MSFT,NVDA", ""},
      {"no lists, no selection", {1, {}, {momentum}, std::nullopt, std::nullopt},
       std::nullopt, std::nullopt, "AAPL,MSFT,NVDA", ""},
      {"selected strategy replaces the script", {1, {}, {momentum}, std::nullopt, "s1"},
       std::nullopt, "s1", "AAPL,MSFT,NVDA", "score = 0.7"},
      {"no fallback to the first strategy", {1, {core}, {momentum}, "w1", std::nullopt},
       "w1", std::nullopt, "AAPL,MSFT", ""},
      {"a selected list without tickers empties the draft tickers", {1, {empty, core}, {}, std::nullopt, std::nullopt},
       "w3", std::nullopt, "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    StoreHarness harness;
    // A selection made beforehand shows that a snapshot without a strategy clears it instead of
    // leaving it.
    harness.store.selectedStrategyID.set("earlier");
    // Must be read before the snapshot is applied, because the strategy row replaces the script.
    const std::string starter = harness.store.strategyScript();
    harness.store.applyNativeWorkspace(c.snapshot);
    EXPECT_EQ(harness.store.watchlists(), c.snapshot.watchlists);
    EXPECT_EQ(harness.store.strategies(), c.snapshot.strategies);
    EXPECT_EQ(harness.store.selectedWatchlistID(), c.watchlistID);
    EXPECT_EQ(harness.store.selectedStrategyID(), c.strategyID);
    EXPECT_EQ(harness.store.tickersInput(), c.tickersInput);
    EXPECT_EQ(harness.store.strategyScript(), *c.script ? std::string(c.script) : starter);
    // Spells out the identifiers of the lists above, so "gone" and "W1" count as not found. A row
    // using a new list needs its identifier added here.
    const bool listFound = c.watchlistID && (c.watchlistID == "w1" || c.watchlistID == "w2" || c.watchlistID == "w3");
    EXPECT_EQ(harness.store.currentWatchlist().has_value(), listFound);
    // Having an identifier is enough here because the only one used, s1, is in its row's snapshot;
    // a row with an unknown strategy would need its own expectation.
    EXPECT_EQ(harness.store.currentStrategy().has_value(), c.strategyID.has_value());
    // The draft in the defaults follows the fields that changed.
    if (listFound) {
      EXPECT_EQ(harness.defaults.textValue("draft.tickersInput"), c.tickersInput);
    }
  }
}

// Two set calls and two modify calls must add up to four signals. The ticker write still counts
// once, although it also updates the draft in the defaults.
TEST(ResearchStore, EachWriteAnnouncesOneChange) {
  StoreHarness harness;
  QSignalSpy changes(&harness.store, &ObservableStore::changed);
  harness.store.isRunning.set(true);
  harness.store.notes.modify([](auto &notes) { notes.push_back("Native workspace loaded."); });
  harness.store.featureStatuses.modify([](auto &statuses) { statuses["macro"] = {DiagnosticSeverity::warning, "stale"}; });
  harness.store.tickersInput.set("SPY");
  EXPECT_EQ(changes.count(), 4);
  EXPECT_EQ(harness.store.notes(), std::vector<std::string>{"Native workspace loaded."});
  EXPECT_EQ(harness.store.featureStatuses().at("macro").message, "stale");
}

} // namespace
} // namespace lv
