// The shell's toolbar buttons, sidebar keys and Navigate menu, on a coordinator of fakes.
#include "app/shell/ShellShortcuts.hpp"
#include "app/shell/ShellToolbar.hpp"

#include "app/core/AppMenus.hpp"
#include "app/core/SceneContents.hpp"
#include "tests/app/shell/ShellTestRig.hpp"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace lv {
namespace {

using namespace lv::testing;

// Drives the shell's commands through real Qt widgets, with key presses, clicks and menu text, and
// reads the outcome back from the coordinator. Each test builds its own unstarted ShellRig first
// and the widgets after it, so the widgets are destroyed before the coordinator they use. NoScenes
// gives the menus the scene actions they require while doing nothing. Tests that send keys wait
// for an active window beforehand, since Qt matches window shortcuts against the active one.
class NoScenes final : public SceneActions {
public:
  void openWindow(std::string_view) override {}
  void openSettingsWindow() override {}
  void openMainWindowAndSelect(SidebarItem) override {}
  void quit() override {}
};

TEST(ShellShortcuts, NumberKeysAndSteps) {
  const auto keys = sidebarNumberKeys();
  ASSERT_EQ(keys.size(), 9u);
  EXPECT_EQ(keys.front(), std::make_pair(1, SidebarItem::home));
  EXPECT_EQ(keys.back(), std::make_pair(9, SidebarItem::intelligence));

  ShellRig rig;
  struct Case {
    SidebarItem from;
    int offset;
    SidebarItem to;
  };
  // The steps wrap at both ends: one back from home is settings, one on from settings is home. The
  // other rows check neighbours in the middle and next to the ends.
  const Case cases[] = {
      {SidebarItem::home, -1, SidebarItem::settings},
      {SidebarItem::settings, 1, SidebarItem::home},
      {SidebarItem::intelligence, 1, SidebarItem::macro},
      {SidebarItem::alerts, 1, SidebarItem::settings},
      {SidebarItem::charts, -1, SidebarItem::home},
  };
  for (const Case &c : cases) {
    rig.app().selectedSidebar.set(c.from);
    goToAdjacentSidebar(rig.app(), c.offset);
    EXPECT_EQ(rig.app().selectedSidebar(), c.to) << toRaw(c.from) << " by " << c.offset;
  }
}

TEST(ShellShortcuts, KeysSwitchTheScreenOncePerWindowBesideTheMenus) {
  ShellRig rig;
  NoScenes scenes;
  QMainWindow window;
  installAppMenus(window, rig.app(), scenes);
  auto *shell = new QWidget(&window);
  window.setCentralWidget(shell);
  // Installed twice through the central widget and once through the window itself; the calls after
  // the first must add nothing, whichever widget they are given.
  installSidebarShortcuts(*shell, rig.app());
  installSidebarShortcuts(*shell, rig.app());
  installSidebarShortcuts(window, rig.app());
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  // Every key of the window is bound exactly once, menus included.
  std::multiset<QString> bound;
  for (const QShortcut *shortcut : window.findChildren<QShortcut *>())
    bound.insert(shortcut->key().toString());
  // Actions without a shortcut are left out, as their empty strings would count as one key bound
  // many times.
  for (const QAction *action : window.findChildren<QAction *>())
    if (!action->shortcut().isEmpty())
      bound.insert(action->shortcut().toString());
  // The search covers all descendants, so a repeated installation raises this total whichever
  // widget owns the extra shortcuts.
  EXPECT_EQ(window.findChildren<QShortcut *>().size(), 12);
  // Qt treats a key with two enabled owners as ambiguous and activates neither normally, so a
  // duplicate would silence the key. The multiset keeps both copies, which makes the count 2.
  for (const QString &key : bound)
    EXPECT_EQ(bound.count(key), 1u) << key.toStdString();

  struct Case {
    Qt::Key key;
    SidebarItem selected;
  };
  // The order matters, because a bracket key steps from the screen the row before it selected: 9
  // selects intelligence and the right bracket then gives macro; 0 selects settings, the right
  // bracket wraps to home and the left one returns to settings.
  const Case cases[] = {{Qt::Key_3, SidebarItem::watchlists}, {Qt::Key_9, SidebarItem::intelligence},
                        {Qt::Key_BracketRight, SidebarItem::macro}, {Qt::Key_0, SidebarItem::settings},
                        {Qt::Key_BracketRight, SidebarItem::home}, {Qt::Key_BracketLeft, SidebarItem::settings},
                        {Qt::Key_1, SidebarItem::home}};
  for (const Case &c : cases) {
    QTest::keyClick(shell, c.key, Qt::ControlModifier);
    EXPECT_EQ(rig.app().selectedSidebar(), c.selected) << QKeySequence(c.key).toString().toStdString();
  }
}

TEST(ShellMenus, NavigateEntriesShowTheSidebarTitlesAsWritten) {
  ShellRig rig;
  NoScenes scenes;
  QMainWindow window;
  installAppMenus(window, rig.app(), scenes);
  const QMenu *navigate = window.menuBar()->findChild<QMenu *>("navigate_menu");
  ASSERT_NE(navigate, nullptr);
  const QFontMetrics metrics(QApplication::font());
  // Menus read "&" as a mnemonic marker, so "Evidence & Timelines" would lose it.
  const auto shown = [&metrics](const QString &kept) { return metrics.size(Qt::TextShowMnemonic, kept).width(); };
  // Section headings and entries go into one list, since both are menu texts in which an ampersand
  // could be lost.
  std::vector<std::string> titles;
  for (const SidebarSection section : allSidebarSections()) {
    std::vector<std::string> entries;
    for (const SidebarItem item : items(section))
      if (item != SidebarItem::settings)
        entries.emplace_back(title(item));
    // A section whose only item is settings has no heading of its own.
    if (entries.empty())
      continue;
    titles.emplace_back(title(section));
    titles.insert(titles.end(), entries.begin(), entries.end());
  }
  // Without a title containing an ampersand the checks below would pass without testing the
  // escaping.
  ASSERT_TRUE(std::any_of(titles.begin(), titles.end(),
                          [](const std::string &text) { return text.find('&') != std::string::npos; }));
  for (const std::string &text : titles) {
    SCOPED_TRACE(text);
    const QString expected = QString::fromStdString(text);
    const auto entries = navigate->actions();
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const QAction *action) {
      // The width test compares the text as a menu draws it with the plain title: "Evidence &&
      // Timelines" draws one ampersand and matches, while a single "&" is swallowed and comes out
      // narrower. Different titles can share a width, so the unescaped text must match as well.
      return shown(action->text()) == metrics.size(0, expected).width() &&
             QString(action->text()).replace(QStringLiteral("&&"), QStringLiteral("&")) == expected;
    });
    ASSERT_NE(entry, entries.end());
    // A doubled ampersand is a literal one and yields no mnemonic; a single one before a letter
    // would give the entry an unintended Alt key.
    EXPECT_TRUE(QKeySequence::mnemonic((*entry)->text()).isEmpty());
  }
}

