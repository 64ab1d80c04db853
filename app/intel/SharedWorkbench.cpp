// The process's one intelligence workbench store and the archive search that reads through it.
#include "app/intel/SharedWorkbench.hpp"

#include "app/core/AppDependencies.hpp"
#include "app/core/SessionBusNotificationManager.hpp"
#include "app/intel/QtPdfTextExtractor.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/intel/IntelligenceWorkbenchStore.hpp"
#include "core/search/LocalArchiveSearch.hpp"

#include <string>

namespace lv {

std::shared_ptr<IntelligenceWorkbenchStore> sharedIntelligenceWorkbench() {
  static const std::shared_ptr<IntelligenceWorkbenchStore> store = [] {
    IntelligenceWorkbenchStore::Seams seams;
    seams.http = defaultHttpClient();
    // The system clock lives for the whole process; the store does not own it.
    seams.clock = std::shared_ptr<const WallClock>(std::shared_ptr<void>(), &systemWallClock());
    seams.pdfText = std::make_shared<QtPdfTextExtractor>();
    // Watch hits reach the desktop as alert notifications do; the manager keeps no state.
    seams.notify = [](const std::string &title, const std::string &body) {
      return SessionBusNotificationManager().deliverAlert(title, body);
    };
    // The service bases are read once; GDELT requests share the process-wide throttle.
    seams.endpoints = PublicIntelligenceEndpoints::fromSettings(*UserDefaults::suite());
    return std::make_shared<IntelligenceWorkbenchStore>(IntelligenceWorkbenchStore::defaultDirectory(),
                                                        std::move(seams));
  }();
  return store;
}

const LocalArchiveSearch &sharedArchiveSearch() {
  static const LocalArchiveSearch search(LocalArchiveSearch::standardSources(sharedIntelligenceWorkbench()));
  return search;
}

void addMonitoredFeedRefresh(AppDependencies &dependencies) {
  dependencies.alertMonitorSteps.refreshMonitoredFeeds = [](const CancelToken &cancel) {
    return sharedIntelligenceWorkbench()->refreshMonitoredFeeds(&cancel);
  };
}

} // namespace lv
