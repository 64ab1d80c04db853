// A coordinator on fakes: scripted workspace and notifications, recorded chart answers, a hand-driven clock.
#pragma once

#include "app/core/AppCoordinator.hpp"
#include "app/core/NotificationManager.hpp"
#include "app/core/TimerSource.hpp"
#include "core/alerts/NativeAlertService.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/portfolio/NativePortfolioService.hpp"
#include "core/research/NativeInferenceServer.hpp"
#include "core/research/NativeResearchService.hpp"
#include "core/sec/ManualWaitingClock.hpp"
#include "core/sec/SECRequestThrottle.hpp"
#include "core/settings/InMemorySecretStore.hpp"
#include "core/workspace/WorkspaceStore.hpp"
#include "tests/support/RecordedChartAnswer.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <functional>
#include <deque>
#include <utility>
#include <variant>
#include <filesystem>
#include <map>
#include <ostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace lv {

// Readable failures for the status and toast types.
inline void PrintTo(const DiagnosticStatus &status, std::ostream *out) {
  *out << toRaw(status.severity) << " \"" << status.message << "\"";
}
inline void PrintTo(const ToastState &toast, std::ostream *out) {
  *out << static_cast<int>(toast.type) << " \"" << toast.message << "\"";
}

} // namespace lv

namespace lv::testing {

class TempFolder {
public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lv-coordinator-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

// Answers load() from a script (a snapshot, or a failure text thrown as an error), repeating the last
// step; records what happened in `events`, shared with the other fakes.
class ScriptedWorkspace final : public WorkspaceStore {
public:
  using Step = std::variant<WorkspaceSnapshot, std::string>;

  ScriptedWorkspace(std::vector<std::string> &events, const NativeInferenceServer &server)
      : events_(events), server_(server) {}

  std::deque<Step> script;
  std::optional<std::string> selectionFailure;
  std::optional<std::string> importFailure;
  std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> writtenSelections;

  WorkspaceSnapshot load() override {
    events_.push_back(server_.status().isRunning ? "load workspace (server running)" : "load workspace");
    Step step = script.front();
    if (script.size() > 1)
      script.pop_front();
    if (const auto *failure = std::get_if<std::string>(&step))
      throw std::runtime_error(*failure);
    return std::get<WorkspaceSnapshot>(step);
  }
  void updateSelections(std::optional<std::string> watchlistID, std::optional<std::string> strategyID) override {
    if (selectionFailure)
      throw std::runtime_error(*selectionFailure);
    writtenSelections.emplace_back(std::move(watchlistID), std::move(strategyID));
  }
  Watchlist createWatchlist(std::string_view, const std::vector<std::string> &) override { throw unused(); }
  Watchlist updateWatchlist(std::string_view, std::string_view, const std::vector<std::string> &) override {
    throw unused();
  }
  std::optional<std::string> takeLegacyImportFailure() override { return std::exchange(importFailure, std::nullopt); }
  void deleteWatchlist(std::string_view) override { throw unused(); }
  StrategyPreset saveStrategy(std::string_view, std::string_view, std::string_view) override { throw unused(); }

private:
  static std::logic_error unused() { return std::logic_error("not used by the start-up"); }
  std::vector<std::string> &events_;
  const NativeInferenceServer &server_;
};

class ScriptedNotifications final : public NotificationManager {
public:
  explicit ScriptedNotifications(std::vector<std::string> &events) : events_(events) {}
  DiagnosticStatus answer{DiagnosticSeverity::success, "Notifications authorized"};
  DiagnosticStatus requestAuthorization() override {
    events_.push_back("request notifications");
    return answer;
  }
  // Records "deliver <title> | <body>" and answers `deliveryStatus`.
  std::string deliveryStatus = "accepted by the desktop notification service; visible presentation not verified";
  std::string deliverAlert(const std::string &title, const std::string &body) override {
    events_.push_back("deliver " + title + " | " + body);
    return deliveryStatus;
  }

private:
  std::vector<std::string> &events_;
};

inline WorkspaceSnapshot coreWorkspace() {
  WorkspaceSnapshot snapshot;
  snapshot.schemaVersion = 2;
  snapshot.watchlists = {{"watchlist-default", "Core Watchlist", {"MSFT", "AAPL", "NVDA"}, "2024-01-01T00:00:00Z",
                          "2024-01-01T00:00:00Z"}};
  snapshot.selectedWatchlistID = "watchlist-default";
  return snapshot;
}

inline std::string chartFixture(const std::string &name) {
  return FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/chart-api/" + name);
}

inline constexpr const char *kChartPath = "/v8/finance/chart/";

struct CoordinatorRig {
  TempFolder folder;
  std::vector<std::string> events;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<ManualTimerSource> timers = std::make_shared<ManualTimerSource>(*clock);
  std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>();
  std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
  std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
  std::shared_ptr<NativeInferenceServer> inference = std::make_shared<NativeInferenceServer>(
      *http, localLanguageModelRuntime(), MLXRuntimeProfile::forPhysicalMemory(16ull << 30), "https://models.invalid",
      folder.path / "models");
  std::shared_ptr<ScriptedWorkspace> workspace = std::make_shared<ScriptedWorkspace>(events, *inference);
  std::shared_ptr<ScriptedNotifications> notifications = std::make_shared<ScriptedNotifications>(events);
  std::shared_ptr<NativeResearchService> research = std::make_shared<NativeResearchService>(
      *http, *clock, nullptr, folder.path, folder.path / "no-legacy.sqlite3");
  // The alert rules in the rig's folder, observed through a chart client of their own over `http`.
  std::shared_ptr<NativeMarketDataService> alertMarket =
      std::make_shared<NativeMarketDataService>(*http, *clock, clock->steady());
  std::shared_ptr<NativeAlertService> alerts = openAlerts();
  AlertMonitorSteps alertMonitorSteps;
  // SEC requests are spaced on a clock whose waits pass at once.
  std::shared_ptr<ManualWaitingClock> secSteady = std::make_shared<ManualWaitingClock>(true);
  std::shared_ptr<SECRequestThrottle> secThrottle = std::make_shared<SECRequestThrottle>(*secSteady);
  // The paper ledger on the scratch folder, priced over a fake of its own so that its requests
  // never count as the coordinator's.
  std::shared_ptr<FakeHttpClient> portfolioHttp = std::make_shared<FakeHttpClient>();
  std::shared_ptr<NativeMarketDataService> portfolioMarket =
      std::make_shared<NativeMarketDataService>(*portfolioHttp, *clock, clock->steady());
  std::shared_ptr<NativePortfolioService> portfolio = openLedger();
  std::map<std::string, std::string> environment;
  std::vector<std::string> arguments;
  // While set, off-thread work waits in `heldWork` until release() runs it, so that tests choose the
  // order in which loads return.
  bool holdBackgroundWork = false;
  std::deque<std::function<void()>> heldWork;

