// The coordinator's research run list: loading the archive's runs into the research store.
#include "app/core/AppCoordinatorRuns.hpp"

#include "app/core/AppCoordinator.hpp"
#include "core/research/NativeResearchService.hpp"

namespace lv {

Async<void> refreshRuns(AppCoordinator &coordinator) {
  ResearchStore &research = coordinator.researchStore;
  NativeResearchService &service = coordinator.nativeResearchService;
  research.isLoadingRuns.set(true);
  std::optional<std::vector<RunSummary>> runs;
  std::string failure;
  const auto listRuns = [&service] { return service.runs(); };
  try {
    runs = co_await coordinator.tasks().background(listRuns);
  } catch (const std::exception &error) {
    failure = std::string("Unable to import research history: ") + error.what();
  }
  if (runs) {
    research.runs.set(std::move(*runs));
    research.researchJobs.set({});
    research.runsLoadError.set(std::nullopt);
    research.isLoadingRuns.set(false);
    co_return;
  }
  research.runsLoadError.set(failure);
  research.notes.set({failure});
  // The legacy import may be what failed: the runs made here are still worth showing.
  std::optional<std::vector<RunSummary>> nativeRuns;
  const auto listNativeRuns = [&service] { return service.nativeRuns(); };
  try {
    nativeRuns = co_await coordinator.tasks().background(listNativeRuns);
  } catch (const std::exception &) {
    // Unreadable as well: the list keeps what it showed.
  }
  if (nativeRuns)
    research.runs.set(std::move(*nativeRuns));
  coordinator.showToast(failure, ToastType::error);
  research.isLoadingRuns.set(false);
}

} // namespace lv
