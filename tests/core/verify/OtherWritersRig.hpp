// The table of every store that rewrites a whole file, shared by the sweeps of other writers and by
// the helper program that plays another writer in a process of its own.
#pragma once

#include "core/alerts/NativeAlertService.hpp"
#include "core/backtest/NativeStrategyRunStore.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/intel/IntelligenceWorkbenchStore.hpp"
#include "core/notebook/ResearchNotebookStore.hpp"
#include "core/portfolio/NativePortfolioService.hpp"
#include "core/research/NativeResearchService.hpp"
#include "core/workspace/MarketWorkspaceArchive.hpp"
#include "core/workspace/NativeWorkspaceStore.hpp"

#include "tests/support/ScratchFolder.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv::other_writers_test {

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

// Every whole-file store over one scratch folder, each with the instance that makes the program's own
// writes (and keeps its copy of the file in memory, where it keeps one); `stores` is the table.
struct Rig {
  std::optional<Folder> folder; // none when the folder is another process's
  const fs::path root;
  const std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(dateFromUnixSeconds(1'767'225'600));
  const std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
  const NativeAlertService::Observe observe = [clock = clock](const std::string &, const std::string &,
                                                              const std::string &, const CancelToken *) {
    return AlertObservation{50, clock->now(), "Scripted"};
  };
  const fs::path settingsFile = root / "config" / "defaults.json";
  const LedgerSetup ledgerSetup{.fileURL = root / "ledgers" / "portfolio.json",
                                .legacyDatabaseURL = root / "no-legacy.sqlite3",
                                .clock = clock.get()};
  std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(settingsFile);
  NativeWorkspaceStore workspace{root / "workspace.json", root / "no-legacy.sqlite3", *clock};
  NativeAlertService alerts{root / "alerts.json", observe, clock};
  std::string ownRule;
  NativeStrategyRunStore strategyRuns{root / "backtests"};
  NativeResearchService research{*http, *clock, nullptr, root / "research", root / "no-legacy.sqlite3"};
  ResearchNotebookStore notebook{root / "notebook.json", *clock};
  MarketWorkspaceArchive layouts{root / "market-workspaces.json"};
  NativePortfolioService portfolio{ledgerSetup};
  std::unique_ptr<IntelligenceWorkbenchStore> workbench = workbenchAt(root / "intel");
  std::unique_ptr<IntelligenceWorkbenchStore> evidence = workbenchAt(root / "evidence");
  std::vector<Store> stores;

  // Over a fresh scratch folder, or over the folder of the process whose other writer this one plays.
  Rig();
  explicit Rig(fs::path folder);
  void fillStores();
  std::unique_ptr<IntelligenceWorkbenchStore> workbenchAt(const fs::path &directory) const {
    return std::make_unique<IntelligenceWorkbenchStore>(directory, IntelligenceWorkbenchStore::Seams{http, clock});
  }
  void captureNamed(IntelligenceWorkbenchStore &store, const std::string &title) const {
    const fs::path document = root / "documents" / (title + ".txt");
    std::ofstream(document) << "Capture " << title;
    store.captureFile(document);
  }
  std::vector<std::string> captureTitles() const {
    std::vector<std::string> sources;
    for (const EvidenceCapture &capture : workbenchAt(root / "evidence")->load().captures)
      sources.push_back(fs::path(capture.sourceURL).stem().string());
    return sources;
  }
};

} // namespace lv::other_writers_test
