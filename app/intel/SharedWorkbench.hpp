// The process's one intelligence workbench store and the archive search that reads through it.
#pragma once

#include <memory>

namespace lv {

struct AppDependencies;
class IntelligenceWorkbenchStore;
class LocalArchiveSearch;

// Made on first use over "<data folder>/intelligence" with the shared HTTP client, the system clock,
// the QtPdf reader, desktop notifications through the session bus, the provider bases of the
// standard settings and the process-wide GDELT throttle; the workbench screen, the
// alert monitor's feed refresh and the archive search all use this one, so their loads and writes
// are ordered by its lock.
std::shared_ptr<IntelligenceWorkbenchStore> sharedIntelligenceWorkbench();

// The archive search over the standard archive files and the shared workbench.
const LocalArchiveSearch &sharedArchiveSearch();

// The alert monitor's pass refreshes the monitored feeds of the shared workbench.
void addMonitoredFeedRefresh(AppDependencies &dependencies);

} // namespace lv
