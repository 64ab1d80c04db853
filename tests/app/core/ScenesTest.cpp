// The window set offscreen: main window, window groups, menus, banner, draft saving and verification mode.
#include "app/core/AppScenes.hpp"
#include "app/core/LumbrevaultApp.hpp"
#include "app/core/MainWindow.hpp"
#include "app/shell/ScreenRegistry.hpp"

#include "tests/app/core/CoordinatorRig.hpp"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

namespace lv {
namespace {

using namespace lv::testing;

// Runs the application with the given arguments and records what would otherwise leave the test:
// each exit status goes into exits and each verification run is counted. The callbacks capture
// this, so a rig has to stay where it was built.
struct AppRig {
  CoordinatorRig rig;
  std::vector<int> exits;
  int verificationRuns = 0;
  std::unique_ptr<LumbrevaultApp> app;

  explicit AppRig(std::vector<std::string> arguments) {
    // The same arguments go to the rig and to the launch options below, so both describe one
    // launch.
    rig.arguments = arguments;
    AppEntry entry{&defaultSceneContents, [this](TaskScope &, const UserFolders &) -> Async<int> { return verify(); }};
    app = std::make_unique<LumbrevaultApp>(parseLaunchOptions(arguments), rig.dependencies(), std::move(entry),
                                           [this](int status) { exits.push_back(status); });
    app->show();
    drainEvents();
  }
  ~AppRig() {
    // Ends the application while the rig, the exit list and the counter its callbacks use are
    // still alive, and before the process-wide quit flag is restored.
    app.reset();
    QApplication::setQuitOnLastWindowClosed(true);
  }

  Async<int> verify() {
    ++verificationRuns;
    // A status other than 0, so a test can tell that it came from this run and not from a default.
    co_return 7;
  }

