// What market workspace windows and their panes are built on: the process's seams, never the coordinator's data.
#pragma once

#include "app/core/DesktopSeams.hpp"
#include "app/marketworkspace/MarketPaneChart.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace lv {

class AppCoordinator;
class ChartStore;
class HttpClient;
class MarketWorkspaceArchive;
class SteadyClock;
class TimerSource;
class UserDefaults;
class WallClock;

struct MarketWorkspaceServices {
  std::shared_ptr<HttpClient> http;
  std::shared_ptr<const WallClock> wallClock;
  std::shared_ptr<const SteadyClock> steadyClock;
  std::shared_ptr<UserDefaults> settings;    // where each pane's market data client reads the chart origin
  std::shared_ptr<UserDefaults> paneSession; // the panes' chart preferences and layouts
  std::shared_ptr<TimerSource> timers;       // empty: Qt timers owned by each pane
  std::optional<RememberingFileDialogs> fileDialogs;
  MarketWorkspaceArchive *archive = nullptr;
  MarketPaneChartFactory chart;
  // Runs a job off the GUI thread; empty: the global thread pool. The job must not touch widgets.
  std::function<void(std::function<void()>)> runOffThread;
  // The "New window" button.
  std::function<void()> openWindow;
  // The study library sheet over a pane's store; empty: the pane offers no study library.
  std::function<QWidget *(ChartStore &store, QWidget *parent)> studyLibrary;
};

// The running application's: the coordinator's HTTP client, clocks, timers, settings and file
// dialogs, the "market-pane-session" suite (the standard defaults when it cannot be opened), the
// shared archive and the web chart.
MarketWorkspaceServices applicationMarketWorkspaceServices(AppCoordinator &coordinator, std::function<void()> openWindow);

// Runs `job` as the services say.
void runOffGuiThread(const MarketWorkspaceServices &services, std::function<void()> job);


} // namespace lv
