// The coordinator's macro refresh: the four-series FRED snapshot published into the research store.
#pragma once

#include "app/core/Async.hpp"
#include "core/foundation/DiagnosticStatus.hpp"

#include <cstdint>

namespace lv {

class AppCoordinator;
struct MacroSnapshot;

// Loads the snapshot with the stored FRED key (checked by the service, not here) and `limit`
// observations a series. Success replaces the snapshot and sets the status; a failure keeps the last
// snapshot, sets the error status and shows a warning toast, unless the status said that failure already. `isLoadingMacro` is set for the whole
// call. Never throws.
Async<void> refreshMacroSnapshot(AppCoordinator &coordinator, std::int64_t limit);

// The status after a successful refresh: the data warning of the first series marked "degraded"
// (fed funds, CPI, M2, unemployment in that order) when it has one, else "Macro data refreshed".
DiagnosticStatus macroRefreshStatus(const MacroSnapshot &snapshot);

} // namespace lv
