// Every store that rewrites a whole file, with another writer (a sync tool, a restore, a second copy
// of the program) changing the file between two of the program's own writes: the other writer's change
// is still in the file afterwards, and the program's own change is either kept too or refused with a
// sentence and kept on the next try.
#include "core/alerts/NativeAlertService.hpp"
#include "core/backtest/NativeStrategyRunStore.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/intel/IntelligenceWorkbenchStore.hpp"
#include "core/notebook/ResearchNotebookStore.hpp"
#include "core/portfolio/NativePortfolioPersistence.hpp"
#include "core/portfolio/NativePortfolioService.hpp"
#include "core/research/NativeResearchService.hpp"
#include "core/workspace/MarketWorkspaceArchive.hpp"
#include "core/workspace/NativeWorkspaceStore.hpp"

#include "tests/core/notebook/NotebookSamples.hpp"
#include "tests/core/workspace/MarketWorkspaceTestSupport.hpp"
#include "tests/support/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Named apart from the other sweeps, which share a unity build with this one.
namespace lv::other_writers_test {
namespace {

namespace fs = std::filesystem;

struct Folder : testing::ScratchFolder {
  Folder() : ScratchFolder("lv-other-writers") {}
};

// One store: the program's first write (which leaves its copy of the file in memory, where it keeps
// one), the other writer's change, the program's next write, and a fresh reader's view of both.
struct Store {
  const char *name;
  std::function<void()> ownFirst;
  std::function<void()> other;
  std::function<void()> ownNext;
  std::function<bool()> otherSurvives;
  std::function<bool()> ownKept; // the first and the next own write
};

RunDetail researchRun(const std::string &id) {
  RunDetail detail;
  detail.runID = id;
  detail.createdAt = "2024-06-28T12:00:00Z";
  detail.request = decodeJsonText<ResearchRequest>(
      R"({"tickers":["AAPL"],"startDate":"2024-01-02","endDate":"2024-06-28","llmRuntime":"cloud","useLightpanda":false,
          "selectedAnalysts":[],"agentOverrides":[],"paperTrade":false,"strategyScript":"","benchmarkMode":"sp500"})");
  detail.portfolioSnapshot = PortfolioSnapshot::notEvaluated(detail.createdAt);
  detail.backtest = notRunBacktestSummary();
  return detail;
}

BacktestSummary strategyRun(const std::string &id) {
  BacktestSummary summary;
  summary.runID = id;
  summary.createdAt = "2024-06-28T12:00:00Z";
  summary.tickers = {"AAPL"};
  return summary;
}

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

MarketWorkspaceConfiguration layout(const std::string &id) {
  MarketWorkspaceConfiguration configuration = testing::sampleWorkspace({"AAPL", "MSFT", "NVDA", "SPY", "QQQ", "IWM"});
  configuration.id = id;
  configuration.name = "Layout " + id;
  return configuration;
}

template <class Items, class Key> bool holdsAll(const Items &items, Key key, std::initializer_list<std::string> wanted) {
  return std::ranges::all_of(wanted, [&](const std::string &id) {
    return std::ranges::any_of(items, [&](const auto &item) { return key(item) == id; });
  });
}

TEST(OtherWriters, EveryWholeFileStoreKeepsAChangeAnotherWriterMadeBetweenTwoOfItsWrites) {
  Folder folder;
  const fs::path root = folder.path;
  auto clock = std::make_shared<ManualClock>(dateFromUnixSeconds(1'767'225'600));
  auto http = std::make_shared<FakeHttpClient>();
  const NativeAlertService::Observe observe = [&](const std::string &, const std::string &, const std::string &,
                                                  const CancelToken *) {
    return AlertObservation{50, clock->now(), "Scripted"};
  };

  const fs::path settingsFile = root / "config" / "defaults.json";
  auto defaults = std::make_shared<UserDefaults>(settingsFile);
  NativeWorkspaceStore workspace(root / "workspace.json", root / "no-legacy.sqlite3", *clock);
  NativeAlertService alerts(root / "alerts.json", observe, clock);
  std::string ownRule;
  NativeStrategyRunStore strategyRuns(root / "backtests");
  NativeResearchService research(*http, *clock, nullptr, root / "research", root / "no-legacy.sqlite3");
  ResearchNotebookStore notebook(root / "notebook.json", *clock);
  MarketWorkspaceArchive layouts(root / "market-workspaces.json");
  const LedgerSetup ledgerSetup{.fileURL = root / "ledgers" / "portfolio.json",
                                .legacyDatabaseURL = root / "no-legacy.sqlite3",
                                .clock = clock.get()};
  NativePortfolioService portfolio(ledgerSetup);
  const auto workbenchAt = [&](const fs::path &directory) {
    return std::make_unique<IntelligenceWorkbenchStore>(directory, IntelligenceWorkbenchStore::Seams{http, clock});
  };
  auto workbench = workbenchAt(root / "intel");
  auto evidence = workbenchAt(root / "evidence");
  fs::create_directories(root / "documents");
  const auto captureNamed = [&](IntelligenceWorkbenchStore &store, const std::string &title) {
    const fs::path document = root / "documents" / (title + ".txt");
    std::ofstream(document) << "Capture " << title;
    store.captureFile(document);
  };
  const auto captureTitles = [&] {
    std::vector<std::string> sources;
    for (const EvidenceCapture &capture : workbenchAt(root / "evidence")->load().captures)
      sources.push_back(fs::path(capture.sourceURL).stem().string());
    return sources;
  };

  const Store stores[] = {
      {"settings",
       [&] {
         defaults->set("own.first", true);
         if (const auto failure = defaults->flush())
           throw std::runtime_error(*failure);
       },
       [&] { UserDefaults(settingsFile).set("other.window", std::int64_t{7}); },
       [&] {
         defaults->set("own.next", true);
         if (const auto failure = defaults->flush())
           throw std::runtime_error(*failure);
       },
       [&] { return UserDefaults(settingsFile).contains("other.window"); },
       [&] {
         const UserDefaults reader(settingsFile);
         return reader.contains("own.first") && reader.contains("own.next");
       }},
      {"workspace",
       [&] { workspace.createWatchlist("own first", {"AAPL"}); },
       [&] { NativeWorkspaceStore(root / "workspace.json", root / "no-legacy.sqlite3", *clock).createWatchlist("other", {"MSFT"}); },
       [&] { workspace.createWatchlist("own next", {"NVDA"}); },
       [&] {
         return holdsAll(NativeWorkspaceStore(root / "workspace.json", root / "no-legacy.sqlite3", *clock).load().watchlists,
                         [](const Watchlist &list) { return list.name; }, {"other"});
       },
       [&] {
         return holdsAll(NativeWorkspaceStore(root / "workspace.json", root / "no-legacy.sqlite3", *clock).load().watchlists,
                         [](const Watchlist &list) { return list.name; }, {"own first", "own next"});
       }},
      {"alerts (the next write is a check pass)",
       [&] { ownRule = alerts.create("AAPL", "price", "above", 100, "1d", "own rule").id; },
       [&] { NativeAlertService(root / "alerts.json", observe, clock).create("MSFT", "price", "above", 100, "1d", "other rule"); },
       [&] { alerts.check(); },
       [&] {
         return holdsAll(NativeAlertService(root / "alerts.json", observe, clock).snapshot().alerts,
                         [](const PriceAlert &rule) { return rule.note; }, {"other rule"});
       },
       [&] { return NativeAlertService(root / "alerts.json", observe, clock).snapshot().checks.contains(ownRule); }},
      {"portfolio ledger (the next write is a holding)",
       [&] { portfolio.recordHolding("AAPL", 1, 10, clock->now(), "own first"); },
       [&] { NativePortfolioService(ledgerSetup).recordHolding("MSFT", 1, 10, clock->now(), "other"); },
       [&] { portfolio.recordHolding("NVDA", 1, 10, clock->now(), "own next"); },
       [&] {
         return holdsAll(NativePortfolioPersistence(ledgerSetup).load().positions,
                         [](const auto &position) { return position.ticker; }, {"MSFT"});
       },
       [&] {
         return holdsAll(NativePortfolioPersistence(ledgerSetup).load().positions,
                         [](const auto &position) { return position.ticker; }, {"AAPL", "NVDA"});
       }},
      {"strategy runs",
       [&] { strategyRuns.save(strategyRun("own-first")); },
       [&] { NativeStrategyRunStore(root / "backtests").save(strategyRun("other")); },
       [&] { strategyRuns.save(strategyRun("own-next")); },
       [&] {
         return holdsAll(NativeStrategyRunStore(root / "backtests").runs(),
                         [](const BacktestSummary &run) { return run.runID.value_or(""); }, {"other"});
       },
       [&] {
         return holdsAll(NativeStrategyRunStore(root / "backtests").runs(),
                         [](const BacktestSummary &run) { return run.runID.value_or(""); }, {"own-first", "own-next"});
       }},
      {"research runs",
       [&] { research.importRuns({researchRun("own-first")}); },
       [&] {
         NativeResearchService(*http, *clock, nullptr, root / "research", root / "no-legacy.sqlite3").importRuns({researchRun("other")});
       },
       [&] { research.importRuns({researchRun("own-next")}); },
       [&] {
         return holdsAll(NativeResearchService(*http, *clock, nullptr, root / "research", root / "no-legacy.sqlite3").nativeRuns(),
                         [](const RunSummary &run) { return run.runID; }, {"other"});
       },
       [&] {
         return holdsAll(NativeResearchService(*http, *clock, nullptr, root / "research", root / "no-legacy.sqlite3").nativeRuns(),
                         [](const RunSummary &run) { return run.runID; }, {"own-first", "own-next"});
       }},
      {"research notebook",
       [&] { notebook.saveThesis(notebook_samples::thesis("own-first")); },
       [&] { ResearchNotebookStore(root / "notebook.json", *clock).saveThesis(notebook_samples::thesis("other")); },
       [&] { notebook.saveThesis(notebook_samples::thesis("own-next")); },
       [&] {
         return holdsAll(ResearchNotebookStore(root / "notebook.json", *clock).load().theses,
                         [](const ResearchThesis &thesis) { return thesis.id; }, {"other"});
       },
       [&] {
         return holdsAll(ResearchNotebookStore(root / "notebook.json", *clock).load().theses,
                         [](const ResearchThesis &thesis) { return thesis.id; }, {"own-first", "own-next"});
       }},
      {"market workspace layouts",
       [&] { layouts.save(layout("own-first")); },
       [&] { MarketWorkspaceArchive(root / "market-workspaces.json").save(layout("other")); },
       [&] { layouts.save(layout("own-next")); },
       [&] {
         return holdsAll(MarketWorkspaceArchive(root / "market-workspaces.json").load(),
                         [](const MarketWorkspaceConfiguration &stored) { return stored.id; }, {"other"});
       },
       [&] {
         return holdsAll(MarketWorkspaceArchive(root / "market-workspaces.json").load(),
                         [](const MarketWorkspaceConfiguration &stored) { return stored.id; }, {"own-first", "own-next"});
       }},
      {"intelligence workbench events",
       [&] { workbench->importEvents({intelligenceEvent("own-first")}); },
       [&] { workbenchAt(root / "intel")->importEvents({intelligenceEvent("other")}); },
       [&] { workbench->importEvents({intelligenceEvent("own-next")}); },
       [&] {
         return holdsAll(workbenchAt(root / "intel")->load().events, [](const IntelligenceEvent &event) { return event.id; },
                         {"other"});
       },
       [&] {
         return holdsAll(workbenchAt(root / "intel")->load().events, [](const IntelligenceEvent &event) { return event.id; },
                         {"own-first", "own-next"});
       }},
      {"evidence captures",
       [&] { captureNamed(*evidence, "own-first"); },
       [&] { captureNamed(*workbenchAt(root / "evidence"), "other"); },
       [&] { captureNamed(*evidence, "own-next"); },
       [&] { return holdsAll(captureTitles(), [](const std::string &title) { return title; }, {"other"}); },
       [&] { return holdsAll(captureTitles(), [](const std::string &title) { return title; }, {"own-first", "own-next"}); }},
  };
  for (const Store &store : stores) {
    SCOPED_TRACE(store.name);
    ASSERT_NO_THROW(store.ownFirst());
    ASSERT_NO_THROW(store.other());
    try {
      store.ownNext();
    } catch (const std::exception &error) {
      // Refused for the other writer's change, said so, and kept when made again.
      EXPECT_NE(std::string(error.what()).find("another program changed it"), std::string::npos) << error.what();
      EXPECT_NO_THROW(store.ownNext());
    }
    EXPECT_TRUE(store.otherSurvives()) << "the other writer's change was written over";
    EXPECT_TRUE(store.ownKept()) << "the program's own change is not in the file";
  }
}

} // namespace
} // namespace lv::other_writers_test
