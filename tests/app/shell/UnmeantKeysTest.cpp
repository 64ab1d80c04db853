// The keyboard never does what the user did not mean: Return in no entry of any screen or window and
// Return on no focused button places an order, starts a run, deletes or replaces what the user wrote
// (Space and a click still do), a confirmation opens on its safe choice, and focus the program places
// lands on nothing that acts.
#include "app/core/AppCoordinator.hpp"
#include "app/onboarding/OnboardingPresentation.hpp"
#include "app/onboarding/OnboardingView.hpp"
#include "app/shell/AppShellView.hpp"
#include "app/shell/ScreenRegistry.hpp"
#include "app/shell/ShellSidebar.hpp"
#include "app/shell/ShellToolbar.hpp"
#include "tests/app/kit/InstalledAppStyle.hpp"
#include "tests/app/shell/ShellSweepSupport.hpp"
#include "tests/app/shell/ShellTestRig.hpp"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lv {
namespace {

using namespace lv::testing;
using namespace std::chrono_literals;

class UnmeantKeys : public test::InstalledAppStyle {};

// Buttons that place an order, start a run, delete or replace what the user wrote, by object name; a
// name ending in "_" names every button it begins.
const struct Weighty {
  const char *name;
  const char *does;
} kWeighty[] = {
    {"toolbar_run_research", "starts a research run"},
    {"run_research", "starts a research run"},
    {"launch_research_run", "starts a research run"},
    {"run_strategy_validation", "starts a backtest"},
    {"selection_save_run", "runs the selection"},
    {"lab_investigate", "starts an investigation"},
    {"lab_freeze_protocol", "freezes a protocol for good"},
    {"load_mlx_model", "loads a local model"},
    {"submit_manual_order", "places an order"},
    {"portfolio_record_holding", "spends virtual cash on a holding"},
    {"backtest_import_to_portfolio", "places a backtest's positions"},
    {"delete_watchlist", "deletes a list"},
    {"delete_price_alert_", "deletes an alert"},
    {"clear_price_levels", "deletes the price levels"},
    {"remove_level_", "deletes a price level"},
    {"study_remove", "deletes a study"},
    {"workspace_load", "replaces the panes"},
    {"composer_template_card", "replaces the script"},
    {"strategy_template_card", "replaces the script"},
    {"import_strategy_draft", "replaces the script"},
    {"load_strategy_from_clipboard", "replaces the draft"},
    {"template_", "replaces the list's name and symbols"},
};

const Weighty *weightOf(const QAbstractButton &button) {
  const std::string name = button.objectName().toStdString();
  for (const Weighty &weighty : kWeighty) {
    const std::string_view wanted = weighty.name;
    if (wanted.ends_with('_') ? name.starts_with(wanted) : name == wanted)
      return &weighty;
  }
  return nullptr;
}

// Every one-line entry a user types in under `root`: not the text part of a spin box or drop-down.
std::vector<QLineEdit *> oneLineEntries(const QWidget &root) {
  std::vector<QLineEdit *> entries;
  for (QLineEdit *line : root.findChildren<QLineEdit *>()) {
    if (line->isReadOnly() || qobject_cast<QAbstractSpinBox *>(line->parentWidget()) ||
        qobject_cast<QComboBox *>(line->parentWidget()))
      continue;
    entries.push_back(line);
  }
  return entries;
}

// The names of the weighty buttons under `root` clicked from now on.
struct WeightyClicks {
  std::vector<std::string> clicked;
  std::vector<QMetaObject::Connection> connections;

