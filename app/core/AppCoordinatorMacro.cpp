// The coordinator's macro refresh: the four-series FRED snapshot published into the research store.
#include "app/core/AppCoordinatorMacro.hpp"

#include "app/core/AppCoordinator.hpp"
#include "core/foundation/Text.hpp"
#include "core/records/MacroRecords.hpp"

#include <optional>
#include <string>

namespace lv {

namespace {

constexpr const char *kMacroUnavailablePrefix = "Macro data unavailable: ";

// Only the first degraded series speaks, even when it has nothing to say.
std::optional<std::string> degradedDataWarning(const MacroSnapshot &snapshot) {
  for (const std::optional<MacroSeries> *series : {&snapshot.fedFundsRate, &snapshot.cpi, &snapshot.m2, &snapshot.unemployment}) {
    if (*series && (*series)->dataStatus == std::optional<std::string>("degraded"))
      return (*series)->dataWarning;
  }
  return std::nullopt;
}

} // namespace

DiagnosticStatus macroRefreshStatus(const MacroSnapshot &snapshot) {
  if (const auto warning = degradedDataWarning(snapshot))
    return {DiagnosticSeverity::warning, *warning};
  return {DiagnosticSeverity::success, "Macro data refreshed"};
}

Async<void> refreshMacroSnapshot(AppCoordinator &coordinator, std::int64_t limit) {
  ResearchStore &research = coordinator.researchStore;
  research.isLoadingMacro.set(true);
  std::optional<MacroSnapshot> snapshot;
  std::string failure;
  const auto fetch = [&macro = coordinator.nativeMacro, key = coordinator.settingsStore.secrets().fredApiKey,
                      limit](const CancelToken &cancel) { return macro.snapshot(key, limit, &cancel); };
  try {
    snapshot = co_await coordinator.tasks().background(fetch);
  } catch (const std::exception &error) {
    failure = error.what();
  }
  if (!snapshot && coordinator.tasks().isCancelled()) {
    // Left or closed mid-load: no failure, and the next appearance loads again.
    research.isLoadingMacro.set(false);
    co_return;
  }
  if (snapshot) {
    research.macroSnapshot.set(std::move(snapshot));
    research.macroDataStatus.set(macroRefreshStatus(*research.macroSnapshot()));
  } else {
    // The service's sentences mostly end in a full stop already; the status closes the others.
    std::string message = asSentence(kMacroUnavailablePrefix + failure);
    if (research.macroSnapshot())
      message += " Showing last successful snapshot.";
    DiagnosticStatus status{DiagnosticSeverity::error, std::move(message)};
    // A failure the status already says stands in the screen's banner; only news is toasted.
    const bool standing = research.macroDataStatus() == status;
    research.macroDataStatus.set(std::move(status));
    if (!standing)
      coordinator.showToast(kMacroUnavailablePrefix + failure, ToastType::warning);
  }
  research.isLoadingMacro.set(false);
}

} // namespace lv
