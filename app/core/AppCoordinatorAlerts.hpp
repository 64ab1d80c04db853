// The coordinator's alert monitor: the five-minute loop that checks the alert rules.
#pragma once

#include <chrono>

namespace lv {

class AppCoordinator;

inline constexpr std::chrono::milliseconds kAlertMonitorInterval{300'000};

// Cancels the monitor in `alertMonitorTask` and starts a new loop there: a pass every five minutes,
// the first one five minutes after the start. The loop holds the coordinator weakly.
void startAlertMonitoring(AppCoordinator &coordinator);

} // namespace lv
