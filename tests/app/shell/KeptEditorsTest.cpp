// Kept screens with an editor or form, in the main window over a real workspace file: whatever changes
// underneath them, what their save and update controls write is what they show.
#include "app/core/AppCoordinatorStrategy.hpp"
#include "app/core/AppCoordinatorWatchlists.hpp"
#include "app/selection/SelectionLabStore.hpp"
#include "app/selection/SelectionLabView.hpp"
#include "app/shell/AppShellView.hpp"
#include "app/watchlists/WatchlistDrafts.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/workspace/NativeWorkspaceStore.hpp"
#include "tests/app/shell/ShellTestRig.hpp"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lv {
namespace {

using namespace lv::testing;

// Three lists, a selected, and two strategy presets, A selected; the main window at its least size.
struct KeptEditorsRig {
  CoordinatorRig base;
  std::filesystem::path file = base.folder.path / "support/workspace.json";
  std::filesystem::path noLegacy = base.folder.path / "no-legacy.sqlite3";
  std::shared_ptr<NativeWorkspaceStore> workspace =
      std::make_shared<NativeWorkspaceStore>(file, noLegacy, *base.clock);
  std::unique_ptr<AppCoordinator> coordinator;
  RecordingActions actions;
  std::unique_ptr<AppShellView> shell;

  KeptEditorsRig() {
    WorkspaceSnapshot snapshot;
    snapshot.schemaVersion = 2;
    const std::string stamp = "2024-01-01T00:00:00Z";
    snapshot.watchlists = {Watchlist{"a", "List a", {"AAPL"}, stamp, stamp},
                           Watchlist{"b", "List b", {"MSFT", "NVDA", "AMD"}, stamp, stamp},
                           Watchlist{"c", "List c", {"SPY"}, stamp, stamp}};
    snapshot.strategies = {StrategyPreset{"sa", "Preset A", "score = 1", "About A", stamp, stamp},
                           StrategyPreset{"sb", "Preset B", "score = 2", "About B", stamp, stamp}};
    snapshot.selectedWatchlistID = "a";
    snapshot.selectedStrategyID = "sa";
    writeFileAtomically(file, encodeJsonPrettyText(snapshot));
    AppDependencies deps = base.dependencies();
    deps.workspace = workspace;
    coordinator = std::make_unique<AppCoordinator>(true, std::move(deps));
    EXPECT_TRUE(runUntil([&] { return !coordinator->bootstrapTask.isActive(); }));
    actions.coordinator = coordinator.get();
    shell = std::make_unique<AppShellView>(SceneContext{*coordinator, actions});
    shell->resize(1180, 760);
    shell->show();
    settle();
  }
  ~KeptEditorsRig() {
    shell.reset();
    settle();
    // Loads the screens started still run to their end off the GUI thread, on what the fakes serve.
    QThreadPool::globalInstance()->waitForDone();
    settle();
  }

