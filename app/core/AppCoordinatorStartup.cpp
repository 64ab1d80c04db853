// The start-up sequence, the health probe and the two small persistence operations of the coordinator.
#include "app/core/AppCoordinator.hpp"

#include "app/core/AppCoordinatorAlerts.hpp"
#include "app/core/AppCoordinatorChart.hpp"
#include "app/core/AppCoordinatorRuns.hpp"
#include "app/core/AppCoordinatorStrategy.hpp"
#include "app/core/NotificationManager.hpp"
#include "core/foundation/Log.hpp"
#include "core/foundation/StartupTrace.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/research/NativeInferenceServer.hpp"
#include "core/workspace/WorkspaceStore.hpp"

namespace lv {

namespace {

const Logger &logger() {
  static const Logger log("AppCoordinator");
  return log;
}

// The status lines of the start-up also go to the log, so a run without a window can be followed.
void logStatus(const DiagnosticStatus &status) {
  logger().write(status.severity == DiagnosticSeverity::error ? LogLevel::error : LogLevel::notice,
                 std::string(kDiagnosticPrefix) + " " + escapeForLog(status.message));
}

std::string startupFailureMessage(const std::exception &error) {
  return std::string("Lumbrevault could not load workspace data: ") + error.what();
}

} // namespace

Async<void> AppCoordinator::start() {
  // The settings file could not be read: the run goes on with defaults in memory, and the user hears why.
  tellUnreadableSettings(*deps_.defaults);
  runtimeStore.availability.set({false, std::nullopt, "Native Linux workspace"});
  runtimeStore.runtimeStatus.set({DiagnosticSeverity::success, "Native workspace active"});
  const auto askPermission = [manager = deps_.notificationManager] { return manager->requestAuthorization(); };
  settingsStore.notificationStatus.set(co_await tasks_.background(askPermission));
  co_await startNativeInferenceIfNeeded();
  traceStartupPhase("start: notification permission");
  co_await bootstrap();
  traceStartupPhase("start: bootstrap");
  co_await refreshHealthStatus();
  traceStartupPhase("start: health probe");
  startAlertMonitoring(*this);
  if (validationSidebarOverride)
    selectedSidebar.set(*validationSidebarOverride);
}

Async<void> AppCoordinator::startNativeInferenceIfNeeded() {
  if (researchStore.llmRuntime() != LLMRuntime::localMLX)
    co_return;
  const auto startServer = [server = deps_.inferenceServer] { server->start(); };
  co_await tasks_.background(startServer);
}

Async<void> AppCoordinator::bootstrap() {
  std::optional<WorkspaceSnapshot> loaded;
  std::string failure;
  const auto load = [workspace = deps_.workspace] { return workspace->load(); };
  try {
    loaded = co_await tasks_.background(load);
  } catch (const std::exception &error) {
    failure = startupFailureMessage(error);
  }
  if (!loaded) {
    workspaceBootstrapFailure_ = failure;
    settingsStore.healthStatus.set({DiagnosticSeverity::error, failure});
    logStatus(settingsStore.healthStatus());
    researchStore.notes.set({failure});
    showToast(failure, ToastType::error);
    co_return;
  }
  workspaceBootstrapFailure_.reset();
  // The store went on with the default workspace; the user hears once why older lists are missing.
  if (const auto importFailure = deps_.workspace->takeLegacyImportFailure()) {
    logger().write(LogLevel::error, std::string(kDiagnosticPrefix) + " " + escapeForLog(*importFailure));
    showToast(*importFailure, ToastType::warning);
  }
  const WorkspaceSnapshot &snapshot = *loaded;
  const SettingsState state{!settingsStore.secrets().openAIKey.empty(), snapshot.selectedWatchlistID,
                            snapshot.selectedStrategyID};
  researchStore.applyNativeWorkspace(snapshot);
  settingsStore.persistedSettings.set(state);

  const auto currentWatchlist = researchStore.currentWatchlist();
  std::vector<std::string> recommendationTickers;
  for (const auto &recommendation : researchStore.recommendations())
    recommendationTickers.push_back(recommendation.ticker);
  chartStore.updateMarketContext(currentWatchlist ? currentWatchlist->tickers : std::vector<std::string>{},
                                 std::move(recommendationTickers));
  if (currentWatchlist) {
    chartStore.selectedChartTicker.set(currentWatchlist->tickers.empty() ? chartStore.selectedChartTicker()
                                                                          : currentWatchlist->tickers.front());
    chartStore.recomputeTickerTape();
  }

  co_await refreshRuns(*this);
  co_await restoreBacktestRuns(*this);
  if (!researchStore.runsLoadError())
    researchStore.notes.set({"Native workspace loaded. Research results are price observations, not trading advice."});
  co_await refreshChartData(*this, ChartRefreshReason::startup);
  co_await lv::startRealtimeStreamingIfNeeded(*this);
}

Async<bool> AppCoordinator::refreshHealthStatus() {
  std::string failure;
  const auto load = [workspace = deps_.workspace] { workspace->load(); };
  const auto probe = [&market = nativeMarketData](const CancelToken &cancel) {
    return market.candles("AAPL", "1d", 5, &cancel);
  };
  try {
    co_await tasks_.background(load);
    const auto response = co_await tasks_.background(probe);
    if (response.candles.empty())
      throw MarketDataError::noCandles("AAPL");
  } catch (const std::exception &error) {
    failure = std::string(kMarketAccessUnavailable) + error.what();
  }
  if (!failure.empty()) {
    settingsStore.healthStatus.set({DiagnosticSeverity::error, failure});
    logStatus(settingsStore.healthStatus());
    co_return false;
  }
  settingsStore.lightpandaStatus.set("not used");
  // The market answers, but the workspace data never reached the stores: the start-up stays failed.
  if (workspaceBootstrapFailure_) {
    settingsStore.healthStatus.set({DiagnosticSeverity::error, *workspaceBootstrapFailure_});
    co_return false;
  }
  settingsStore.healthStatus.set({DiagnosticSeverity::success, std::string(kMarketAccessReady)});
  logStatus(settingsStore.healthStatus());
  co_return true;
}

namespace {

// A prompt closed or left unanswered may not be the user's doing, and nothing failed either.
bool isUnansweredPrompt(KeychainError::Kind kind) {
  return kind == KeychainError::Kind::cancelled || kind == KeychainError::Kind::promptExpired;
}

constexpr const char *kKeyringStillAsking =
    "The keyring is still answering the last request; answer its prompt if one is open.";

// Marks the keyring as asked for the life of one operation.
class KeyringRequest {
public:
  explicit KeyringRequest(bool &underWay) : underWay_(underWay) { underWay_ = true; }
  ~KeyringRequest() { underWay_ = false; }
  KeyringRequest(const KeyringRequest &) = delete;
  KeyringRequest &operator=(const KeyringRequest &) = delete;

private:
  bool &underWay_;
};

} // namespace

Async<bool> AppCoordinator::saveAPIKey() {
  // One request at a time: each further press would otherwise bring up a prompt of its own.
  if (keyringRequestUnderWay_) {
    showToast(kKeyringStillAsking, ToastType::info);
    co_return false;
  }
  std::exception_ptr failure;
  {
    const KeyringRequest request(keyringRequestUnderWay_);
    const auto save = [this, &failure](std::function<void()> done) {
      settingsStore.saveSecrets([&failure, done = std::move(done)](std::exception_ptr error) {
        failure = std::move(error);
        done();
      });
    };
    co_await tasks_.completion(save);
  }
  if (failure) {
    std::string reason;
    bool unanswered = false;
    try {
      std::rethrow_exception(failure);
    } catch (const KeychainError &error) {
      reason = error.what();
      unanswered = isUnansweredPrompt(error.kind);
    } catch (const std::exception &error) {
      reason = error.what();
    }
    // The keyring's prompt went unanswered: said, with what to do, but no new status.
    if (unanswered) {
      showToast("Unable to save keys to Keychain: " + reason, ToastType::warning);
      co_return false;
    }
    settingsStore.keychainStatus.set({DiagnosticSeverity::error, "Keychain write failed: " + reason});
    showToast("Unable to save keys to Keychain: " + reason, ToastType::error);
    co_return false;
  }
  settingsStore.backendSecretsStatus.set(std::nullopt);
  settingsStore.keychainStatus.set(
      {DiagnosticSeverity::success, "Keys stored in Keychain; provider validation occurs on first direct request"});
  // A failed selection write keeps its own error toast on screen rather than a success.
  if (co_await persistSettingsState())
    showToast("API keys saved locally", ToastType::success);
  co_return true;
}

Async<bool> AppCoordinator::unlockKeyring() {
  if (keyringRequestUnderWay_) {
    showToast(kKeyringStillAsking, ToastType::info);
    co_return false;
  }
  std::exception_ptr failure;
  {
    const KeyringRequest request(keyringRequestUnderWay_);
    const auto unlock = [this, &failure](std::function<void()> done) {
      settingsStore.unlockAndReload([&failure, done = std::move(done)](std::exception_ptr error) {
        failure = std::move(error);
        done();
      });
    };
    co_await tasks_.completion(unlock);
  }
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const KeychainError &error) {
      if (error.kind == KeychainError::Kind::cancelled) {
        showToast("The keyring stays locked: its prompt was closed or could not be shown. Unlock it in its own "
                  "manager, for example Passwords and Keys.",
                  ToastType::warning);
        co_return false;
      }
      if (error.kind == KeychainError::Kind::promptExpired) {
        showToast("The keyring stays locked: its prompt had no answer in time. Unlock it in its own manager, for "
                  "example Passwords and Keys.",
                  ToastType::warning);
        co_return false;
      }
      showToast(std::string("Unable to unlock the keyring: ") + error.what(), ToastType::error);
    } catch (const std::exception &error) {
      showToast(std::string("Unable to unlock the keyring: ") + error.what(), ToastType::error);
    }
    co_return false;
  }
  // A load that still failed has said so in the keychain status, which the Settings screen shows.
  co_return !settingsStore.loadFailure();
}

Async<bool> AppCoordinator::persistSettingsState() {
  const auto watchlistID = researchStore.selectedWatchlistID();
  const auto strategyID = researchStore.selectedStrategyID();
  std::string failure;
  const auto write = [workspace = deps_.workspace, watchlistID, strategyID] {
    workspace->updateSelections(watchlistID, strategyID);
  };
  try {
    co_await tasks_.background(write);
  } catch (const std::exception &error) {
    failure = std::string("Unable to persist settings: ") + error.what();
  }
  if (!failure.empty()) {
    showToast(failure, ToastType::error);
    co_return false;
  }
  // Read again: the selections may have moved while the write was under way.
  settingsStore.mergeSelections(researchStore.selectedWatchlistID(), researchStore.selectedStrategyID());
  co_return true;
}

} // namespace lv