  CoordinatorRig() {
    workspace->script = {coreWorkspace()};
    http->route(kChartPath, recordedChartAs("yfinance-rs__history_chart_AAPL.json"));
  }

  // The alert rules and the paper ledger opened again on their files, as the next start of the
  // program opens them: what was kept is what the files hold.
  void reopenFiles() {
    alerts = openAlerts();
    portfolio = openLedger();
  }

  // Runs the held work at `index` (in order of submission among those still held); its task resumes
  // on a later turn of the event loop.
  void release(std::size_t index) {
    auto job = std::move(heldWork.at(index));
    heldWork.erase(heldWork.begin() + static_cast<std::ptrdiff_t>(index));
    job();
  }

  // Off-thread work runs inline here (unless held); the task still resumes by a queued call.
  AppDependencies dependencies() {
    AppDependencies deps;
    deps.defaults = defaults;
    deps.secretStore = secrets;
    deps.http = http;
    deps.wallClock = clock;
    deps.steadyClock = std::shared_ptr<const SteadyClock>(clock, &clock->steady());
    deps.timers = timers;
    deps.executor = [this](std::function<void()> job) {
      if (holdBackgroundWork)
        heldWork.push_back(std::move(job));
      else
        job();
    };
    deps.notificationManager = notifications;
    deps.workspace = workspace;
    deps.inferenceServer = inference;
    deps.researchService = research;
    deps.alertService = alerts;
    deps.alertMonitorSteps = alertMonitorSteps;
    deps.secThrottle = secThrottle;
    deps.portfolioService = portfolio;
    deps.environment = [this](const std::string &name) -> std::optional<std::string> {
      const auto found = environment.find(name);
      if (found == environment.end())
        return std::nullopt;
      return found->second;
    };
    deps.arguments = arguments;
    return deps;
  }

  std::unique_ptr<AppCoordinator> make(bool startImmediately) {
    return std::make_unique<AppCoordinator>(startImmediately, dependencies());
  }

  std::shared_ptr<NativeAlertService> openAlerts() {
    return std::make_shared<NativeAlertService>(
        folder.path / "alerts.json",
        [market = alertMarket](const std::string &ticker, const std::string &metric, const std::string &interval,
                               const CancelToken *cancel) {
          return NativeAlertService::marketObservation(*market, ticker, metric, interval, cancel);
        },
        clock);
  }
  std::shared_ptr<NativePortfolioService> openLedger() {
    return std::make_shared<NativePortfolioService>(LedgerSetup{
        .fileURL = folder.path / "ledger" / "portfolio.json",
        .legacyDatabaseURL = folder.path / "ledger" / "no-legacy.sqlite3",
        .clock = clock.get(),
        .quote = [market = portfolioMarket](const std::string &ticker, bool intraday) {
          return NativePortfolioService::observedPrice(*market, ticker, intraday);
        }});
  }

  std::size_t chartRequests() const {
    std::size_t count = 0;
    for (const auto &request : http->requests())
      if (request.url.find(kChartPath) != std::string::npos)
        ++count;
    return count;
  }
};

// Delivers queued calls until `done` holds; false when it never does within a few thousand turns.
template <class Done> bool runUntil(Done done) {
  QElapsedTimer guard;
  guard.start();
  while (!done()) {
    if (guard.elapsed() > 10'000)
      return false;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

inline void drainEvents() {
  for (int turn = 0; turn < 20; ++turn) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// Waits for the start-up task to end, then lets the loops it started finish their first pass.
inline bool finishStart(AppCoordinator &coordinator) {
  const bool finished = runUntil([&] { return !coordinator.bootstrapTask.isActive(); });
  drainEvents();
  return finished;
}

} // namespace lv::testing
