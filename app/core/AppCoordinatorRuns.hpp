// The coordinator's research run list: loading the archive's runs into the research store.
#pragma once

#include "app/core/Async.hpp"

namespace lv {

class AppCoordinator;

// Publishes the archive's runs (after its one-time legacy import), clearing the research jobs and the
// load error. On a failure it sets the load error and the one note "Unable to import research history:
// <error>", publishes the runs made here when they can still be read, and shows the message as an
// error toast. `isLoadingRuns` is set meanwhile. Never throws.
Async<void> refreshRuns(AppCoordinator &coordinator);

} // namespace lv
