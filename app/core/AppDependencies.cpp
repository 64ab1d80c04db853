// Every seam the coordinator builds its stores and services on; production fills each with the real thing.
#include "app/core/AppDependencies.hpp"

#include "app/core/GuiThreadSecretStore.hpp"
#include "app/core/NotificationManager.hpp"
#include "app/core/SecretServiceStore.hpp"
#include "app/core/SessionBusNotificationManager.hpp"
#include "core/alerts/NativeAlertService.hpp"
#include "core/api/NativeEndpointRouter.hpp"
#include "core/api/NativeFeatureClient.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/portfolio/NativePortfolioService.hpp"
#include "core/research/NativeInferenceServer.hpp"
#include "core/research/NativeResearchService.hpp"
#include "core/workspace/NativeWorkspaceStore.hpp"

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

namespace lv {
namespace {

// The process-wide local API router with the seams it borrows, kept alive as long as the router.
struct LocalApiRouterHolder {
  std::shared_ptr<HttpClient> http;
  std::shared_ptr<UserDefaults> defaults;
  GuiThreadSecretStore secrets;
  NativeEndpointRouter router;

  LocalApiRouterHolder(std::shared_ptr<HttpClient> httpClient, std::shared_ptr<UserDefaults> standard,
                       std::shared_ptr<SecretStore> keyring)
      : http(std::move(httpClient)), defaults(std::move(standard)), secrets(std::move(keyring)),
        router(*http, systemWallClock(), systemSteadyClock(), *defaults, secrets) {}
};

std::shared_ptr<NativeFeatureClient> makeLocalApiClient(const AppDependencies &deps) {
  auto holder = std::make_shared<LocalApiRouterHolder>(deps.http, deps.defaults, deps.secretStore);
  return std::make_shared<NativeFeatureClient>(std::shared_ptr<NativeEndpointRouter>(holder, &holder->router));
}

// The monitor's risk step: the shared ledger's armed rules, notified through the desktop. The hits
// are journaled by the check itself, so the caller has nothing to keep.
void checkSharedRiskRules(const std::shared_ptr<NotificationManager> &notifications) {
  NativePortfolioService &portfolio = NativePortfolioService::shared();
  if (!portfolio.hasArmedRiskRules())
    return;
  portfolio.checkRiskRules([&notifications](const std::string &title, const std::string &body) {
    return notifications->deliverAlert(title, body);
  });
}

} // namespace

AppDependencies productionDependencies(std::vector<std::string> arguments) {
  AppDependencies deps;
  deps.defaults = UserDefaults::suite();
  deps.secretStore = std::make_shared<SecretServiceStore>();
  deps.http = defaultHttpClient();
  // The system clocks and the shared research service live for the whole process; these do not own them.
  deps.wallClock = std::shared_ptr<const WallClock>(std::shared_ptr<void>(), &systemWallClock());
  deps.steadyClock = std::shared_ptr<const SteadyClock>(std::shared_ptr<void>(), &systemSteadyClock());
  deps.notificationManager = std::make_shared<SessionBusNotificationManager>();
  deps.workspace = std::make_shared<NativeWorkspaceStore>();
  deps.inferenceServer = std::make_shared<NativeInferenceServer>(*deps.http);
  deps.researchService = std::shared_ptr<NativeResearchService>(std::shared_ptr<void>(), &NativeResearchService::shared());
  // The shared alert service lives for the whole process, as the research service does.
  deps.alertService = std::shared_ptr<NativeAlertService>(std::shared_ptr<void>(), &NativeAlertService::shared());
  deps.alertMonitorSteps.checkRiskRules = [notifications = deps.notificationManager](const CancelToken &cancel) {
    // The check itself is local work; a cancelled monitor does not start it.
    if (!cancel.isCancelled())
      checkSharedRiskRules(notifications);
  };
  deps.featureClient = makeLocalApiClient(deps);
  deps.environment = [](const std::string &name) -> std::optional<std::string> {
    const char *value = std::getenv(name.c_str());
    if (!value)
      return std::nullopt;
    return std::string(value);
  };
  deps.arguments = std::move(arguments);
  return deps;
}

} // namespace lv
