// The main window shell offscreen: routing, sidebar, footer, appearance, overlay hosts, toast and start-up.
#include "app/shell/AppShellView.hpp"

#include "app/kit/ReturnPress.hpp"
#include "app/kit/ThemeScope.hpp"
#include "app/shell/HomeView.hpp"
#include "app/shell/ScreenRegistry.hpp"
#include "app/shell/ShellSidebar.hpp"
#include "app/shell/ShellOverlays.hpp"
#include "app/shell/ShellValues.hpp"
#include "app/shell/SidebarFooterView.hpp"
#include "tests/app/shell/ShellTestRig.hpp"

#include <QAbstractSpinBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTextDocument>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace lv {
namespace {

using namespace lv::testing;
using namespace std::chrono_literals;

// The length is passed along because a string_view need not end in a null byte.
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Shows the shell at 1180 by 760 and settles the rig, so a test starts with the first screen
// already made. The rig is taken by reference and has to be declared before this object, so that
// it outlives the view. Expected rectangles further down are worked out from this size, so
// changing it breaks them.
struct Shell {
  explicit Shell(ShellRig &rig) : view(rig.context()) {
    view.resize(1180, 760);
    view.show();
    rig.settle();
  }
  AppShellView view;
};

// The shell as the main window's scene makes it, past onboarding, in a shown window of the least size.
struct SceneShell {
  // The onboarding flag is set before the shell is made, so the shell never sees a fresh profile.
  // The shell gets the window as its Qt parent, which then owns it; the member is only a plain
  // pointer.
  explicit SceneShell(ShellRig &rig) {
    rig.app().settingsStore.hasCompletedOnboarding.set(true);
    window.resize(1180, 760);
    shell = qobject_cast<AppShellView *>(defaultSceneContents().mainShell(rig.context(), &window));
    // When the scene hands back some other widget the window stays unshown and the pointer null,
    // so each test asserts on it before going on.
    if (!shell)
      return;
    // This window is given no layout here, so the shell is sized by hand to fill it.
    shell->resize(window.size());
    window.show();
    rig.settle();
  }
  QWidget window;
  AppShellView *shell = nullptr;
};

// Idle preparations wait for the loop to block: turns taken as the program's loop takes them, woken
// by a tick, until `done` holds or 400 turns have passed.
void waitAsTheProgramsLoop(const std::function<bool()> &done) {
  // WaitForMoreEvents blocks while nothing is pending, so without the 5 ms tick the loop could
  // sleep for good and never ask `done` again. If the tick alone wakes it, 400 turns come to about
  // two seconds. Running out of turns is not reported, so callers check the condition again
  // themselves.
  QTimer tick;
  tick.start(5);
  for (int turn = 0; turn < 400 && !done(); ++turn)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// The objectName of the screen each item shows.
QString expectedScreen(SidebarItem item) {
  // With no default case, a compiler that warns about unhandled enumerators can point to an item
  // added later and left out here. Names do not always follow the item: dashboard, for instance,
  // shows research_lab_view.
  switch (item) {
  case SidebarItem::home:
    return "home_view";
  case SidebarItem::watchlists:
    return "watchlists_view";
  case SidebarItem::dashboard:
    return "research_lab_view";
  case SidebarItem::alerts:
    return "alert_center";
  case SidebarItem::financials:
    return "financials_view";
  case SidebarItem::settings:
    return "settings_view";
  case SidebarItem::selection:
    return "selection_lab_view";
  case SidebarItem::runs:
    return "runs_view";
  case SidebarItem::macro:
    return "macro_view";
  case SidebarItem::charts:
    return "chart_view";
  case SidebarItem::intelligence:
    return "intelligence_workbench";
  case SidebarItem::portfolio:
    return "portfolio_view";
  }
  return {};
}

// One shell serves the whole loop, so screens pile up in the detail pane and the check that the
// others are hidden covers more of them with each step.
TEST(AppShell, EverySidebarRowOpensItsScreen) {
  ShellRig rig;
  Shell shell(rig);
  EXPECT_EQ(shell.view.shownItem(), SidebarItem::home);
  for (const SidebarItem item : sidebarNavigationOrder()) {
    SCOPED_TRACE(std::string(toRaw(item)));
    clickNamed(shell.view, QString::fromStdString(sidebarIdentifier(item)));
    rig.settle();
    EXPECT_EQ(rig.app().selectedSidebar(), item);
    EXPECT_EQ(shell.view.shownItem(), item);
    ASSERT_NE(shell.view.currentScreen(), nullptr);
    EXPECT_EQ(shell.view.currentScreen()->objectName(), expectedScreen(item));
    EXPECT_TRUE(shell.view.currentScreen()->isVisible());
    // Only direct children are counted, so a widget deeper inside a screen cannot match by name. A
    // count of two would mean that a second screen was made for the same item.
    const auto made = shell.view.detailPane()->findChildren<QWidget *>(expectedScreen(item), Qt::FindDirectChildrenOnly);
    EXPECT_EQ(made.size(), 1) << "one screen per item";
    // A null name matches every direct child. The toolbar is passed over because it lives in the
    // same pane and may be visible beside the current screen.
    for (const QWidget *screen : shell.view.detailPane()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
      if (screen != shell.view.currentScreen() && screen != shell.view.toolbar()) {
        EXPECT_FALSE(screen->isVisible()) << "the others are hidden: " << screen->objectName().toStdString();
      }
    // Selection is checked on every row, since a row left selected from the previous step would
    // otherwise go unnoticed.
    for (const SidebarItem other : sidebarNavigationOrder())
      EXPECT_EQ(shell.view.sidebar()->row(other)->isSelected(), other == item) << toRaw(other);
  }
}

// Every key a user opens a focused row with: Space, Return and the keypad's Enter.
TEST(AppShell, EverySidebarRowOpensFromTheKeyboard) {
  ShellRig rig;
  Shell shell(rig);
  for (const ActivationKey &key : kActivationKeys) {
    for (const SidebarItem item : sidebarNavigationOrder()) {
      SCOPED_TRACE(std::string(key.name) + " on " + std::string(toRaw(item)));
      // Another item is chosen first, so the key press has a change to make. Without this, a row
      // whose screen was already showing would pass even if the key did nothing.
      const SidebarItem elsewhere = item == SidebarItem::home ? SidebarItem::settings : SidebarItem::home;
      rig.app().selectedSidebar.set(elsewhere);
      rig.settle();
      SidebarRow *row = shell.view.sidebar()->row(item);
      row->setFocus(Qt::TabFocusReason);
      QTest::keyClick(row, key.key, key.modifiers);
      rig.settle();
      EXPECT_EQ(shell.view.shownItem(), item);
    }
  }
}

// The program's own buttons, chips, tiles and rows on every screen go down on Return as on Space,
// except those that order, run, delete or replace, which Return leaves up; a list whose rows open on
// a click opens its current row on Return.
TEST(AppShell, ReturnPressesWhatSpacePressesOnEveryScreen) {
  ShellRig rig;
  Shell shell(rig);
  for (const SidebarItem item : sidebarNavigationOrder()) {
    SCOPED_TRACE(std::string(toRaw(item)));
    rig.app().selectedSidebar.set(item);
    rig.settle();
    for (QAbstractButton *button : shell.view.findChildren<QAbstractButton *>()) {
      // The meta-object's class name includes the namespace, so the "lv::" prefix keeps the
      // program's own button classes and drops plain Qt ones. Hidden, disabled and untabbable
      // buttons are skipped because a user could not bring the keyboard to them.
      if (!button->isVisible() || !button->isEnabled() || !(button->focusPolicy() & Qt::TabFocus) ||
          !QByteArray(button->metaObject()->className()).startsWith("lv::"))
        continue;
      // A menu button's press opens its menu, which holds the event loop.
      if (const auto *tool = qobject_cast<QToolButton *>(button); tool && tool->menu())
        continue;
      // A lone press is sent, without the release QTest::keyClick would add, so that isDown can be
      // read while the key is held.
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
      QCoreApplication::sendEvent(button, &press);
      // Works in both directions: an ordinary button that stays up fails, and so does a button
      // held from Return that goes down.
      EXPECT_EQ(button->isDown(), !heldFromReturn(*button))
          << button->metaObject()->className() << " '" << button->objectName().toStdString() << "' "
          << button->text().toStdString();
      // Let go without a click: the sweep presses, it does not act.
      button->setDown(false);
    }
  }
}

// The settings row of the screen table hands the screen the coordinator's diagnostics export.
TEST(AppShell, TheSettingsScreenExportsTheSelectedRunsDiagnostics) {
  ShellRig rig;
  // Declared before the screen, so the screen is destroyed first and takes itself out of its
  // parent. In the opposite order the host would delete its child and the unique_ptr would delete
  // it again.
  QWidget host;
  std::unique_ptr<QWidget> screen(screenFactory(SidebarItem::settings)(rig.context(), &host));
  // Only the ID is filled in, and the history holds no such run, so the export ends in an error
  // that quotes the ID. That text shows that the button reached the export with the selected run.
  RunDetail run;
  run.runID = "RUN-Z";
  rig.research().selectedRunDetail.set(run);
  rig.settle();
  auto *button = screen->findChild<QAbstractButton *>("settings_export_run_diagnostics");
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isEnabled()) << "the table wires the export";
  button->click();
  const ToastState expected{"Diagnostics export failed: Research run RUN-Z was not found in native history.",
                            ToastType::error};
  // The toast is waited for, not read straight after the click, because the export may answer on a
  // later turn of the loop. On failure the message that did arrive is printed, or "no toast".
  EXPECT_TRUE(runUntil([&] { return rig.app().toast() == std::optional<ToastState>(expected); }))
      << (rig.app().toast() ? rig.app().toast()->message : std::string("no toast"));
}

TEST(AppShell, AScreenLeftAndChosenAgainKeepsWhatTheUserLeftThere) {
  ShellRig rig;
  Shell shell(rig);
  // A QPointer turns null when its widget is deleted, so the later checks can tell a kept screen
  // from a destroyed one, which a plain pointer could not.
  QPointer<QWidget> firstHome = shell.view.currentScreen();
  rig.app().selectedSidebar.set(SidebarItem::home);
  rig.settle();
  EXPECT_EQ(shell.view.currentScreen(), firstHome.data()) << "selecting the same item again keeps the screen";

  auto *field = firstHome->findChild<QLineEdit *>("home_ticker_search");
  auto *scroll = firstHome->findChild<QScrollArea *>("home_scroll");
  ASSERT_NE(field, nullptr);
  ASSERT_NE(scroll, nullptr);
  // setValue clamps to the scroll bar's range. On a page with less than 120 to scroll, the
  // position compared at the end would not be the one set here.
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 120) << "the home page is taller than the window";
  // The field holds the focus when the screen is left, which is what the last check expects to
  // find again.
  field->setFocus(Qt::OtherFocusReason);
  field->setText("half typ");
  scroll->verticalScrollBar()->setValue(120);
  rig.app().selectedSidebar.set(SidebarItem::charts); // from outside the sidebar, as the palette does
  rig.settle();
  ASSERT_FALSE(firstHome.isNull()) << "kept while another screen shows";
  EXPECT_FALSE(firstHome->isVisible());
  EXPECT_TRUE(shell.view.sidebar()->row(SidebarItem::charts)->isSelected());

  clickNamed(shell.view, QString::fromStdString(sidebarIdentifier(SidebarItem::home)));
  rig.settle();
  ASSERT_EQ(shell.view.currentScreen(), firstHome.data()) << "the same screen, shown again";
  EXPECT_TRUE(firstHome->isVisible());
  EXPECT_EQ(field->text(), "half typ");
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 120);
  EXPECT_EQ(QApplication::focusWidget(), field) << "the keyboard goes back where it was";
}

