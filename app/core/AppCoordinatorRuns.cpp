// The coordinator's research run archive: the run list, opening a saved run and comparing two runs.
#include "app/core/AppCoordinatorRuns.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorChart.hpp"
#include "core/research/NativeResearchService.hpp"

#include <unordered_map>

namespace lv {

// Reads saved runs through the research service on background tasks and publishes the results to
// the research and chart stores. Each operation wraps its service call in a lambda, awaits it,
// turns an exception into a failure text and only then touches the stores. The list read tries the
// full archive first and falls back to the native runs, leaving `error` set so that the refresh
// can tell a partial list from a complete one. Opening a run and comparing runs both fetch details
// by ID; a comparison needs a run opened beforehand. `pendingRunDetailID` settles which of several
// overlapping opens may publish.
Async<RunListRead> readRunList(AppCoordinator &coordinator) {
  NativeResearchService &service = coordinator.nativeResearchService;
  RunListRead read;
  const auto listRuns = [&service] { return service.runs(); };
  try {
    read.runs = co_await coordinator.tasks().background(listRuns);
    co_return read;
  } catch (const std::exception &error) {
    read.error = error.what();
  }
  // The legacy import may be what failed: the runs made here are still worth showing.
  const auto listNativeRuns = [&service] { return service.nativeRuns(); };
  // The second read stands after the handler, not in it, because C++ forbids `co_await` inside a
  // catch block.
  try {
    read.runs = co_await coordinator.tasks().background(listNativeRuns);
  } catch (const std::exception &) {
    // Unreadable as well: the list keeps what it showed.
  }
  co_return read;
}

// Both ways out reset `isLoadingRuns`; a new early return has to do the same, or the list stays
// marked as loading.
Async<void> refreshRuns(AppCoordinator &coordinator) {
  ResearchStore &research = coordinator.researchStore;
  research.isLoadingRuns.set(true);
  RunListRead read = co_await readRunList(coordinator);
  if (read.error.empty()) {
    research.runs.set(std::move(*read.runs));
    research.researchJobs.set({});
    research.runsLoadError.set(std::nullopt);
    research.isLoadingRuns.set(false);
    co_return;
  }
  const std::string failure = "Unable to import research history: " + read.error;
  research.runsLoadError.set(failure);
  research.notes.set({failure});
  // With neither list readable, `runs` is empty and the store keeps its previous list beside the
  // new error.
  if (read.runs)
    research.runs.set(std::move(*read.runs));
  coordinator.showToast(failure, ToastType::error);
  research.isLoadingRuns.set(false);
}

// `runID` is taken by value because the coroutine still compares it after suspending, when a
// caller's string could be gone.
Async<void> loadRunDetail(AppCoordinator &coordinator, std::string runID) {
  ResearchStore &research = coordinator.researchStore;
  NativeResearchService &service = coordinator.nativeResearchService;
  research.pendingRunDetailID.set(runID);
  std::optional<RunDetail> detail;
  std::string failure;
  const auto open = [&service, runID] { return service.detail(runID); };
  try {
    detail = co_await coordinator.tasks().background(open);
  } catch (const std::exception &error) {
    failure = std::string("Unable to load run detail: ") + error.what();
  }
  // A later open began meanwhile: only the last run asked for is shown.
  if (research.pendingRunDetailID() != runID)
    co_return;
  // Reached only by the latest open, so the failure of an overtaken one stays silent too.
  if (!detail) {
    research.notes.set({failure});
    coordinator.showToast(failure, ToastType::error);
  } else {
    // Copied rather than moved, since the lines below still read `detail`.
    research.selectedRunDetail.set(*detail);
    research.selectedRunDiagnostics.set(std::nullopt);
    research.decisionMemory.set({});
    research.comparisonRunDetail.set(std::nullopt);
    research.recommendations.set(detail->recommendations);
    research.notes.set(detail->notes);
    research.alerts.set(detail->alerts);
    research.benchmarkMode.set(detail->request.benchmarkMode);
    research.persistDraftNow();
    research.lastBacktest.set(detail->backtest);
    research.featureStatuses.modify([](std::map<std::string, DiagnosticStatus> &statuses) {
      statuses["diagnostics"] = {DiagnosticSeverity::warning, "Native run diagnostics are not yet available"};
    });
    ChartStore &chart = coordinator.chartStore;
    std::vector<std::string> recommendationTickers;
    for (const auto &recommendation : detail->recommendations)
      recommendationTickers.push_back(recommendation.ticker);
    if (!recommendationTickers.empty())
      chart.selectedChartTicker.set(recommendationTickers.front());
    chart.recomputeTickerTape();
    const auto watchlist = research.currentWatchlist();
    chart.updateMarketContext(watchlist ? watchlist->tickers : std::vector<std::string>{}, recommendationTickers);
    co_await refreshChartData(coordinator, ChartRefreshReason::selectionChanged);
  }
  // Another open may have begun during the chart refresh. Clearing its ID here would make that
  // open drop its own result at the check above.
  if (research.pendingRunDetailID() == runID)
    research.pendingRunDetailID.set(std::nullopt);
}

Async<void> compareSelectedRuns(AppCoordinator &coordinator) {
  ResearchStore &research = coordinator.researchStore;
  if (!research.selectedRunDetail()) {
    coordinator.showToast("Open a run before comparing", ToastType::warning);
    co_return;
  }
  const auto &comparisonID = research.selectedComparisonRunID();
  if (!comparisonID) {
    coordinator.showToast("Select a comparison run first", ToastType::warning);
    co_return;
  }
  // Both IDs are copied before the first await, so a selection changed during the reads cannot mix
  // runs.
  const std::string leftID = research.selectedRunDetail()->runID;
  const std::string rightID = *comparisonID;
  if (leftID == rightID) {
    coordinator.showToast("Select a different run to compare", ToastType::warning);
    co_return;
  }
  NativeResearchService &service = coordinator.nativeResearchService;
  std::optional<RunDetail> left;
  std::optional<RunDetail> right;
  std::string failure;
  // The open run is read again: the archive, not the screen, is what is compared.
  const auto openLeft = [&service, leftID] { return service.detail(leftID); };
  const auto openRight = [&service, rightID] { return service.detail(rightID); };
  try {
    left = co_await coordinator.tasks().background(openLeft);
    right = co_await coordinator.tasks().background(openRight);
  } catch (const std::exception &error) {
    failure = std::string("Unable to compare runs: ") + error.what();
  }
  // The reads go one after the other: if the left one throws, the right one is never tried, and
  // `failure` holds that single error.
  if (!left || !right) {
    coordinator.showToast(failure, ToastType::error);
    co_return;
  }
  // A ticker held twice by the right run compares against its first line.
  std::unordered_map<std::string, const Recommendation *> rightByTicker;
  // The map points into `right`, which therefore must not be moved or changed until the rows are
  // built.
  for (const auto &recommendation : right->recommendations)
    rightByTicker.emplace(recommendation.ticker, &recommendation);
  RunComparison comparison{leftID, rightID, {}};
  // Rows follow the order of the open run, and a ticker it holds twice gives two rows.
  for (const auto &mine : left->recommendations) {
    const auto found = rightByTicker.find(mine.ticker);
    if (found == rightByTicker.end())
      continue;
    const Recommendation &theirs = *found->second;
    // The difference is open run minus comparison run: 0.75 against 0.5 gives 0.25, and a negative
    // value means the comparison run was more confident.
    comparison.rows.push_back({mine.ticker, mine.action, theirs.action, mine.confidence - theirs.confidence,
                               mine.confidence, theirs.confidence, mine.reasoning, theirs.reasoning});
  }
  research.runComparison.set(std::move(comparison));
  research.comparisonRunDetail.set(std::move(*right));
}

} // namespace lv
