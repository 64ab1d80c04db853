// The shell's palette commands, toolbar buttons, sidebar keys and onboarding flag, on a coordinator of fakes.
#include "app/palette/OnboardingPresentation.hpp"
#include "app/palette/PaletteCommands.hpp"
#include "app/palette/PaletteTextField.hpp"
#include "app/palette/ShellShortcuts.hpp"
#include "app/palette/ShellToolbar.hpp"

#include "app/core/AppMenus.hpp"
#include "app/core/SceneContents.hpp"
#include "tests/app/core/CoordinatorRig.hpp"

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

// Exercises the shell around the palette against a coordinator over fakes: command list, palette
// card, sidebar shortcuts, Navigate menu, toolbar buttons and onboarding overlay. Tests build a
// piece from the rig's coordinator, act on it by calling an action, pressing a key or clicking,
// then read the change back from the coordinator's stores or the fake defaults. ShellRig supplies
// that coordinator and logs the shell operations as strings, and NoScenes fills the window-opening
// interface the menus ask for. Tests that press shortcuts first wait for the window to become
// active, because Qt delivers window shortcuts to the active window.
struct ShellRig {
  CoordinatorRig base;
  // make() needs base alive, so base stands first: members are initialized in order and destroyed
  // in reverse.
  std::unique_ptr<AppCoordinator> coordinator = base.make(false);
  std::vector<std::string> operations;

  AppCoordinator &app() { return *coordinator; }
  ShellOperations shellOperations() {
    return {[this] { operations.push_back("check alerts"); }, [this] { operations.push_back("refresh portfolio"); }};
  }
  const CommandItem *find(const std::vector<CommandItem> &commands, const std::string &title) {
    for (const CommandItem &item : commands)
      if (item.title == title)
        return &item;
    return nullptr;
  }
};

// Does nothing on any request, so the menus can be installed without opening windows or quitting.
// Tests declare it before the QMainWindow, so it is destroyed after the menus that were given it.
class NoScenes final : public SceneActions {
public:
  void openWindow(std::string_view) override {}
  void openSettingsWindow() override {}
  void openMainWindowAndSelect(SidebarItem) override {}
  void quit() override {}
};

TEST(PaletteCommands, ListsActionsScreensAndTheBasketInOrder) {
  ShellRig rig;
  rig.app().researchStore.tickersInput.set("aapl, msft,,aapl");
  const std::vector<CommandItem> commands = buildPaletteCommands(rig.app(), rig.shellOperations());
  std::vector<std::string> titles;
  std::set<std::string> ids;
  for (const CommandItem &item : commands) {
    titles.push_back(std::string(toRaw(item.section)) + " " + item.title);
    ids.insert(item.id);
  }
  // The expected order is three actions, twelve screens and then the basket, whose commands carry
  // the actions section although they come last.
  EXPECT_EQ(titles, (std::vector<std::string>{
                        "actions Run Research Brief", "actions Check Alerts Now", "actions Refresh Portfolio Prices",
                        "navigate Open Home", "navigate Open Charts", "navigate Open Watchlists",
                        "navigate Open Research Lab", "navigate Open Selection Lab", "navigate Open SEC Fundamentals",
                        "navigate Open Research Journal", "navigate Open Paper Portfolio",
                        "navigate Open Evidence & Timelines", "navigate Open Macro", "navigate Open Alert Center",
                        "navigate Open Settings", "actions Chart AAPL", "actions Chart MSFT"}));
  EXPECT_EQ(ids.size(), commands.size());

  struct Expected {
    const char *title;
    const char *subtitle;
    const char *symbol;
  };
  const Expected expected[] = {
      {"Run Research Brief", "Run a brief on the current basket", "play.fill"},
      {"Check Alerts Now", "Evaluate every active alert rule", "bell.badge"},
      {"Refresh Portfolio Prices", "Revalue paper holdings at observed prices", "arrow.clockwise"},
      {"Open Home", "Start page: search a ticker, begin a journey, find every module", "house"},
      {"Open Settings", "Preferences, keys and models", "slider.horizontal.3"},
      {"Open Charts", "Analyze any ticker with candles, volume, studies, levels and a normalized comparison.",
       "chart.line.uptrend.xyaxis"},
      {"Chart MSFT", "Ticker in the current research basket", "chart.xyaxis.line"},
  };
  for (const Expected &e : expected) {
    const CommandItem *item = rig.find(commands, e.title);
    ASSERT_NE(item, nullptr) << e.title;
    EXPECT_EQ(item->subtitle, e.subtitle) << e.title;
    EXPECT_EQ(item->systemImage, std::optional<std::string>(e.symbol)) << e.title;
  }
  // A fresh build gives fresh ids.
  EXPECT_NE(buildPaletteCommands(rig.app(), rig.shellOperations())[0].id, commands[0].id);
}

