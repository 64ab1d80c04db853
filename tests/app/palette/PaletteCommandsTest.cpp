// The palette's commands and the palette card built for the shell's overlay, on a coordinator of fakes.
#include "app/palette/PaletteCommands.hpp"
#include "app/palette/PaletteTextField.hpp"

#include "tests/app/core/CoordinatorRig.hpp"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace lv {
namespace {

using namespace lv::testing;

// Builds the palette's command list from a coordinator over fakes, runs the commands' actions, and
// reads the coordinator's state to see what they did. ShellRig owns the coordinator and plays the
// part of the shell: its two operations append a string to a list instead of doing work.
// ShownPalette takes a ShellRig and puts the real palette card in a shown window, where tests send
// key presses to the search field. A rig has to be created before its palette and outlive it,
// since the card and the commands work on the rig's coordinator and defaults.
struct ShellRig {
  CoordinatorRig base;
  // Initialized after base because members are built in declaration order and make() is called on
  // base; destruction runs the other way, so the coordinator goes before the fakes.
  std::unique_ptr<AppCoordinator> coordinator = base.make(false);
  std::vector<std::string> operations;

  AppCoordinator &app() { return *coordinator; }
  ShellOperations shellOperations() {
    // Both lambdas hold this, so commands built from the result are good while the rig lives.
    // Aggregate order matters: alerts first, portfolio second.
    return {[this] { operations.push_back("check alerts"); }, [this] { operations.push_back("refresh portfolio"); }};
  }
  // Linear search for the first exact title. The pointer leads into the given vector and dies with
  // it; null means no such command.
  const CommandItem *find(const std::vector<CommandItem> &commands, const std::string &title) {
    for (const CommandItem &item : commands)
      if (item.title == title)
        return &item;
    return nullptr;
  }
};

// The palette card the coordinator presents, in a window of its own, with its jobs run at once.
struct ShownPalette {
  PaletteEnvironment environment;
  QWidget host;
  std::unique_ptr<QWidget> card;
  PaletteTextField *field = nullptr;

  explicit ShownPalette(ShellRig &rig) {
    rig.app().isCommandPalettePresented.set(true);
    environment.defaults = rig.base.defaults;
    environment.timers = rig.base.timers;
    // The job runs inside the call that submits it, so nothing it computes arrives later from
    // another thread.
    environment.executor = [](std::function<void()> job) { job(); };
    // card is declared after host and so destroyed first; a child QWidget that dies before its
    // parent leaves the parent's child list, which rules out a second delete.
    card.reset(makeCommandPaletteFactory(rig.app(), rig.shellOperations(), environment)(&host));
    host.resize(900, 700);
    host.show();
    drainEvents();
    field = card->findChild<PaletteTextField *>("palette_search_field");
  }
};

TEST(PaletteCommands, ListsActionsScreensAndTheBasketInOrder) {
  ShellRig rig;
  // An empty entry and a repeated ticker: the list below ends with AAPL and MSFT once apiece,
  // upper-cased.
  rig.app().researchStore.tickersInput.set("aapl, msft,,aapl");
  const std::vector<CommandItem> commands = buildPaletteCommands(rig.app(), rig.shellOperations());
  std::vector<std::string> titles;
  std::set<std::string> ids;
  for (const CommandItem &item : commands) {
    titles.push_back(std::string(toRaw(item.section)) + " " + item.title);
    ids.insert(item.id);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{
                        "actions Run Research Brief", "actions Check Alerts Now", "actions Refresh Portfolio Prices",
                        "navigate Open Home", "navigate Open Charts", "navigate Open Watchlists",
                        "navigate Open Research Lab", "navigate Open Selection Lab", "navigate Open SEC Fundamentals",
                        "navigate Open Research Journal", "navigate Open Paper Portfolio",
                        "navigate Open Evidence & Timelines", "navigate Open Macro", "navigate Open Alert Center",
                        "navigate Open Settings", "actions Chart AAPL", "actions Chart MSFT"}));
  // The set drops repeats, so equal sizes mean no two of the 17 commands share an id.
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
  // Both operations are empty functions here; the builder leaves their commands out, while the
  // Alert Center screen stays reachable.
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
  // One command, two effects: the ticker is chosen in the chart store and the sidebar moves to
  // charts.
  rig.find(commands, "Chart NVDA")->action();
  EXPECT_EQ(rig.app().chartStore.selectedChartTicker(), "NVDA");
  EXPECT_EQ(rig.app().selectedSidebar(), SidebarItem::charts);
  rig.find(commands, "Check Alerts Now")->action();
  rig.find(commands, "Refresh Portfolio Prices")->action();
  EXPECT_EQ(rig.operations, (std::vector<std::string>{"check alerts", "refresh portfolio"}));

