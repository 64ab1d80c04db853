// Every seam the coordinator builds its stores and services on; production fills each with the real thing.
#pragma once

#include "app/core/Async.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv {

class CancelToken;
class FileDialogs;
class HttpClient;
class NativeAlertService;
class NativeFeatureClient;
class NativeInferenceServer;
class NativePortfolioService;
class NativeResearchService;
class NativeStrategyRunStore;
class NotificationManager;
class SECRequestThrottle;
class SecretStore;
class SteadyClock;
class TimerSource;
class UrlOpener;
class UserDefaults;
class WallClock;
class WorkspaceStore;

// The alert monitor's steps after the alert rules, each skipped while empty. Both run off the GUI
// thread and notify through NotificationManager::deliverAlert.
struct AlertMonitorSteps {
  // Checks the armed portfolio risk rules when there are any; throws when they cannot be evaluated.
  // Both steps get the monitor's token and stop early once it is cancelled.
  std::function<void(const CancelToken &cancel)> checkRiskRules;
  // Refreshes the monitored intelligence feeds; the failure texts, empty when all succeeded.
  std::function<std::vector<std::string>(const CancelToken &cancel)> refreshMonitoredFeeds;
};

// Tests hand the coordinator fakes through the same fields. Every pointer but `timers`,
// `featureClient`, `strategyRuns`, `alertService`, `fileDialogs`, `urlOpener`, `secThrottle` and
// `portfolioService` must be set; the objects outlive no one's use of them but their own.
struct AppDependencies {
  std::shared_ptr<UserDefaults> defaults;  // the standard suite
  std::shared_ptr<SecretStore> secretStore; // the provider keys' store
  std::shared_ptr<HttpClient> http;
  std::shared_ptr<const WallClock> wallClock;
  std::shared_ptr<const SteadyClock> steadyClock;
  std::shared_ptr<TimerSource> timers; // empty: Qt's precise timers, owned by the coordinator
  TaskScope::Executor executor;        // empty: a thread pool of the coordinator's own
  std::shared_ptr<NotificationManager> notificationManager;
  std::shared_ptr<WorkspaceStore> workspace;
  std::shared_ptr<NativeInferenceServer> inferenceServer;
  std::shared_ptr<NativeResearchService> researchService; // the process-wide shared instance
  std::shared_ptr<NativeFeatureClient> featureClient; // the local API client once it exists
  std::shared_ptr<NativeStrategyRunStore> strategyRuns; // may be empty: the default archive, made on first use
  std::shared_ptr<NativeAlertService> alertService;     // may be empty: NativeAlertService::shared()
  AlertMonitorSteps alertMonitorSteps;
  std::shared_ptr<FileDialogs> fileDialogs; // empty: the desktop's save panel
  std::shared_ptr<UrlOpener> urlOpener;     // empty: the desktop's default handler
  std::shared_ptr<SECRequestThrottle> secThrottle; // may be empty: the process-wide SEC throttle
  std::shared_ptr<NativePortfolioService> portfolioService; // may be empty: NativePortfolioService::shared()
  // The process environment: a variable's value, or nothing when it is not set.
  std::function<std::optional<std::string>(const std::string &name)> environment;
  std::vector<std::string> arguments; // the command line after the program name
};

// The real seams: the standard defaults, the Secret Service, libcurl, the system clocks, the session
// bus, the workspace file, the shared research service, a stopped on-device server, the environment.
AppDependencies productionDependencies(std::vector<std::string> arguments);

} // namespace lv