// What a screen shows of its stores, one line per shown widget, in child order. Editable text is left
// out: it is what the user typed, which a kept screen keeps.
std::vector<std::string> shownContent(const QWidget &screen) {
  // Both screens go through this same function and their lists are compared, so a line only has to
  // be repeatable, not readable. A disabled button named save with the text Save gives "save
  // button Save [off]".
  std::vector<std::string> lines;
  for (const QWidget *widget : screen.findChildren<QWidget *>()) {
    // isVisibleTo asks whether the widget would show if the screen did, so the result does not
    // depend on whether the screen or its window is on display.
    if (!widget->isVisibleTo(&screen))
      continue;
    QString line = widget->objectName() + QLatin1Char(' ');
    // The first matching type decides the line. An editable line edit fails the read-only test,
    // matches nothing after it and is dropped. For an item view only the number of top-level rows
    // is noted, not what the rows say.
    if (const auto *label = qobject_cast<const QLabel *>(widget))
      line += QStringLiteral("label ") + label->text();
    else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
      line += QStringLiteral("button ") + button->text() + (button->isChecked() ? QStringLiteral(" [on]") : QString()) +
              (button->isEnabled() ? QString() : QStringLiteral(" [off]"));
    else if (const auto *combo = qobject_cast<const QComboBox *>(widget))
      line += QStringLiteral("choice ") + combo->currentText() + QStringLiteral(" of ") + QString::number(combo->count());
    else if (const auto *edit = qobject_cast<const QLineEdit *>(widget); edit && edit->isReadOnly())
      line += QStringLiteral("text ") + edit->text();
    else if (const auto *view = qobject_cast<const QAbstractItemView *>(widget))
      line += QStringLiteral("rows ") + QString::number(view->model() ? view->model()->rowCount() : 0);
    else
      continue;
    lines.push_back(line.toStdString());
  }
  return lines;
}

