// The workspace window offscreen: toolbar defaults, the grid, the switches, link groups between two
// windows, drawing synchronisation, the archive and the export and import panels.
#include "tests/app/marketworkspace/WindowHarness.hpp"

#include "app/charts/ChartDrawingObjectTree.hpp"
#include "app/charts/ChartDrawingToolbar.hpp"
#include "app/core/AppDependencies.hpp"
#include "app/core/DesktopSeams.hpp"
#include "app/kit/FieldLimit.hpp"
#include "core/foundation/Files.hpp"
#include "tests/app/core/DesktopFakes.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionHash.hpp"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lv::testing {
namespace {

// Runs whole workspace windows offscreen and checks how the toolbar, the panes, the link hub, the
// archive and the file panels act together. The rig and the hub are declared before the windows
// that share them, and a HubSpy records what the hub carries. Typing and clicks go in through the
// window's controls, drawing edits and sync events through a pane's chart callbacks. Results are
// read from the window's configuration, the last chart inputs, the archive and the spy, after
// settle wherever loading or saving has to finish first.
void typeInto(QLineEdit *field, const QString &text) {
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Backspace);
  if (!text.isEmpty())
    QTest::keyClicks(field, text);
}

// Makes one pane for each ticker, so the number of panes is the caller's choice; the calls below
// pass four. Intervals are matched by index, and a pane beyond the end of that list keeps its
// default one.
MarketWorkspaceConfiguration fourPanes(std::vector<std::string> tickers, std::vector<std::string> intervals = {}) {
  MarketWorkspaceConfiguration workspace = MarketWorkspaceConfiguration::makeNew();
  workspace.name = "Saved four";
  workspace.columns = 2;
  // A new workspace already has a pane, which would otherwise stand in front of the given tickers.
  workspace.panes.clear();
  for (std::size_t i = 0; i < tickers.size(); ++i) {
    MarketPaneConfiguration pane = MarketPaneConfiguration::makeNew();
    pane.ticker = tickers[i];
    if (i < intervals.size())
      pane.interval = intervals[i];
    workspace.panes.push_back(pane);
  }
  return workspace;
}

// Saves the workspace into the rig's archive, lets the window read it and loads it.
void loadSaved(WindowHarness &window, const MarketWorkspaceConfiguration &workspace) {
  // This save goes past the window, so the window has to reload and settle before its picker can
  // offer the workspace.
  window.rig.archive->save(workspace);
  window.view->reload();
  window.settle();
  auto *picker = window.find<QComboBox>("workspace_saved");
  // Looked up by id, because names repeat: the grid test below saves nine workspaces that share
  // one default name.
  picker->setCurrentIndex(picker->findData(QString::fromStdString(workspace.id)));
  // A failed ASSERT leaves only this helper, which has to return void for it; the calling test
  // goes on.
  ASSERT_TRUE(window.find<QPushButton>("workspace_load")->isEnabled());
  window.find<QPushButton>("workspace_load")->click();
  window.settle();
}

TEST(MarketWorkspaceView, ANewWindowStartsOnTheDefaultWorkspace) {
  WorkspaceRig rig;
  WorkspaceLinkHub hub;
  WindowHarness window(rig, hub);
  EXPECT_EQ(window.tickers(), std::vector<std::string>{"AAPL"});
  EXPECT_EQ(window.intervals(), std::vector<std::string>{"1d"});
  EXPECT_EQ(window.find<QLineEdit>("workspace_name")->text(), "Market workspace");
  EXPECT_EQ(window.find<QToolButton>("workspace_grid")->text(), QString::fromUtf8("Grid 1 \u00D7 1"));
  // Interval and crosshair are linked from the start, ticker and time are not. Later tests rely on
  // these defaults where they do not set a switch themselves.
  EXPECT_FALSE(window.find<QCheckBox>("workspace_sync_ticker")->isChecked());
  EXPECT_TRUE(window.find<QCheckBox>("workspace_sync_interval")->isChecked());
  EXPECT_FALSE(window.find<QCheckBox>("workspace_sync_time")->isChecked());
  EXPECT_TRUE(window.find<QCheckBox>("workspace_sync_crosshair")->isChecked());
  // Nothing is saved yet: the picker holds only its prompt, at index 0, and Load has nothing to
  // act on.
  EXPECT_FALSE(window.find<QPushButton>("workspace_load")->isEnabled());
  EXPECT_EQ(window.find<QComboBox>("workspace_saved")->itemText(0), "Choose workspace");
  EXPECT_GE(window.view->minimumWidth(), 1000);
  EXPECT_GE(window.view->minimumHeight(), 650);
  EXPECT_EQ(window.pane(0).store().chartCandles().size(), 126u) << "the pane loads on its own";

  int opened = 0;
  MarketWorkspaceServices services = rig.services();
  // The button calls this hook, so the request for a new window can be counted without one being
  // opened.
  services.openWindow = [&] { ++opened; };
  WindowHarness other(rig, hub, services, false);
  other.find<QPushButton>("workspace_new_window")->click();
  EXPECT_EQ(opened, 1);
}