  // Run Research Brief starts the run, which reports its own blocker.
  rig.app().researchStore.tickersInput.set("");
  // Index 0 is the run command, as the order test pins. Its toast may come after the call returns,
  // hence the wait.
  buildPaletteCommands(rig.app(), rig.shellOperations())[0].action();
  ASSERT_TRUE(runUntil([&] { return rig.app().toast().has_value(); }));
  EXPECT_EQ(rig.app().toast()->message, "Add at least one ticker.");
}

TEST(PaletteCommands, ThePaletteCardClosesThroughTheCoordinator) {
  ShellRig rig;
  const ShownPalette palette(rig);
  PaletteTextField *field = palette.field;
  ASSERT_NE(field, nullptr);
  QTest::keyClicks(field, "open macro");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(rig.app().selectedSidebar(), SidebarItem::macro);
  EXPECT_FALSE(rig.app().isCommandPalettePresented());
  EXPECT_EQ(rig.base.defaults->textValue("commandPalette.recents"), "Open Macro");
}

// The palette opens on "Run Research Brief" (first of the actions, then the last command used): Return
// there starts no run the user did not pick, and the row shows no return mark; typed or moved to, it does.
TEST(PaletteCommands, ReturnOnThePalettesOpeningRowStartsNoRun) {
  const struct Case {
    const char *what;
    std::function<void(PaletteTextField &)> pick; // what the user does before Return
    bool runs;
  } cases[] = {
      {"just opened", [](PaletteTextField &) {}, false},
      {"just opened, the run the last command used", [](PaletteTextField &) {}, false},
      {"moved away and back", [](PaletteTextField &field) {
         QTest::keyClick(&field, Qt::Key_Down);
         QTest::keyClick(&field, Qt::Key_Up);
       }, true},
      {"typed", [](PaletteTextField &field) { QTest::keyClicks(&field, "run research"); }, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ShellRig rig;
    rig.app().researchStore.tickersInput.set("");
    // The case's description decides whether recents are seeded, so rewording it changes the test.
    // The value has to be stored before ShownPalette builds the card from these defaults.
    if (std::string_view(c.what).find("last command") != std::string_view::npos)
      rig.base.defaults->set("commandPalette.recents", std::string("Run Research Brief"));
    const ShownPalette palette(rig);
    PaletteTextField *field = palette.field;
    ASSERT_NE(field, nullptr);
    c.pick(*field);
    drainEvents();
    const auto marks = palette.card->findChildren<QLabel *>("palette_return_mark");
    // isVisible() counts marks on screen, which needs the host window to be shown; one mark is
    // expected when Return would run, none otherwise.
    EXPECT_EQ(std::count_if(marks.begin(), marks.end(), [](const QLabel *mark) { return mark->isVisible(); }), c.runs ? 1 : 0)
        << "the return mark says what Return does";
    QTest::keyClick(field, Qt::Key_Return);
    // With no tickers a run says so at once: the toast is the run's own word that it started.
    if (c.runs) {
      EXPECT_TRUE(runUntil([&] { return rig.app().toast().has_value(); })) << "the picked run did not start";
    } else {
      // An absent toast cannot be waited for, so ten rounds of event handling give an unwanted run
      // the chance to report itself.
      for (int round = 0; round < 10; ++round)
        drainEvents();
      EXPECT_FALSE(rig.app().toast().has_value()) << "Return started a run nobody picked";
    }
    // A Return that runs a command closes the palette; a Return that is ignored leaves it open.
    EXPECT_EQ(rig.app().isCommandPalettePresented(), !c.runs);
  }
}

} // namespace
} // namespace lv
