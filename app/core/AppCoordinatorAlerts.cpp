// The coordinator's alert monitor: the five-minute loop that checks the alert rules.
#include "app/core/AppCoordinatorAlerts.hpp"

#include "app/core/AppCoordinator.hpp"

#include <QPointer>

namespace lv {

namespace {

// The rule checks join the pass once the alert rules exist; until then each pass only keeps time.
Async<void> monitorAlerts(QPointer<AppCoordinator> self) {
  while (self && !self->tasks().isCancelled()) {
    co_await self->tasks().sleep(kAlertMonitorInterval);
    if (!self || self->tasks().isCancelled())
      co_return;
  }
}

} // namespace

void startAlertMonitoring(AppCoordinator &coordinator) {
  coordinator.alertMonitorTask.cancel();
  coordinator.alertMonitorTask = coordinator.tasks().spawn(monitorAlerts(QPointer<AppCoordinator>(&coordinator)));
}

} // namespace lv