// The same store changes made while each screen is away; the kept screen shown again must read as
// a screen made afresh on the changed stores does.
TEST(AppShell, EveryScreenShownAgainShowsWhatAFreshOneShows) {
  ShellRig rig;
  Shell shell(rig);
  for (const SidebarItem item : sidebarNavigationOrder()) {
    SCOPED_TRACE(std::string(toRaw(item)));
    // The screen has to be left before the stores change, so home is left for settings and every
    // other item for home.
    const SidebarItem away = item == SidebarItem::home ? SidebarItem::settings : SidebarItem::home;
    rig.app().selectedSidebar.set(item);
    rig.settle();
    QPointer<QWidget> kept = shell.view.currentScreen();
    ASSERT_NE(kept, nullptr);
    rig.app().selectedSidebar.set(away);
    rig.settle();

    // The item's name goes into each text, so every round writes values that differ from those of
    // the round before. Repeated values could leave the stores as they were and give the kept
    // screen nothing to catch up with.
    const std::string tag = std::string(toRaw(item));
    rig.selectWatchlist("Growth & Income " + tag, {"MSFT", "NVDA"});
    rig.research().recommendations.set({recommendation("NVDA", RecommendationAction::buy, 82, "Breakout on " + tag)});
    rig.research().notes.set({"Momentum held for " + tag});
    rig.research().statusLine.set("Research complete for " + tag);
    rig.research().alertMonitorStatus.set({DiagnosticSeverity::warning, "Two rules failed for " + tag});
    rig.app().settingsStore.healthStatus.set({DiagnosticSeverity::success, "Market data reachable for " + tag});
    rig.settle();

    rig.app().selectedSidebar.set(item);
    rig.settle();
    ASSERT_EQ(shell.view.currentScreen(), kept.data()) << "shown again, not made again";
    QWidget host;
    // The fresh screen gets the kept one's size, so text that depends on the room available, such
    // as an elided label, comes out the same in both.
    host.resize(kept->size());
    QWidget *fresh = screenFactory(item)(rig.context(), &host);
    fresh->setGeometry(host.rect());
    host.show();
    rig.settle();
    const std::vector<std::string> keptLines = shownContent(*kept);
    const std::vector<std::string> freshLines = shownContent(*fresh);
    // Two empty lists would compare equal, so the fresh screen must yield at least one line for
    // the comparison to mean anything.
    EXPECT_FALSE(freshLines.empty());
    EXPECT_EQ(keptLines, freshLines);
    // The host would delete it at the end of the round anyway. Deleting it here and settling
    // clears it away before the next item is chosen.
    delete fresh;
    rig.settle();
  }
}

// Coming back to a screen while the load its appearance started is still under way joins that load:
// no screen starts a second one. Once the loads have answered, coming back two minutes later asks no
// provider again for what the screen already shows.
TEST(AppShell, EveryScreenShownAgainJoinsItsLoadAndReusesFreshData) {
  for (const SidebarItem item : sidebarNavigationOrder()) {
    SCOPED_TRACE(std::string(toRaw(item)));
    // Each item gets its own rig, so the request count and any loaded data from one screen cannot
    // hide or cause requests on the next.
    ShellRig rig;
    rig.app().setFredApiKeyDraft("fred-key");
    Shell shell(rig);
    const SidebarItem away = item == SidebarItem::home ? SidebarItem::settings : SidebarItem::home;
    // Holding is switched off first, so that new work need not queue up again. Releasing a job can
    // still lead to more held work, so the list is emptied, the rig settled and the list looked at
    // again, for at most 20 rounds, so a screen that keeps asking cannot hang the test.
    const auto releaseAll = [&] {
      rig.base.holdBackgroundWork = false;
      for (int round = 0; round < 20 && !rig.base.heldWork.empty(); ++round) {
        while (!rig.base.heldWork.empty())
          rig.base.release(0);
        rig.settle();
      }
    };
    // The shell opens on home, so going away first makes the selection below a real change for
    // that item too.
    rig.app().selectedSidebar.set(away);
    rig.settle();

    // From here on background work waits in heldWork instead of running, which keeps the screen's
    // load under way for as long as the test needs.
    rig.base.holdBackgroundWork = true;
    rig.app().selectedSidebar.set(item);
    rig.settle();
    rig.app().selectedSidebar.set(away);
    rig.settle();
    // Counted after leaving, so work begun by the other screen is already included. If 3 jobs are
    // held here, coming back must still leave 3.
    const std::size_t held = rig.base.heldWork.size();
    rig.app().selectedSidebar.set(item);
    rig.settle();
    EXPECT_EQ(rig.base.heldWork.size(), held) << "coming back during its load started another";
    releaseAll();

    rig.app().selectedSidebar.set(away);
    rig.settle();
    // The rig's timers are moved on by two minutes, so no real time passes.
    rig.base.timers->advance(2min);
    rig.settle();
    // Read after the time has moved, so that requests made by timers during those two minutes are
    // not blamed on the screen coming back.
    const std::size_t requests = rig.base.http->requestCount();
    rig.app().selectedSidebar.set(item);
    rig.settle();
    // Anything the return set going is finished before the count is read, so a late request would
    // still be seen.
    releaseAll();
    EXPECT_EQ(rig.base.http->requestCount(), requests) << "data two minutes old was asked for again";
  }
}

// The program's shell makes its slowest screens while idle after its first paint, so that their first
// visit runs no constructor: Charts, Research Lab and Settings are kept before they are chosen.
TEST(AppShell, TheSlowestScreensAreMadeWhileIdleBeforeTheirFirstVisit) {
  ShellRig rig;
  SceneShell scene(rig);
  AppShellView *shell = scene.shell;
  ASSERT_NE(shell, nullptr);
  rig.base.timers->advance(1s); // the delay after the first paint
  const SidebarItem slow[] = {SidebarItem::charts, SidebarItem::dashboard, SidebarItem::settings};
  const auto allKept = [&] {
    return std::all_of(std::begin(slow), std::end(slow), [&](SidebarItem item) { return shell->keptScreen(item); });
  };
  waitAsTheProgramsLoop(allKept);
  // The wait above ends silently when its turns run out, so each item is checked alone, and the
  // failure names the screen that was not made.
  for (const SidebarItem item : slow)
    EXPECT_NE(shell->keptScreen(item), nullptr) << toRaw(item);
  EXPECT_EQ(shell->shownItem(), SidebarItem::home) << "made, not shown";
  rig.settle();
}

// Counts the screens the detail column has been given so far, and posts one event when the first one
// is being made; the event is served at the next turn the loop gives to what is queued.
class ScreenArrivals : public QObject {
public:
  // Keeps a reference to the shell but its own copy of the list, so the shell must outlive this
  // object while the vector passed in need not.
  explicit ScreenArrivals(const AppShellView &shell, const std::vector<SidebarItem> &watched)
      : shell_(shell), watched_(watched) {}
  // Stays -1 until the posted event is served, so an event that never arrives cannot be taken for
  // a count.
  int keptWhenServed = -1;

