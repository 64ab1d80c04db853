// The coordinator's strategy editor support: validating the script shortly after each edit.
#pragma once

#include <chrono>

namespace lv {

class AppCoordinator;

inline constexpr std::chrono::milliseconds kStrategyValidationDelay{500};

// Cancels the pending validation and starts a new one in `strategyValidationTask`: after the delay it
// validates the research store's script off the GUI thread and publishes the result, unless the script
// changed or the validation was cancelled meanwhile. Returns at once.
void scheduleStrategyValidation(AppCoordinator &coordinator);

} // namespace lv