TEST(MarketWorkspaceView, TheGridGrowsAndShrinksKeepingItsFirstPanes) {
  WorkspaceRig rig;
  WorkspaceLinkHub hub;
  WindowHarness window(rig, hub);
  // The address is kept to show that the first pane survives every change of the grid instead of
  // being rebuilt with equal content.
  MarketWorkspacePane *first = &window.pane(0);
  const std::string firstID = window.config().panes[0].id;
  auto *menu = window.find<QMenu>("workspace_grid_menu");
  // Triggers the menu entry with this visible text. A text that matches no entry changes nothing,
  // and the checks after the call would then fail.
  const auto choose = [&](const char *title) {
    for (QAction *action : menu->actions())
      if (action->text() == QString::fromUtf8(title))
        action->trigger();
    window.settle();
  };
  choose("2 \u00D7 2");
  EXPECT_EQ(window.tickers(), (std::vector<std::string>{"AAPL", "MSFT", "NVDA", "GOOGL"}));
  EXPECT_EQ(window.config().columns, 2);
  EXPECT_EQ(window.find<QToolButton>("workspace_grid")->text(), QString::fromUtf8("Grid 2 \u00D7 2"));
  EXPECT_EQ(&window.pane(0), first) << "the first pane keeps its chart";
  const int available = window.find<QScrollArea>("workspace_grid_area")->viewport()->height();
  // Two rows share the viewport with 8 pixels between them, but no row gets lower than 240. A
  // viewport of 600 gives (600 - 8) / 2 = 296; one of 400 would give 196, so 240 is used.
  EXPECT_EQ(window.pane(3).height(), std::max((available - 8) / 2, 240));
  // The added panes differ from the first only in their ticker; interval and benchmark start out
  // the same in all four.
  for (const auto &pane : window.config().panes) {
    EXPECT_EQ(pane.interval, "1d");
    EXPECT_EQ(pane.benchmark, "SPY");
  }

  window.pane(3).chart().widget(); // the fourth pane is a live pane with its own store
  EXPECT_EQ(window.pane(3).store().selectedChartTicker(), "GOOGL");
  choose("3 \u00D7 2");
  EXPECT_EQ(window.tickers(), (std::vector<std::string>{"AAPL", "MSFT", "NVDA", "GOOGL", "AMZN", "SPY"}));
  EXPECT_EQ(window.find<QToolButton>("workspace_grid")->text(), QString::fromUtf8("Grid 3 \u00D7 2"));
  EXPECT_EQ(window.view->panes().size(), 6u);
  // Shrinking removes panes from the end. After going from six to four to one, the id and the pane
  // object left are those from the start.
  choose("2 \u00D7 2");
  EXPECT_EQ(window.view->panes().size(), 4u);
  choose("1 \u00D7 1");
  ASSERT_EQ(window.config().panes.size(), 1u);
  EXPECT_EQ(window.config().panes[0].id, firstID);
  EXPECT_EQ(&window.pane(0), first);
}