TEST(PaletteCommands, AnAbsentOperationOffersNoCommand) {
  ShellRig rig;
  const std::vector<CommandItem> commands = buildPaletteCommands(rig.app(), ShellOperations{});
  EXPECT_NE(rig.find(commands, "Run Research Brief"), nullptr);
  EXPECT_EQ(rig.find(commands, "Check Alerts Now"), nullptr);
  EXPECT_EQ(rig.find(commands, "Refresh Portfolio Prices"), nullptr);
  EXPECT_NE(rig.find(commands, "Open Alert Center"), nullptr);
}

TEST(PaletteCommands, EachCommandActsThroughTheCoordinator) {
  ShellRig rig;
  rig.app().researchStore.tickersInput.set("NVDA");
  const std::vector<CommandItem> commands = buildPaletteCommands(rig.app(), rig.shellOperations());

  rig.find(commands, "Open Research Journal")->action();
  EXPECT_EQ(rig.app().selectedSidebar(), SidebarItem::runs);
  rig.find(commands, "Chart NVDA")->action();
  EXPECT_EQ(rig.app().chartStore.selectedChartTicker(), "NVDA");
  EXPECT_EQ(rig.app().selectedSidebar(), SidebarItem::charts);
  rig.find(commands, "Check Alerts Now")->action();
  rig.find(commands, "Refresh Portfolio Prices")->action();
  EXPECT_EQ(rig.operations, (std::vector<std::string>{"check alerts", "refresh portfolio"}));

  // Run Research Brief starts the run, which reports its own blocker.
  rig.app().researchStore.tickersInput.set("");
  // Rebuilt after emptying the basket, and first in the list by the order checked above. The wait
  // covers a toast that comes after action() has returned.
  buildPaletteCommands(rig.app(), rig.shellOperations())[0].action();
  ASSERT_TRUE(runUntil([&] { return rig.app().toast().has_value(); }));
  EXPECT_EQ(rig.app().toast()->message, "Add at least one ticker.");
}

TEST(PaletteCommands, ThePaletteCardClosesThroughTheCoordinator) {
  ShellRig rig;
  rig.app().isCommandPalettePresented.set(true);
  PaletteEnvironment environment;
  environment.defaults = rig.base.defaults;
  environment.timers = rig.base.timers;
  environment.executor = [](std::function<void()> job) { job(); };
  QWidget host;
  // The factory gives a raw pointer that the test owns. card goes out of scope before host, and Qt
  // removes a deleted child from its parent, so it is deleted once.
  std::unique_ptr<QWidget> card(makeCommandPaletteFactory(rig.app(), rig.shellOperations(), environment)(&host));
  host.resize(900, 700);
  host.show();
  drainEvents();
  auto *field = card->findChild<PaletteTextField *>("palette_search_field");
  ASSERT_NE(field, nullptr);
  QTest::keyClicks(field, "open macro");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(rig.app().selectedSidebar(), SidebarItem::macro);
  EXPECT_FALSE(rig.app().isCommandPalettePresented());
  EXPECT_EQ(rig.base.defaults->textValue("commandPalette.recents"), "Open Macro");
}

