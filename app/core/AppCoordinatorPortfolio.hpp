// The coordinator's paper-portfolio operations: refresh, new portfolios, holdings and run imports,
// the manual order. The shared portfolio service does the work off the GUI thread; these publish.
#pragma once

#include "app/core/Async.hpp"
#include "core/foundation/Dates.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace lv {

class AppCoordinator;

// Re-prices the ledger and publishes it with its orders; a failure publishes the "load_error"
// placeholder, sets the notes and shows an error toast. Always ends with the public track record.
Async<void> refreshPortfolio(AppCoordinator &coordinator);
// Publishes the unavailable public track record and its error status. Touches no service.
void refreshPublicTrackRecord(AppCoordinator &coordinator);
// Imports ResearchStore.selectedRunDetail into the paper ledger and shows the portfolio.
Async<void> importSelectedRunIntoPortfolio(AppCoordinator &coordinator);
// True once the service created the portfolio, even when the following orders read fails (that
// failure has its own toast): the ledger was saved and a retry would archive and create again.
Async<bool> createPaperPortfolio(AppCoordinator &coordinator, std::string name, double initialCapital,
                                 std::optional<Date> startDate);
// Reads the chosen file (two megabytes at most), imports its holdings, then refreshes.
Async<void> importPaperHoldingsCSV(AppCoordinator &coordinator, std::filesystem::path file);
// The manual-order form as a paper market order; one at a time.
Async<void> placeManualOrder(AppCoordinator &coordinator);

} // namespace lv
