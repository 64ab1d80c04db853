// The coordinator's end of first-run onboarding: the local product event of a finished onboarding.
#include "app/core/AppCoordinatorOnboarding.hpp"

#include "app/core/AppCoordinator.hpp"
#include "core/api/NativeFeatureClient.hpp"

#include <map>
#include <memory>
#include <string>

namespace lv {

Async<void> recordOnboardingCompleted(AppCoordinator &coordinator) {
  // A shared copy keeps the client alive through the background post, even if the store drops or
  // replaces its own pointer meanwhile.
  const std::shared_ptr<NativeFeatureClient> client = coordinator.nativeFeatureStore.client;
  std::string failure;
  if (!client) {
    failure = "no local API client";
  } else {
    const auto post = [client] { client->recordProductEvent("onboarding_completed", {}); };
    try {
      co_await coordinator.tasks().background(post);
      // Success leaves here, so the code after the branches runs only with a failure text set,
      // from the missing client or from the exception.
      co_return;
    } catch (const std::exception &error) {
      failure = error.what();
    }
  }
  // Edits one key in place; the statuses of other features stay as they are.
  coordinator.researchStore.featureStatuses.modify([&failure](std::map<std::string, DiagnosticStatus> &statuses) {
    statuses["productMetrics"] = {DiagnosticSeverity::warning, "Local onboarding metric unavailable: " + failure};
  });
}

} // namespace lv