TEST(ShellShortcuts, NumberKeysAndSteps) {
  const auto keys = sidebarNumberKeys();
  // Asserted first because front() and back() need a non-empty list. Digits 1 to 9 cover the first
  // nine screens in sidebar order; macro comes next and is reached by stepping.
  ASSERT_EQ(keys.size(), 9u);
  EXPECT_EQ(keys.front(), std::make_pair(1, SidebarItem::home));
  EXPECT_EQ(keys.back(), std::make_pair(9, SidebarItem::intelligence));

  ShellRig rig;
  struct Case {
    SidebarItem from;
    int offset;
    SidebarItem to;
  };
  // Steps wrap at both ends: home back by one is settings, settings forward by one is home. The
  // step from intelligence to macro leaves the range of the number keys.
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
  // Three installs in one window, two on the central widget and one on the window itself, have to
  // leave a single set of shortcuts; a key bound twice is ambiguous to Qt and triggers neither
  // binding.
  installSidebarShortcuts(*shell, rig.app());
  installSidebarShortcuts(*shell, rig.app());
  installSidebarShortcuts(window, rig.app());
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  // Every key of the window is bound exactly once, menus included.
  std::multiset<QString> bound;
  // A multiset keeps repeats, so a key bound by both a QShortcut and a menu action counts 2 and
  // fails below.
  for (const QShortcut *shortcut : window.findChildren<QShortcut *>())
    bound.insert(shortcut->key().toString());
  // Actions without a shortcut are skipped; their empty strings would otherwise pile up as one
  // repeated key.
  for (const QAction *action : window.findChildren<QAction *>())
    if (!action->shortcut().isEmpty())
      bound.insert(action->shortcut().toString());
  // Nine digits, Ctrl+0 and the two brackets; 24 or 36 would mean a repeated install added its own
  // set.
  EXPECT_EQ(window.findChildren<QShortcut *>().size(), 12);
  for (const QString &key : bound)
    EXPECT_EQ(bound.count(key), 1u) << key.toStdString();

  struct Case {
    Qt::Key key;
    SidebarItem selected;
  };
  // The cases build on one another: Ctrl+9 selects intelligence, ] steps on to macro, Ctrl+0 jumps
  // to settings, ] wraps to home and [ wraps back. Reordering them changes the expected screens.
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
  // Guards the test itself: with no ampersand in the titles, the escaping would go unchecked.
  ASSERT_TRUE(std::any_of(titles.begin(), titles.end(),
                          [](const std::string &text) { return text.find('&') != std::string::npos; }));
  for (const std::string &text : titles) {
    SCOPED_TRACE(text);
    const QString expected = QString::fromStdString(text);
    const auto entries = navigate->actions();
    // Both comparisons are needed. "Evidence && Timelines" passes both; with a lone & the second
    // would still match, but the drawn text would be narrower than the title measured literally
    // with flag 0.
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const QAction *action) {
      return shown(action->text()) == metrics.size(0, expected).width() &&
             QString(action->text()).replace(QStringLiteral("&&"), QStringLiteral("&")) == expected;
    });
    ASSERT_NE(entry, entries.end());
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
  // Two bindings of one key in a window would be ambiguous, so the button names the key in its
  // tooltip and leaves the binding to the menu.
  EXPECT_TRUE(buttons.quickActions->defaultAction()->shortcut().isEmpty()) << "Ctrl+K belongs to the Navigate menu";

  rig.app().researchStore.tickersInput.set("");
  EXPECT_FALSE(buttons.runResearch->isEnabled());
  EXPECT_EQ(buttons.runResearch->toolTip(), "Add at least one ticker.");
  // With no tickers a started run reports itself by toast, so a missing toast shows that the
  // disabled action did not react to the key.
  QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
  drainEvents();
  EXPECT_FALSE(rig.app().toast().has_value()) << "Ctrl+R does nothing while the button is disabled";

  rig.app().researchStore.tickersInput.set("AAPL");
  // This runtime needs no API key, so a ticker is enough to lift the block.
  rig.app().researchStore.llmRuntime.set(LLMRuntime::localMLX);
  EXPECT_TRUE(buttons.runResearch->isEnabled());
  EXPECT_EQ(buttons.runResearch->toolTip(), "Run research (Ctrl+R)");
  EXPECT_EQ(buttons.runResearch->defaultAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));

  rig.app().researchStore.llmRuntime.set(LLMRuntime::cloud);
  EXPECT_EQ(buttons.runResearch->toolTip(), "Add an OpenAI API key in Settings before using Cloud.");
  // The key is still absent at this point, so the running message outranks the one about the key.
  rig.app().researchStore.isRunning.set(true);
  EXPECT_EQ(buttons.runResearch->toolTip(), "Research is already running.");
  EXPECT_FALSE(buttons.runResearch->isEnabled());
  rig.app().researchStore.isRunning.set(false);

  buttons.quickActions->click();
  EXPECT_TRUE(rig.app().isCommandPalettePresented());
  buttons.refresh->click();
  // The check may finish after the click returns, so the test polls until the initial message is
  // replaced.
  ASSERT_TRUE(runUntil([&] { return rig.app().settingsStore.healthStatus().message != "Not yet checked"; }));
  EXPECT_EQ(rig.app().settingsStore.healthStatus().message, "Native workspace ready \u00B7 market provider reachable");
}

TEST(OnboardingPresentation, WritingFalseCompletesOnboardingOnce) {
  ShellRig rig;
  // Set on the property directly, which writes nothing to the defaults; that is why contains() can
  // be false below.
  rig.app().settingsStore.hasCompletedOnboarding.set(false);
  std::optional<OnboardingPresentation> given;
  QWidget host;
  // The lambda copies the presentation out, so the test can drive it after the overlay is built.
  // The returned widget belongs to host.
  const auto factory = makeOnboardingOverlayFactory(rig.app(), [&](OnboardingPresentation presentation, QWidget *parent) {
    given = presentation;
    return new QWidget(parent);
  });
  QWidget *view = factory(&host);
  ASSERT_TRUE(given.has_value());
  EXPECT_EQ(view->parentWidget(), &host);
  // isPresented is the reverse of hasCompletedOnboarding and is read afresh: the same object
  // answers false at the end.
  EXPECT_TRUE(given->isPresented());

  // Writing true is ignored: it neither changes the flag nor stores a key.
  given->setPresented(true);
  EXPECT_FALSE(rig.app().settingsStore.hasCompletedOnboarding());
  EXPECT_FALSE(rig.base.defaults->contains("hasCompletedOnboarding"));

  given->setPresented(false);
  EXPECT_TRUE(rig.app().settingsStore.hasCompletedOnboarding());
  EXPECT_EQ(rig.base.defaults->boolValue("hasCompletedOnboarding"), true);
  EXPECT_FALSE(given->isPresented());
}

} // namespace
} // namespace lv
