// Separate stores on one workspace file, changing it from many threads at once, lose no change.
#include "core/workspace/NativeWorkspaceStore.hpp"

#include "WorkspaceTestSupport.hpp"
#include "core/workspace/FileMutexRegistry.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace lv {
namespace {

using testing::ScratchFolder;

TEST(FileMutexRegistry, OneMutexPerFileWhateverTheSpelling) {
  ScratchFolder folder;
  std::filesystem::create_directories(folder / "real");
  std::filesystem::create_directory_symlink(folder / "real", folder / "link");
  const auto mutex = processMutexForFile(folder / "real/workspace.json");
  struct Case {
    const char *description;
    std::filesystem::path path;
    bool same;
  };
  const Case cases[] = {
      {"same path", folder / "real/workspace.json", true},
      {"dot and dot-dot", folder / "real/./../real/workspace.json", true},
      {"through a symbolic link", folder / "link/workspace.json", true},
      {"another file", folder / "real/alerts.json", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(processMutexForFile(c.path) == mutex, c.same);
  }
}

TEST(NativeWorkspaceStore, OverlappingWritersLoseNothing) {
  ScratchFolder folder;
  std::filesystem::create_directories(folder / "support");
  const auto legacy = folder / "no-legacy.sqlite3";
  // The coordinator's and the local API's stores, naming the one file differently.
  NativeWorkspaceStore coordinator(folder / "support/workspace.json", legacy);
  NativeWorkspaceStore api(folder / "support/../support/./workspace.json", legacy);

  constexpr int kThreadsPerStore = 4;
  constexpr int kChangesPerThread = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreadsPerStore * 2; ++t) {
    NativeWorkspaceStore &store = (t % 2 == 0) ? coordinator : api;
    threads.emplace_back([&store, t] {
      for (int i = 0; i < kChangesPerThread; ++i) {
        const std::string tag = std::to_string(t) + "-" + std::to_string(i);
        if (i % 3 == 2)
          store.saveStrategy("S" + tag, "score = 1", "");
        else
          store.createWatchlist("W" + tag, {"AAPL"});
        store.load();
      }
    });
  }
  for (auto &thread : threads)
    thread.join();

  const auto snapshot = coordinator.load();
  std::set<std::string> names;
  for (const auto &list : snapshot.watchlists)
    names.insert(list.name);
  for (const auto &preset : snapshot.strategies)
    names.insert(preset.name);
  const int strategiesPerThread = kChangesPerThread / 3;
  EXPECT_EQ(snapshot.strategies.size(), static_cast<std::size_t>(kThreadsPerStore * 2 * strategiesPerThread));
  EXPECT_EQ(snapshot.watchlists.size(),
            static_cast<std::size_t>(kThreadsPerStore * 2 * (kChangesPerThread - strategiesPerThread) + 1));
  EXPECT_EQ(names.size(), snapshot.watchlists.size() + snapshot.strategies.size());
  EXPECT_EQ(api.load(), snapshot);
  // Nothing but the file itself and the lock of its commits is left in its folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "support"), {}), 2);
}

} // namespace
} // namespace lv
