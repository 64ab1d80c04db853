// The keyboard and the wheel on every control the program uses, once per control type on a page of
// its own and once along every screen's Tab chain: an unfocused value control passes the wheel to its
// page, Tab leaves every entry without typing (Ctrl+Tab a script editor, where Tab indents), Return
// and Enter press what Space presses unless the button orders, runs, deletes or replaces, and no
// container is a stop.
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumEditor.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/kit/WheelGuard.hpp"
#include "app/shell/AppShellView.hpp"
#include "app/shell/ScreenRegistry.hpp"
#include "app/shell/ShellSidebar.hpp"
#include "tests/app/kit/InstalledAppStyle.hpp"
#include "tests/app/shell/ShellSweepSupport.hpp"
#include "tests/app/shell/ShellTestRig.hpp"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace lv {
namespace {

using namespace lv::testing;

// Sends real key and wheel events to widgets and checks what each does with them. The free helpers
// read or classify a widget without changing it, apart from the one that turns the wheel, and the
// tests choose their checks from those answers. One test walks a table of single controls on a
// scrolled page, one follows the focus chain of the screens in a full shell, and one pairs form
// entries with their action buttons. Focus has to be placed before an event is sent, because the
// expected answer depends on who holds it. The fixture adds nothing to its base.
class ControlInputSweep : public test::InstalledAppStyle {};

// Labels a widget in a failure trace by class, object name, accessible name if it has one, and
// nearest named ancestor. A QPushButton named save inside an unnamed frame inside a widget named
// form reads: QPushButton 'save' in form.
std::string described(const QWidget &widget) {
  std::string text = widget.metaObject()->className();
  text += " '" + widget.objectName().toStdString() + "'";
  if (!widget.accessibleName().isEmpty())
    text += " \"" + widget.accessibleName().toStdString() + "\"";
  // The walk starts at the parent, so the widget's own name is not given twice, and stops at the
  // first ancestor with an object name. Unnamed layout holders in between are passed over.
  for (const QWidget *holder = widget.parentWidget(); holder; holder = holder->parentWidget())
    if (!holder->objectName().isEmpty())
      return text + " in " + holder->objectName().toStdString();
  return text;
}

// The value the wheel would step, as text, for each kind the wheel guard holds.
QString steppedValue(const QWidget &control) {
  if (const auto *combo = qobject_cast<const QComboBox *>(&control))
    return QString::number(combo->currentIndex());
  // The shown text serves number boxes and date fields alike: QDateEdit is a QAbstractSpinBox too,
  // and that base class has no common numeric value to read.
  if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(&control))
    return spin->text();
  if (const auto *slider = qobject_cast<const QAbstractSlider *>(&control))
    return QString::number(slider->value());
  if (const auto *tabs = qobject_cast<const QTabBar *>(&control))
    return QString::number(tabs->currentIndex());
  // Callers compare the result from before a wheel turn with the one after it. An empty string
  // equals itself, so a kind of control needs its own branch above for that comparison to mean
  // anything.
  return {};
}