  MainWindow &main() { return app->scenes().mainWindow(); }
};

QMenu *menuNamed(QMainWindow &window, const QString &title) {
  // Menu bar actions without a menu are skipped, and a title that is not found gives null, which
  // callers check before use.
  for (QAction *action : window.menuBar()->actions())
    if (action->menu() && action->text() == title)
      return action->menu();
  return nullptr;
}

// Section headings are actions too, so a text used for both gives whichever comes first: "Research
// Lab" would return the heading and not the entry below it.
QAction *entryNamed(QMenu &menu, const QString &text) {
  for (QAction *action : menu.actions())
    if (action->text() == text)
      return action;
  return nullptr;
}

// Separators as "---", section headings in brackets, entries with their shortcut after a bar.
std::vector<std::string> describe(const QMenu &menu) {
  std::vector<std::string> lines;
  for (const QAction *action : menu.actions()) {
    if (action->isSeparator()) {
      // Qt makes a section heading a separator with a text, so the text alone decides between
      // "[Start]" and "---".
      lines.push_back(action->text().isEmpty() ? "---" : "[" + action->text().toStdString() + "]");
      continue;
    }
    std::string line = action->text().toStdString();
    // PortableText spells shortcuts alike on every platform and in every language, which keeps
    // results such as "Home" and "Open Quick Actions | Ctrl+K" comparable.
    if (!action->shortcut().isEmpty())
      line += " | " + action->shortcut().toString(QKeySequence::PortableText).toStdString();
    lines.push_back(line);
  }
  return lines;
}

TEST(Scenes, TheMainWindowCarriesTheShellAndTheNavigateMenu) {
  AppRig app({});
  MainWindow &main = app.main();
  EXPECT_TRUE(main.isVisible());
  EXPECT_EQ(main.objectName(), "main");
  EXPECT_EQ(main.windowTitle(), "Lumbrevault");
  // The least size is the whole window's, menu bar included, and what the window holds fits in it.
  EXPECT_EQ(main.minimumSize(), QSize(1180, 760));
  ASSERT_NE(main.menuBar(), nullptr);
  // A layout needing more than the fixed minimum would have its contents squeezed or cut off at
  // the smallest size, so both directions are checked against it.
  EXPECT_LE(main.layout()->minimumSize().height(), 760) << "the menu bar and the shell need more than 760";
  EXPECT_LE(main.layout()->minimumSize().width(), 1180);
  EXPECT_NE(main.findChild<QWidget *>("sidebar"), nullptr);
  EXPECT_EQ(main.findChild<QLabel *>("validation_banner"), nullptr) << "no banner and no empty strip";
  // Lightness runs from 0 to 255, so a value under 60 leaves room to change the shade but not to
  // turn to a light theme.
  EXPECT_LT(main.palette().color(QPalette::Window).lightness(), 60) << "dark";

  QMenu *navigate = menuNamed(main, "Navigate");
  ASSERT_NE(navigate, nullptr);
  std::vector<std::string> expected = {
      "New Research Window",
      "New Portfolio Window",
      "New Intelligence Window",
      "New Market Workspace | Ctrl+Shift+N",
      "Open Quick Actions | Ctrl+K",
      "---",
      "[Start]",
      "Home",
      "[Market Workspace]",
      "Charts",
      "Watchlists",
      "[Research Lab]",
      "Research Lab",
      "Selection Lab",
      "SEC Fundamentals",
      "Research Journal",
      "[Portfolio]",
      "Paper Portfolio",
      "[Intelligence]",
      "Evidence && Timelines", // doubled, so the menu shows the "&" instead of taking it as a mnemonic
      "Macro",
      "Alert Center",
      "---",
      "Advanced Settings\u2026 | Ctrl+Shift+,",
  };
  // Without a tray the tray's panel is reached from this menu.
  if (!app.app->scenes().trayIcon())
    expected.insert(expected.begin() + 5, "Lumbrevault Panel");
  // Compares the whole list, so an added, moved or renamed entry or a changed shortcut fails.
  // Without a tray, the panel's entry goes in at index 5, between Quick Actions and the first
  // separator.
  EXPECT_EQ(describe(*navigate), expected);
}

TEST(Scenes, NavigateEntriesChangeTheSelectionAndOpenWindows) {
  // An empty selected skips the sidebar check. An empty group matches no scene, so such a case
  // expects no window at all and its null title is never read.
  struct Case {
    const char *description;
    const char *entry;
    bool mainOpen;
    std::optional<SidebarItem> selected;
    std::string_view group; // the group that gains a window, if any
    // A default QSize is -1 by -1, so a case that leaves this empty passes the minimum checks with
    // any window.
    QSize minimum;
    const char *title;
  };
  const Case cases[] = {
      {"charts while the main window is closed", "Charts", false, SidebarItem::charts, {}, {}, nullptr},
      {"advanced settings", "Advanced Settings\u2026", true, SidebarItem::settings, {}, {}, nullptr},
      {"a research window", "New Research Window", true, std::nullopt, kResearchWindowID, {1000, 700}, "Research Lab"},
      {"a portfolio window", "New Portfolio Window", true, std::nullopt, kPortfolioWindowID, {1100, 700}, "Paper Portfolio"},
      {"an intelligence window", "New Intelligence Window", true, std::nullopt, kIntelligenceWindowID, {1000, 650},
       "Intelligence"},
      {"a market workspace", "New Market Workspace", true, std::nullopt, kMarketWorkspaceWindowID, {}, "Market Workspace"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    AppRig app({});
    if (!c.mainOpen)
      app.main().close();
    QMenu *navigate = menuNamed(app.main(), "Navigate");
    ASSERT_NE(navigate, nullptr);
    QAction *entry = entryNamed(*navigate, QString::fromUtf8(c.entry));
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    // Triggered twice on purpose: a window entry must then have opened two windows, while a screen
    // entry just selects the same screen again.
    entry->trigger();
    drainEvents();
    if (c.selected) {
      EXPECT_EQ(app.app->coordinator().selectedSidebar(), *c.selected);
    }
    EXPECT_EQ(app.main().isVisible(), c.mainOpen) << "navigation neither opens nor hides the main window";
    // Goes through every group, not only the expected one, so an entry that opens a window of the
    // wrong group is caught.
    for (const auto &scene : windowGroupScenes()) {
      const auto windows = app.app->scenes().windowsOf(scene.identifier);
      if (scene.identifier != c.group) {
        EXPECT_TRUE(windows.empty()) << scene.title;
        continue;
      }
      ASSERT_EQ(windows.size(), 2u) << "each request opens a new window";
      for (QMainWindow *window : windows) {
        EXPECT_EQ(window->windowTitle(), c.title);
        EXPECT_LT(window->palette().color(QPalette::Window).lightness(), 60) << "dark";
        EXPECT_GE(window->centralWidget()->minimumWidth(), c.minimum.width());
        EXPECT_GE(window->centralWidget()->minimumHeight(), c.minimum.height());
        EXPECT_NE(menuNamed(*window, "Navigate"), nullptr);
      }
    }
  }
}

TEST(Scenes, QuickActionsAndTheMainWindowAreSingle) {
  AppRig app({});
  QAction *quick = entryNamed(*menuNamed(app.main(), "Navigate"), "Open Quick Actions");
  ASSERT_NE(quick, nullptr);
  quick->trigger();
  EXPECT_TRUE(app.app->coordinator().isCommandPalettePresented());

  MainWindow *first = &app.main();
  // Asks for the main window while it is already open; the count at the end shows that this made
  // no second one.
  app.app->scenes().openWindow(kMainWindowID);
  app.main().close();
  app.app->scenes().openMainWindowAndSelect(SidebarItem::portfolio);
  // The same address after closing and reopening proves that the window was shown again and not
  // rebuilt.
  EXPECT_EQ(&app.main(), first);
  EXPECT_TRUE(app.main().isVisible());
  EXPECT_EQ(app.app->coordinator().selectedSidebar(), SidebarItem::portfolio);
  int mainWindows = 0;
  // Counts the windows in the whole process, because a stray second main window would not show
  // through main(), which returns just one.
  for (QWidget *widget : QApplication::topLevelWidgets())
    if (widget->objectName() == "main")
      ++mainWindows;
  EXPECT_EQ(mainWindows, 1);
}

TEST(Scenes, TheBannerNamesTheIsolatedPaperLedger) {
  AppRig app({"--paper-validation-root", "/tmp/pl/../ledger"});
  const QLabel *banner = app.main().findChild<QLabel *>("validation_banner");
  ASSERT_NE(banner, nullptr);
  // The argument "/tmp/pl/../ledger" appears as "/tmp/ledger": the banner shows the resolved path
  // and not the text as typed.
  EXPECT_EQ(banner->text().toStdString(), "LOCAL VALIDATION \u00B7 isolated paper ledger \u00B7 /tmp/ledger");
  EXPECT_TRUE(banner->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST(Scenes, LeavingTheActiveStateSavesTheDraft) {
  struct Step {
    Qt::ApplicationState state;
    bool saves;
  };
  const Step steps[] = {
      {Qt::ApplicationInactive, true},
      {Qt::ApplicationHidden, true},
      {Qt::ApplicationActive, false},
  };
  AppRig app({});
  for (const auto &step : steps) {
    SCOPED_TRACE(static_cast<int>(step.state));
    // Cleared before every step, so the key's presence afterwards tells of this step's save and
    // not of an earlier one. That is what lets the last step prove that becoming active saves
    // nothing.
    app.rig.defaults->remove("draft.tickersInput");
    // Emits Qt's signal directly, since an offscreen run has no desktop to take the focus away.
    emit qGuiApp->applicationStateChanged(step.state);
    EXPECT_EQ(app.rig.defaults->contains("draft.tickersInput"), step.saves);
  }
}

TEST(Scenes, VerificationModeShowsOnlyTheProgressAndRunsOnce) {
  AppRig app({"--verify-native-workflows", "/tmp/evidence"});
  // The run is a coroutine and its status arrives through the event loop, so the test waits for
  // the exit callback before looking at anything.
  ASSERT_TRUE(runUntil([&] { return !app.exits.empty(); }));
  const QLabel *progress = app.main().findChild<QLabel *>("verification_progress");
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->text(), "Verifying native workflows...");
  EXPECT_EQ(app.main().findChild<QWidget *>("sidebar"), nullptr) << "no shell";
  // One element exactly: the 7 returned by verify() arrives unchanged and is reported once.
  EXPECT_EQ(app.exits, std::vector<int>{7}) << "the run's status ends the process";
  EXPECT_TRUE(app.rig.events.empty()) << "the coordinator never started";

  app.main().close();
  app.app->scenes().openWindow(kMainWindowID);
  drainEvents();
  // The run belongs to the launch and not to the window being shown, so closing and reopening
  // leaves the counter at 1.
  EXPECT_EQ(app.verificationRuns, 1) << "a reopened main window starts no second run";
}

TEST(Scenes, WithoutATrayThePanelIsInTheNavigateMenu) {
  AppRig app({});
  // With a tray the menu has no such entry, so there would be nothing to trigger.
  if (app.app->scenes().trayIcon())
    GTEST_SKIP() << "this desktop has a tray";
  QMenu *navigate = menuNamed(app.main(), "Navigate");
  ASSERT_NE(navigate, nullptr);
  QAction *panel = entryNamed(*navigate, "Lumbrevault Panel");
  ASSERT_NE(panel, nullptr);
  panel->trigger();
  // Fatal, because the panel is dereferenced in the lines that follow.
  ASSERT_NE(app.app->scenes().menuBarPanel(), nullptr);
  EXPECT_TRUE(app.app->scenes().menuBarPanel()->isVisible());
  const QLabel *health = app.app->scenes().menuBarPanel()->findChild<QLabel *>("panel_health");
  ASSERT_NE(health, nullptr);
  EXPECT_FALSE(health->text().isEmpty());
}

} // namespace
} // namespace lv
