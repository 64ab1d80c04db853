// What a restart brings back, through the real window set on the same settings store and files: the
// main chart's studies and indicator toggles, the geometry of the main window and of each window
// group, and what a user adds on the other screens (alert rules, watchlists, the paper portfolio,
// notebook decisions).
#include "app/core/AppScenes.hpp"
#include "app/core/ChartAnnotationMemory.hpp"
#include "app/core/LumbrevaultApp.hpp"
#include "app/core/MainWindow.hpp"
#include "app/core/WindowGeometryMemory.hpp"
#include "app/kit/PremiumEditor.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/shell/ScreenRegistry.hpp"
#include "core/notebook/ResearchNotebookStore.hpp"
#include "core/selection/SelectionEngine.hpp"
#include "core/selection/SelectionRunStore.hpp"
#include "core/workspace/NativeWorkspaceStore.hpp"

#include "tests/app/core/CoordinatorRig.hpp"
#include "tests/app/selection/SelectionLabRig.hpp"
#include "tests/core/portfolio/PortfolioQuoteSupport.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace lv {
namespace {

using namespace lv::testing;

// Fills the verification slot of AppEntry with a coroutine that ends at once with 0. These
// sessions launch with no arguments, so no test here asks for a verification run.
Async<int> noVerification(TaskScope &, const UserFolders &) { co_return 0; }

// One run of the application on the rig's seams; ending it is quitting the program.
struct RestartSession {
  std::unique_ptr<LumbrevaultApp> app;

  // Two sessions built one after the other from the same rig share its settings and files, which
  // is what makes the second one a restart of the first.
  explicit RestartSession(CoordinatorRig &rig) : RestartSession(rig.dependencies()) {}
  explicit RestartSession(AppDependencies dependencies) {
    AppEntry entry{&defaultSceneContents, &noVerification};
    // The exit callback does nothing, so an exit status from the application cannot end the test
    // process.
    app = std::make_unique<LumbrevaultApp>(parseLaunchOptions({}), std::move(dependencies), std::move(entry), [](int) {});
    app->show();
    drainEvents();
  }
  ~RestartSession() {
    // Reset by hand, because members are destroyed only after the destructor body; otherwise the
    // application would still be alive when the quit flag below is set.
    app.reset();
    // The flag belongs to the whole process, so it is put back to Qt's default for whatever test
    // or session runs next.
    QApplication::setQuitOnLastWindowClosed(true);
  }

  AppCoordinator &coordinator() { return app->coordinator(); }
  // The main window is returned as it stands, but every call for another identifier opens one more
  // window of that group and returns the newest. Call it once per window wanted and keep the
  // reference no longer than the session.
  QMainWindow &window(std::string_view identifier) {
    if (identifier == kMainWindowID)
      return app->scenes().mainWindow();
    app->scenes().openWindow(identifier);
    drainEvents();
    return *app->scenes().windowsOf(identifier).back();
  }
};

// Moves and resizes the window in a burst of steps ending at `target`, as a drag does.
void dragTo(QWidget &window, const QRect &target) {
  // Step 5 shifts the left and top edges by 35 and 25 but the right and bottom edges by only 15
  // and 10, so a 1400 by 900 target starts as 1380 by 885. Each step therefore both moves and
  // resizes, and step 0 adjusts by nothing and lands exactly on the target.
  for (int step = 5; step >= 0; --step)
    window.setGeometry(target.adjusted(step * 7, step * 5, step * 3, step * 2));
  // Delivers the move and resize events only. The rig's timers are advanced by hand, so the settle
  // delay has not passed when this returns.
  drainEvents();
}

TEST(Restart, EachWindowOpensWhereAndAsLargeAsItWasLeft) {
  struct Case {
    std::string_view identifier;
    QRect leftAt;
  };
  // Each rectangle must differ from where its window opens by itself and be no smaller than the
  // window's minimum size, or the checks in the loop fail before the restart is reached.
  const Case cases[] = {
      {kMainWindowID, QRect(64, 48, 1400, 900)},
      {kMarketWorkspaceWindowID, QRect(120, 80, 1320, 860)},
      {kResearchWindowID, QRect(90, 70, 1100, 760)},
      {kPortfolioWindowID, QRect(30, 40, 1200, 780)},
      {kIntelligenceWindowID, QRect(150, 60, 1050, 700)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.identifier));
    // A new rig for each case starts with empty settings, so a key stored by one window cannot
    // satisfy the checks of the next.
    CoordinatorRig rig;
    const std::string key = windowGeometryKey(c.identifier);
    {
      // The braces end this session before the second one is built; two programs would otherwise
      // run on the same settings at once.
      RestartSession first(rig);
      QMainWindow &window = first.window(c.identifier);
      const QRect opened = window.geometry();
      dragTo(window, c.leftAt);
      // Fatal, because everything after it compares with leftAt and would mislead if the platform
      // had adjusted the rectangle.
      ASSERT_EQ(window.geometry(), c.leftAt) << "the window did not take the geometry asked for";
      // Were the target where the window opens anyway, the final comparison would pass with
      // nothing restored.
      EXPECT_NE(opened, c.leftAt);
      EXPECT_FALSE(rig.defaults->contains(key)) << "stored while it still moved";
      // Moves the rig's timers on by exactly the settle delay instead of sleeping; the write must
      // happen now and not during the burst of steps.
      rig.timers->advance(kGeometrySettleDelay);
      drainEvents();
      EXPECT_TRUE(rig.defaults->contains(key)) << "not stored once it stood still";
    }
    RestartSession second(rig);
    // For a window group this opens a new window in the new session, so the geometry has to be
    // found by the identifier and not by the window object.
    EXPECT_EQ(second.window(c.identifier).geometry(), c.leftAt);
  }
}