  explicit WeightyClicks(const QWidget &root) {
    for (QAbstractButton *button : root.findChildren<QAbstractButton *>())
      if (weightOf(*button))
        connections.push_back(QObject::connect(button, &QAbstractButton::clicked, [this, button] {
          clicked.push_back(button->objectName().toStdString() + " (" + weightOf(*button)->does + ")");
        }));
  }
  ~WeightyClicks() {
    for (const QMetaObject::Connection &connection : connections)
      QObject::disconnect(connection);
  }
};

std::string joined(const std::vector<std::string> &names) {
  std::string text;
  for (const std::string &name : names)
    text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The main window's shell with its toolbar, as the program builds it.
struct FullShell {
  QWidget window;
  AppShellView *view = nullptr;

  explicit FullShell(ShellRig &rig) {
    window.resize(1180, 760);
    view = qobject_cast<AppShellView *>(defaultSceneContents().mainShell(rig.context(), &window));
    EXPECT_NE(view, nullptr);
    view->resize(window.size());
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    rig.settle();
  }
};

// A state in which the screens show every form filled as a user would leave it: a list with tickers,
// a draft alert, an alert rule, a chart price level.
void fillForms(ShellRig &rig) {
  rig.app().settingsStore.hasCompletedOnboarding.set(true);
  rig.selectWatchlist("Core Watchlist", {"AAPL", "MSFT", "NVDA"});
  rig.app().setAlertDraftTicker("AAPL");
  rig.app().setAlertDraftPrice("250");
  rig.base.alerts->create("AAPL", "price", "above", 250, "1d", "");
  rig.app().chartStore.chartSupportLevels.set({180.0});
}

// The first shown button under `root` with this object name or text.
QAbstractButton *shownButton(const QWidget &root, const QString &name) {
  for (QAbstractButton *button : root.findChildren<QAbstractButton *>())
    if (button->isVisibleTo(&root) && (button->objectName() == name || button->text() == name))
      return button;
  return nullptr;
}

// Starts a paper portfolio through the setup form, so that the book shows its entry forms.
void openBook(ShellRig &rig, AppShellView &view) {
  rig.app().selectedSidebar.set(SidebarItem::portfolio);
  rig.settle();
  auto *name = view.findChild<QWidget *>(QStringLiteral("portfolio_setup_name"));
  ASSERT_NE(name, nullptr);
  auto *line = qobject_cast<QLineEdit *>(name) ? qobject_cast<QLineEdit *>(name) : name->findChild<QLineEdit *>();
  ASSERT_NE(line, nullptr);
  line->setText(QStringLiteral("Growth book"));
  QAbstractButton *create = shownButton(view, QStringLiteral("portfolio_create"));
  ASSERT_NE(create, nullptr);
  create->click();
  ASSERT_TRUE(runUntil([&] { return shownButton(view, QStringLiteral("portfolio_record_holding")) != nullptr; }))
      << "the book never showed its forms";
  rig.settle();
}

// Return and the keypad's Enter in every one-line entry of every screen of the main window and of
// every other window press no button that orders, runs, deletes or replaces.
TEST_F(UnmeantKeys, ReturnInNoEntryOfAnyScreenOrWindowOrdersRunsDeletesOrReplaces) {
  ShellRig rig;
  fillForms(rig);
  FullShell shell(rig);
  openBook(rig, *shell.view);
  std::size_t tried = 0;
  const auto sweep = [&](QWidget &root, const std::function<void()> &bringForward, const std::string &where) {
    const std::size_t count = oneLineEntries(root).size();
    for (std::size_t index = 0; index < count; ++index) {
      bringForward();
      rig.settle();
      // Entries come and go as forms change; take the one at this place each time.
      const std::vector<QLineEdit *> entries = oneLineEntries(root);
      if (index >= entries.size())
        break;
      QLineEdit *entry = entries[index];
      reveal(*entry);
      rig.settle();
      if (!entry->isVisible() || !entry->isEnabled())
        continue;
      for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(where + ": entry '" + entry->objectName().toStdString() + "' \"" +
                     entry->placeholderText().toStdString() + "\"");
        WeightyClicks clicks(root);
        entry->setFocus(Qt::TabFocusReason);
        QTest::keyClick(entry, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        rig.settle();
        EXPECT_TRUE(clicks.clicked.empty()) << "Return pressed " << joined(clicks.clicked);
        ++tried;
        if (!entry->isVisible())
          break;
      }
    }
  };
  for (const SidebarItem item : sidebarNavigationOrder())
    sweep(*shell.view, [&] { rig.app().selectedSidebar.set(item); }, std::string(toRaw(item)));
  // The book's second form, opened filled in.
  sweep(
      *shell.view,
      [&] {
        rig.app().selectedSidebar.set(SidebarItem::portfolio);
        rig.settle();
        if (QAbstractButton *trade = shownButton(*shell.view, QStringLiteral("Trade at market")))
          trade->click();
      },
      "portfolio's trade form");
  const SceneContents contents = defaultSceneContents();
  std::vector<std::pair<std::string, SceneContentFactory>> windows(contents.windowGroups.begin(), contents.windowGroups.end());
  windows.emplace_back("settings window", contents.settings);
  for (const auto &[name, factory] : windows) {
    QWidget window;
    window.resize(1180, 760);
    QWidget *content = factory(rig.context(), &window);
    ASSERT_NE(content, nullptr) << name;
    content->resize(window.size());
    window.show();
    rig.settle();
    sweep(window, [] {}, name);
  }
  EXPECT_GT(tried, 60u) << "the sweep reached too few entries to mean anything";
}

// Each weighty button, focused as Tab leaves it: Return and Enter do nothing, Space presses it.
TEST_F(UnmeantKeys, ReturnOnAFocusedButtonThatOrdersRunsDeletesOrReplacesDoesNothingAndSpacePressesIt) {
  const struct Case {
    const char *what;
    SidebarItem screen;
    const char *button;
    std::function<void(AppShellView &)> prepare = {}; // what a user does first to show it or enable it
  } cases[] = {
      {"the toolbar's research run", SidebarItem::watchlists, "toolbar_run_research"},
      {"the desk's research run", SidebarItem::dashboard, "run_research"},
      {"the composer's launch", SidebarItem::dashboard, "launch_research_run"},
      {"the backtest", SidebarItem::dashboard, "run_strategy_validation"},
      {"a strategy template over the composer's script", SidebarItem::dashboard, "composer_template_card"},
      {"a protocol freeze", SidebarItem::dashboard, "lab_freeze_protocol"},
      {"a market order", SidebarItem::portfolio, "submit_manual_order",
       [](AppShellView &view) { shownButton(view, QStringLiteral("Trade at market"))->click(); }},
      {"a recorded holding", SidebarItem::portfolio, "portfolio_record_holding",
       [](AppShellView &view) {
         shownButton(view, QStringLiteral("Record holding"))->click();
         drainEvents();
         for (QLineEdit *line : view.findChildren<QLineEdit *>())
           if (line->isVisible() && line->accessibleName() == QLatin1String("Average price"))
             line->setText(QStringLiteral("185.20"));
           else if (line->isVisible() && line->accessibleName() == QLatin1String("Quantity"))
             line->setText(QStringLiteral("10"));
           else if (line->isVisible() && line->accessibleName() == QLatin1String("Ticker"))
             line->setText(QStringLiteral("AAPL"));
       }},
      {"a list's deletion", SidebarItem::watchlists, "delete_watchlist"},
      {"a list template over the drafts", SidebarItem::watchlists, "template_ai_leaders"},
      {"an alert's deletion", SidebarItem::alerts, "delete_price_alert_AAPL"},
      {"the price levels' clearing", SidebarItem::charts, "clear_price_levels"},
      {"a strategy template over the editor's script", SidebarItem::settings, "strategy_template_card"},
      {"a draft imported over the script", SidebarItem::settings, "import_strategy_draft"},
      {"a local model's load", SidebarItem::settings, "load_mlx_model"},
  };
  ShellRig rig;
  fillForms(rig);
  FullShell shell(rig);
  openBook(rig, *shell.view);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    rig.app().selectedSidebar.set(c.screen);
    rig.settle();
    if (c.prepare) {
      c.prepare(*shell.view);
      rig.settle();
    }
    QAbstractButton *button = nullptr;
    runUntil([&] { return (button = shell.view->findChild<QAbstractButton *>(QString::fromLatin1(c.button))) != nullptr; });
    ASSERT_NE(button, nullptr) << c.button;
    reveal(*button);
    rig.settle();
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << c.button << " cannot be reached";
    ASSERT_NE(weightOf(*button), nullptr) << "missing from the sweep's table";
    for (const ActivationKey &key : kActivationKeys) {
      SCOPED_TRACE(key.name);
      button->setFocus(Qt::TabFocusReason);
      QSignalSpy clicks(button, &QAbstractButton::clicked);
      QKeyEvent press(QEvent::KeyPress, key.key, key.modifiers, key.key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r"));
      QCoreApplication::sendEvent(button, &press);
      if (key.key == Qt::Key_Space) {
        // Down as Space puts it, let go without the release: the test presses, it does not act.
        EXPECT_TRUE(button->isDown()) << "Space no longer presses it";
        button->setDown(false);
        continue;
      }
      QKeyEvent release(QEvent::KeyRelease, key.key, key.modifiers, QStringLiteral("\r"));
      QCoreApplication::sendEvent(button, &release);
      rig.settle();
      EXPECT_FALSE(button->isDown());
      EXPECT_EQ(clicks.count(), 0) << "Return pressed it";
    }
  }
}

// The three confirmations open with the focus on their safe choice, so that Return answers Cancel;
// Return on the confirming button does nothing either.
TEST_F(UnmeantKeys, AConfirmationOpensOnItsSafeChoice) {
  const struct Case {
    const char *what;
    SidebarItem screen;
    const char *opener;
    const char *dialog;
    const char *safe;
    const char *confirming;
  } cases[] = {
      {"an alert's deletion", SidebarItem::alerts, "delete_price_alert_AAPL", "alert_delete_confirmation",
       "cancel_delete_alert", "confirm_delete_alert"},
      {"a new paper portfolio", SidebarItem::portfolio, nullptr, "portfolio_new_confirmation", "portfolio_confirm_cancel",
       "portfolio_confirm_start"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ShellRig rig;
    fillForms(rig);
    FullShell shell(rig);
    openBook(rig, *shell.view);
    rig.app().selectedSidebar.set(c.screen);
    rig.settle();
    if (c.opener) {
      QAbstractButton *opener = nullptr;
      runUntil([&] { return (opener = shell.view->findChild<QAbstractButton *>(QString::fromLatin1(c.opener))) != nullptr; });
      ASSERT_NE(opener, nullptr);
      opener->click();
    } else {
      QAbstractButton *start = shownButton(*shell.view, QStringLiteral("portfolio_start_new"));
      ASSERT_NE(start, nullptr) << "no way to ask for a new portfolio";
      start->click();
    }
    rig.settle();
    auto *dialog = shell.view->findChild<QMessageBox *>(QString::fromLatin1(c.dialog));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    auto *safe = dialog->findChild<QAbstractButton *>(QString::fromLatin1(c.safe));
    auto *confirming = dialog->findChild<QAbstractButton *>(QString::fromLatin1(c.confirming));
    ASSERT_NE(safe, nullptr);
    ASSERT_NE(confirming, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), safe) << "opens with the focus elsewhere";
    QSignalSpy confirmed(confirming, &QAbstractButton::clicked);
    confirming->setFocus(Qt::TabFocusReason);
    QTest::keyClick(confirming, Qt::Key_Return);
    rig.settle();
    EXPECT_EQ(confirmed.count(), 0) << "Return on the confirming button confirmed";
    ASSERT_NE(shell.view->findChild<QMessageBox *>(QString::fromLatin1(c.dialog)), nullptr);
    safe->setFocus(Qt::TabFocusReason);
    QTest::keyClick(safe, Qt::Key_Return);
    rig.settle();
    EXPECT_EQ(confirmed.count(), 0);
    EXPECT_EQ(shell.view->findChild<QMessageBox *>(QString::fromLatin1(c.dialog)), nullptr) << "Return did not cancel";
  }
}

// Return in an API-key field the user emptied keeps the stored key; with a key typed it saves it.
TEST_F(UnmeantKeys, ReturnInAnEmptiedKeyFieldKeepsTheStoredKey) {
  ShellRig rig;
  rig.base.secrets->seed("Quillmerek", "OpenAI", "sk-stored");
  rig.app().settingsStore.loadSecrets();
  fillForms(rig);
  FullShell shell(rig);
  rig.app().selectedSidebar.set(SidebarItem::settings);
  rig.settle();
  auto *holder = shell.view->findChild<QWidget *>(QStringLiteral("settings_openai_key"));
  ASSERT_NE(holder, nullptr);
  auto *field = holder->findChild<QLineEdit *>();
  ASSERT_NE(field, nullptr);
  reveal(*field);
  rig.settle();
  field->setFocus(Qt::TabFocusReason);
  field->clear();
  rig.settle();
  QTest::keyClick(field, Qt::Key_Return);
  rig.settle();
  EXPECT_EQ(rig.base.secrets->peek("Quillmerek", "OpenAI"), "sk-stored") << "Return removed the stored key";
  QTest::keyClicks(field, QStringLiteral("sk-typed"));
  rig.settle();
  QTest::keyClick(field, Qt::Key_Return);
  rig.settle();
  EXPECT_EQ(rig.base.secrets->peek("Quillmerek", "OpenAI"), "sk-typed") << "Return did not save a typed key";
}

// "Open Lumbrevault" leaves the keyboard on the current screen's sidebar row, where a second Return
// starts nothing.
TEST_F(UnmeantKeys, TheFocusAfterTheFirstRunCardLandsWhereReturnStartsNothing) {
  ShellRig rig;
  rig.selectWatchlist("Core Watchlist", {"AAPL", "MSFT"});
  rig.base.defaults->set(kOnboardingStepKey, std::int64_t{3});
  rig.base.defaults->set(kOnboardingAcknowledgedKey, true);
  FullShell shell(rig);
  QWidget *card = shell.view->onboardingOverlay();
  ASSERT_NE(card, nullptr);
  auto *open = card->findChild<QAbstractButton *>(QStringLiteral("onboarding_get_started"));
  ASSERT_NE(open, nullptr);
  ASSERT_TRUE(open->isVisible() && open->isEnabled());
  auto *run = shell.view->findChild<QAbstractButton *>(QStringLiteral("toolbar_run_research"));
  ASSERT_NE(run, nullptr);
  ASSERT_TRUE(run->isEnabled()) << "the toolbar's run could not start here, so the landing proves nothing";
  open->setFocus(Qt::TabFocusReason);
  QTest::keyClick(open, Qt::Key_Return);
  rig.settle();
  rig.base.timers->advance(2s);
  rig.settle();
  ASSERT_EQ(shell.view->onboardingOverlay(), nullptr) << "the card stayed";
  QWidget *focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
  EXPECT_EQ(focused, shell.view->sidebar()->row(rig.app().selectedSidebar()))
      << "focus landed on " << focused->objectName().toStdString();
  QSignalSpy runs(run, &QAbstractButton::clicked);
  QTest::keyClick(focused, Qt::Key_Return);
  rig.settle();
  EXPECT_FALSE(rig.research().isRunning()) << "the second Return started a run";
  EXPECT_EQ(runs.count(), 0);
}

} // namespace
} // namespace lv
