// The one object that holds the running application together: construction, forwarding, toasts, teardown.
#include "app/core/AppCoordinator.hpp"

#include "app/core/AppCoordinatorChart.hpp"
#include "app/core/AppCoordinatorStrategy.hpp"
#include "app/core/ChartAnnotationMemory.hpp"
#include "app/core/LaunchOptions.hpp"
#include "app/core/NotificationManager.hpp"
#include "app/core/TimerSource.hpp"
#include "core/foundation/Text.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/portfolio/NativePortfolioService.hpp"
#include "core/research/NativeInferenceServer.hpp"
#include "core/research/NativeResearchService.hpp"
#include "core/sec/SECRequestThrottle.hpp"
#include "core/workspace/WorkspaceStore.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <cassert>

namespace lv {

namespace {

std::shared_ptr<TimerSource> timersFor(QObject &coordinator, const std::shared_ptr<TimerSource> &given) {
  return given ? given : std::make_shared<QtTimerSource>(coordinator);
}

std::optional<SidebarItem> sidebarOverride(const AppDependencies &deps) {
  const auto value = deps.environment("LUMBREVAULT_VALIDATION_SIDEBAR");
  if (!value)
    return std::nullopt;
  return fromRaw<SidebarItem>(*value);
}

// Clears the toast after its lifetime unless this dismissal was cancelled: a newer toast or the
// close control cancels it, so an older timer never clears a newer toast.
Async<void> dismissToastLater(QPointer<AppCoordinator> self) {
  if (!self)
    co_return;
  co_await self->tasks().sleep(kToastLifetime);
  if (!self || self->tasks().isCancelled())
    co_return;
  self->toast.set(std::nullopt);
}

} // namespace

AppCoordinator::AppCoordinator(bool startImmediately, AppDependencies dependencies, QObject *parent)
    : ObservableStore(parent), deps_(std::move(dependencies)), keychain_(*deps_.secretStore),
      timers_(timersFor(*this, deps_.timers)), tasks_(*this, *timers_, deps_.executor),
      settingsStore(*deps_.defaults, keychain_), researchStore(*deps_.defaults, *deps_.wallClock),
      chartStore(*deps_.defaults), notificationManager(*deps_.notificationManager), nativeWorkspace(*deps_.workspace),
      nativeMarketData(*deps_.http, *deps_.wallClock, *deps_.steadyClock, *deps_.defaults),
      nativeMacro(*deps_.http, *deps_.wallClock, *deps_.steadyClock, *deps_.defaults),
      nativeXBRL(*deps_.http, *deps_.wallClock, deps_.secThrottle ? *deps_.secThrottle : SECRequestThrottle::shared(),
                 SECEndpoints::fromSettings(*deps_.defaults)),
      nativeInferenceServer(*deps_.inferenceServer), nativeResearchService(*deps_.researchService),
      nativePortfolio(deps_.portfolioService ? *deps_.portfolioService : NativePortfolioService::shared()),
      nativeFeatureStore(deps_.featureClient), validationSidebarOverride(sidebarOverride(deps_)) {
  // Only the exact text "1" counts, and only for this run: the defaults are not written.
  if (deps_.environment("LUMBREVAULT_SKIP_ONBOARDING") == std::optional<std::string>("1"))
    settingsStore.hasCompletedOnboarding.set(true);
  if (validationSidebarOverride)
    selectedSidebar.set(*validationSidebarOverride);
  // Not awaited: a keyring that is slow to answer (or never does) must not hold up the window. A
  // selection state published before the keys arrived learns about the OpenAI key once they have.
  if (!verificationRequested(deps_.arguments))
    settingsStore.loadSecrets([this] {
      const bool present = !settingsStore.secrets().openAIKey.empty();
      if (settingsStore.persistedSettings().openAIAPIKeyPresent != present)
        settingsStore.persistedSettings.modify([present](SettingsState &state) { state.openAIAPIKeyPresent = present; });
    });
  // The main chart's studies and drawings come back from the last session, and are kept for the next.
  new ChartAnnotationMemory(chartStore, *deps_.defaults, this, [this](const std::string &refusal) {
    showToast(refusal, ToastType::warning);
  });
  forwardChanges();
  if (startImmediately)
    bootstrapTask = tasks_.spawn(start());
}

AppCoordinator::~AppCoordinator() {
  for (TaskHandle *handle : {&bootstrapTask, &toastDismissTask, &strategyValidationTask, &researchRunTask,
                             &directQuotePollingTask, &alertMonitorTask})
    handle->cancel();
  tasks_.shutdown();
  // Not awaited: the server may take a while to release its model.
  auto stop = [server = deps_.inferenceServer] { server->stop(); };
  if (deps_.executor)
    deps_.executor(stop);
  else
    QThreadPool::globalInstance()->start(stop);
}

void AppCoordinator::forwardChanges() {
  // The chart store is left out: views that show chart state observe it themselves.
  for (ObservableStore *store : std::initializer_list<ObservableStore *>{&settingsStore, &researchStore, &portfolioStore,
                                                                         &runtimeStore, &scenarioStore, &worldIntelStore})
    cancellables.push_back(connect(store, &ObservableStore::changed, this, &ObservableStore::announceChange));
}

void AppCoordinator::showToast(std::string message, ToastType type) { showToast(std::move(message), type, {}); }

void AppCoordinator::showToast(std::string message, ToastType type, std::string subject) {
  toastDismissTask.cancel();
  toast.set(ToastState{std::move(message), type, std::move(subject)});
  toastDismissTask = tasks_.spawn(dismissToastLater(QPointer<AppCoordinator>(this)));
}

void AppCoordinator::tellUnreadableSettings(UserDefaults &suite) {
  // A file another writer leaves there later that does not read is kept aside as well, and told the
  // same way on this thread; the sentence is taken on the writer's, so no call outlives the suite.
  suite.setLoadFailureListener([coordinator = QPointer<AppCoordinator>(this), &suite] {
    std::optional<std::string> failure = suite.takeLoadFailure();
    if (!failure)
      return;
    QMetaObject::invokeMethod(
        qApp,
        [coordinator, line = std::move(*failure)]() mutable {
          if (coordinator)
            coordinator->tellSettingsFileLine(std::move(line));
        },
        Qt::QueuedConnection);
  });
  if (std::optional<std::string> failure = suite.takeLoadFailure())
    tellSettingsFileLine(std::move(*failure));
}

void AppCoordinator::tellSettingsFileLine(std::string line) {
  settingsStore.unreadableSettingsFiles.modify([&](std::vector<std::string> &lines) { lines.push_back(line); });
  showToast(std::move(line), ToastType::warning);
}

void AppCoordinator::dismissToast() {
  toastDismissTask.cancel();
  toast.set(std::nullopt);
}

bool AppCoordinator::shouldShowRuntimeRescuePanel() const {
  if (settingsStore.healthStatus().severity == DiagnosticSeverity::error)
    return true;
  const auto &notes = researchStore.notes();
  if (notes.empty())
    return false;
  return lowerCased(notes.front()).find("bootstrap failed") != std::string::npos;
}

void AppCoordinator::setStrategyScript(std::string value) {
  researchStore.strategyScript.set(std::move(value));
  scheduleStrategyValidation(*this);
}

void AppCoordinator::setOpenAIKeyDraft(std::string value) {
  settingsStore.secrets.modify([&](KeychainSecrets &secrets) { secrets.openAIKey = std::move(value); });
}

void AppCoordinator::setFredApiKeyDraft(std::string value) {
  settingsStore.secrets.modify([&](KeychainSecrets &secrets) { secrets.fredApiKey = std::move(value); });
}

std::optional<DiagnosticStatus> AppCoordinator::xbrlStatus(std::string_view ticker) const {
  const auto &statuses = researchStore.xbrlDataStatus();
  const auto found = statuses.find(upperCased(ticker));
  if (found == statuses.end())
    return std::nullopt;
  return found->second;
}

void AppCoordinator::startRealtimeStreamingIfNeeded() { tasks_.spawn(lv::startRealtimeStreamingIfNeeded(*this)); }

} // namespace lv
