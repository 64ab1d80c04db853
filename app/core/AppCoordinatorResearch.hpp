// The coordinator's research runs: what keeps a run from starting, launching one and cancelling it.
#pragma once

#include "app/core/Async.hpp"

#include <optional>
#include <string>

namespace lv {

class AppCoordinator;

// The first reason a run cannot start: a run in progress, no tickers, the retired Ollama runtime,
// or the cloud runtime without a stored key (blank after trimming). Nothing when a run may start.
std::optional<std::string> nativeResearchBlocker(const AppCoordinator &coordinator);

// Does nothing while a run is in progress. A blocker becomes the status line ("Awaiting tickers" or
// "Run failed"), the phase "Failed", the one note and a warning toast. Otherwise starts the run in
// `researchRunTask` (cancelling a launched run that has not begun yet) and returns once it has ended.
// The run measures the draft's basket through the research service off the GUI thread and publishes
// its recommendations, notes, alerts, the run list and the chart context; a failure ends in "Run
// failed" and the toast "Run failed: <error>", a cancellation in "Run cancelled". Never throws.
Async<void> runResearch(AppCoordinator &coordinator);

// Asks the running run to stop ("Cancelling native research..."); it ends as cancelled once the
// pipeline or the model's generation notices. With nothing running, the warning toast
// "No active research run to cancel".
void cancelResearchRun(AppCoordinator &coordinator);

} // namespace lv
