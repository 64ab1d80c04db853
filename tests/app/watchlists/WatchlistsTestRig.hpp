// A coordinator on fakes whose workspace is a real workspace file in a scratch folder.
#pragma once

#include "tests/app/core/CoordinatorRig.hpp"

#include "core/foundation/Files.hpp"
#include "core/workspace/NativeWorkspaceStore.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv::testing {

struct WatchlistsRig {
  CoordinatorRig base;
  std::filesystem::path file = base.folder.path / "support/workspace.json";
  std::shared_ptr<NativeWorkspaceStore> workspace =
      std::make_shared<NativeWorkspaceStore>(file, base.folder.path / "no-legacy.sqlite3", *base.clock);
  std::unique_ptr<AppCoordinator> coordinator;

  // Writes the lists (newest first) with the selection, then starts the coordinator and waits for start-up.
  explicit WatchlistsRig(const std::vector<Watchlist> &lists = {}, std::optional<std::string> selected = std::nullopt,
                         bool start = true) {
    WorkspaceSnapshot snapshot;
    snapshot.schemaVersion = 2;
    snapshot.watchlists = lists;
    snapshot.selectedWatchlistID = std::move(selected);
    writeFileAtomically(file, encodeJsonPrettyText(snapshot));
    AppDependencies deps = base.dependencies();
    deps.workspace = workspace;
    coordinator = std::make_unique<AppCoordinator>(start, std::move(deps));
    if (start) {
      EXPECT_TRUE(runUntil([&] { return !coordinator->bootstrapTask.isActive(); }));
    }
  }

  AppCoordinator &app() { return *coordinator; }
  ResearchStore &research() { return coordinator->researchStore; }

  // Runs one operation to its end.
  void run(Async<void> operation) {
    const TaskHandle handle = coordinator->tasks().spawn(std::move(operation));
    EXPECT_TRUE(runUntil([&] { return !handle.isActive(); }));
  }

  // Lets spawned work finish: every queued call in turn, several rounds.
  void settle() {
    for (int round = 0; round < 10; ++round)
      drainEvents();
  }

  // Moves the hand-driven clock (and every sleep on it) forward, then lets the woken work finish.
  void advance(std::chrono::milliseconds by) {
    base.timers->advance(by);
    settle();
  }

  std::vector<std::string> storedIDs() { return ids(workspace->load().watchlists); }
  std::vector<std::string> shownIDs() { return ids(research().watchlists()); }
  std::optional<std::string> toastText() const {
    const auto &toast = coordinator->toast();
    return toast ? std::optional<std::string>(toast->message) : std::nullopt;
  }

  static std::vector<std::string> ids(const std::vector<Watchlist> &lists) {
    std::vector<std::string> result;
    for (const auto &list : lists)
      result.push_back(list.id);
    return result;
  }
};

inline Watchlist list(std::string id, std::vector<std::string> tickers) {
  return Watchlist{id, "List " + id, std::move(tickers), "2024-01-01T00:00:00Z", "2024-01-01T00:00:00Z"};
}

} // namespace lv::testing
