// The research desk over a coordinator whose draft lives in a real defaults file and whose strategy
// runs are saved in the rig's folder; the chart fake answers with the recorded AAPL chart.
#pragma once

#include "tests/app/core/CoordinatorRig.hpp"

#include "app/research/ResearchDeskView.hpp"
#include "core/backtest/NativeStrategyRunStore.hpp"
#include "core/foundation/Dates.hpp"

#include <QScrollArea>
#include <QScrollBar>

#include <memory>

namespace lv::testing {

struct DeskOperatorRig {
  CoordinatorRig base;
  std::filesystem::path defaultsFile = base.folder.path / "defaults.json";
  std::shared_ptr<NativeStrategyRunStore> runs = std::make_shared<NativeStrategyRunStore>(base.folder.path / "runs");
  std::unique_ptr<AppCoordinator> coordinator;
  std::unique_ptr<ResearchDeskView> desk;

  // Not started: nothing is fetched behind the tests' backs. The clock stands on the day after the
  // recorded AAPL chart ends.
  DeskOperatorRig() {
    base.clock->setWall(dateFromUnixSeconds(1756209600)); // 2025-08-26T12:00:00Z
    base.defaults = std::make_shared<UserDefaults>(defaultsFile);
    open();
  }
  ~DeskOperatorRig() { close(); }

  // A new coordinator and desk over the same defaults file, as after a restart.
  void open() {
    base.defaults = std::make_shared<UserDefaults>(defaultsFile);
    AppDependencies deps = base.dependencies();
    deps.strategyRuns = runs;
    coordinator = std::make_unique<AppCoordinator>(false, std::move(deps));
    desk = std::make_unique<ResearchDeskView>(*coordinator);
    desk->resize(1280, 1200);
    desk->show();
    settle();
  }
  // As the program's end does, lands the pending defaults write before the next "process" reads the file.
  void close() {
    desk.reset();
    coordinator.reset();
    if (base.defaults)
      base.defaults->flush();
  }
  void reopen() {
    close();
    open();
  }

  AppCoordinator &app() { return *coordinator; }
  ResearchStore &research() { return coordinator->researchStore; }
  ChartStore &chart() { return coordinator->chartStore; }

  void settle() {
    for (int round = 0; round < 10; ++round)
      drainEvents();
  }
  // Scrolls the widget's top to the top of the page, then lets what comes into view be made.
  void scrollTo(QWidget *widget) {
    settle();
    QWidget *page = desk->scrollArea()->widget();
    desk->scrollArea()->verticalScrollBar()->setValue(widget->mapTo(page, QPoint(0, 0)).y());
    settle();
  }
  void scrollToTop() {
    desk->scrollArea()->verticalScrollBar()->setValue(0);
    settle();
  }
  // Runs held off-thread work until none is left and nothing new is held.
  void releaseAll() {
    for (int round = 0; round < 50; ++round) {
      settle();
      if (base.heldWork.empty())
        return;
      base.release(0);
    }
  }
};

} // namespace lv::testing