// Where a part of the pane stands outside the pane, or "" when every visible part is inside it.
// Parts inside a scroll area of the pane are that area's to show.
std::string partOutside(const MarketWorkspacePane &pane) {
  const QRect inside = pane.rect();
  for (const QWidget *part : pane.findChildren<QWidget *>()) {
    // Leaves out widgets that are windows of their own, such as menus and popups, hidden parts,
    // and Qt's internal helpers, whose object names begin with "qt_".
    if (part->isWindow() || !part->isVisibleTo(&pane) || part->objectName().startsWith("qt_"))
      continue;
    // Walks up the ancestors as far as the pane. One scroll area among them exempts the part,
    // since scrolled content may lie beyond the visible edge.
    bool scrolled = false;
    for (const QWidget *outer = part->parentWidget(); outer && outer != &pane; outer = outer->parentWidget())
      scrolled = scrolled || qobject_cast<const QAbstractScrollArea *>(outer);
    // Maps the corner into the pane's coordinates, because a nested widget's own position is
    // relative to its direct parent only.
    const QRect placed(part->mapTo(&pane, QPoint(0, 0)), part->size());
    if (scrolled || placed.isEmpty() || inside.contains(placed))
      continue;
    // Stops at the first part found and describes its class, name and geometry, so a failed
    // comparison with "" says what stands where.
    return std::string(part->metaObject()->className()) + " '" + part->objectName().toStdString() + "' at " +
           std::to_string(placed.x()) + "," + std::to_string(placed.y()) + " " + std::to_string(placed.width()) +
           "x" + std::to_string(placed.height()) + " in a " + std::to_string(inside.width()) + "x" +
           std::to_string(inside.height()) + " pane";
  }
  return {};
}

