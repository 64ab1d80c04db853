// The one object that holds the running application together: it owns the stores and services,
// runs the start-up sequence and carries the general operations. Feature operations live beside it,
// one header per group (AppCoordinatorChart.hpp, AppCoordinatorRuns.hpp, ...), as free functions.
#pragma once

#include "app/core/AppCoordinatorChart.hpp"
#include "app/core/AppDependencies.hpp"
#include "app/core/Async.hpp"
#include "app/core/ChartStore.hpp"
#include "app/core/NativeFeatureStore.hpp"
#include "app/core/PortfolioStore.hpp"
#include "app/core/ResearchStore.hpp"
#include "app/core/RuntimeStore.hpp"
#include "app/core/ScenarioStore.hpp"
#include "app/core/SettingsStore.hpp"
#include "app/core/ToastState.hpp"
#include "app/core/WorldIntelStore.hpp"
#include "core/macro/NativeMacroService.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"
#include "core/sec/NativeXBRLService.hpp"
#include "core/settings/KeychainManager.hpp"
#include "core/settings/SettingsSection.hpp"
#include "core/settings/Sidebar.hpp"

#include <QMetaObject>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lv {

class NativeInferenceServer;
class NativePortfolioService;
class NativeResearchService;
class NotificationManager;
class UserDefaults;
class WorkspaceStore;

// How long a toast stays unless another replaces it or the user closes it.
inline constexpr std::chrono::milliseconds kToastLifetime{4000};

// Lives on the GUI thread for the life of the process. Its operations run there as tasks of
// tasks(); the services they call run off the thread and report back by queued calls.
class AppCoordinator final : public ObservableStore {
  Q_OBJECT

  // Seams first: the stores and services below are built on them.
  AppDependencies deps_;
  KeychainManager keychain_;
  std::shared_ptr<TimerSource> timers_;
  TaskScope tasks_;

public:
  // Builds the stores and services, reads "LUMBREVAULT_VALIDATION_SIDEBAR" and
  // "LUMBREVAULT_SKIP_ONBOARDING", loads the provider keys (not in verification mode), forwards the
  // stores' changes and, with `startImmediately`, spawns start() on the next event-loop turn.
  AppCoordinator(bool startImmediately, AppDependencies dependencies, QObject *parent = nullptr);
  // Cancels every task and asks the inference server to stop, without waiting for it.
  ~AppCoordinator() override;

  Published<SidebarItem> selectedSidebar{*this, SidebarItem::home};
  Published<bool> isCommandPalettePresented{*this, false};
  Published<std::optional<ToastState>> toast{*this, std::nullopt};
  Published<std::optional<SettingsSection>> settingsScrollTarget{*this, std::nullopt};

  SettingsStore settingsStore;
  ResearchStore researchStore;
  PortfolioStore portfolioStore;
  ChartStore chartStore;
  RuntimeStore runtimeStore;
  ScenarioStore scenarioStore;
  WorldIntelStore worldIntelStore;

  NotificationManager &notificationManager;
  WorkspaceStore &nativeWorkspace;
  NativeMarketDataService nativeMarketData;
  NativeMacroService nativeMacro; // the FRED client of the macro refresh, with its own cache
  NativeXBRLService nativeXBRL;   // the SEC client of the financials refresh, with its own ticker map
  NativeInferenceServer &nativeInferenceServer;
  NativeResearchService &nativeResearchService;
  NativePortfolioService &nativePortfolio; // the paper ledger's one service
  NativeFeatureStore nativeFeatureStore;
  const std::optional<SidebarItem> validationSidebarOverride;

  // Background work of the operations; restarting one cancels the task held in its field.
  TaskHandle bootstrapTask;
  TaskHandle toastDismissTask;
  TaskHandle strategyValidationTask;
  TaskHandle researchRunTask;
  TaskHandle directQuotePollingTask;
  TaskHandle alertMonitorTask;
  TaskHandle alertRefreshTask; // the rules' reload a screen's appearance started
  std::int64_t directQuotePollingGeneration = 0;
  std::int64_t chartRefreshGeneration = 0;
  ChartLoadTrack chartLoadTrack;

  TaskScope &tasks() { return tasks_; }
  const AppDependencies &dependencies() const { return deps_; }

  // Start-up: runtime statuses, notification permission, the on-device server when chosen,
  // bootstrap(), the health probe, the alert monitor, and the sidebar override again. May run again.
  Async<void> start();
  // Loads the workspace into the stores, then the run list, the chart and quote polling. A workspace
  // that cannot be loaded is reported (health status, notes, toast) and stops it there. Never throws.
  Async<void> bootstrap();
  // Probes the workspace and market access ("AAPL", daily, 5 days). True only when the health status
  // became ready; a failed bootstrap keeps its error status even when the probe succeeds.
  Async<bool> refreshHealthStatus();
  // Replaces the toast at once; it clears itself after kToastLifetime unless replaced meanwhile.
  void showToast(std::string message, ToastType type);
  // A toast whose message holds `subject`, a text the user gave, elided on the card.
  void showToast(std::string message, ToastType type, std::string subject);
  // The toast's close control.
  void dismissToast();
  // A settings suite that could not be read when it was opened: its sentence joins the Settings
  // screen's lasting lines and shows as a toast. Nothing when the suite read well or was told already.
  // From then on, a file of the suite kept aside during the session is told the same way.
  void tellUnreadableSettings(UserDefaults &suite);
  // Stores the five keys in the Keychain, then the selections. True when the keys were stored;
  // "API keys saved locally" only when the selections were stored too. While a save or unlock is
  // under way it starts nothing and says so.
  Async<bool> saveAPIKey();
  // Asks the keyring to unlock (its own prompt) and reads the keys again, keeping what was typed; true
  // when the keys were read. A prompt closed or unanswered is said as a warning with how to unlock, any
  // other failure as an error; while a save or unlock is under way it starts nothing and says so.
  Async<bool> unlockKeyring();
  // Writes the research store's two selections to the workspace; true on success, else an error toast.
  Async<bool> persistSettingsState();
  // The research dashboard's rescue panel: health error, or "bootstrap failed" in the first note.
  bool shouldShowRuntimeRescuePanel() const;