  int keptCount() const {
    return static_cast<int>(std::count_if(watched_.begin(), watched_.end(),
                                          [&](SidebarItem item) { return shell_.keptScreen(item) != nullptr; }));
  }

protected:
  bool eventFilter(QObject *, QEvent *event) override {
    // Qt sends ChildAdded to the pane while the new child is being given its parent, that is,
    // during the making of the first screen. Later children are ignored through posted_, so
    // exactly one event is posted. Returning false lets the pane handle its events as usual.
    if (event->type() == QEvent::ChildAdded && !posted_) {
      posted_ = true;
      QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }
    return false;
  }
  bool event(QEvent *event) override {
    if (event->type() != QEvent::User)
      return QObject::event(event);
    // The count is taken when the loop gets round to the event. A count of 1 means that the loop
    // had a turn between the first and second screens; had all three been made in one turn it
    // would be 3.
    keptWhenServed = keptCount();
    return true;
  }

private:
  const AppShellView &shell_;
  std::vector<SidebarItem> watched_;
  bool posted_ = false;
};

// The screens made while idle each take their own turn: an event posted while the first is made
// (a click's paint, say) is served before the second one starts.
TEST(AppShell, EachScreenMadeWhileIdleTakesItsOwnTurn) {
  ShellRig rig;
  SceneShell scene(rig);
  AppShellView *shell = scene.shell;
  ASSERT_NE(shell, nullptr);
  const std::vector<SidebarItem> slow = {SidebarItem::charts, SidebarItem::dashboard, SidebarItem::settings};
  ScreenArrivals arrivals(*shell, slow);
  // Installed after the shell has settled and before the timers move, so the screen made at
  // start-up does not set off the event.
  shell->detailPane()->installEventFilter(&arrivals);
  rig.base.timers->advance(1s);
  // This count gives the stopping point, while the count that matters was stored earlier, when the
  // posted event was served.
  waitAsTheProgramsLoop([&] { return arrivals.keptCount() >= 3; });
  ASSERT_EQ(arrivals.keptCount(), 3);
  EXPECT_EQ(arrivals.keptWhenServed, 1) << "the posted event waited for more than the first screen";
  shell->detailPane()->removeEventFilter(&arrivals);
  rig.settle();
}

// A screen made ahead of its first selection is laid out as it will be shown, down to what its scroll
// areas hold (Qt lays a hidden widget's content out only when it is shown), so that its first showing
// sizes nothing and a web page inside it draws at its own size from the start.
TEST(AppShell, APreparedScreenIsLaidOutDownToItsScrolledPage) {
  ShellRig rig;
  Shell shell(rig);
  // Asks for the screen directly, without the timer or the idle wait, so the test concerns layout
  // alone.
  shell.view.prepareScreen(SidebarItem::settings);
  QWidget *prepared = shell.view.keptScreen(SidebarItem::settings);
  ASSERT_NE(prepared, nullptr);
  ASSERT_FALSE(prepared->isVisible());
  auto *column = prepared->findChild<QScrollArea *>("settings_column");
  ASSERT_NE(column, nullptr);
  ASSERT_NE(column->widget(), nullptr);
  // Measured while the screen is still hidden, to be compared with its width once shown.
  const QSize page = column->widget()->size();
  // A page that was never laid out could still have the size Qt gives a new widget, so its width
  // is tested twice: against a floor of 600 and against the viewport it has to fill.
  EXPECT_GT(page.width(), 600) << "the detail column's width, less the column's margins";
  EXPECT_EQ(page.width(), column->viewport()->width());

  rig.app().selectedSidebar.set(SidebarItem::settings);
  rig.settle();
  ASSERT_EQ(shell.view.currentScreen(), prepared) << "the prepared screen is the one shown";
  EXPECT_EQ(column->widget()->width(), page.width()) << "showing it changed the page's width";
}

TEST(AppShell, TheSidebarListsSixSectionsUnderTheHeader) {
  ShellRig rig;
  Shell shell(rig);
  const ShellSidebar &sidebar = *shell.view.sidebar();
  EXPECT_EQ(sidebar.objectName(), "sidebar");
  // The bounds are tested, not one exact width, since the sidebar may take any width between them.
  EXPECT_GE(sidebar.width(), kSidebarMinimumWidth);
  EXPECT_LE(sidebar.width(), kSidebarMaximumWidth);
  EXPECT_EQ(findNamed<QLabel>(sidebar, "sidebar_product_name")->text(), "LUMBREVAULT");
  EXPECT_EQ(findNamed(sidebar, "sidebar_header")->accessibleName(), "Lumbrevault");

  const std::pair<const char *, const char *> sections[] = {
      {"start", "Start"},        {"market", "Market Workspace"},  {"research", "Research Lab"},
      {"portfolio", "Portfolio"}, {"intelligence", "Intelligence"}, {"app", "App"},
  };
  // Starts at -1 so that a first heading at y = 0 still passes. The y values are relative to the
  // parent widget, so the comparison relies on the headings sharing one parent; the same goes for
  // the rows below.
  int lastTop = -1;
  for (const auto &[raw, heading] : sections) {
    SCOPED_TRACE(raw);
    auto *label = findNamed<QLabel>(sidebar, QStringLiteral("sidebar_section_") + raw);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), heading);
    EXPECT_GT(label->y(), lastTop) << "in declared order";
    lastTop = label->y();
  }
  int lastRow = -1;
  for (const SidebarItem item : sidebarNavigationOrder()) {
    SidebarRow *row = sidebar.row(item);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(), qt(title(item)));
    EXPECT_EQ(row->toolTip(), qt(sidebarTooltip(item)));
    EXPECT_GT(row->y(), lastRow);
    lastRow = row->y();
  }
  EXPECT_EQ(sidebar.row(SidebarItem::home)->toolTip(), "Home");
  EXPECT_EQ(sidebar.row(SidebarItem::settings)->toolTip(), "Settings");
}

TEST(AppShell, TheFooterFollowsTheResearchStore) {
  ShellRig rig;
  Shell shell(rig);
  const SidebarFooterView &footer = *shell.view.footer();
  // Reads the labels anew on each call: runtime title and subtitle, then basket title and
  // subtitle. Index 2 further down is therefore the basket's title. Nothing is settled between a
  // store change and the reading, so the footer has to follow at once.
  const auto lines = [&] {
    return std::vector<std::string>{footer.runtimeRow()->title().toStdString(), footer.runtimeRow()->subtitle().toStdString(),
                                    footer.basketRow()->title().toStdString(), footer.basketRow()->subtitle().toStdString()};
  };
  rig.research().tickersInput.set("AAPL,MSFT");
  EXPECT_EQ(lines(), (std::vector<std::string>{"Native (MLX)", "Blended Market", "Scratch Basket", "0 active symbols"}))
      << "the draft's tickers are not the basket";

  rig.research().llmRuntime.set(LLMRuntime::localOllama);
  rig.research().benchmarkMode.set(BenchmarkMode::nasdaq100);
  rig.selectWatchlist("AI Leaders", {"NVDA"});
  EXPECT_EQ(lines(), (std::vector<std::string>{"Ollama \u2014 no longer supported", "Nasdaq 100 Proxy", "AI Leaders",
                                               "1 active symbols"}));

  // An ID that matches no list falls back to the scratch title, even though the list chosen before
  // still exists.
  rig.research().selectedWatchlistID.set("no-such-list");
  EXPECT_EQ(lines()[2], "Scratch Basket");

  // The palette must be closed beforehand, or the click on the footer's button would prove
  // nothing.
  ASSERT_FALSE(rig.app().isCommandPalettePresented());
  clickNamed(footer, "open_command_palette");
  EXPECT_TRUE(rig.app().isCommandPalettePresented());
}