TEST(ShellToolbar, RunResearchFollowsWhatBlocksARun) {
  ShellRig rig;
  QWidget window;
  const ShellToolbarButtons buttons = makeShellToolbarButtons(rig.app(), &window);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_EQ(buttons.runResearch->objectName(), "toolbar_run_research");
  EXPECT_EQ(buttons.refresh->objectName(), "toolbar_refresh");
  EXPECT_EQ(buttons.quickActions->objectName(), "toolbar_command_palette");
  EXPECT_EQ(buttons.runResearch->text(), "Run Research");
  EXPECT_EQ(buttons.refresh->toolTip(), "Recheck market data, model and key status");
  EXPECT_EQ(buttons.quickActions->toolTip(), "Quick actions (Ctrl+K)");
  EXPECT_TRUE(buttons.quickActions->defaultAction()->shortcut().isEmpty()) << "Ctrl+K belongs to the Navigate menu";

  // The first blocker is an empty ticker entry. The button's state and tooltip are read straight
  // after the store changes, so they have to follow it without the event loop running.
  rig.app().researchStore.tickersInput.set("");
  EXPECT_FALSE(buttons.runResearch->isEnabled());
  EXPECT_EQ(buttons.runResearch->toolTip(), "Add at least one ticker.");
  QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
  drainEvents();
  EXPECT_FALSE(rig.app().toast().has_value()) << "Ctrl+R does nothing while the button is disabled";

  rig.app().researchStore.tickersInput.set("AAPL");
  // The local runtime is chosen so that the missing cloud key does not count; with a ticker
  // present nothing blocks the run.
  rig.app().researchStore.llmRuntime.set(LLMRuntime::localMLX);
  EXPECT_TRUE(buttons.runResearch->isEnabled());
  EXPECT_EQ(buttons.runResearch->toolTip(), "Run research (Ctrl+R)");
  EXPECT_EQ(buttons.runResearch->defaultAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));

  rig.app().researchStore.llmRuntime.set(LLMRuntime::cloud);
  EXPECT_EQ(buttons.runResearch->toolTip(), "Add an OpenAI API key in Settings before using Cloud.");
  // The runtime is still cloud without a key, so two blockers hold at once and the running one
  // must win the tooltip.
  rig.app().researchStore.isRunning.set(true);
  EXPECT_EQ(buttons.runResearch->toolTip(), "Research is already running.");
  EXPECT_FALSE(buttons.runResearch->isEnabled());
  rig.app().researchStore.isRunning.set(false);

  buttons.quickActions->click();
  EXPECT_TRUE(rig.app().isCommandPalettePresented());
  buttons.refresh->click();
  // The click only starts the check, whose result arrives later through the event loop, so the
  // test waits for the initial message to give way before comparing.
  ASSERT_TRUE(runUntil([&] { return rig.app().settingsStore.healthStatus().message != "Not yet checked"; }));
  EXPECT_EQ(rig.app().settingsStore.healthStatus().message, "Native workspace ready \u00B7 market provider reachable");
}

} // namespace
} // namespace lv