// Turns the wheel towards the user, which scrolls down, for a positive number of steps. The event
// is aimed at the middle of the control, whatever holds the focus.
void turnWheelOver(QWidget &control, int steps) {
  const QPointF at(control.width() / 2.0, control.height() / 2.0);
  // Qt counts 120 units of angle to one notch of an ordinary wheel, and a negative y means down:
  // two steps give -240. The pixel delta stays null, as it does for a mouse without fine
  // scrolling.
  QWheelEvent turn(at, control.mapToGlobal(at), QPoint(), QPoint(0, -120 * steps), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  // Delivery through the application matters: a wheel event that the control ignores climbs from
  // parent to parent, and this is how the scroll area around it gets to move.
  QApplication::sendEvent(&control, &turn);
  QApplication::processEvents();
}

// What a multi-line or one-line entry holds, to see that a key typed nothing.
std::optional<QString> entryText(const QWidget &widget) {
  // A read-only field fails the test here and ends as nullopt, so the sweep does not treat it as
  // an entry. QPlainTextEdit and QTextEdit are unrelated classes in Qt, hence a cast for each.
  if (const auto *line = qobject_cast<const QLineEdit *>(&widget); line && !line->isReadOnly())
    return line->text();
  if (const auto *text = qobject_cast<const QPlainTextEdit *>(&widget); text && !text->isReadOnly())
    return text->toPlainText();
  if (const auto *text = qobject_cast<const QTextEdit *>(&widget); text && !text->isReadOnly())
    return text->toPlainText();
  return std::nullopt;
}

// Widgets that only hold or frame others: a Tab stop on one shows nothing a key could act on.
bool isContainer(const QWidget &widget) {
  // The cast also catches subclasses of QScrollArea, unlike the comparison by name below, which
  // takes only the exact classes listed.
  if (qobject_cast<const QScrollArea *>(&widget))
    return true;
  // Every widget is a QWidget and a QLabel is a QFrame, so a cast would call nearly everything a
  // container. The class name tells them apart. A subclass without its own Q_OBJECT macro reports
  // its base's name and so still counts as that base.
  const QByteArray kind = widget.metaObject()->className();
  for (const char *plain : {"QWidget", "QFrame", "QStackedWidget", "QSplitter", "QAbstractScrollArea"})
    if (kind == plain)
      return true;
  // A checkable group box has a check mark that Space toggles, so it is a rightful Tab stop; a
  // plain one only draws a frame.
  if (const auto *group = qobject_cast<const QGroupBox *>(&widget))
    return !group->isCheckable();
  return false;
}

// Starts at the widget itself and climbs, since the focus inside a web view may sit on a child
// widget of the view. Matching by class name spares this file the web engine headers.
bool insideWebView(const QWidget &widget) {
  for (const QWidget *holder = &widget; holder; holder = holder->parentWidget())
    if (holder->inherits("QWebEngineView"))
      return true;
  return false;
}

// A script editor's text box, where Tab indents and Ctrl+Tab leaves.
bool editsAsCode(const QWidget &widget) {
  // Keys go to the inner text box, so the mode has to be looked up on the editor around it. The
  // nearest PremiumEditor decides, and a text box outside any such editor counts as ordinary text.
  for (const QWidget *holder = widget.parentWidget(); holder; holder = holder->parentWidget())
    if (const auto *editor = qobject_cast<const PremiumEditor *>(holder))
      return editor->editsAsCode();
  return false;
}

// A button whose press opens a menu, which would hold the event loop.
bool opensMenu(const QAbstractButton &button) {
  // Instant popup mode counts even when no menu is set, because a tool button can build its popup
  // from the actions added to it.
  if (const auto *tool = qobject_cast<const QToolButton *>(&button))
    return tool->menu() || tool->popupMode() == QToolButton::InstantPopup;
  if (const auto *push = qobject_cast<const QPushButton *>(&button))
    return push->menu();
  return false;
}

// The widgets Tab stops on inside `window`, in the order of its focus chain, as Qt chooses them.
std::vector<QWidget *> tabStops(QWidget &window) {
  std::vector<QWidget *> stops;
  // Qt's focus chain is a ring through the window, so the loop ends when it comes back to the
  // window itself.
  for (QWidget *widget = window.nextInFocusChain(); widget && widget != &window; widget = widget->nextInFocusChain()) {
    // A widget with a focus proxy is left out because the focus goes to the proxy, which is judged
    // as a widget of its own. Testing visibility relative to the window drops the pages of a stack
    // that are not shown.
    if (widget->window() != &window || !widget->isVisibleTo(&window) || !widget->isEnabled() || widget->focusProxy())
      continue;
    // Strong focus and wheel focus contain the Tab bit and pass; click focus does not. The chain
    // holds such widgets as well, so the policy has to be tested here.
    if ((widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
      stops.push_back(widget);
  }
  return stops;
}

// The keypad's Enter differs from Return in both key code and modifier. A handler that accepts
// only Key_Return, or insists on no modifiers at all, fails on the second row.
const struct ReturnKey {
  const char *name;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
} kReturnKeys[] = {{"Return", Qt::Key_Return, Qt::NoModifier}, {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier}};

// A page taller than its scroll area with the control near its top, as every screen's page is.
struct ScrolledPage {
  QScrollArea area;
  QWidget *page = new QWidget;
  QPushButton *before = new QPushButton(QStringLiteral("Before"));
  QWidget *control;
  QPushButton *after = new QPushButton(QStringLiteral("After"));

  // Takes ownership of the control, which must come from new: the layout makes it a child of the
  // page, and the scroll area deletes the page with everything on it. The neighbours before and
  // after give Tab and Shift+Tab a known place to land.
  explicit ScrolledPage(QWidget *made) : control(made) {
    auto *column = new QVBoxLayout(page);
    column->addWidget(before);
    column->addWidget(control);
    column->addWidget(after);
    // The page must be far taller than the 300 pixel area, or the scroll bar would have no range
    // and a wheel turn passed on to the page could not be seen.
    column->addSpacing(2000);
    area.setWidget(page);
    area.setWidgetResizable(true);
    area.resize(420, 300);
    area.show();
    area.activateWindow();
    // A widget reports focus only while its window is active, so the focus checks depend on this
    // wait. It is an EXPECT because the fatal ASSERT macros cannot be used in a constructor.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&area));
  }
};

// Every control type the screens are built from, each alone on a scrolled page.
TEST_F(ControlInputSweep, EveryControlTypeAnswersTheKeyboardAndTheWheelAsMeant) {
  enum class Kind { steppedByWheel, pressedByReturn, entry, multiLineEntry };
  struct Case {
    const char *what;
    Kind kind;
    // A factory and not a finished widget, so that each control is created inside its own loop
    // turn and handed straight to the page that owns it.
    std::function<QWidget *()> make;
  };
  const Case cases[] = {
      {"drop-down", Kind::steppedByWheel,
       [] {
         auto *combo = new QComboBox;
         // The drop-down starts on index 0, which leaves a next item for one notch down. Started
         // on the last item it could not move, and the focused check would fail.
         combo->addItems({QStringLiteral("1d"), QStringLiteral("1h"), QStringLiteral("5m")});
         return combo;
       }},
      {"spin box", Kind::steppedByWheel,
       [] {
         auto *box = new QSpinBox;
         box->setRange(1, 10);
         // A start in mid-range leaves room to step either way: the focused notch down takes 5 to
         // 4. At the lower bound of 1 the value would stay put.
         box->setValue(5);
         return box;
       }},
      {"date field", Kind::steppedByWheel, [] { return new QDateEdit(QDate(2025, 6, 2)); }},
      {"replay slider", Kind::steppedByWheel,
       [] {
         auto *slider = new QSlider(Qt::Horizontal);
         slider->setRange(0, 40);
         slider->setValue(8);
         return slider;
       }},
      {"tab bar", Kind::steppedByWheel,
       [] {
         auto *tabs = new QTabBar;
         for (const char *title : {"Sources", "Evidence", "Claims"})
           tabs->addTab(QString::fromLatin1(title));
         // The middle of three tabs has a neighbour on each side, so a step in either direction
         // changes the index.
         tabs->setCurrentIndex(1);
         return tabs;
       }},
      {"push button (a link on Home)", Kind::pressedByReturn, [] { return new QPushButton(QStringLiteral("Charts")); }},
      {"tool button", Kind::pressedByReturn,
       [] {
         auto *button = new QToolButton;
         button->setText(QStringLiteral("Refresh"));
         return button;
       }},
      {"check box", Kind::pressedByReturn, [] { return new QCheckBox(QStringLiteral("Live quotes")); }},
      {"radio button", Kind::pressedByReturn, [] { return new QRadioButton(QStringLiteral("Buy")); }},
      {"kit button", Kind::pressedByReturn,
       [] { return new PremiumButton(QStringLiteral("Create Watchlist"), PremiumGhostButtonStyle{}); }},
      {"one-line entry", Kind::entry, [] { return new QLineEdit(QStringLiteral("AAPL")); }},
      {"kit one-line entry", Kind::entry,
       [] { return new PremiumTextField(QStringLiteral("Watchlist Name"), QString(), QStringLiteral("Core")); }},
      {"text box", Kind::multiLineEntry, [] { return new QPlainTextEdit(QStringLiteral("score = 1")); }},
      {"rich text box", Kind::multiLineEntry, [] { return new QTextEdit(QStringLiteral("A note")); }},
      {"kit editor", Kind::multiLineEntry,
       [] { return new PremiumEditor(QStringLiteral("Symbols"), std::nullopt, QStringLiteral("AAPL,NVDA"), 108); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScrolledPage page(c.make());
    QWidget &control = *page.control;
    // A kit control may wrap its real entry and pass the focus on to it. Keys and text checks must
    // address that inner widget, as entryText knows only Qt's own entry classes.
    QWidget &focusTarget = control.focusProxy() ? *control.focusProxy() : control;
    // Qt gives a scroll area strong focus by default, Tab included, and ScrolledPage does not
    // change that itself. The check therefore holds only while something outside this struct takes
    // the Tab stop away.
    EXPECT_FALSE(page.area.focusPolicy() & Qt::TabFocus) << "the page's scroll area is a Tab stop";
    switch (c.kind) {
    case Kind::steppedByWheel: {
      // Puts the focus on a neighbour first, so that the control under the wheel is certainly not
      // the focused one.
      page.before->setFocus(Qt::TabFocusReason);
      const QString before = steppedValue(control);
      turnWheelOver(control, 2);
      EXPECT_EQ(steppedValue(control), before) << "the wheel stepped a control the user had not chosen";
      // An unchanged value alone would also fit a control that swallowed the wheel. The moved
      // scroll bar shows that the event reached the page.
      EXPECT_GT(page.area.verticalScrollBar()->value(), 0) << "the page did not scroll";
      EXPECT_FALSE(control.hasFocus()) << "the wheel took focus";
      // Scrolls back to the top so the second half starts from the same position; the only
      // difference left is that the control now has the focus.
      page.area.verticalScrollBar()->setValue(0);
      control.setFocus(Qt::TabFocusReason);
      turnWheelOver(control, 1);
      EXPECT_NE(steppedValue(control), before) << "a control the user chose steps on the wheel";
      break;
    }
    case Kind::pressedByReturn:
      for (const ReturnKey &key : kReturnKeys) {
        SCOPED_TRACE(key.name);
        // The cast is unchecked, so each factory marked pressedByReturn has to return a
        // QAbstractButton.
        auto *button = static_cast<QAbstractButton *>(&control);
        // A new spy for each key starts at zero, so exactly one click is demanded of Return and of
        // Enter separately.
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, key.key, key.modifiers);
        EXPECT_EQ(clicks.count(), 1) << "not pressed as Space presses it";
      }
      break;
    case Kind::entry:
    case Kind::multiLineEntry: {
      // Qt reports Shift+Tab as its own key, Key_Backtab, with Shift still held. Each row names
      // the neighbour that must end up focused: the one after for Tab, the one before for
      // Shift+Tab.
      for (const auto &[key, modifiers, lands] : {std::tuple{Qt::Key_Tab, Qt::KeyboardModifiers(), page.after},
                                                  std::tuple{Qt::Key_Backtab, Qt::KeyboardModifiers(Qt::ShiftModifier),
                                                             page.before}}) {
        focusTarget.setFocus(Qt::TabFocusReason);
        const std::optional<QString> before = entryText(focusTarget);
        // Two empty optionals compare equal, so without this stop a widget that is no editable
        // entry would pass the check that nothing was typed.
        ASSERT_TRUE(before) << "no entry takes focus";
        QTest::keyClick(&focusTarget, key, modifiers);
        EXPECT_EQ(entryText(focusTarget), before) << "the key was typed";
        EXPECT_TRUE(lands->hasFocus()) << "the key did not move on";
      }
      break;
    }
    }
  }
}

// Shows the shell and lets it settle before a test touches it. Declare it after its rig: locals
// are destroyed in reverse order, so the view goes while the rig it was built from still exists.
struct SweepShell {
  explicit SweepShell(ShellRig &rig) : view(rig.context()) {
    EXPECT_TRUE(showActiveAtMinimumSize(view));
    rig.settle();
  }
  AppShellView view;
};

// Along each screen's Tab chain every stop is a control: Tab leaves an entry without typing, Return
// and the keypad's Enter press a button as Space does, and a value control the user has not chosen
// leaves the wheel to the page.
TEST_F(ControlInputSweep, EveryScreensTabChainStopsOnlyOnControlsThatDoWhatTheKeysMean) {
  ShellRig rig;
  rig.selectWatchlist("Core Watchlist", {"AAPL", "MSFT", "NVDA"});
  SweepShell shell(rig);
  // The screens come from the sidebar's own order, so one added there is swept without a change
  // here.
  for (const SidebarItem item : sidebarNavigationOrder()) {
    SCOPED_TRACE(std::string(toRaw(item)));
    rig.app().selectedSidebar.set(item);
    rig.settle();
    SidebarRow *row = shell.view.sidebar()->row(item);
    // The list is taken once per screen and its plain pointers are used for the whole loop. The
    // keys sent below must therefore not set off an action that could rebuild the screen.
    const std::vector<QWidget *> stops = tabStops(shell.view);
    ASSERT_FALSE(stops.empty());
    for (QWidget *stop : stops) {
      SCOPED_TRACE(described(*stop));
      if (insideWebView(*stop))
        continue; // the page inside moves its own focus
      EXPECT_FALSE(isContainer(*stop)) << "Tab stops on a container";
      if (const std::optional<QString> text = entryText(*stop)) {
        stop->setFocus(Qt::TabFocusReason);
        // A script editor would take plain Tab as an indent and change its text, so there the key
        // is sent with Ctrl.
        QTest::keyClick(stop, Qt::Key_Tab, editsAsCode(*stop) ? Qt::ControlModifier : Qt::NoModifier);
        rig.settle();
        EXPECT_EQ(entryText(*stop), text) << "Tab was typed";
        EXPECT_FALSE(stop->hasFocus()) << "Tab did not leave";
        continue;
      }
      auto *button = qobject_cast<QAbstractButton *>(stop);
      // Menu buttons are left out even though no click follows, since the press alone can open the
      // menu. Stops that are neither entries nor buttons get only the container check in this
      // loop.
      if (!button || opensMenu(*button))
        continue;
      for (const ReturnKey &key : kReturnKeys) {
        SCOPED_TRACE(key.name);
        button->setFocus(Qt::TabFocusReason);
        // Down as Space puts it, then let go without a click: the sweep presses, it does not act.
        QKeyEvent press(QEvent::KeyPress, key.key, key.modifiers, QStringLiteral("\r"));
        QCoreApplication::sendEvent(button, &press);
        // heldFromReturn splits the buttons into two groups with opposite expectations, so a
        // button that changes group is still checked, only the other way round.
        if (heldFromReturn(*button))
          EXPECT_FALSE(button->isDown()) << "Return presses a button that orders, runs, deletes or replaces";
        else
          EXPECT_TRUE(button->isDown()) << "not pressed as Space presses it";
        // The next key needs a button that is up. Left down from Return, it would seem pressed by
        // Enter whether or not Enter did anything.
        button->setDown(false);
      }
    }
    // Looks at all descendants of the screen and not only the Tab stops, because the wheel acts on
    // whatever lies under the pointer.
    for (QWidget *control : shell.view.currentScreen()->findChildren<QWidget *>()) {
      if (!isWheelSteppedField(control) || !control->isVisibleTo(&shell.view) || !control->isEnabled())
        continue;
      SCOPED_TRACE("wheel over " + described(*control));
      // The sidebar row is a neutral place for the focus. The Tab loop above leaves it wherever
      // the last key put it, which may be the control about to be tested.
      row->setFocus(Qt::TabFocusReason);
      const QString before = steppedValue(*control);
      turnWheelOver(*control, 1);
      EXPECT_EQ(steppedValue(*control), before) << "the wheel stepped a control the user had not chosen";
    }
  }
}

// Return and Enter in a form's one-line entry press the form's action when it is cheap to undo or
// repeat (create, save what was typed, look up, filter) and leave it alone when it runs, orders,
// freezes or replaces.
TEST_F(ControlInputSweep, ReturnInAFormsOneLineEntrySubmitsOnlyWhatIsCheapToUndoOrRepeat) {
  enum class Return { submits, leaves };
  struct Case {
    const char *what;
    SidebarItem screen;
    const char *entry;
    const char *action;
    std::function<void(AppCoordinator &)> fill = {}; // what the form needs before its action is enabled
    const char *typed = "";                            // what the user types before Return
    // Submitting is the default, so only the rows where Return must leave the action alone state
    // an outcome.
    Return outcome = Return::submits;
  };
  // Shared by the three alert rows: whichever field receives Return, the ticker and the price are
  // both filled in beforehand.
  const auto alertDraft = [](AppCoordinator &app) {
    app.setAlertDraftTicker("AAPL");
    app.setAlertDraftPrice("250");
  };
  // Entry and action are object names, so renaming a widget on a screen means changing its row
  // here. The chart layout field appears twice because the answer depends on state: a new name is
  // saved on Return, while the name of a layout already saved, Pre-trade, is left alone.
  const Case cases[] = {
      {"watchlist name", SidebarItem::watchlists, "watchlist_name_field", "create_watchlist"},
      {"chart price level", SidebarItem::charts, "chart_price_level_field", "add_price_level"},
      {"chart layout name", SidebarItem::charts, "chart_layout_name_field", "chart_save_layout"},
      {"alert instrument", SidebarItem::alerts, "alert_ticker_field", "create_price_alert", alertDraft},
      {"alert price", SidebarItem::alerts, "alert_threshold_field", "create_price_alert", alertDraft},
      {"alert note", SidebarItem::alerts, "alert_note_field", "create_price_alert", alertDraft},
      {"portfolio name", SidebarItem::portfolio, "portfolio_setup_name", "portfolio_create"},
      {"starting capital", SidebarItem::portfolio, "portfolio_setup_capital", "portfolio_create"},
      {"capital baseline", SidebarItem::portfolio, "portfolio_baseline", "portfolio_create"},
      {"OpenAI key", SidebarItem::settings, "settings_openai_key", "save_api_keys"},
      {"FRED key", SidebarItem::settings, "settings_fred_key", "save_api_keys"},
      {"strategy preset name", SidebarItem::settings, "strategy_preset_name", "save_strategy_preset"},
      {"strategy preset description", SidebarItem::settings, "strategy_preset_description", "save_strategy_preset"},
      {"local model ID", SidebarItem::settings, "native_mlx_model_id", "load_mlx_model", {}, "", Return::leaves},
      {"selection question", SidebarItem::selection, "selection_question", "selection_check_coverage"},
      {"selection universe", SidebarItem::selection, "selection_universe", "selection_check_coverage"},
      {"selection cutoff", SidebarItem::selection, "selection_cutoff", "selection_check_coverage"},
      {"selection benchmark", SidebarItem::selection, "selection_benchmark", "selection_check_coverage"},
      {"selection paper ticker", SidebarItem::selection, "selection_paper_ticker", "selection_paper_draft", {}, "AAPL"},
      {"macro series", SidebarItem::macro, "macro_series_field", "macro_load_fred"},
      {"macro asset", SidebarItem::macro, "macro_ticker_field", "macro_load_fred"},
      {"evidence URL", SidebarItem::intelligence, "intel_capture_url", "intel_capture", {}, "https://example.com/a"},
      {"public source query", SidebarItem::intelligence, "intel_public_query", "intel_register_public"},
      {"feed provider name", SidebarItem::intelligence, "intel_feed_name", "intel_register_feed"},
      {"watch rule ticker", SidebarItem::intelligence, "intel_rule_ticker", "intel_save_rule"},
      {"watch rule threshold", SidebarItem::intelligence, "intel_rule_threshold", "intel_save_rule"},
      {"backtest allocation", SidebarItem::dashboard, "backtest_target_allocation", "run_strategy_validation", {}, "",
       Return::leaves},
      {"research run tickers", SidebarItem::dashboard, "composer_tickers", "launch_research_run", {}, ",NVDA",
       Return::leaves},
      {"research run start", SidebarItem::dashboard, "composer_start", "launch_research_run", {}, "", Return::leaves},
      {"research run end", SidebarItem::dashboard, "composer_end", "launch_research_run", {}, "", Return::leaves},
      {"protocol hypothesis", SidebarItem::dashboard, "lab_hypothesis", "lab_freeze_protocol", {}, "Momentum persists",
       Return::leaves},
      {"chart layout name of a saved layout", SidebarItem::charts, "chart_layout_name_field", "chart_save_layout",
       [](AppCoordinator &app) { app.chartStore.saveCurrentLayout("Pre-trade"); }, "Pre-trade", Return::leaves},
      {"paper ledger benchmark", SidebarItem::portfolio, "ledger_benchmark", "ledger_set_benchmark"},
      {"paper cash receipt ticker", SidebarItem::portfolio, "ledger_receipt_ticker", "ledger_record_receipt"},
  };
  for (const Case &c : cases) {
    for (const ReturnKey &key : kReturnKeys) {
      SCOPED_TRACE(std::string(c.what) + ", " + key.name);
      // Every pair of row and key gets a new rig and shell, so a form submitted by Return cannot
      // affect the run for Enter or the next row.
      ShellRig rig;
      SweepShell shell(rig);
      // The draft is filled in before the screen is selected, so the form is already complete when
      // the screen comes up.
      if (c.fill)
        c.fill(rig.app());
      rig.app().selectedSidebar.set(c.screen);
      rig.settle();
      auto *entry = shell.view.findChild<QWidget *>(QString::fromLatin1(c.entry));
      ASSERT_NE(entry, nullptr);
      // The name may belong to the line edit itself or to a kit field around it; in the second
      // case the first line edit inside is used.
      auto *line = qobject_cast<QLineEdit *>(entry) ? qobject_cast<QLineEdit *>(entry) : entry->findChild<QLineEdit *>();
      auto *action = shell.view.findChild<QAbstractButton *>(QString::fromLatin1(c.action));
      ASSERT_NE(line, nullptr);
      ASSERT_NE(action, nullptr);
      reveal(*line);
      rig.settle();
      ASSERT_TRUE(line->isVisible());
      line->setFocus(Qt::TabFocusReason);
      // Most rows type nothing and press Return on the text the form already holds.
      QTest::keyClicks(line, QString::fromLatin1(c.typed));
      rig.settle();
      // Matters most for the rows that expect no click: a disabled button would give zero clicks
      // as well, and the test would prove nothing about Return.
      ASSERT_TRUE(action->isVisible() && action->isEnabled());
      // Created only after the typing is done, so the count covers the Return key alone.
      QSignalSpy clicks(action, &QAbstractButton::clicked);
      QTest::keyClick(line, key.key, key.modifiers);
      EXPECT_EQ(clicks.count(), c.outcome == Return::submits ? 1 : 0);
      rig.settle();
    }
  }
}

} // namespace
} // namespace lv