TEST(AppShell, StoredAppearanceReachesOnlyTheSplitView) {
  struct Case {
    const char *description;
    // nullopt leaves the key unwritten, while an empty text is written as such. Both end in glass
    // and comfortable, as does a spelling that differs only in its capitals.
    std::optional<std::string> theme;
    std::optional<std::string> density;
    AppTheme shownTheme;
    AppDensity shownDensity;
  };
  const Case cases[] = {
      {"nothing stored", std::nullopt, std::nullopt, AppTheme::glass, AppDensity::comfortable},
      {"flat and compact", "flat", "compact", AppTheme::flat, AppDensity::compact},
      {"a capital letter is another text", "Flat", "COMPACT", AppTheme::glass, AppDensity::comfortable},
      {"empty texts", "", "", AppTheme::glass, AppDensity::comfortable},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    ShellRig rig;
    Shell shell(rig);
    // The palette needs a builder before it can appear; the toast has a built-in card and needs
    // none.
    shell.view.setPaletteOverlay([](QWidget *parent) { return new QWidget(parent); });
    // Both overlays are up before the stored values change, so a theme that leaked out of the
    // split view during the refresh would reach them and fail the checks below.
    rig.app().isCommandPalettePresented.set(true);
    rig.app().showToast("Saved", ToastType::success);
    // Changed after the shell is up, as the settings window does.
    if (c.theme)
      rig.base.defaults->set("ui.theme", *c.theme);
    if (c.density)
      rig.base.defaults->set("ui.density", *c.density);
    shell.view.refreshAppearance();
    // Theme and density are read from opposite sides of the split view, the detail pane and the
    // footer inside the sidebar, so both columns are covered.
    EXPECT_EQ(appTheme(shell.view.detailPane()), c.shownTheme);
    EXPECT_EQ(appDensity(shell.view.sidebar()->footer()), c.shownDensity);
    EXPECT_EQ(shell.view.detailPane()->showsAmbientBackdrop(), c.shownTheme == AppTheme::glass);
    EXPECT_EQ(appTheme(shell.view.currentScreen()), c.shownTheme) << "the screens share it";
    for (QWidget *overlay : {shell.view.paletteOverlay(), shell.view.toastCard()}) {
      ASSERT_NE(overlay, nullptr);
      EXPECT_EQ(appTheme(overlay), AppTheme::glass) << "overlays see the defaults";
      EXPECT_EQ(appDensity(overlay), AppDensity::comfortable);
    }
  }
}

