// The table of every store that rewrites a whole file, with the program's own writes and another writer's.
#include "tests/core/verify/OtherWritersRig.hpp"

#include "core/foundation/Dates.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/portfolio/NativePortfolioPersistence.hpp"

#include "tests/core/notebook/NotebookSamples.hpp"
#include "tests/core/workspace/MarketWorkspaceTestSupport.hpp"

#include <algorithm>
#include <stdexcept>

namespace lv::other_writers_test {
namespace {

// Builds a run that differs from its siblings only by ID: the date, request, snapshot and backtest
// are the same for each call. The readers below match on the ID alone, so each call needs its own.
RunDetail researchRun(const std::string &id) {
  RunDetail detail;
  detail.runID = id;
  detail.createdAt = "2024-06-28T12:00:00Z";
  // The request goes through the JSON decoder instead of being filled field by field. The line
  // break inside the raw string falls between two members, where JSON allows whitespace.
  detail.request = decodeJsonText<ResearchRequest>(
      R"({"tickers":["AAPL"],"startDate":"2024-01-02","endDate":"2024-06-28","llmRuntime":"cloud","useLightpanda":false,
          "selectedAnalysts":[],"agentOverrides":[],"paperTrade":false,"strategyScript":"","benchmarkMode":"sp500"})");
  // The snapshot takes its date from createdAt, so that field has to be set first; otherwise an
  // empty string would be passed.
  detail.portfolioSnapshot = PortfolioSnapshot::notEvaluated(detail.createdAt);
  detail.backtest = notRunBacktestSummary();
  return detail;
}

// runID is optional in BacktestSummary, and the table's readers turn a missing one into an empty
// string, which matches none of the IDs they look for.
BacktestSummary strategyRun(const std::string &id) {
  BacktestSummary summary;
  summary.runID = id;
  summary.createdAt = "2024-06-28T12:00:00Z";
  summary.tickers = {"AAPL"};
  return summary;
}

// The ID also goes into the title, so "own-first" gives "Rule change own-first"; dates and source
// are the same for all events made here.
IntelligenceEvent intelligenceEvent(const std::string &id) {
  IntelligenceEvent event;
  event.id = id;
  event.vertical = IntelligenceVertical::news;
  event.title = "Rule change " + id;
  event.occurredAt = "2025-12-30T08:00:00Z";
  event.publishedAt = "2025-12-30T09:00:00Z";
  event.sourceURL = "https://wire.example.com/item";
  event.sourceName = "Wire";
  return event;
}

// The sample brings its own ID and name, so both are replaced to keep layouts saved side by side
// distinct. The reader compares the ID, not the name.
MarketWorkspaceConfiguration layout(const std::string &id) {
  MarketWorkspaceConfiguration configuration = testing::sampleWorkspace({"AAPL", "MSFT", "NVDA", "SPY", "QQQ", "IWM"});
  configuration.id = id;
  configuration.name = "Layout " + id;
  return configuration;
}

// True when each wanted ID equals the key of at least one item. Order, duplicates and further
// items don't matter: items "own-first", "other", "own-next" satisfy a wanted list of "own-first"
// and "own-next", but without "own-next" the result is false. An empty wanted list gives true, and
// an empty item list gives false for any wanted ID.
template <class Items, class Key> bool holdsAll(const Items &items, Key key, std::initializer_list<std::string> wanted) {
  return std::ranges::all_of(wanted, [&](const std::string &id) {
    return std::ranges::any_of(items, [&](const auto &item) { return key(item) == id; });
  });
}

} // namespace

// Members are initialised in declaration order, so folder exists before root reads its path, and
// root is set before the stores whose default initialisers build paths from it. Moving root above
// folder in the struct would read an empty optional.
Rig::Rig() : folder(std::in_place), root(folder->path) { fillStores(); }

// The parameter hides the member of the same name: the path moves into root and the optional
// member stays empty, so this Rig holds no scratch folder of its own.
Rig::Rig(fs::path folder) : root(std::move(folder)) { fillStores(); }