// Every grid a workspace may hold, from the menu or from a file, with every pane's drawing tools open
// over a selected drawing and its object list: each pane keeps its controls and a chart of at least
// its least height within its own edges, whatever the window's size.
TEST(MarketWorkspaceView, EveryPaneHoldsItsControlsAndChartWithTheDrawingToolsOpen) {
  WorkspaceRig rig;
  WorkspaceLinkHub hub;
  WindowHarness window(rig, hub);
  // Three column counts times three pane counts give nine workspaces, each laid out at three
  // window sizes.
  for (const int columns : {1, 2, 3}) {
    for (const std::size_t count : {std::size_t{1}, std::size_t{4}, std::size_t{6}}) {
      MarketWorkspaceConfiguration workspace = MarketWorkspaceConfiguration::makeNew();
      workspace.columns = columns;
      // Fills the new places with copies of the first pane, ids included, so the loop below has to
      // give each pane an id and a drawing of its own.
      workspace.panes.resize(count, workspace.panes.front());
      for (std::size_t i = 0; i < count; ++i) {
        workspace.panes[i].id = "pane-" + std::to_string(i);
        workspace.panes[i].drawings = {sampleDrawing("D" + std::to_string(i))};
      }
      loadSaved(window, workspace);
      // Selected, a drawing unfolds the style editor too.
      for (std::size_t i = 0; i < count; ++i) {
        MarketWorkspacePane &pane = window.pane(i);
        child<QAbstractButton>(&pane, "pane_drawings_toggle")->setChecked(true);
        pane.drawingToolbar()->objectTree()->setExpanded(true);
        // Emits the tree's signal in place of a mouse click, which would need the row's position
        // on screen.
        emit pane.drawingToolbar()->objectTree()->rowSelected(window.config().panes[i].drawings.front().id);
      }
      for (const QSize size : {QSize(1000, 650), QSize(1180, 760), QSize(1600, 1000)}) {
        window.view->resize(size);
        // The new size reaches the nested layouts only after pending events have run; geometry
        // read earlier could still be the old one.
        window.settle();
        for (std::size_t i = 0; i < count; ++i) {
          SCOPED_TRACE(std::to_string(columns) + " columns, " + std::to_string(count) + " panes, pane " +
                       std::to_string(i) + ", " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
          MarketWorkspacePane &pane = window.pane(i);
          EXPECT_EQ(partOutside(pane), "");
          const QWidget *chart = pane.chart().widget();
          // Staying inside the pane could also be achieved by squeezing the chart, so its height
          // is checked separately.
          EXPECT_GE(chart->height(), chart->minimumHeight());
        }
      }
    }
  }
}

TEST(MarketWorkspaceView, TheSwitchesDecideWhatAPaneChangeReaches) {
  // Sets the two switches and says, for each, whether its change should reach the other panes. The
  // rows cover all four combinations, which shows that neither switch acts on the other's change.
  struct Case {
    const char *description;
    bool syncTicker;
    bool syncInterval;
    bool tickerSpreads;
    bool intervalSpreads;
  };
  const Case cases[] = {
      {"both off", false, false, false, false},
      {"ticker only", true, false, true, false},
      {"interval only", false, true, false, true},
      {"both on", true, true, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    WorkspaceRig rig;
    WorkspaceLinkHub hub;
    // Listens before the window exists, so a message published while the window is being set up
    // would show up in the comparison at the end.
    HubSpy spy(hub);
    WindowHarness window(rig, hub);
    window.view->grid(2, 4);
    EXPECT_EQ(graphemeLimit(*window.find<QLineEdit>("workspace_link_group")), kWorkspaceLinkGroupLimit)
        << "the field takes what a workspace accepts";
    // Typed in lower case, while the expected messages carry "ALPHA": the group is published in
    // upper case.
    typeInto(window.find<QLineEdit>("workspace_link_group"), "alpha");
    window.setSwitch("workspace_sync_ticker", c.syncTicker);
    window.setSwitch("workspace_sync_interval", c.syncInterval);
    window.settle();

    // The ticker changes in the second pane and the interval in the third, so spreading cannot be
    // confused with copying the first pane.
    PaneHarness::submit(window.pane(1), "nflx");
    const std::vector<std::string> tickers =
        c.tickerSpreads ? std::vector<std::string>(4, "NFLX") : std::vector<std::string>{"AAPL", "NFLX", "NVDA", "GOOGL"};
    EXPECT_EQ(window.tickers(), tickers);
    auto *interval = child<QComboBox>(&window.pane(2), "pane_interval");
    interval->setCurrentIndex(interval->findText("1wk"));
    const std::vector<std::string> intervals =
        c.intervalSpreads ? std::vector<std::string>(4, "1wk") : std::vector<std::string>{"1d", "1d", "1wk", "1d"};
    EXPECT_EQ(window.intervals(), intervals);
    // One message for each switch that is on, in the order of the changes, with only the changed
    // field filled: NFLX without an interval, then 1wk without a ticker. With both switches off
    // nothing is sent, although a group is set.
    std::vector<WorkspaceLinkMessage> expected;
    if (c.syncTicker)
      expected.push_back({"ALPHA", window.view->windowID(), "NFLX", std::nullopt, std::nullopt});
    if (c.syncInterval)
      expected.push_back({"ALPHA", window.view->windowID(), std::nullopt, "1wk", std::nullopt});
    EXPECT_EQ(spy.heard, expected) << "one message per change, the panes' echoes suppressed";
  }
}

TEST(MarketWorkspaceView, LinkedWindowsFollowEachOtherButNotThemselves) {
  WorkspaceRig rig;
  WorkspaceLinkHub hub;
  HubSpy spy(hub);
  WindowHarness left(rig, hub);
  WindowHarness right(rig, hub);
  WindowHarness blank(rig, hub);
  left.view->grid(2, 4);
  right.view->grid(2, 4);
  // Blanks around the name are cut and case is ignored, so " alpha " and "ALPHA" are one group. A
  // name made of blanks becomes the empty group.
  typeInto(left.find<QLineEdit>("workspace_link_group"), " alpha ");
  typeInto(right.find<QLineEdit>("workspace_link_group"), "ALPHA");
  typeInto(blank.find<QLineEdit>("workspace_link_group"), "   ");
  // All three windows get the switch, so the third one stays on AAPL because of its blank group
  // and not because of a switch.
  for (const WindowHarness *window : {&left, &right, &blank})
    window->setSwitch("workspace_sync_ticker", true);
  EXPECT_EQ(left.view->group(), "ALPHA");
  EXPECT_EQ(blank.view->group(), "");
  left.settle();

  PaneHarness::submit(left.pane(0), "tsla");
  EXPECT_EQ(left.tickers(), std::vector<std::string>(4, "TSLA"));
  EXPECT_EQ(right.tickers(), std::vector<std::string>(4, "TSLA")) << "the linked window follows";
  EXPECT_EQ(blank.tickers(), std::vector<std::string>{"AAPL"}) << "a blank group is not linked";
  ASSERT_EQ(spy.heard.size(), 1u) << "the follower does not send the ticker back";
  EXPECT_EQ(spy.heard[0].origin, left.view->windowID());

  // Its own message, published again, moves nothing in the sender.
  PaneHarness::submit(left.pane(0), "amd");
  // Carries the left window's id as its origin. The left window skips it and stays on AMD, while
  // the right one takes it like any message of the group and goes to IBM.
  WorkspaceLinkMessage own{"ALPHA", left.view->windowID(), "IBM", std::nullopt, std::nullopt};
  hub.publish(own);
  EXPECT_EQ(left.tickers(), std::vector<std::string>(4, "AMD"));
  EXPECT_EQ(right.tickers(), std::vector<std::string>(4, "IBM"));

  // Time off, crosshair on: the range stays home, the crosshair travels.
  left.setSwitch("workspace_sync_time", false);
  // The receiver accepts time ranges, so a range missing there was held back by the sender.
  right.setSwitch("workspace_sync_time", true);
  // The report has a range of 100 to 200 and a crosshair at 150. With time off, the left window
  // strips the range before its own panes or the hub see the event.
  left.chart(1).callbacks.onSync(ChartSyncEvent::make("page", 100.0, 200.0, 150.0));
  const std::string paneID = left.config().panes[1].id;
  ASSERT_TRUE(left.view->event().has_value());
  EXPECT_EQ(left.view->event()->source, paneID);
  EXPECT_EQ(left.view->event()->from, std::nullopt);
  EXPECT_EQ(left.view->event()->crosshair, 150.0);
  EXPECT_EQ(left.chart(1).last.syncEvent, std::nullopt) << "the reporting pane gets no echo";
  EXPECT_EQ(left.chart(0).last.syncEvent, left.view->event());
  ASSERT_TRUE(right.view->event().has_value());
  // The sender's window id is put in front of the pane id. A pane withholds events that carry its
  // own id, so with this source all four panes on the right get the event.
  EXPECT_EQ(right.view->event()->source, left.view->windowID() + "/" + paneID);
  EXPECT_EQ(right.view->event()->from, std::nullopt);
  EXPECT_EQ(right.view->event()->crosshair, 150.0);
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(right.chart(i).last.syncEvent, right.view->event()) << "pane " << i;
  EXPECT_EQ(blank.view->event(), std::nullopt);
}

// Drawing edits a user makes in a pane reach the other panes by their scope; the copies and removals
// the window writes itself are never read as the user's deletions.
TEST(MarketWorkspaceView, DrawingsFollowTheirScopeWithoutLosingCopies) {
  // Works on a copy, so base keeps the state it was loaded with and can start more than one edit.
  const auto edited = [](const ChartDrawing &drawing, std::optional<ChartDrawingSyncScope> scope,
                         std::optional<std::string> symbol) {
    ChartDrawing copy = drawing;
    copy.syncScope = scope;
    copy.symbol = std::move(symbol);
    return copy;
  };
  // Lists the indexes of the panes that hold the drawing, in pane order. A pane holding it twice
  // is listed twice, so a duplicate copy fails the comparisons too.
  const auto holders = [](const WindowHarness &window, const std::string &id) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < window.config().panes.size(); ++i)
      for (const ChartDrawing &drawing : window.config().panes[i].drawings)
        if (drawing.id == id)
          found.push_back(i);
    return found;
  };
  {
    SCOPED_TRACE("workspace drawing narrowed to its chart");
    WorkspaceRig rig;
    WorkspaceLinkHub hub;
    WindowHarness window(rig, hub);
    MarketWorkspaceConfiguration saved = fourPanes({"AAPL", "MSFT", "NVDA", "GOOGL"});
    saved.panes[0].drawings = {sampleDrawing("W", ChartDrawingSyncScope::chart, "AAPL")};
    loadSaved(window, saved);
    const ChartDrawing base = window.config().panes[0].drawings[0];
    // Workspace scope puts a copy into all four panes whatever their tickers, and the copies carry
    // no symbol.
    window.chart(0).callbacks.onDrawingEdit(edited(base, ChartDrawingSyncScope::workspace, std::nullopt));
    EXPECT_EQ(holders(window, "W"), (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(window.config().panes[2].drawings[0].symbol, std::nullopt);

    // Narrowing removes the copies from panes 1 to 3 and keeps the drawing where the edit was
    // made. The edit names no symbol, so the drawing takes that of its pane, AAPL.
    window.chart(0).callbacks.onDrawingEdit(edited(base, ChartDrawingSyncScope::chart, std::nullopt));
    EXPECT_EQ(holders(window, "W"), std::vector<std::size_t>{0}) << "the narrowed drawing was lost";
    EXPECT_EQ(window.config().panes[0].drawings[0].symbol, "AAPL");
  }
  {
    SCOPED_TRACE("another symbol's drawing drawn in an AAPL pane");
    WorkspaceRig rig;
    WorkspaceLinkHub hub;
    WindowHarness window(rig, hub);
    MarketWorkspaceConfiguration saved = fourPanes({"AAPL", "MSFT", "AAPL", "MSFT"});
    saved.panes[0].drawings = {sampleDrawing("S", ChartDrawingSyncScope::chart, "AAPL")};
    loadSaved(window, saved);
    const ChartDrawing base = window.config().panes[0].drawings[0];
    // Made in an AAPL pane, the edit gives the drawing symbol scope and the symbol MSFT. It
    // therefore goes to panes 1 and 3, which show MSFT, and leaves pane 0, where it was edited.
    window.chart(0).callbacks.onDrawingEdit(edited(base, ChartDrawingSyncScope::symbol, "MSFT"));
    EXPECT_EQ(holders(window, "S"), (std::vector<std::size_t>{1, 3})) << "the MSFT drawing was lost";
    EXPECT_EQ(window.config().panes[1].drawings[0].symbol, "MSFT");
  }
}

TEST(MarketWorkspaceView, ALoadShowsTheWorkspaceAsStored) {
  WorkspaceRig rig;
  WorkspaceLinkHub hub;
  HubSpy spy(hub);
  WindowHarness window(rig, hub);
  WindowHarness linked(rig, hub);
  // Already in the group that the loaded workspace joins, with interval sync on by default. If the
  // load published its intervals, this window would follow them.
  typeInto(linked.find<QLineEdit>("workspace_link_group"), "ALPHA");
  // Four daily panes in place: the load changes the intervals of three of them.
  window.view->grid(2, 4);
  window.settle();
  // Four different intervals while interval sync is on: applied as ordinary changes, each would
  // spread over the others, so the load has to bypass the synchronisation.
  MarketWorkspaceConfiguration saved = fourPanes({"AAPL", "MSFT", "NVDA", "GOOGL"}, {"1d", "1h", "1wk", "5m"});
  saved.linkGroup = "ALPHA";
  saved.syncInterval = true;
  // An AAPL drawing stored in the MSFT pane. Synchronising by symbol would move it to the first
  // pane; a load has to leave it where it was saved.
  saved.panes[1].drawings = {sampleDrawing("M", ChartDrawingSyncScope::symbol, "AAPL")};
  loadSaved(window, saved);
  EXPECT_EQ(window.config(), saved) << "loaded exactly as saved";
  EXPECT_EQ(window.find<QToolButton>("workspace_grid")->text(), QString::fromUtf8("Grid 2 \u00D7 2"));
  EXPECT_EQ(window.find<QLineEdit>("workspace_link_group")->text(), "ALPHA");
  EXPECT_TRUE(spy.heard.empty()) << "a load publishes nothing";
  EXPECT_EQ(linked.intervals(), std::vector<std::string>{"1d"});
  EXPECT_EQ(window.pane(2).store().selectedChartInterval(), "1wk") << "each pane loads its own interval";
  EXPECT_EQ(window.view->event(), std::nullopt);

  // Fewer panes than columns: no whole row, the minimum height, unless the pane's wrapped controls
  // above its chart need more at a third of the width.
  MarketWorkspaceConfiguration wide = MarketWorkspaceConfiguration::makeNew();
  wide.columns = 3;
  loadSaved(window, wide);
  MarketWorkspacePane &alone = window.pane(0);
  EXPECT_EQ(alone.height(), std::max(240, alone.leastHeight(alone.width())));
}

TEST(MarketWorkspaceView, SavesDuplicatesAndShowsSaveFailuresInTheRedLine) {
  WorkspaceRig rig;
  WorkspaceLinkHub hub;
  WindowHarness window(rig, hub);
  auto *name = window.find<QLineEdit>("workspace_name");
  auto *errorLine = window.find<QLabel>("workspace_error");
  // An empty name makes the workspace invalid, which shows only when the save is attempted.
  typeInto(name, "");
  window.find<QPushButton>("workspace_save")->click();
  window.settle();
  ASSERT_TRUE(window.view->error().has_value());
  EXPECT_EQ(*window.view->error(), "Invalid strategy: Invalid workspace schema or pane grid.");
  EXPECT_TRUE(errorLine->isVisibleTo(window.view.get()));
  // Plain text matters because messages can carry text from outside, whose tags would otherwise be
  // rendered as formatting.
  EXPECT_EQ(errorLine->textFormat(), Qt::PlainText);
  EXPECT_FALSE(std::filesystem::exists(rig.archive->url())) << "a refused save writes nothing";
  auto *savedNote = window.find<QLabel>("workspace_saved_note");
  ASSERT_NE(savedNote, nullptr) << "a save says it was made";
  EXPECT_FALSE(savedNote->isVisibleTo(window.view.get())) << "a refused save confirms nothing";

  // The tags are there on purpose: the name has to come back from the archive and appear in the
  // picker letter for letter.
  typeInto(name, "Swing <b>desk</b>");
  window.find<QPushButton>("workspace_save")->click();
  window.settle();
  EXPECT_EQ(window.view->error(), std::nullopt);
  EXPECT_FALSE(errorLine->isVisibleTo(window.view.get()));
  EXPECT_TRUE(savedNote->isVisibleTo(window.view.get()));
  EXPECT_EQ(savedNote->text(), "Workspace saved.");
  ASSERT_EQ(window.view->saved().size(), 1u);
  auto *picker = window.find<QComboBox>("workspace_saved");
  // The prompt at index 0 and the one saved workspace.
  ASSERT_EQ(picker->count(), 2);
  EXPECT_EQ(picker->itemText(1), "Swing <b>desk</b>");

  // Kept because Duplicate moves the window on to the copy, after which its configuration has
  // another id.
  const std::string original = window.config().id;
  window.find<QPushButton>("workspace_duplicate")->click();
  window.settle();
  // Read from the archive itself: Duplicate stores its copy without a further click on Save,
  // placed behind the original.
  const auto stored = rig.archive->load();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].id, original);
  EXPECT_EQ(stored[0].name, "Swing <b>desk</b>");
  EXPECT_EQ(stored[1].name, "Swing <b>desk</b> copy");
  EXPECT_EQ(window.config().id, stored[1].id) << "the window goes on with the copy";
  EXPECT_EQ(picker->count(), 3);

  // A save still running when its window closes touches nothing of it.
  window.find<QPushButton>("workspace_save")->click();
  // Destroys the window between the click and the end of its save; settle then lets that work
  // finish with no window to report to. The save writes the copy under the id it already has, so
  // the archive stays at two.
  window.view.reset();
  window.settle();
  EXPECT_EQ(rig.archive->load().size(), 2u);
}