// The timers are never advanced here, so the settle delay cannot have caused the write. The
// geometry can only have been stored while the first session was being torn down.
TEST(Restart, AWindowStillMovingWhenTheProgramEndsKeepsItsLastGeometry) {
  CoordinatorRig rig;
  const QRect last(200, 100, 1250, 820);
  {
    RestartSession first(rig);
    dragTo(first.window(kMainWindowID), last);
    // Quit before the settle delay has passed.
  }
  RestartSession second(rig);
  EXPECT_EQ(second.window(kMainWindowID).geometry(), last);
}

TEST(Restart, AStoredGeometryThatNoLongerReadsLeavesTheWindowAsMade) {
  CoordinatorRig rig;
  QRect made;
  {
    // Runs on empty settings just to learn the size the window has when nothing is stored.
    RestartSession fresh(rig);
    made = fresh.window(kMainWindowID).geometry();
  }
  CoordinatorRig broken;
  // Written under the very key the window reads, so the bytes are found and must be rejected,
  // which is a different path from a missing key.
  broken.defaults->set(windowGeometryKey(kMainWindowID), DefaultsBytes{"not a geometry"});
  RestartSession second(broken);
  // Only the size is compared; the test makes no demand on the position.
  EXPECT_EQ(second.window(kMainWindowID).size(), made.size());
}

