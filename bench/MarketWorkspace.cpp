// The market workspace's two heavy calls next to plain peers measured in the same run: a
// workspace-scoped drawing update over six full panes against copying the six lists, and saving into
// an archive of 200 workspaces against one atomic write of the same bytes.
#include "bench/SideBySide.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/workspace/MarketWorkspaceArchive.hpp"
#include "core/workspace/MarketWorkspaceConfiguration.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Times a workspace-wide drawing update and an archive save, each against a simpler peer. Both
// benchmarks hand two callables to sideBySide, the workspace code first and the peer second, with
// the test data built before the measured calls. The save benchmark keeps its two files in a
// scratch directory that is created on first use and removed when static objects are destroyed.
// Its archive file has to be written before the archive object is put over it and saved to.
const fs::path &workspaceScratchRoot() {
  static const fs::path root = [] {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string
    // and not a temporary path.
    std::string pattern = (fs::temp_directory_path() / "lv-bench-workspace-XXXXXX").string();
    return fs::path(::mkdtemp(pattern.data()));
  }();
  // Constructed after root and therefore destroyed before it, so the path is still alive when the
  // destructor uses it. The error_code overload keeps a failed removal from throwing out of a
  // destructor.
  static const struct Cleanup {
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(root, ignored);
    }
  } cleanup;
  return root;
}

lv::ChartDrawing benchDrawing(const std::string &id, lv::ChartDrawingSyncScope scope, const char *color) {
  lv::ChartDrawing drawing;
  drawing.id = id;
  drawing.start = lv::ChartAnchor{"2024-01-02", 100};
  drawing.end = lv::ChartAnchor{"2024-03-28", 130};
  drawing.label = "Level " + id;
  drawing.color = color;
  drawing.syncScope = scope;
  drawing.createdAt = "2024-04-01T12:00:00Z";
  return drawing;
}

// Six panes holding the same 1,000 workspace-scoped drawings, as a first sync leaves them.
lv::MarketWorkspaceConfiguration sixFullPanes() {
  lv::MarketWorkspaceConfiguration workspace = lv::MarketWorkspaceConfiguration::makeNew();
  // Drops whatever panes makeNew supplies, so the count is exactly six.
  workspace.panes.clear();
  const char *tickers[] = {"AAPL", "MSFT", "NVDA", "AMZN", "META", "GOOG"};
  for (int pane = 0; pane < 6; ++pane) {
    auto config = lv::MarketPaneConfiguration::makeNew();
    config.ticker = tickers[pane];
    for (int i = 0; i < 1000; ++i)
      config.drawings.push_back(
          benchDrawing("D" + std::to_string(i), lv::ChartDrawingSyncScope::workspace, "#FF8800"));
    workspace.panes.push_back(std::move(config));
  }
  return workspace;
}

void BM_SynchronizeDrawings(benchmark::State &state) {
  const lv::MarketWorkspaceConfiguration base = sixFullPanes();
  // The old and new lists share the ids D0 to D999 and differ only in colour, so the update
  // changes every drawing and adds or removes none.
  const std::vector<lv::ChartDrawing> previous = base.panes[0].drawings;
  std::vector<lv::ChartDrawing> updated;
  for (int i = 0; i < 1000; ++i)
    updated.push_back(benchDrawing("D" + std::to_string(i), lv::ChartDrawingSyncScope::workspace, "#0000FF"));
  const std::string source = base.panes[0].id;
  lv::bench::sideBySide(
      state,
      [&] {
        // Both callables start from a fresh copy of base. Each round therefore begins with the old
        // colour, and the cost of the copy falls on both sides alike.
        lv::MarketWorkspaceConfiguration workspace = base;
        // The source pane already holds the new list when synchronizeDrawings is called, as after
        // an edit made in that pane.
        workspace.panes[0].drawings = updated;
        workspace.synchronizeDrawings(source, previous, updated);
        return workspace.panes.back().drawings.size();
      },
      [&] {
        lv::MarketWorkspaceConfiguration workspace = base;
        for (auto &pane : workspace.panes)
          pane.drawings = updated;
        return workspace.panes.back().drawings.size();
      });
}
BENCHMARK(BM_SynchronizeDrawings)->Unit(benchmark::kMillisecond);

// 200 four-pane workspaces of 40 drawings each: about 5 MB of canonical JSON.
std::vector<lv::MarketWorkspaceConfiguration> archiveOf200() {
  std::vector<lv::MarketWorkspaceConfiguration> workspaces;
  for (int w = 0; w < 200; ++w) {
    auto workspace = lv::MarketWorkspaceConfiguration::makeNew();
    workspace.name = "Workspace " + std::to_string(w);
    workspace.columns = 2;
    workspace.panes.clear();
    for (int p = 0; p < 4; ++p) {
      auto pane = lv::MarketPaneConfiguration::makeNew();
      // Each drawing gets its own id here, unlike the repeated ids of sixFullPanes: 200 workspaces
      // x 4 panes x 10 drawings give 8,000 distinct ones.
      for (int d = 0; d < 10; ++d)
        pane.drawings.push_back(benchDrawing(lv::uuidUpper(), lv::ChartDrawingSyncScope::chart, "#FF8800"));
      workspace.panes.push_back(std::move(pane));
    }
    workspaces.push_back(std::move(workspace));
  }
  return workspaces;
}

void BM_ArchiveSave(benchmark::State &state) {
  const fs::path file = workspaceScratchRoot() / "market-workspaces.json";
  const fs::path peerFile = workspaceScratchRoot() / "peer.json";
  std::vector<lv::MarketWorkspaceConfiguration> workspaces = archiveOf200();
  // Encoded once, before timing. The same bytes seed the archive file and serve as the peer's
  // payload, so the peer pays for the write alone.
  const std::string bytes = lv::SelectionHash::data(lv::encodeJson(workspaces));
  lv::writeFileAtomically(file, bytes);
  state.counters["file_mb"] = static_cast<double>(bytes.size()) / 1e6;
  const lv::MarketWorkspaceArchive archive(file);
  // A copy of an entry from the middle of the list. It keeps that entry's id, and only its name
  // changes from save to save.
  lv::MarketWorkspaceConfiguration changed = workspaces[100];
  // A long-lived archive (shared()) has read its file once already.
  archive.save(changed);
  int round = 0;
  lv::bench::sideBySide(
      state,
      [&] {
        // The counter makes every save carry a new name, "Renamed 1", then "Renamed 2", so no save
        // repeats the content of the one before.
        changed.name = "Renamed " + std::to_string(++round);
        archive.save(changed);
        return round;
      },
      [&] {
        lv::writeFileAtomically(peerFile, bytes);
        return round;
      });
}
BENCHMARK(BM_ArchiveSave)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