// Polls until a file dialog under the window exists and is visible, since the panel may open some
// time after the click. If none is found the result is null, so callers assert on it before use.
QFileDialog *openPanel(QWidget *window) {
  QFileDialog *panel = nullptr;
  waitFor([&] {
    panel = window->findChild<QFileDialog *>();
    return panel && panel->isVisible();
  });
  return panel;
}

TEST(MarketWorkspaceView, ExportsAndImportsThroughTheDesktopPanels) {
  WorkspaceRig rig;
  WorkspaceLinkHub hub;
  MarketWorkspaceServices services = rig.services();
  AppDependencies desktop;
  // Replaces the rig's dialogs with the desktop ones, so that real QFileDialog widgets appear and
  // can be driven.
  services.fileDialogs = fileDialogsOf(desktop);
  WindowHarness window(rig, hub, services);
  window.view->grid(2, 4);
  typeInto(window.find<QLineEdit>("workspace_name"), "Exported");
  // Taken before the export. Both the bytes of the file and the later import are measured against
  // it.
  const MarketWorkspaceConfiguration exported = window.config();
  const std::string path = (rig.scratch / "workspace.json").string();

  window.find<QPushButton>("workspace_export")->click();
  QFileDialog *save = openPanel(window.view.get());
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->acceptMode(), QFileDialog::AcceptSave);
  save->selectFile(QString::fromStdString(path));
  // accept is protected in QFileDialog but public in QDialog. Being virtual, it still runs the
  // file dialog's version when called through the base.
  static_cast<QDialog *>(save)->accept();
  window.settle();
  ASSERT_TRUE(std::filesystem::exists(path));
  // Compares bytes, so key order and spacing count as well as the content.
  EXPECT_EQ(readFile(path), SelectionHash::data(encodeJson(exported))) << "one canonical record";

  typeInto(window.find<QLineEdit>("workspace_name"), "Edited");
  // Name and grid both move away from the exported state, so the import has something to restore.
  window.view->grid(1, 1);
  window.find<QPushButton>("workspace_import")->click();
  QFileDialog *open = openPanel(window.view.get());
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->fileMode(), QFileDialog::ExistingFile);
  open->selectFile(QString::fromStdString(path));
  static_cast<QDialog *>(open)->accept();
  window.settle();
  EXPECT_EQ(window.config(), exported);
  EXPECT_EQ(window.view->panes().size(), 4u);
  EXPECT_EQ(window.find<QLineEdit>("workspace_name")->text(), "Exported");

  // An archive file is an array, not one workspace: refused, nothing replaced.
  rig.archive->save(exported);
  window.find<QPushButton>("workspace_import")->click();
  open = openPanel(window.view.get());
  ASSERT_NE(open, nullptr);
  open->selectFile(QString::fromStdString(rig.archive->url().string()));
  static_cast<QDialog *>(open)->accept();
  window.settle();
  ASSERT_TRUE(window.view->error().has_value());
  EXPECT_EQ(window.config(), exported);

  // Cancelling either panel changes nothing.
  window.find<QPushButton>("workspace_export")->click();
  save = openPanel(window.view.get());
  ASSERT_NE(save, nullptr);
  save->reject();
  window.settle();
  // The refused import's error is still standing, and it has to outlast the cancelled export.
  EXPECT_TRUE(window.view->error().has_value()) << "an export neither clears nor sets the line when cancelled";
}

