// The application's market workspace services.
#include "app/marketworkspace/MarketWorkspaceServices.hpp"

#include "app/chartworkspace/ChartStudyLibraryView.hpp"
#include "app/core/AppCoordinator.hpp"
#include "app/core/DesktopSeams.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/workspace/MarketWorkspaceArchive.hpp"

#include <QThreadPool>

#include <utility>

namespace lv {

namespace {

// Gathers what a workspace window runs on from the coordinator's dependencies, and picks where its
// background jobs run. The panes keep their session settings in a suite opened once per process
// and shared by later windows. Failure to open it, by exception or by an empty result, falls back
// to the standard settings.
std::shared_ptr<UserDefaults> paneSessionDefaults(const std::shared_ptr<UserDefaults> &standard) {
  static const std::shared_ptr<UserDefaults> session = [&standard] {
    try {
      if (auto suite = UserDefaults::suite("market-pane-session"))
        return suite;
    } catch (...) {
    }
    return standard;
  }();
  return session;
}

} // namespace

MarketWorkspaceServices applicationMarketWorkspaceServices(AppCoordinator &coordinator, std::function<void()> openWindow) {
  const AppDependencies &deps = coordinator.dependencies();
  MarketWorkspaceServices services;
  services.http = deps.http;
  services.wallClock = deps.wallClock;
  services.steadyClock = deps.steadyClock;
  services.settings = deps.defaults;
  services.paneSession = paneSessionDefaults(deps.defaults);
  // The panes' own suite opens with the first workspace window: told then, as the standard one is at start.
  if (services.paneSession != deps.defaults)
    coordinator.tellUnreadableSettings(*services.paneSession);
  services.timers = deps.timers;
  services.fileDialogs = fileDialogsOf(deps);
  services.archive = &MarketWorkspaceArchive::shared();
  services.chart = webMarketPaneChartFactory();
  services.openWindow = std::move(openWindow);
  // The coordinator is held by reference, so it must outlive these services and each pane that
  // copies them.
  services.studyLibrary = [&coordinator](ChartStore &store, QWidget *parent) -> QWidget * {
    return new ChartStudyLibraryView(store, coordinator, false, parent);
  };
  return services;
}

void runOffGuiThread(const MarketWorkspaceServices &services, std::function<void()> job) {
  if (services.runOffThread) {
    services.runOffThread(std::move(job));
    return;
  }
  // Pool jobs may overlap and finish in a different order than they were started, so a job should
  // carry copies of what it needs.
  QThreadPool::globalInstance()->start(std::move(job));
}

} // namespace lv