// The lambdas capture this, so the table is valid only while this Rig stays alive at the same
// address. Own writes go through the long-lived members, while the other writer and both checks
// build new instances over the same paths, so a check can't be satisfied by what a member still
// holds in memory.
void Rig::fillStores() {
  // captureNamed writes its text files here through an ofstream, which doesn't create directories.
  // A folder that already exists is no error, so a second Rig over the same root can run this too.
  // The file name matters later: "own-first.txt" is matched by its stem, "own-first".
  fs::create_directories(root / "documents");
  // Initialisers follow the field order of Store: name, first write, other write, next write,
  // other survives, own kept. The last two have the same type, so swapping them would still
  // compile and only mix up the test messages.
  stores = {
      {"settings",
       [this] {
         defaults->set("own.first", true);
         // flush reports failure by returning text, so it is turned into an exception here to
         // reach the tests the way a throwing store would.
         if (const auto failure = defaults->flush())
           throw std::runtime_error(*failure);
       },
       [this] { UserDefaults(settingsFile).set("other.window", std::int64_t{7}); },
       [this] {
         defaults->set("own.next", true);
         // The text is passed on unchanged because the tests search it for "another program
         // changed it" to tell a refusal from other errors. After a refusal the whole step runs
         // again, setting the key and flushing once more.
         if (const auto failure = defaults->flush())
           throw std::runtime_error(*failure);
       },
       [this] { return UserDefaults(settingsFile).contains("other.window"); },
       [this] {
         // Both keys are looked up through one reader, and only their presence counts, not their
         // values.
         const UserDefaults reader(settingsFile);
         return reader.contains("own.first") && reader.contains("own.next");
       }},
      {"workspace",
       [this] { workspace.createWatchlist("own first", {"AAPL"}); },
       [this] { NativeWorkspaceStore(root / "workspace.json", root / "no-legacy.sqlite3", *clock).createWatchlist("other", {"MSFT"}); },
       [this] { workspace.createWatchlist("own next", {"NVDA"}); },
       [this] {
         // createWatchlist is given a name and symbols but no ID, so lists are matched by name.
         return holdsAll(NativeWorkspaceStore(root / "workspace.json", root / "no-legacy.sqlite3", *clock).load().watchlists,
                         [](const Watchlist &list) { return list.name; }, {"other"});
       },
       [this] {
         return holdsAll(NativeWorkspaceStore(root / "workspace.json", root / "no-legacy.sqlite3", *clock).load().watchlists,
                         [](const Watchlist &list) { return list.name; }, {"own first", "own next"});
       }},
      {"alerts (the next write is a check pass)",
       [this] { ownRule = alerts.create("AAPL", "price", "above", 100, "1d", "own rule").id; },
       [this] { NativeAlertService(root / "alerts.json", observe, clock).create("MSFT", "price", "above", 100, "1d", "other rule"); },
       [this] { alerts.check(); },
       [this] {
         // The rule may have been made in another process, which can't hand its ID back to this
         // Rig, so the fixed note identifies it. The own check instead uses ownRule, which the
         // first write fills in, so it means nothing before that step has run.
         return holdsAll(NativeAlertService(root / "alerts.json", observe, clock).snapshot().alerts,
                         [](const PriceAlert &rule) { return rule.note; }, {"other rule"});
       },
       [this] { return NativeAlertService(root / "alerts.json", observe, clock).snapshot().checks.contains(ownRule); }},
      {"portfolio ledger (the next write is a holding)",
       [this] { portfolio.recordHolding("AAPL", 1, 10, clock->now(), "own first"); },
       [this] { NativePortfolioService(ledgerSetup).recordHolding("MSFT", 1, 10, clock->now(), "other"); },
       [this] { portfolio.recordHolding("NVDA", 1, 10, clock->now(), "own next"); },
       [this] {
         // Each writer records a ticker of its own, MSFT here against AAPL and NVDA, so the ticker
         // alone shows whose holding is in the ledger.
         return holdsAll(NativePortfolioPersistence(ledgerSetup).load().positions,
                         [](const auto &position) { return position.ticker; }, {"MSFT"});
       },
       [this] {
         return holdsAll(NativePortfolioPersistence(ledgerSetup).load().positions,
                         [](const auto &position) { return position.ticker; }, {"AAPL", "NVDA"});
       }},
      {"strategy runs",
       [this] { strategyRuns.save(strategyRun("own-first")); },
       [this] { NativeStrategyRunStore(root / "backtests").save(strategyRun("other")); },
       [this] { strategyRuns.save(strategyRun("own-next")); },
       [this] {
         return holdsAll(NativeStrategyRunStore(root / "backtests").runs(),
                         [](const BacktestSummary &run) { return run.runID.value_or(""); }, {"other"});
       },
       [this] {
         return holdsAll(NativeStrategyRunStore(root / "backtests").runs(),
                         [](const BacktestSummary &run) { return run.runID.value_or(""); }, {"own-first", "own-next"});
       }},
      {"research runs",
       [this] { research.importRuns({researchRun("own-first")}); },
       [this] {
         NativeResearchService(*http, *clock, nullptr, root / "research", root / "no-legacy.sqlite3").importRuns({researchRun("other")});
       },
       [this] { research.importRuns({researchRun("own-next")}); },
       [this] {
         return holdsAll(NativeResearchService(*http, *clock, nullptr, root / "research", root / "no-legacy.sqlite3").nativeRuns(),
                         [](const RunSummary &run) { return run.runID; }, {"other"});
       },
       [this] {
         return holdsAll(NativeResearchService(*http, *clock, nullptr, root / "research", root / "no-legacy.sqlite3").nativeRuns(),
                         [](const RunSummary &run) { return run.runID; }, {"own-first", "own-next"});
       }},
      {"research notebook",
       [this] { notebook.saveThesis(notebook_samples::thesis("own-first")); },
       [this] { ResearchNotebookStore(root / "notebook.json", *clock).saveThesis(notebook_samples::thesis("other")); },
       [this] { notebook.saveThesis(notebook_samples::thesis("own-next")); },
       [this] {
         return holdsAll(ResearchNotebookStore(root / "notebook.json", *clock).load().theses,
                         [](const ResearchThesis &thesis) { return thesis.id; }, {"other"});
       },
       [this] {
         return holdsAll(ResearchNotebookStore(root / "notebook.json", *clock).load().theses,
                         [](const ResearchThesis &thesis) { return thesis.id; }, {"own-first", "own-next"});
       }},
      {"market workspace layouts",
       [this] { layouts.save(layout("own-first")); },
       [this] { MarketWorkspaceArchive(root / "market-workspaces.json").save(layout("other")); },
       [this] { layouts.save(layout("own-next")); },
       [this] {
         return holdsAll(MarketWorkspaceArchive(root / "market-workspaces.json").load(),
                         [](const MarketWorkspaceConfiguration &stored) { return stored.id; }, {"other"});
       },
       [this] {
         return holdsAll(MarketWorkspaceArchive(root / "market-workspaces.json").load(),
                         [](const MarketWorkspaceConfiguration &stored) { return stored.id; }, {"own-first", "own-next"});
       }},
      {"intelligence workbench events",
       [this] { workbench->importEvents({intelligenceEvent("own-first")}); },
       [this] { workbenchAt(root / "intel")->importEvents({intelligenceEvent("other")}); },
       [this] { workbench->importEvents({intelligenceEvent("own-next")}); },
       [this] {
         // The temporary store lives until the end of the full expression, so the events stay
         // readable throughout the search. Events and captures use separate directories, "intel"
         // and "evidence", so neither table entry writes into the other's files.
         return holdsAll(workbenchAt(root / "intel")->load().events, [](const IntelligenceEvent &event) { return event.id; },
                         {"other"});
       },
       [this] {
         return holdsAll(workbenchAt(root / "intel")->load().events, [](const IntelligenceEvent &event) { return event.id; },
                         {"own-first", "own-next"});
       }},
      {"evidence captures",
       [this] { captureNamed(*evidence, "own-first"); },
       [this] { captureNamed(*workbenchAt(root / "evidence"), "other"); },
       [this] { captureNamed(*evidence, "own-next"); },
       [this] { return holdsAll(captureTitles(), [](const std::string &title) { return title; }, {"other"}); },
       [this] { return holdsAll(captureTitles(), [](const std::string &title) { return title; }, {"own-first", "own-next"}); }},
  };
}

} // namespace lv::other_writers_test
