// The coordinator's research run archive: the run list, opening a saved run and comparing two runs.
#pragma once

#include "app/core/Async.hpp"

#include <optional>
#include <string>
#include <vector>

namespace lv {

class AppCoordinator;
struct RunSummary;

// The run list as read off the GUI thread. `error` is empty when the archive's list (after its
// one-time legacy import) was read; otherwise it holds the failure, and `runs` the runs made here
// when they could still be read.
struct RunListRead {
  std::optional<std::vector<RunSummary>> runs;
  std::string error;
};
Async<RunListRead> readRunList(AppCoordinator &coordinator);

// Publishes the archive's runs (after its one-time legacy import), clearing the research jobs and the
// load error. On a failure it sets the load error and the one note "Unable to import research history:
// <error>", publishes the runs made here when they can still be read, and shows the message as an
// error toast. `isLoadingRuns` is set meanwhile. Never throws.
Async<void> refreshRuns(AppCoordinator &coordinator);

// Opens a saved run: its detail becomes the selected run, its recommendations, notes, alerts,
// benchmark and backtest the store's, and the chart follows its tickers. A result overtaken by a
// later open is dropped. A failure becomes the one note and the error toast "Unable to load run
// detail: <error>". Never throws.
Async<void> loadRunDetail(AppCoordinator &coordinator, std::string runID);

// Compares the open run (read again from the archive) with the chosen comparison run, ticker by
// ticker for the tickers both hold. Missing choices give a warning toast; a failed read the error
// toast "Unable to compare runs: <error>" and no change. Never throws.
Async<void> compareSelectedRuns(AppCoordinator &coordinator);

} // namespace lv