TEST(AppShell, OverlaysAreBuiltWhileTheirConditionHolds) {
  ShellRig rig;
  Shell shell(rig);
  int palettesBuilt = 0;
  // The builders give their widgets a set size, so the centred positions below can be worked out
  // by hand. The counter shows when the palette is built, which must not happen at installation.
  shell.view.setPaletteOverlay([&](QWidget *parent) {
    ++palettesBuilt;
    auto *palette = new QWidget(parent);
    palette->setObjectName("test_palette");
    palette->setFixedSize(600, 400);
    return palette;
  });
  shell.view.setOnboardingOverlay([](QWidget *parent) {
    auto *onboarding = new QWidget(parent);
    onboarding->setFixedSize(700, 500);
    return onboarding;
  });
  EXPECT_EQ(palettesBuilt, 0);
  EXPECT_FALSE(shell.view.paletteScrim()->isVisible());
  ASSERT_NE(shell.view.onboardingOverlay(), nullptr) << "onboarding is due in a fresh profile";
  // With a window of 1180 by 760, the left edge is (1180 - 700) / 2 = 240 and the top is (760 -
  // 500) / 2 = 130.
  EXPECT_EQ(shell.view.onboardingOverlay()->geometry(), QRect(240, 130, 700, 500)) << "centred";

  rig.app().isCommandPalettePresented.set(true);
  QPointer<QWidget> first = shell.view.paletteOverlay();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(shell.view.paletteScrim()->isVisible());
  EXPECT_EQ(shell.view.paletteScrim()->geometry(), shell.view.rect()) << "the scrim covers the whole window";
  // Centred the same way: (1180 - 600) / 2 = 290 and (760 - 400) / 2 = 180.
  EXPECT_EQ(first->geometry(), QRect(290, 180, 600, 400));

  // A plain QWidget ignores mouse presses and Qt then offers them to its parent, so a click on the
  // palette could end up closing it.
  QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_TRUE(rig.app().isCommandPalettePresented()) << "a click on the palette keeps it";
  // The point (20, 20) lies well outside the palette, which begins at (290, 180).
  QTest::mouseClick(shell.view.paletteScrim(), Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_FALSE(rig.app().isCommandPalettePresented());
  EXPECT_FALSE(shell.view.paletteScrim()->isVisible());
  // The palette is only required to be gone after the rig settles, which leaves room for a
  // deferred deletion.
  rig.settle();
  EXPECT_TRUE(first.isNull()) << "its state goes with it";

  rig.app().isCommandPalettePresented.set(true);
  EXPECT_EQ(palettesBuilt, 2) << "made afresh for each showing";
  rig.app().showToast("Above everything", ToastType::info);
  // Qt keeps sibling widgets in stacking order within the list of children, later ones on top. A
  // higher index therefore means nearer the user: scrim, then onboarding, then toast.
  const QObjectList &order = shell.view.children();
  const auto position = [&](QObject *child) { return order.indexOf(child); };
  EXPECT_LT(position(shell.view.paletteScrim()), position(shell.view.onboardingOverlay()));
  EXPECT_LT(position(shell.view.onboardingOverlay()), position(shell.view.toastCard()));

  rig.app().settingsStore.hasCompletedOnboarding.set(true);
  rig.settle();
  EXPECT_EQ(shell.view.onboardingOverlay(), nullptr);
}

TEST(AppShell, WithoutInstalledOverlaysNothingCoversTheWindow) {
  ShellRig rig;
  Shell shell(rig);
  // The coordinator's flag alone must not raise the scrim. With no palette built there would be
  // nothing to see in front of it.
  rig.app().isCommandPalettePresented.set(true);
  EXPECT_FALSE(shell.view.paletteScrim()->isVisible());
  EXPECT_EQ(shell.view.onboardingOverlay(), nullptr);
  EXPECT_FALSE(shell.view.toolbar()->isVisible()) << "an empty toolbar takes no room";

  // Made without a parent; adding it to the toolbar puts it under the detail pane, which then owns
  // it, so the test does not delete it.
  auto *item = new QWidget;
  item->setObjectName("toolbar_item");
  shell.view.addToolbarWidget(item);
  EXPECT_TRUE(shell.view.toolbar()->isVisible());
  EXPECT_TRUE(shell.view.detailPane()->isAncestorOf(item)) << "the toolbar belongs to the detail column";
}

TEST(AppShell, TheToastHostShowsTheCoordinatorsToast) {
  ShellRig rig;
  Shell shell(rig);
  EXPECT_EQ(shell.view.toastCard(), nullptr);
  rig.app().showToast("Alerts checked; no rule triggered.", ToastType::warning);
  auto *card = qobject_cast<ToastCard *>(shell.view.toastCard());
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(card->isVisible());
  EXPECT_EQ(card->geometry().top(), 16);
  // QRect::right() is left + width - 1, hence the extra 1: for a width of 1180 the expected value
  // is 1180 - 1 - 16 = 1163.
  EXPECT_EQ(card->geometry().right(), shell.view.width() - 1 - 16);
  EXPECT_EQ(card->width(), kToastCardWidth);
  EXPECT_EQ(card->message(), "Alerts checked; no rule triggered.");
  EXPECT_EQ(card->accent(), toastAccent(ToastType::warning));
  EXPECT_EQ(card->accessibleName(), "Warning: Alerts checked; no rule triggered.");

  rig.app().showToast("Unable to load chart data: offline", ToastType::error);
  // The second toast changes the accent and the accessible name on the same widget, so the pointer
  // taken above stays valid.
  EXPECT_EQ(shell.view.toastCard(), card) << "a replaced toast keeps its card";
  EXPECT_EQ(card->accent(), toastAccent(ToastType::error));
  EXPECT_EQ(card->accessibleName(), "Error: Unable to load chart data: offline");

  QPointer<QWidget> shown = card;
  ASSERT_NE(card->closeButton(), nullptr);
  EXPECT_EQ(card->closeButton()->objectName(), "dismiss_notification");
  EXPECT_EQ(card->closeButton()->accessibleName(), "Dismiss notification");
  // The card is being dismissed from inside its own button's click. Deleting it at once would
  // destroy the button while its signal is still being delivered, so the toast state clears
  // immediately and the widget goes when the loop next runs.
  card->closeButton()->click();
  EXPECT_FALSE(rig.app().toast().has_value());
  EXPECT_TRUE(rig.app().toastDismissTask.isCancelled());
  EXPECT_FALSE(shown.isNull()) << "the card its own button closed goes with deleteLater";
  rig.settle();
  EXPECT_TRUE(shown.isNull());

  rig.app().showToast("Short", ToastType::success);
  EXPECT_NE(shell.view.toastCard(), nullptr);
  // Settled before the time is moved, so that the toast's dismissal is already waiting on the
  // rig's timers when they advance by its lifetime.
  rig.settle();
  rig.base.timers->advance(kToastLifetime);
  rig.settle();
  EXPECT_FALSE(rig.app().toast().has_value());
  EXPECT_EQ(shell.view.toastCard(), nullptr);
}

TEST(AppShell, AToastShowsItsWholeMessageBelowTheToolbar) {
  ShellRig rig;
  Shell shell(rig);
  const std::string validation =
      "Backtest failed: Unavailable in native strategies: observed prices do not cover the requested dates";
  std::string report = "OpenAI refused the API key (HTTP 401): ";
  // Twelve numbered sentences make a message of many lines, and the closing words after them would
  // be the first to go if the text were cut.
  for (int sentence = 0; sentence < 12; ++sentence)
    report += "Sentence " + std::to_string(sentence) + " of a long provider answer that has to be read whole. ";
  report += "The end.";
  struct Case {
    const char *description;
    std::string message;
  } cases[] = {
      {"one line", "Saved"},
      {"a failure two lines long", validation},
      {"a failure many lines long", report},
  };
  // The toasts replace one another without being dismissed, so the same card has to grow from one
  // line to many.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    rig.app().showToast(c.message, ToastType::error);
    rig.settle();
    auto *card = qobject_cast<ToastCard *>(shell.view.toastCard());
    ASSERT_NE(card, nullptr);
    QLabel *label = card->messageLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), c.message);
    // Under automatic detection a message containing tags could be shown as rich text, so the
    // format must be plain.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // Every line of the wrapped text fits the label: nothing is cut by an ellipsis.
    const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->contentsRect().width(), 100000),
                                                           Qt::TextWordWrap, label->text());
    EXPECT_GE(label->contentsRect().height(), needed.height()) << "the message is cut short";
    // The label's corner is mapped into the card's coordinates because the label may sit inside
    // nested widgets, where its own geometry would refer to another parent.
    EXPECT_TRUE(card->rect().contains(QRect(label->mapTo(card, QPoint()), label->size())));
    const QRect toolbar(shell.view.toolbar()->mapTo(&shell.view, QPoint()), shell.view.toolbar()->size());
    EXPECT_FALSE(card->geometry().intersects(toolbar)) << "the toast covers the toolbar buttons";
    EXPECT_LE(card->geometry().bottom(), shell.view.height() - 1);
  }
}

TEST(AppShell, OnlyKeyboardFocusDrawsASidebarRing) {
  ShellRig rig;
  Shell shell(rig);
  // hasFocus is true only in the active window, so the window is activated and waited for before
  // any focus is tested.
  shell.view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&shell.view));
  SidebarRow *home = shell.view.sidebar()->row(SidebarItem::home);
  SidebarRow *charts = shell.view.sidebar()->row(SidebarItem::charts);
  ASSERT_NE(home, nullptr);
  ASSERT_NE(charts, nullptr);
  struct Case {
    const char *what;
    Qt::FocusReason reason;
    bool ring;
  } cases[] = {
      {"the window's first focus", Qt::ActiveWindowFocusReason, false},
      {"a click", Qt::MouseFocusReason, false},
      {"focus set by the program", Qt::OtherFocusReason, false},
      {"Tab", Qt::TabFocusReason, true},
      {"Shift+Tab", Qt::BacktabFocusReason, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Focus is moved away first. Setting it on a widget that already has it sends no focus event,
    // and the reason under test would never reach the row.
    charts->setFocus(Qt::OtherFocusReason);
    home->setFocus(c.reason);
    ASSERT_TRUE(home->hasFocus());
    EXPECT_EQ(home->showsFocusRing(), c.ring);
  }
  // Tab gives this row a ring, then the choice of another item must take it away, along with the
  // focus.
  charts->setFocus(Qt::TabFocusReason);
  rig.app().selectedSidebar.set(SidebarItem::alerts);
  rig.settle();
  EXPECT_FALSE(home->showsFocusRing()) << "focus moved on; the old row keeps no ring";
  EXPECT_FALSE(charts->showsFocusRing()) << "a row that is not the one shown keeps no ring";
}