  // Forwarding members that screens bind: each reads its store's field now and writes it at once.
  const std::string &tickersInput() const { return researchStore.tickersInput(); }
  void setTickersInput(std::string value) { researchStore.tickersInput.set(std::move(value)); }
  const std::string &startDate() const { return researchStore.startDate(); }
  void setStartDate(std::string value) { researchStore.startDate.set(std::move(value)); }
  const std::string &endDate() const { return researchStore.endDate(); }
  void setEndDate(std::string value) { researchStore.endDate.set(std::move(value)); }
  const std::string &backtestAllocationInput() const { return researchStore.backtestAllocationInput(); }
  void setBacktestAllocationInput(std::string value) { researchStore.backtestAllocationInput.set(std::move(value)); }
  const std::string &strategyScript() const { return researchStore.strategyScript(); }
  // Also restarts the strategy validation delay.
  void setStrategyScript(std::string value);
  const StrategyGraph &strategyGraph() const { return researchStore.strategyGraph(); }
  void setStrategyGraph(StrategyGraph value) { researchStore.strategyGraph.set(std::move(value)); }
  const std::string &strategyTransferDraft() const { return researchStore.strategyTransferDraft(); }
  void setStrategyTransferDraft(std::string value) { researchStore.strategyTransferDraft.set(std::move(value)); }
  const std::vector<AgentModelOverride> &agentOverrides() const { return researchStore.agentOverrides(); }
  void setAgentOverrides(std::vector<AgentModelOverride> value) { researchStore.agentOverrides.set(std::move(value)); }
  bool isEvidencePresented() const { return researchStore.isEvidencePresented(); }
  void setIsEvidencePresented(bool value) { researchStore.isEvidencePresented.set(value); }
  const std::string &alertDraftTicker() const { return researchStore.alertDraftTicker(); }
  void setAlertDraftTicker(std::string value) { researchStore.alertDraftTicker.set(std::move(value)); }
  const std::string &alertDraftCondition() const { return researchStore.alertDraftCondition(); }
  void setAlertDraftCondition(std::string value) { researchStore.alertDraftCondition.set(std::move(value)); }
  const std::string &alertDraftInterval() const { return researchStore.alertDraftInterval(); }
  void setAlertDraftInterval(std::string value) { researchStore.alertDraftInterval.set(std::move(value)); }
  const std::string &alertDraftPrice() const { return researchStore.alertDraftPrice(); }
  void setAlertDraftPrice(std::string value) { researchStore.alertDraftPrice.set(std::move(value)); }
  const std::string &alertDraftNote() const { return researchStore.alertDraftNote(); }
  void setAlertDraftNote(std::string value) { researchStore.alertDraftNote.set(std::move(value)); }
  // The key drafts replace one key inside `secrets` in one change; nothing reaches the Keychain.
  const std::string &openAIKeyDraft() const { return settingsStore.secrets().openAIKey; }
  void setOpenAIKeyDraft(std::string value);
  const std::string &fredApiKeyDraft() const { return settingsStore.secrets().fredApiKey; }
  void setFredApiKeyDraft(std::string value);
  const std::string &manualOrderTicker() const { return portfolioStore.manualOrderTicker(); }
  void setManualOrderTicker(std::string value) { portfolioStore.manualOrderTicker.set(std::move(value)); }
  const std::string &manualOrderQuantity() const { return portfolioStore.manualOrderQuantity(); }
  void setManualOrderQuantity(std::string value) { portfolioStore.manualOrderQuantity.set(std::move(value)); }
  // The status stored under the upper-cased ticker (not trimmed), or nothing.
  std::optional<DiagnosticStatus> xbrlStatus(std::string_view ticker) const;
  // Spawns a task that (re)starts or pauses live quote polling; returns at once.
  void startRealtimeStreamingIfNeeded();

private:
  // A settings file's sentence joins the Settings screen's lasting lines and shows as a toast.
  void tellSettingsFileLine(std::string line);
  Async<void> startNativeInferenceIfNeeded();
  void forwardChanges();

  std::vector<QMetaObject::Connection> cancellables; // the change forwarding
  // The message of the last failed bootstrap, until a bootstrap succeeds.
  std::optional<std::string> workspaceBootstrapFailure_;
  bool keyringRequestUnderWay_ = false; // a save or unlock of the keys is waiting for the keyring
};

} // namespace lv
