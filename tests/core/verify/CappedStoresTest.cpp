// Every store that reads its file whole under a cap, filled to that cap by its own public write: the
// write that would pass it is refused with a sentence, and what was written reads back whole.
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
#include "core/portfolio/LedgerFileManager.hpp"
#include "core/research/NativeResearchService.hpp"
#include "core/workspace/MarketWorkspaceArchive.hpp"
#include "core/workspace/NativeWorkspaceStore.hpp"

#include "tests/core/notebook/NotebookSamples.hpp"
#include "tests/core/workspace/MarketWorkspaceTestSupport.hpp"
#include "tests/support/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace lv {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSmallCap = 64 * 1024;
constexpr std::size_t kArchiveCap = 256 * 1024;
// Each write adds about this much, so a store reaches its cap in a few dozen writes.
const std::string kPiece(3000, 'p');

struct Folder : testing::ScratchFolder {
  Folder() : ScratchFolder("lv-capped-stores") {}
};

// One store: its file, a write that adds the n-th item (throwing when it is refused), and a fresh
// reader's count of the items on disk.
struct Store {
  const char *name;
  fs::path file;
  std::size_t cap;
  std::function<void(int)> add;
  std::function<std::size_t()> reread;
};

RunDetail researchRun(int n) {
  RunDetail detail;
  detail.runID = "run-" + std::to_string(n);
  detail.createdAt = "2024-06-28T12:00:00Z";
  detail.request = decodeJsonText<ResearchRequest>(
      R"({"tickers":["AAPL"],"startDate":"2024-01-02","endDate":"2024-06-28","llmRuntime":"cloud","useLightpanda":false,
          "selectedAnalysts":[],"agentOverrides":[],"paperTrade":false,"strategyScript":"","benchmarkMode":"sp500"})");
  detail.notes = {kPiece};
  detail.portfolioSnapshot = PortfolioSnapshot::notEvaluated(detail.createdAt);
  detail.backtest = notRunBacktestSummary();
  return detail;
}

IntelligenceEvent intelligenceEvent(int n) {
  IntelligenceEvent event;
  event.id = "event-" + std::to_string(n);
  event.vertical = IntelligenceVertical::news;
  event.title = "Rule change " + std::to_string(n);
  event.occurredAt = "2025-12-30T08:00:00Z";
  event.publishedAt = "2025-12-30T09:00:00Z";
  event.sourceURL = "https://wire.example.com/item";
  event.sourceName = "Wire";
  event.detail = std::string(1500, 'd');
  return event;
}

std::uintmax_t sizeOf(const fs::path &file) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  return error ? 0 : size;
}

