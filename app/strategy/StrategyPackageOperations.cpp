// The coordinator's strategy package operations: export to the clipboard, import from it or from a text.
#include "app/strategy/StrategyPackageOperations.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorStrategy.hpp"
#include "app/strategy/StrategyTransfer.hpp"

namespace lv {

void exportStrategyPackage(AppCoordinator &coordinator, const std::string &name, const std::string &description) {
  ResearchStore &research = coordinator.researchStore;
  StrategyExportEffect effect = strategyExportEffect(name, description, research.strategyScript());
  if (!effect.packageText) {
    if (effect.toast)
      coordinator.showToast(effect.toast->message, effect.toast->type);
    return;
  }
  research.strategyTransferDraft.set(*effect.packageText);
  copyStrategyPackageToClipboard(*effect.packageText);
  if (effect.statusLine)
    research.statusLine.set(std::move(*effect.statusLine));
}

Async<void> loadStrategyPackageFromClipboard(AppCoordinator &coordinator) {
  std::optional<std::string> text = strategyClipboardText();
  if (!text) {
    const StrategyTransferToast toast = emptyStrategyClipboardToast();
    coordinator.showToast(toast.message, toast.type);
    co_return;
  }
  // Kept even when the import fails, so the user can mend it in the transfer panel.
  coordinator.researchStore.strategyTransferDraft.set(*text);
  co_await importStrategyPackage(coordinator, std::move(*text));
}

Async<void> importStrategyPackage(AppCoordinator &coordinator, std::string text) {
  StrategyImportEffect effect = strategyImportEffect(text);
  if (!effect.script) {
    if (effect.toast)
      coordinator.showToast(effect.toast->message, effect.toast->type);
    co_return;
  }
  ResearchStore &research = coordinator.researchStore;
  // The draft persists itself on this write.
  research.strategyScript.set(std::move(*effect.script));
  research.selectedStrategyID.set(std::nullopt);
  if (effect.statusLine)
    research.statusLine.set(std::move(*effect.statusLine));
  if (effect.toast)
    coordinator.showToast(effect.toast->message, effect.toast->type);
  co_await validateCurrentStrategy(coordinator);
}

} // namespace lv
