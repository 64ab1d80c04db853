// What a restart brings back, through the real window set on the same settings store: the main
// chart's studies and indicator toggles, and the geometry of the main window and of each window group.
#include "app/core/AppScenes.hpp"
#include "app/core/ChartAnnotationMemory.hpp"
#include "app/core/LumbrevaultApp.hpp"
#include "app/core/MainWindow.hpp"
#include "app/core/WindowGeometryMemory.hpp"
#include "app/shell/ScreenRegistry.hpp"

#include "tests/app/core/CoordinatorRig.hpp"

#include <QApplication>
#include <QMainWindow>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace lv {
namespace {

using namespace lv::testing;

Async<int> noVerification(TaskScope &, const UserFolders &) { co_return 0; }

// One run of the application on the rig's seams; ending it is quitting the program.
struct RestartSession {
  std::unique_ptr<LumbrevaultApp> app;

  explicit RestartSession(CoordinatorRig &rig) {
    AppEntry entry{&defaultSceneContents, &noVerification};
    app = std::make_unique<LumbrevaultApp>(parseLaunchOptions({}), rig.dependencies(), std::move(entry), [](int) {});
    app->show();
    drainEvents();
  }
  ~RestartSession() {
    app.reset();
    QApplication::setQuitOnLastWindowClosed(true);
  }

  AppCoordinator &coordinator() { return app->coordinator(); }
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
  for (int step = 5; step >= 0; --step)
    window.setGeometry(target.adjusted(step * 7, step * 5, step * 3, step * 2));
  drainEvents();
}

TEST(Restart, EachWindowOpensWhereAndAsLargeAsItWasLeft) {
  struct Case {
    std::string_view identifier;
    QRect leftAt;
  };
  const Case cases[] = {
      {kMainWindowID, QRect(64, 48, 1400, 900)},
      {kMarketWorkspaceWindowID, QRect(120, 80, 1320, 860)},
      {kResearchWindowID, QRect(90, 70, 1100, 760)},
      {kPortfolioWindowID, QRect(30, 40, 1200, 780)},
      {kIntelligenceWindowID, QRect(150, 60, 1050, 700)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.identifier));
    CoordinatorRig rig;
    const std::string key = windowGeometryKey(c.identifier);
    {
      RestartSession first(rig);
      QMainWindow &window = first.window(c.identifier);
      const QRect opened = window.geometry();
      dragTo(window, c.leftAt);
      ASSERT_EQ(window.geometry(), c.leftAt) << "the window did not take the geometry asked for";
      EXPECT_NE(opened, c.leftAt);
      EXPECT_FALSE(rig.defaults->contains(key)) << "stored while it still moved";
      rig.timers->advance(kGeometrySettleDelay);
      drainEvents();
      EXPECT_TRUE(rig.defaults->contains(key)) << "not stored once it stood still";
    }
    RestartSession second(rig);
    EXPECT_EQ(second.window(c.identifier).geometry(), c.leftAt);
  }
}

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
    RestartSession fresh(rig);
    made = fresh.window(kMainWindowID).geometry();
  }
  CoordinatorRig broken;
  broken.defaults->set(windowGeometryKey(kMainWindowID), DefaultsBytes{"not a geometry"});
  RestartSession second(broken);
  EXPECT_EQ(second.window(kMainWindowID).size(), made.size());
}

TEST(Restart, TheMainChartKeepsItsIndicatorsAndStudies) {
  struct Case {
    const char *description;
    std::set<ChartIndicator> indicators;
    std::vector<ChartStudyKind> studies;
  };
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
    std::vector<ChartStudyConfig> studies;
    {
      RestartSession first(rig);
      ChartStore &chart = first.coordinator().chartStore;
      chart.selectedChartIndicators.set(c.indicators);
      for (const ChartStudyKind kind : c.studies) {
        ChartStudyConfig study;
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
    EXPECT_EQ(chart.selectedStudies(), studies);
  }
}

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

} // namespace
} // namespace lv