TEST(Restart, TheMainChartKeepsItsIndicatorsAndStudies) {
  struct Case {
    const char *description;
    std::set<ChartIndicator> indicators;
    std::vector<ChartStudyKind> studies;
  };
  // The empty case matters most: an empty set must come back empty and not be mistaken for nothing
  // stored, which would bring the default indicators back.
  const Case cases[] = {
      {"Bollinger and RSI toggled on beside the defaults",
       {ChartIndicator::sma20, ChartIndicator::sma50, ChartIndicator::sma200, ChartIndicator::rsi,
        ChartIndicator::bollinger},
       {ChartStudyKind::bollinger, ChartStudyKind::rsi}},
      {"every indicator switched off, no study", {}, {}},
      {"only MACD", {ChartIndicator::macd}, {ChartStudyKind::macd}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    CoordinatorRig rig;
    // Kept outside the first session's scope because the second session is compared with it.
    std::vector<ChartStudyConfig> studies;
    {
      RestartSession first(rig);
      ChartStore &chart = first.coordinator().chartStore;
      chart.selectedChartIndicators.set(c.indicators);
      for (const ChartStudyKind kind : c.studies) {
        ChartStudyConfig study;
        // The id is taken from the size before the push, giving ST-0, then ST-1, so the ids within
        // a case are distinct.
        study.id = "ST-" + std::to_string(studies.size());
        study.kind = kind;
        studies.push_back(study);
      }
      chart.selectedStudies.set(studies);
      drainEvents();
    }
    RestartSession second(rig);
    const ChartStore &chart = second.coordinator().chartStore;
    EXPECT_EQ(chart.selectedChartIndicators(), c.indicators);
    // The list is compared as a vector, so the order of the studies has to survive as well as
    // their contents.
    EXPECT_EQ(chart.selectedStudies(), studies);
  }
}

// The counterpart of the other tests: the selected screen is deliberately not carried over, so a
// change that starts storing it fails here.
TEST(Restart, ThePrimaryWindowOpensOnHomeWhateverScreenWasShown) {
  CoordinatorRig rig;
  {
    RestartSession first(rig);
    first.coordinator().selectedSidebar.set(SidebarItem::portfolio);
    drainEvents();
  }
  RestartSession second(rig);
  EXPECT_EQ(second.coordinator().selectedSidebar(), SidebarItem::home);
}

// The dependencies of one start of the program over the rig's folder: the workspace, the alert
// rules and the paper ledger are read from their files again. The notebook and the saved selection
// runs live in the process's data folder.
AppDependencies startOnFiles(CoordinatorRig &rig) {
  // Has to come before dependencies() is called, so that the dependencies handed out refer to the
  // reopened files.
  rig.reopenFiles();
  AppDependencies dependencies = rig.dependencies();
  // A new store object over the same workspace.json, so the second start can know only what the
  // first wrote to disk and not what it still held in memory.
  dependencies.workspace = std::make_shared<NativeWorkspaceStore>(rig.folder.path / "support" / "workspace.json",
                                                                  rig.folder.path / "no-legacy.sqlite3", *rig.clock);
  return dependencies;
}

// The shown control a user reaches by its object name, its accessible name or its text.
template <class W> W *shownControl(QWidget &root, const QString &name) {
  // findChildren searches the whole tree below root and the first match wins, so where two shown
  // controls share a name the earlier one is returned.
  for (W *widget : root.findChildren<W *>()) {
    // Tests visibility relative to root, so a control on a hidden page is passed over even when it
    // has the name asked for.
    if (!widget->isVisibleTo(&root))
      continue;
    if (widget->objectName() == name || widget->accessibleName() == name)
      return widget;
    // Only buttons are matched by their text; the constexpr test also lets W be a type that has no
    // text() at all.
    if constexpr (std::is_base_of_v<QAbstractButton, W>)
      if (widget->text() == name)
        return widget;
  }
  // Records the failure without stopping the test. type() and press() then skip the missing
  // control and the run goes on to the next check.
  ADD_FAILURE() << "no shown control named " << name.toStdString();
  return nullptr;
}

void type(QWidget &root, const QString &field, const QString &text) {
  // Replaces the whole content through the inner QLineEdit. Qt then emits textChanged but not
  // textEdited, so a form listening only for the latter would not notice.
  if (auto *edit = shownControl<PremiumTextField>(root, field))
    edit->lineEdit()->setText(text);
}

void press(QWidget &root, const QString &button) {
  // click() does nothing on a disabled button, so a form that refuses its input shows up later as
  // a result that never appears.
  if (auto *control = shownControl<QAbstractButton>(root, button))
    control->click();
  drainEvents();
}

// A user's texts with "&", CJK and emoji.
const std::string kAlertNote = "Earnings week & \u6771\u4eac \U0001F680";
const std::string kSemis = "Semis";
const std::string kRenamedList = "Rates & \u7814\u7a76 \U0001F4C8";
const std::string kBook = "Growth & \u6771\u4eac book \U0001F338";
const std::string kHoldingNote = "Services margin & \u6771\u4eac";
const std::string kConclusion = "Margins hold & \u7814\u7a76 \U0001F680";

// Name and tickers must both match, the tickers in order: a list named "Rates" holding TLT and SHY
// does not count as the one holding TLT and IEF.
bool hasList(AppCoordinator &coordinator, const std::string &name, const std::vector<std::string> &tickers) {
  return std::ranges::any_of(coordinator.researchStore.watchlists(),
                             [&](const Watchlist &list) { return list.name == name && list.tickers == tickers; });
}

// The order type and quantity tell the two AAPL orders of this test apart: "recorded" with 10
// comes from the holding, "market" with 3 from the paper trade.
bool hasOrder(AppCoordinator &coordinator, const std::string &orderType, double quantity) {
  return std::ranges::any_of(coordinator.portfolioStore.orders(), [&](const ExecutionOrder &order) {
    return order.ticker == "AAPL" && order.orderType == orderType && order.quantity == quantity;
  });
}

TEST(Restart, WhatAUserAddsOnEachScreenComesBackAfterARestart) {
  CoordinatorRig rig;
  rig.environment["LUMBREVAULT_SKIP_ONBOARDING"] = "1";
  // After the last recorded bar, so that the ledger's quotes are current.
  rig.clock->setWall(*parseIso8601("2025-08-25T20:00:00Z"));
  rig.portfolioHttp->route("interval=1d", recordedChartAs("yfinance-rs__history_chart_AAPL.json"));
  // The bars start at 19:50 and 19:55 UTC on the day set above, so the second one ends exactly at
  // the clock's 20:00. Moving the clock means moving these times too.
  rig.portfolioHttp->route("interval=5m", 200, chartBody({1756151400, 1756151700}, {229.1, 229.25}, "5m"));
  // A decision is written about a saved selection run.
  std::error_code ignored;
  // The notebook and the runs lie outside the rig's folder, so leftovers of an earlier test would
  // survive into this one. The error code keeps a missing file from throwing.
  std::filesystem::remove(ResearchNotebookStore::defaultLocation(), ignored);
  std::filesystem::remove_all(SelectionRunStore::defaultDirectory(), ignored);
  std::vector<std::string> universe = {"AAA", "BBB", "CCC", "DDD", "EEE"};
  std::vector<SelectionSnapshot> snapshots;
  for (const std::string &ticker : universe)
    snapshots.push_back(labSnapshot(ticker, 0.1, "2024-05-01"));
  // Saved before the program starts, so that the notebook's list of runs has one to offer.
  SelectionRunStore().save(SelectionEngine::run(labRequest(universe), snapshots, "0A0B0C0D-0000-4000-8000-000000000091",
                                                *parseIso8601("2024-06-01T00:00:00Z"), false));

  // add works the screen as a user would, while found reads the resulting state. The same found is
  // asked three times: before adding, after adding and after the restart.
  struct Control {
    const char *description;
    SidebarItem screen;
    std::function<void(QWidget &, AppCoordinator &)> add;
    // Whether the started program holds what the control added.
    std::function<bool(AppCoordinator &)> found;
  };
  // The order is part of the test, since all entries run in one session: the portfolio must exist
  // before a holding can be recorded in it.
  const std::vector<Control> controls = {
      {"an alert rule with its note, by the Alert Center's form", SidebarItem::alerts,
       [](QWidget &screen, AppCoordinator &) {
         type(screen, "alert_ticker_field", "AAPL");
         type(screen, "alert_threshold_field", "500");
         type(screen, "alert_note_field", QString::fromStdString(kAlertNote));
         press(screen, "create_price_alert");
       },
       [](AppCoordinator &coordinator) {
         return std::ranges::any_of(coordinator.researchStore.alertCenter().alerts, [](const PriceAlert &rule) {
           return rule.ticker == "AAPL" && rule.targetPrice == 500 && rule.note == kAlertNote;
         });
       }},
      {"a new watchlist, by Create", SidebarItem::watchlists,
       [](QWidget &screen, AppCoordinator &) {
         type(screen, "watchlist_name_field", QString::fromStdString(kSemis));
         shownControl<PremiumEditor>(screen, "watchlist_tickers_editor")->setText("AMD, TSM");
         press(screen, "create_watchlist");
       },
       [](AppCoordinator &coordinator) { return hasList(coordinator, kSemis, {"AMD", "TSM"}); }},
      {"a watchlist renamed, a symbol added and one removed, by Update", SidebarItem::watchlists,
       [](QWidget &screen, AppCoordinator &coordinator) {
         type(screen, "watchlist_name_field", "Rates");
         shownControl<PremiumEditor>(screen, "watchlist_tickers_editor")->setText("TLT, IEF");
         press(screen, "create_watchlist");
         // Update needs the new list to be there first. If the wait fails, ASSERT leaves only this
         // lambda, and the loop outside still checks the result.
         ASSERT_TRUE(runUntil([&] { return hasList(coordinator, "Rates", {"TLT", "IEF"}); }));
         type(screen, "watchlist_name_field", QString::fromStdString(kRenamedList));
         // Keeps TLT, drops IEF and adds SHY, so a single Update covers the rename, the addition
         // and the removal.
         shownControl<PremiumEditor>(screen, "watchlist_tickers_editor")->setText("TLT, SHY");
         press(screen, "update_watchlist");
       },
       [](AppCoordinator &coordinator) {
         const std::optional<std::string> selected = coordinator.researchStore.selectedWatchlistID();
         // The old list must be gone too, so an Update that made a second list fails. The
         // selection must also point at the renamed list, after the restart as well.
         return hasList(coordinator, kRenamedList, {"TLT", "SHY"}) && !hasList(coordinator, "Rates", {"TLT", "IEF"}) &&
                std::ranges::any_of(coordinator.researchStore.watchlists(), [&](const Watchlist &list) {
                  return list.name == kRenamedList && selected == list.id;
                });
       }},
      {"a new portfolio, by the setup form", SidebarItem::portfolio,
       [](QWidget &screen, AppCoordinator &) {
         type(screen, "portfolio_setup_name", QString::fromStdString(kBook));
         press(screen, "portfolio_create");
       },
       [](AppCoordinator &coordinator) {
         const PortfolioSnapshot &book = coordinator.portfolioStore.portfolio();
         // The profile is empty until a portfolio is created, so it is tested before its name is
         // read.
         return book.profile && book.profile->name == kBook;
       }},
      {"a holding with its thesis note, by Add holding", SidebarItem::portfolio,
       [](QWidget &screen, AppCoordinator &) {
         ASSERT_TRUE(runUntil([&] {
           // Uses findChild and not shownControl, which would record a failure on every poll
           // before the form appears.
           const auto *record = screen.findChild<QWidget *>("portfolio_record_holding");
           return record && record->isVisibleTo(&screen);
         })) << "the book never showed its forms";
         type(screen, "Ticker", "AAPL");
         type(screen, "Quantity", "10");
         type(screen, "Average price", "185.20");
         type(screen, "Note / thesis (optional)", QString::fromStdString(kHoldingNote));
         press(screen, "portfolio_record_holding");
       },
       [](AppCoordinator &coordinator) {
         return hasOrder(coordinator, "recorded", 10) &&
                std::ranges::any_of(coordinator.portfolioStore.portfolio().holdings,
                                    [](const PortfolioHolding &holding) { return holding.thesis == kHoldingNote; });
       }},
      {"a paper trade, by the trade form", SidebarItem::portfolio,
       [](QWidget &screen, AppCoordinator &) {
         // Pressed before the quantity is typed, because the holding form uses the field name
         // "Quantity" as well.
         press(screen, "Trade at market");
         type(screen, "Quantity", "3");
         press(screen, "submit_manual_order");
       },
       [](AppCoordinator &coordinator) { return hasOrder(coordinator, "market", 3); }},
      {"a decision, by the notebook's Save decision", SidebarItem::dashboard,
       [](QWidget &screen, AppCoordinator &) {
         auto *runs = shownControl<QComboBox>(screen, "Frozen selection run");
         ASSERT_NE(runs, nullptr);
         // The list fills some time after the screen is shown. One entry is there without any
         // saved run, so the run is the entry at index 1.
         ASSERT_TRUE(runUntil([&] { return runs->count() > 1; })) << "the saved run is not offered";
         runs->setCurrentIndex(1);
         shownControl<QPlainTextEdit>(screen, "Conclusion / mechanism")->setPlainText(QString::fromStdString(kConclusion));
         shownControl<QPlainTextEdit>(screen, "What would invalidate this thesis?")->setPlainText("Margins fall.");
         press(screen, "Save decision");
       },
       [](AppCoordinator &) {
         // Asks the process-wide notebook store directly, as the decision is looked up there and
         // not through the coordinator.
         const ResearchNotebookArchive notebook = ResearchNotebookStore::shared().load();
         return std::ranges::any_of(notebook.theses,
                                    [](const ResearchThesis &thesis) { return thesis.conclusion == kConclusion; });
       }},
  };

  {
    RestartSession first(startOnFiles(rig));
    QMainWindow &window = first.window(kMainWindowID);
    for (const Control &control : controls) {
      SCOPED_TRACE(control.description);
      first.coordinator().selectedSidebar.set(control.screen);
      drainEvents();
      // Without this check, data that was there from the start would pass for something the
      // control added and the restart kept.
      EXPECT_FALSE(control.found(first.coordinator())) << "there before it was added";
      control.add(*window.centralWidget(), first.coordinator());
      EXPECT_TRUE(runUntil([&] { return control.found(first.coordinator()); })) << "added nothing";
    }
  }
  RestartSession second(startOnFiles(rig));
  second.window(kMainWindowID);
  for (const Control &control : controls) {
    SCOPED_TRACE(control.description);
    // Each screen shown again, as the user looks for what they added.
    second.coordinator().selectedSidebar.set(control.screen);
    // Polled, since a store may still be loading when its screen is first shown.
    EXPECT_TRUE(runUntil([&] { return control.found(second.coordinator()); })) << "did not come back";
  }
}

} // namespace
} // namespace lv