// A typed path may name anything: what is not a regular file is refused without being opened (a FIFO
// would block its reader for ever), and the window keeps its workspace.
TEST(MarketWorkspaceView, ImportRefusesWhatIsNotARegularFile) {
  // Each row puts something else at the path, under a file name that the error has to repeat. The
  // makers capture nothing, so they convert to a plain function pointer.
  struct Case {
    const char *description;
    const char *name;
    void (*make)(const std::filesystem::path &);
  };
  const Case cases[] = {
      {"a FIFO", "pipe.json", [](const std::filesystem::path &path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"a folder", "folder.json", [](const std::filesystem::path &path) { std::filesystem::create_directory(path); }},
      {"nothing at all", "missing.json", [](const std::filesystem::path &) {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    WorkspaceRig rig;
    WorkspaceLinkHub hub;
    MarketWorkspaceServices services = rig.services();
    ScriptedFileDialogs dialogs;
    // The scripted dialogs answer with the queued path and open no panel, so the window itself has
    // to judge a path that a real panel might already turn down. They are declared before the
    // window and outlive it.
    services.fileDialogs.emplace(dialogs, nullptr);
    WindowHarness window(rig, hub, services);
    const MarketWorkspaceConfiguration before = window.config();
    const auto path = rig.scratch / c.name;
    c.make(path);
    dialogs.openAnswers.push_back(QString::fromStdString(path.string()));
    window.find<QPushButton>("workspace_import")->click();
    window.settle();
    ASSERT_TRUE(window.view->error().has_value());
    // The message gives the file name without its folder, for example "Could not read pipe.json."
    EXPECT_EQ(*window.view->error(), std::string("Could not read ") + c.name + ".");
    EXPECT_EQ(window.config(), before);
  }
}

// Return in the workspace's name or its link group saves the workspace, as Save does.
TEST(MarketWorkspaceView, ReturnInTheNameOrLinkGroupSavesTheWorkspace) {
  for (const char *entryName : {"workspace_name", "workspace_link_group"}) {
    SCOPED_TRACE(entryName);
    WorkspaceRig rig;
    WorkspaceLinkHub hub;
    WindowHarness window(rig, hub);
    auto *entry = window.find<QLineEdit>(entryName);
    auto *save = window.find<QPushButton>("workspace_save");
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(save, nullptr);
    // Counting the button's own signal shows that Return goes through Save, and exactly once.
    QSignalSpy clicks(save, &QAbstractButton::clicked);
    entry->setFocus(Qt::TabFocusReason);
    QTest::keyClick(entry, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 1);
    // Lets the save started by the key finish before the window and the rig are destroyed.
    window.settle();
  }
}

} // namespace
} // namespace lv::testing
