// The coordinator's end of first-run onboarding: the local product event of a finished onboarding.
#pragma once

#include "app/core/Async.hpp"

namespace lv {

class AppCoordinator;

// Posts "onboarding_completed" (no properties) through the local API client, off the GUI thread.
// Success changes nothing; any failure only sets featureStatuses["productMetrics"] to a warning
// "Local onboarding metric unavailable: " followed by the failure. Never throws.
Async<void> recordOnboardingCompleted(AppCoordinator &coordinator);

} // namespace lv