// Read-only line edits and text fields do not count. Combo boxes and spin boxes count without a
// further check.
bool isTypingField(const QWidget *widget) {
  if (const auto *line = qobject_cast<const QLineEdit *>(widget))
    return !line->isReadOnly();
  if (const auto *text = qobject_cast<const QPlainTextEdit *>(widget))
    return !text->isReadOnly();
  return qobject_cast<const QComboBox *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget);
}

QString describeWidget(const QWidget *widget) {
  if (!widget)
    return QStringLiteral("nothing");
  return QString::fromUtf8(widget->metaObject()->className()) + QStringLiteral(" ") + widget->objectName();
}

TEST(AppShell, AChosenScreenTakesTheKeyboardFromTheSidebar) {
  ShellRig rig;
  Shell shell(rig);
  shell.view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&shell.view));
  struct Case {
    const char *how;
    SidebarItem item;
    bool bySidebarKey; // Space on the row Tab reached, else a shortcut, the palette or a link
  } cases[] = {
      {"Ctrl+6 to the portfolio", SidebarItem::portfolio, false},
      {"a shortcut to Charts", SidebarItem::charts, false},
      {"Space on the Watchlists row", SidebarItem::watchlists, true},
      {"the palette to the Research Lab", SidebarItem::dashboard, false},
      {"Space on the Alert Center row", SidebarItem::alerts, true},
      {"back to Home", SidebarItem::home, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.how);
    // Focus starts on a sidebar row in every case. For the key cases it is the row of the wanted
    // item; for the others it is Settings, which no case opens, so the starting row is never the
    // one being chosen.
    SidebarRow *typedOn = shell.view.sidebar()->row(c.bySidebarKey ? c.item : SidebarItem::settings);
    typedOn->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(typedOn->hasFocus());
    if (c.bySidebarKey)
      QTest::keyClick(typedOn, Qt::Key_Space);
    else
      rig.app().selectedSidebar.set(c.item);
    rig.settle();
    ASSERT_EQ(shell.view.shownItem(), c.item);
    QWidget *focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    // Two separate demands: the focus has left the sidebar for the new screen, and within that
    // screen it landed on a control that takes input. Home, the last case, was already shown at
    // start-up, so a screen seen before is covered as well.
    EXPECT_TRUE(shell.view.currentScreen()->isAncestorOf(focused)) << describeWidget(focused).toStdString();
    EXPECT_TRUE(isTypingField(focused)) << describeWidget(focused).toStdString();
    for (const SidebarItem other : sidebarNavigationOrder())
      EXPECT_FALSE(shell.view.sidebar()->row(other)->showsFocusRing()) << toRaw(other);
  }
}

// The buttons, fields and other controls of the shell as they stand on screen.
std::vector<std::pair<QString, QRect>> shownControls(const QWidget &shell, const QWidget &card) {
  std::vector<std::pair<QString, QRect>> controls;
  for (QWidget *widget : shell.findChildren<QWidget *>()) {
    // Labels and frames are left out, since a toast lying over them blocks no press.
    const bool control = qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLineEdit *>(widget) ||
                         qobject_cast<QComboBox *>(widget) || qobject_cast<QAbstractSpinBox *>(widget) ||
                         qobject_cast<QPlainTextEdit *>(widget);
    // The toast's own close button is among the shell's descendants and lies inside the card, so
    // it has to be excluded or each comparison would fail.
    if (!control || !widget->isVisibleTo(&shell) || !widget->isEnabled() || card.isAncestorOf(widget))
      continue;
    QRect shown(widget->mapTo(&shell, QPoint()), widget->size());
    // The rectangle is cut down to every ancestor's in turn. A button scrolled out of its viewport
    // still has a position and a size, but its overlap with the viewport is empty, so it is
    // dropped as out of reach.
    for (QWidget *holder = widget->parentWidget(); holder && holder != &shell; holder = holder->parentWidget())
      shown &= QRect(holder->mapTo(&shell, QPoint()), holder->size());
    if (!shown.isEmpty())
      controls.emplace_back(widget->objectName() + " " + widget->accessibleName(), shown);
  }
  return controls;
}

// On every screen, at both window sizes, a toast lies over none of the controls the user may press.
TEST(AppShell, AToastCoversNoControlOnAnyScreen) {
  ShellRig rig;
  Shell shell(rig);
  for (const QSize size : {QSize(1180, 760), QSize(1600, 1000)}) {
    shell.view.resize(size);
    for (const SidebarItem item : sidebarNavigationOrder()) {
      SCOPED_TRACE(std::string(toRaw(item)) + " at " + std::to_string(size.width()));
      // The screen is chosen and settled before the toast goes up, so the card is placed against
      // that screen's final layout.
      clickNamed(shell.view, QString::fromStdString(sidebarIdentifier(item)));
      rig.settle();
      rig.app().showToast("API keys saved locally", ToastType::success);
      rig.settle();
      QWidget *card = shell.view.toastCard();
      ASSERT_NE(card, nullptr);
      for (const auto &[name, place] : shownControls(shell.view, *card))
        EXPECT_FALSE(card->geometry().intersects(place)) << "the toast covers " << name.toStdString();
      // Dismissed and settled before the next screen, so every round starts without a card and has
      // one made for it.
      rig.app().dismissToast();
      rig.settle();
    }
  }
}

// A name the user gave is elided to one line in the toast, the whole message in its tooltip.
TEST(AppShell, AToastElidesTheUsersTextToOneLine) {
  ShellRig rig;
  Shell shell(rig);
  // Each repeat adds 17 UTF-16 units, so the loop stops after 12 at 204. The text holds an
  // ampersand, tags and an emoji that takes two units, so both the escaping and the place of the
  // cut are put to the test.
  QString name;
  while (name.size() < 200)
    name += QString::fromUtf8("R&D <b>\u6210\u957F</b> \U0001F680 ");
  const std::string subject = name.toStdString();
  const std::string message = "Portfolio \"" + subject + "\" created with $100,000 virtual cash.";
  // The third argument tells the toast which part of the message is the user's, so only that part
  // is shortened and the words around it remain whole.
  rig.app().showToast(message, ToastType::success, subject);
  rig.settle();
  auto *card = qobject_cast<ToastCard *>(shell.view.toastCard());
  ASSERT_NE(card, nullptr);
  QLabel *label = card->messageLabel();
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  QString shown = label->text();
  // The joiners and the no-break spaces are put into the shown text to hold the name together.
  // They are undone here so that the start and end can be compared with ordinary text.
  shown.remove(QChar(0x2060)); // the joiners that keep the name on one line
  shown.replace(QChar(0x00A0), QLatin1Char(' '));
  EXPECT_TRUE(shown.startsWith("Portfolio \"R&D")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("\" created with $100,000 virtual cash.")) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << "the name is elided";
  // The allowance is two lines of text plus 40 pixels for everything around them, so a name
  // wrapped over several lines would exceed it.
  EXPECT_LE(card->height(), 2 * label->fontMetrics().lineSpacing() + 40) << "the name runs over lines";
  EXPECT_TRUE(card->toolTip().contains(QStringLiteral("&lt;b&gt;"))) << "the tooltip escapes the name";
  // The tooltip is rich text, so it is read back through a document. If the escaping were missing
  // or done twice, the plain text would not equal the message.
  QTextDocument tip;
  tip.setHtml(card->toolTip());
  EXPECT_EQ(tip.toPlainText().toStdString(), message) << "the whole message stands in the tooltip";
}