  AppCoordinator &app() { return *coordinator; }
  QWidget &screen() { return *shell->currentScreen(); }
  void show(SidebarItem item) {
    app().selectedSidebar.set(item);
    settle();
  }
  void settle() {
    for (int round = 0; round < 10; ++round) {
      drainEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  void run(Async<void> operation) {
    const TaskHandle handle = coordinator->tasks().spawn(std::move(operation));
    EXPECT_TRUE(runUntil([&] { return !handle.isActive(); }));
    settle();
  }
  // The local API's own store on the same file, as the router holds one.
  void otherWriterUpdates(const std::string &id, const std::string &name, const std::vector<std::string> &tickers) {
    NativeWorkspaceStore other(file, noLegacy, *base.clock);
    other.updateWatchlist(id, name, tickers);
  }
  std::string storedLists() {
    std::string lines;
    for (const Watchlist &list : workspace->load().watchlists)
      lines += (lines.empty() ? "" : "; ") + list.id + "|" + list.name + "|" + joinedTickers(list.tickers);
    return lines;
  }
};

void click(QWidget &root, const char *name) {
  auto *button = root.findChild<QAbstractButton *>(QString::fromLatin1(name));
  ASSERT_NE(button, nullptr) << name;
  button->click();
}

// One row per kept editor and per way its store can move underneath it: change it (from another
// screen, the coordinator or the local API) while the screen shows or is away, press the screen's save
// or update control, then read what was written.
TEST(KeptEditors, EveryKeptEditorWritesWhatItShows) {
  struct Row {
    const char *description;
    SidebarItem item;
    bool away; // the change happens while another screen shows
    std::function<void(KeptEditorsRig &)> underneath;
    std::function<void(KeptEditorsRig &)> press;
    std::function<std::string(KeptEditorsRig &)> written;
    std::string expected;
  };
  const auto pressUpdate = [](KeptEditorsRig &rig) { click(rig.screen(), "update_watchlist"); };
  const auto lists = [](KeptEditorsRig &rig) { return rig.storedLists(); };
  const std::string a = "a|List a|AAPL", b = "b|List b|MSFT,NVDA,AMD", c = "c|List c|SPY";
  // The universe a coverage check would ask for, read from the page's own store.
  const auto universe = [](KeptEditorsRig &rig) {
    auto *page = qobject_cast<SelectionLabView *>(&rig.screen());
    return page ? joinedTickers(page->sharedStore()->request().tickers) : std::string("no selection lab");
  };
  const auto saveInSettings = [](KeptEditorsRig &rig) { click(rig.screen(), "save_strategy_preset"); };
  const auto newestPreset = [](KeptEditorsRig &rig) {
    const StrategyPreset &preset = rig.workspace->load().strategies.front();
    return preset.name + "|" + preset.description + "|" + preset.script;
  };
  const Row rows[] = {
      {"watchlists: the selected list deleted elsewhere", SidebarItem::watchlists, true,
       [](KeptEditorsRig &rig) { rig.run(deleteWatchlist(rig.app(), "a")); }, pressUpdate, lists, b + "; " + c},
      {"watchlists: the coordinator selects another list while the screen shows", SidebarItem::watchlists, false,
       [](KeptEditorsRig &rig) { rig.run(selectWatchlist(rig.app(), std::string("c"))); }, pressUpdate, lists,
       a + "; " + b + "; " + c},
      {"watchlists: the coordinator selects another list while the screen is away", SidebarItem::watchlists, true,
       [](KeptEditorsRig &rig) { rig.run(selectWatchlist(rig.app(), std::string("b"))); }, pressUpdate, lists,
       a + "; " + b + "; " + c},
      {"watchlists: the local API adds a ticker to the selected list", SidebarItem::watchlists, true,
       [](KeptEditorsRig &rig) { rig.otherWriterUpdates("a", "List a", {"AAPL", "TSLA"}); }, pressUpdate, lists,
       "a|List a|AAPL,TSLA; " + b + "; " + c},
      {"selection lab: the watchlist is updated on its own screen while the lab is away", SidebarItem::selection, true,
       [](KeptEditorsRig &rig) { rig.run(updateCurrentWatchlist(rig.app(), "List a", {"NVDA", "QQQ"})); }, nullptr,
       universe, "NVDA,QQQ"},
      {"selection lab: another list is selected while the lab shows", SidebarItem::selection, false,
       [](KeptEditorsRig &rig) { rig.run(selectWatchlist(rig.app(), std::string("b"))); }, nullptr, universe,
       "MSFT,NVDA,AMD"},
      {"settings: another strategy is selected while the strategy section shows", SidebarItem::settings, false,
       [](KeptEditorsRig &rig) { rig.run(selectStrategy(rig.app(), std::string("sb"))); }, saveInSettings,
       newestPreset, "Preset B|About B|score = 2"},
      {"settings: another strategy is selected while settings are away", SidebarItem::settings, true,
       [](KeptEditorsRig &rig) { rig.run(selectStrategy(rig.app(), std::string("sb"))); }, saveInSettings,
       newestPreset, "Preset B|About B|score = 2"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.description);
    KeptEditorsRig rig;
    rig.show(row.item);
    QPointer<QWidget> kept = &rig.screen();
    if (row.away)
      rig.show(row.item == SidebarItem::home ? SidebarItem::charts : SidebarItem::home);
    row.underneath(rig);
    rig.show(row.item);
    ASSERT_EQ(&rig.screen(), kept.data()) << "the kept screen, shown again";
    if (row.press) {
      row.press(rig);
      rig.settle();
    }
    EXPECT_EQ(row.written(rig), row.expected);
  }
}

} // namespace
} // namespace lv