TEST(CappedStores, EachStoreFilledToItsCapReadsBackWhatItAccepted) {
  const ScopedFileByteLimits limits(kSmallCap, kArchiveCap);
  Folder folder;
  const fs::path root = folder.path;
  auto clock = std::make_shared<ManualClock>(dateFromUnixSeconds(1'767'225'600));
  auto http = std::make_shared<FakeHttpClient>();

  auto defaults = std::make_shared<UserDefaults>(root / "config" / "defaults.json");
  NativeWorkspaceStore workspace(root / "workspace.json", root / "no-legacy.sqlite3", *clock);
  NativeAlertService alerts(root / "alerts.json", {}, clock);
  NativeStrategyRunStore strategyRuns(root / "backtests");
  NativeResearchService research(*http, *clock, nullptr, root / "research", root / "no-legacy.sqlite3");
  ResearchNotebookStore notebook(root / "notebook.json", *clock);
  MarketWorkspaceArchive layouts(root / "market-workspaces.json");
  LedgerFileManager ledgers;
  IntelligenceWorkbenchStore workbench(root / "intel", IntelligenceWorkbenchStore::Seams{http, clock});

  const Store stores[] = {
      {"settings", root / "config" / "defaults.json", kSmallCap,
       [&](int n) {
         defaults->set("layout." + std::to_string(n), kPiece);
         if (const auto failure = defaults->flush())
           throw std::runtime_error(*failure);
       },
       [&] { return UserDefaults(root / "config" / "defaults.json").keys().size(); }},
      {"workspace (strategy presets)", root / "workspace.json", kSmallCap,
       [&](int n) { workspace.saveStrategy("Preset " + std::to_string(n), "score = 1 # " + kPiece, ""); },
       [&] {
         return NativeWorkspaceStore(root / "workspace.json", root / "no-legacy.sqlite3", *clock).load().strategies.size();
       }},
      {"alerts", root / "alerts.json", kSmallCap,
       [&](int) { alerts.create("AAPL", "price", "above", 100, "1d", kPiece); },
       [&] { return NativeAlertService(root / "alerts.json", {}, clock).snapshot().alerts.size(); }},
      {"strategy runs", strategyRuns.fileURL(), kArchiveCap,
       [&](int n) {
         BacktestSummary summary;
         summary.runID = "native-bt-" + std::to_string(n);
         summary.createdAt = "2024-06-28T12:00:00Z";
         summary.summaryNote = kPiece;
         summary.tickers = {"AAPL"};
         strategyRuns.save(summary);
       },
       [&] { return NativeStrategyRunStore(root / "backtests").runs().size(); }},
      {"research runs", research.archiveFile(), kArchiveCap, [&](int n) { research.importRuns({researchRun(n)}); },
       [&] {
         return NativeResearchService(*http, *clock, nullptr, root / "research", root / "no-legacy.sqlite3").nativeRuns().size();
       }},
      {"research notebook", root / "notebook.json", kArchiveCap,
       [&](int n) { notebook.saveThesis(notebook_samples::thesis("T" + std::to_string(n), kPiece)); },
       [&] { return ResearchNotebookStore(root / "notebook.json", *clock).load().theses.size(); }},
      {"market workspace layouts", root / "market-workspaces.json", kArchiveCap,
       [&](int n) {
         MarketWorkspaceConfiguration layout = testing::sampleWorkspace({"AAPL", "MSFT", "NVDA", "SPY", "QQQ", "IWM"});
         layout.id = "W" + std::to_string(n);
         layout.name = "Layout " + std::to_string(n);
         layouts.save(layout);
       },
       [&] { return MarketWorkspaceArchive(root / "market-workspaces.json").load().size(); }},
      {"portfolio ledger", root / "ledgers" / "ledger.json", kArchiveCap,
       [&](int n) {
         ledgers.createFolders(root / "ledgers");
         ledgers.write(root / "ledgers" / "ledger.json", std::string(static_cast<std::size_t>(n + 1) * kPiece.size(), 'l'));
       },
       [&] { return ledgers.read(root / "ledgers" / "ledger.json").size() / kPiece.size(); }},
      {"intelligence workbench", root / "intel" / "workbench.json", kArchiveCap,
       [&](int n) { workbench.importEvents({intelligenceEvent(n)}); },
       [&] { return IntelligenceWorkbenchStore(root / "intel", IntelligenceWorkbenchStore::Seams{http, clock}).load().events.size(); }},
  };
  for (const Store &store : stores) {
    SCOPED_TRACE(store.name);
    std::size_t accepted = 0;
    std::string refusal;
    // Ends at the refusal, or once the file has passed its cap.
    for (int n = 0; n < 10'000 && refusal.empty() && sizeOf(store.file) <= store.cap; ++n) {
      try {
        store.add(n);
        ++accepted;
      } catch (const std::exception &error) {
        refusal = error.what();
      }
    }
    ASSERT_FALSE(refusal.empty()) << "no write was refused, and the file passed its cap";
    EXPECT_GT(accepted, 0u);
    EXPECT_LE(sizeOf(store.file), store.cap);
    EXPECT_TRUE(refusal.find("was not saved") != std::string::npos || refusal.find("would pass its") != std::string::npos)
        << "refused for another reason than its cap: " << refusal;
    std::size_t onDisk = 0;
    EXPECT_NO_THROW(onDisk = store.reread());
    EXPECT_GE(onDisk, accepted) << "a write was accepted and is not in the file";
  }
}

} // namespace
} // namespace lv
