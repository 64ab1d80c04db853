// The coordinator's strategy editor operations: validation after edits, presets, templates and the graph.
#include "app/core/AppCoordinatorStrategy.hpp"

#include "app/core/AppCoordinator.hpp"
#include "core/foundation/Text.hpp"
#include "core/strategy/NativeStrategyScript.hpp"
#include "core/strategy/StrategyTranspiler.hpp"
#include "core/workspace/WorkspaceStore.hpp"

#include <QPointer>

#include <algorithm>

namespace lv {

namespace {

// Holds the coordinator weakly: a pending validation never keeps it alive.
Async<void> validateAfterDelay(QPointer<AppCoordinator> self, std::string scheduledScript) {
  if (!self)
    co_return;
  co_await self->tasks().sleep(kStrategyValidationDelay);
  if (!self || self->tasks().isCancelled())
    co_return;
  // Only the script that is still in the editor; a newer edit has scheduled its own validation.
  if (self->researchStore.strategyScript() != scheduledScript)
    co_return;
  co_await validateCurrentStrategy(*self);
}

} // namespace

Async<void> validateCurrentStrategy(AppCoordinator &coordinator) {
  ResearchStore &research = coordinator.researchStore;
  research.isStrategyValidating.set(true);
  for (;;) {
    const std::string script = research.strategyScript();
    const auto validate = [script] { return NativeStrategyScript::validate(script); };
    StrategyValidation validation = co_await coordinator.tasks().background(validate);
    // A result for a script that is no longer in the editor would show the wrong errors.
    if (research.strategyScript() == script) {
      research.strategyValidation.set(std::move(validation));
      break;
    }
    if (coordinator.tasks().isCancelled())
      break;
  }
  research.isStrategyValidating.set(false);
}

Async<void> selectStrategy(AppCoordinator &coordinator, std::optional<std::string> presetID) {
  ResearchStore &research = coordinator.researchStore;
  research.selectedStrategyID.set(std::move(presetID));
  // The draft persists itself on this write.
  if (const auto preset = research.currentStrategy())
    research.strategyScript.set(preset->script);
  co_await validateCurrentStrategy(coordinator);
  co_await coordinator.persistSettingsState();
}

Async<void> saveStrategyPreset(AppCoordinator &coordinator, std::string name, std::string description) {
  if (trimmed(name).empty()) {
    coordinator.showToast("Strategy name cannot be empty.", ToastType::warning);
    co_return;
  }
  ResearchStore &research = coordinator.researchStore;
  std::optional<StrategyPreset> saved;
  std::string failure;
  const auto save = [workspace = coordinator.dependencies().workspace, name = std::move(name),
                     description = std::move(description), script = research.strategyScript()] {
    return workspace->saveStrategy(name, script, description);
  };
  try {
    saved = co_await coordinator.tasks().background(save);
  } catch (const std::exception &error) {
    failure = std::string("Unable to save strategy preset: ") + error.what();
  }
  if (!saved) {
    coordinator.showToast(failure, ToastType::error);
    co_return;
  }
  research.strategies.modify([&](std::vector<StrategyPreset> &presets) {
    std::erase_if(presets, [&](const StrategyPreset &preset) { return preset.id == saved->id; });
    presets.insert(presets.begin(), *saved);
  });
  research.selectedStrategyID.set(saved->id);
  co_await validateCurrentStrategy(coordinator);
  co_await coordinator.persistSettingsState();
}

void applyStrategyTemplate(AppCoordinator &coordinator, const StrategyTemplate &strategyTemplate) {
  ResearchStore &research = coordinator.researchStore;
  research.selectedStrategyID.set(std::nullopt);
  research.strategyScript.set(strategyTemplate.script);
  scheduleStrategyValidation(coordinator);
}

void scheduleStrategyValidation(AppCoordinator &coordinator) {
  coordinator.strategyValidationTask.cancel();
  std::string script = coordinator.researchStore.strategyScript();
  coordinator.strategyValidationTask =
      coordinator.tasks().spawn(validateAfterDelay(QPointer<AppCoordinator>(&coordinator), std::move(script)));
}

void applyVisualGraphChange(AppCoordinator &coordinator, const StrategyGraph &graph) {
  ResearchStore &research = coordinator.researchStore;
  research.strategyGraph.set(graph);
  StrategyTranspileResult result = StrategyTranspiler::transpile(graph);
  if (!result.errors.empty()) {
    research.strategyValidation.set(
        StrategyValidation{false, research.strategyScript(), std::move(result.errors), {}, 0});
    return;
  }
  // A drag moves nodes without changing the script; rewriting the same draft on every step would
  // only cost a defaults write each time.
  if (result.script != research.strategyScript())
    research.strategyScript.set(std::move(result.script));
  scheduleStrategyValidation(coordinator);
}

} // namespace lv