TEST(AppShell, TheToastLeavesTheToolbarFreeAndHidesWhatLiesBehindIt) {
  ShellRig rig;
  Shell shell(rig);
  // An item with a set size gives the toolbar real height, so there is something for the toast to
  // avoid.
  auto *item = new QWidget;
  item->setFixedSize(120, 28);
  shell.view.addToolbarWidget(item);
  rig.settle();
  rig.app().showToast("Alerts checked; no rule triggered.", ToastType::info);
  auto *card = qobject_cast<ToastCard *>(shell.view.toastCard());
  ASSERT_NE(card, nullptr);
  rig.settle();
  const QRect toolbar(shell.view.toolbar()->mapTo(&shell.view, QPoint()), shell.view.toolbar()->size());
  EXPECT_FALSE(card->geometry().intersects(toolbar)) << "the toast covers the toolbar buttons";
  EXPECT_EQ(card->geometry().right(), shell.view.width() - 1 - 16);

  // The image starts fully transparent, and the render flags leave out DrawWindowBackground, so Qt
  // does not fill in a background of its own. A pixel that the card does not paint solidly keeps
  // an alpha below 255.
  QImage picture(card->size(), QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  card->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
  struct Case {
    const char *what;
    QPoint point;
  } cases[] = {
      {"top edge", QPoint(card->width() / 2, 2)},
      {"bottom edge", QPoint(card->width() / 2, card->height() - 3)},
      {"beside the close button", QPoint(card->width() - 6, card->height() / 2)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(qAlpha(picture.pixel(c.point)), 255) << "the card is see-through";
  }
}

TEST(AppShell, AnInstalledToastCardReplacesTheBuiltInOne) {
  ShellRig rig;
  Shell shell(rig);
  // The toast is already up when the other card is installed, so the test covers the exchange of a
  // card on display and not merely the next one.
  rig.app().showToast("First", ToastType::info);
  QPointer<QWidget> builtIn = shell.view.toastCard();
  shell.view.setToastCard([](QWidget *parent) {
    auto *card = new QWidget(parent);
    card->setObjectName("custom_toast");
    card->setFixedSize(300, 60);
    return card;
  });
  rig.settle();
  EXPECT_TRUE(builtIn.isNull());
  ASSERT_NE(shell.view.toastCard(), nullptr);
  EXPECT_EQ(shell.view.toastCard()->objectName(), "custom_toast");
  // The left edge is 1180 - 16 - 300 = 864, the same 16 pixel margin that the built-in card keeps.
  EXPECT_EQ(shell.view.toastCard()->geometry(), QRect(1180 - 16 - 300, 16, 300, 60));
}

// Records, for every workspace load, whether the coordinator's start-up task was still running.
class StartupAwareWorkspace final : public WorkspaceStore {
public:
  // Wraps the scripted workspace and passes every call on to it, so the data stays the same and
  // only the time of each load is noted.
  explicit StartupAwareWorkspace(std::shared_ptr<ScriptedWorkspace> inner) : inner_(std::move(inner)) {}
  // Filled in after construction, because the coordinator is itself built from dependencies that
  // already contain this store. While it is null, a load is recorded as not being during start-up.
  AppCoordinator *coordinator = nullptr;
  std::vector<bool> loadsDuringStartup;

  WorkspaceSnapshot load() override {
    loadsDuringStartup.push_back(coordinator && coordinator->bootstrapTask.isActive());
    return inner_->load();
  }
  void updateSelections(std::optional<std::string> watchlistID, std::optional<std::string> strategyID) override {
    inner_->updateSelections(std::move(watchlistID), std::move(strategyID));
  }

private:
  std::shared_ptr<ScriptedWorkspace> inner_;
};

TEST(AppShell, TheStartupRefreshWaitsForTheCoordinatorsStart) {
  CoordinatorRig base;
  auto workspace = std::make_shared<StartupAwareWorkspace>(base.workspace);
  AppDependencies deps = base.dependencies();
  // Only the workspace is exchanged; the other dependencies remain those of the rig.
  deps.workspace = workspace;
  auto coordinator = std::make_unique<AppCoordinator>(true, std::move(deps));
  // Must be set before the loop runs, or the loads made by the start-up would be recorded as
  // false.
  workspace->coordinator = coordinator.get();
  RecordingActions actions;
  actions.coordinator = coordinator.get();
  {
    // On screen before the coordinator's start-up has even begun.
    AppShellView shell({*coordinator, actions});
    shell.resize(1180, 760);
    shell.show();
    ASSERT_TRUE(runUntil([&] { return workspace->loadsDuringStartup.size() >= 3; }));
    // Once the third load is in, the loop is drained ten more times, so that an unexpected fourth
    // load would have come in and would make the vectors differ.
    for (int round = 0; round < 10; ++round)
      drainEvents();
    // The start-up loads the workspace and probes it; the shell's own probe follows once it is over.
    EXPECT_EQ(workspace->loadsDuringStartup, (std::vector<bool>{true, true, false}));
    // The remaining checks look at what the shell's refresh left in the stores, so loads that
    // merely came in the right order are not enough to pass.
    EXPECT_EQ(coordinator->settingsStore.healthStatus().severity, DiagnosticSeverity::success);
    EXPECT_FALSE(coordinator->researchStore.isLoadingRuns());
    EXPECT_FALSE(coordinator->researchStore.runsLoadError().has_value());
    // The third child revalued the paper portfolio.
    EXPECT_EQ(coordinator->portfolioStore.portfolio().dataStatus, std::optional<std::string>("simulated"));
    EXPECT_EQ(coordinator->portfolioStore.publicTrackRecord(), PublicTrackRecord::unavailable());
  }
  // The shell went at the end of the inner block, since it refers to the coordinator. The reset
  // then destroys the coordinator while the actions, the workspace and the rig are all still
  // alive; left to scope exit, the actions would go first.
  coordinator.reset();
}

TEST(AppShell, NoRefreshBeforeTheShellComesOnScreen) {
  ShellRig rig(true);
  const std::size_t loads = rig.workspaceLoads();
  // Built directly, not through the Shell helper, whose constructor would show it at once.
  AppShellView shell(rig.context());
  rig.settle();
  EXPECT_EQ(rig.workspaceLoads(), loads);
  shell.show();
  rig.settle();
  EXPECT_EQ(rig.workspaceLoads(), loads + 1) << "one market-access probe";
  // Hiding and showing again without settling in between still has to give exactly one more probe,
  // for a total of loads + 2.
  shell.hide();
  shell.show();
  rig.settle();
  EXPECT_EQ(rig.workspaceLoads(), loads + 2) << "each time it comes on screen";
}

} // namespace
} // namespace lv
