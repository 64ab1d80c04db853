// The coordinator's exports: a run as CSV, memo, audit record or diagnostics, and the paper portfolio,
// each saved where the user chooses through one save step.
#pragma once

#include "app/core/Async.hpp"

#include <string>
#include <string_view>

namespace lv {

class AppCoordinator;

// Each reads the run from the archive and encodes it; a missing or unreadable run, or a record the
// JSON writer refuses, gives the error toast "<prefix><error>" and opens no panel. Never throws.
// Prefixes: "Export failed: ", "Memo export failed: ", "Audit bundle export failed: ",
// "Diagnostics export failed: ".
Async<void> exportRunToCSV(AppCoordinator &coordinator, std::string runID);
Async<void> exportRunMemoMarkdown(AppCoordinator &coordinator, std::string runID);
Async<void> exportRunAuditBundle(AppCoordinator &coordinator, std::string runID);
Async<void> exportRunDiagnostics(AppCoordinator &coordinator, std::string runID);
// The portfolio store's snapshot as it is now, as "paper-portfolio.csv".
Async<void> exportPortfolioToCSV(AppCoordinator &coordinator);

// Opens a save panel offering `suggestedName`, restricted to `extension` (no dot), and returns at once.
// Confirmed: the bytes are written atomically, then the toast "Exported to <chosen file name>" or
// "Save failed: <error>". Cancelled: nothing. A coordinator gone by then still gets the file written,
// without a toast.
void saveDataFile(AppCoordinator &coordinator, std::string bytes, std::string suggestedName, std::string extension);

// A piece of a suggested file name made plain: "/" and control characters become "_", so the name
// never leaves the folder the panel shows.
std::string plainFileNamePart(std::string_view text);

} // namespace lv
