// The coordinator's strategy editor support: validating the script shortly after each edit.
#include "app/core/AppCoordinatorStrategy.hpp"

#include "app/core/AppCoordinator.hpp"
#include "core/strategy/NativeStrategyScript.hpp"

#include <QPointer>

namespace lv {

namespace {

Async<void> validateAfterDelay(QPointer<AppCoordinator> self) {
  if (!self)
    co_return;
  co_await self->tasks().sleep(kStrategyValidationDelay);
  if (!self || self->tasks().isCancelled())
    co_return;
  const std::string script = self->researchStore.strategyScript();
  const auto validate = [script] { return NativeStrategyScript::validate(script); };
  auto validation = co_await self->tasks().background(validate);
  if (!self || self->tasks().isCancelled() || self->researchStore.strategyScript() != script)
    co_return;
  self->researchStore.strategyValidation.set(std::move(validation));
}

} // namespace

void scheduleStrategyValidation(AppCoordinator &coordinator) {
  coordinator.strategyValidationTask.cancel();
  coordinator.strategyValidationTask = coordinator.tasks().spawn(validateAfterDelay(QPointer<AppCoordinator>(&coordinator)));
}

} // namespace lv
