// The coordinator's alert operations and the five-minute monitor that checks the alert rules.
#pragma once

#include "app/core/Async.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace lv {

class AppCoordinator;
class NativeAlertService;
struct AlertTriggerEvent;

inline constexpr std::chrono::milliseconds kAlertMonitorInterval{300'000};
// The toast of an announced check that found no active rule.
inline constexpr std::string_view kNothingToCheckText = "No active alert rule to check. Create a rule or re-arm a triggered one.";

// The rule service the coordinator uses: the one in its dependencies, else the shared instance.
NativeAlertService &alertServiceOf(AppCoordinator &coordinator);

// Cancels the monitor in `alertMonitorTask` and starts a new loop there: it reloads the alerts at
// once, then runs a pass 300 s after the start and 300 s after each pass ended. A pass checks the
// rules (only with an active one), then the monitor's neighbour steps; their failures go to the
// status line, a later step's status winning. The loop holds the coordinator weakly.
void startAlertMonitoring(AppCoordinator &coordinator);

// The operations below never throw: every failure ends in a toast or the monitor status line. The
// service calls and deliveries run off the GUI thread.

// Publishes the service's snapshot; a failure sets the error status and an error toast.
Async<void> refreshAlerts(AppCoordinator &coordinator);

// Spawns refreshAlerts into `coordinator.alertRefreshTask`, unless the one there is still under way:
// a screen that appears while the rules load joins that load. Returns at once.
void refreshAlertsUnlessUnderWay(AppCoordinator &coordinator);
// As refreshAlertsUnlessUnderWay, when the service's rules no longer stand for the alerts file (another
// writer changed it): a stamp check off the GUI thread, and a read only after a change.
void refreshAlertsIfChangedElsewhere(AppCoordinator &coordinator);
// Checks the active rules, delivers one notification per trigger and stores its status on the
// event, republishes and sets the status line; `announce` adds a toast when nothing triggered,
// and kNothingToCheckText when the pass found no active rule.
Async<void> checkPriceAlerts(AppCoordinator &coordinator, bool announce);
// Creates a rule from the research store's draft (threshold read strictly as a "." decimal), then
// clears price and note, reloads and checks at once without announcing.
Async<void> createPriceAlert(AppCoordinator &coordinator);
Async<void> deletePriceAlert(AppCoordinator &coordinator, std::string id);
Async<void> rearmPriceAlert(AppCoordinator &coordinator, std::string id);

// The notification of a trigger: "<ticker> <metric label> <condition> <threshold>", and "Observed
// <value> at <short date> · <source>", numbers in the metric's format and the process locale.
std::string alertNotificationTitle(const AlertTriggerEvent &event);
std::string alertNotificationBody(const AlertTriggerEvent &event);

} // namespace lv
