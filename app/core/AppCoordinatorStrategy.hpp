// The coordinator's strategy operations: validating, choosing and saving strategies, the visual graph,
// and running a strategy through the backtest and the walk-forward validation into the run archive.
#pragma once

#include "app/core/Async.hpp"
#include "app/core/ToastState.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace lv {

class AppCoordinator;
class NativeStrategyRunStore;
struct StrategyGraph;
struct StrategyTemplate;
struct WalkForwardValidationReport;

inline constexpr std::chrono::milliseconds kStrategyValidationDelay{500};
inline constexpr double kStrategyRunInitialCapital = 100000.0;
inline constexpr std::int64_t kStrategyRunCandleDays = 730;
inline constexpr std::int64_t kStrategyRunWalkForwardFolds = 3;
inline constexpr double kStrategyRunCostStressMultiplier = 2.0;

// None of these throws: every refusal or failure ends in one toast, and the research store changes
// only after the service asked has succeeded.

// Validates the research store's script off the GUI thread and publishes the result, with
// `isStrategyValidating` set meanwhile. A script edited during the validation is validated again.
Async<void> validateCurrentStrategy(AppCoordinator &coordinator);

// Selects the preset (or none); a known preset's script replaces the editor's. Then validates and
// stores the selections. An unknown id is kept as the selection but leaves the script alone.
Async<void> selectStrategy(AppCoordinator &coordinator, std::optional<std::string> presetID);

// Saves the editor's script as a new preset at the front of the list and selects it. A blank name is
// refused with a warning before the workspace is asked.
Async<void> saveStrategyPreset(AppCoordinator &coordinator, std::string name, std::string description);

// Clears the selected preset, loads the template's script and schedules its validation.
void applyStrategyTemplate(AppCoordinator &coordinator, const StrategyTemplate &strategyTemplate);

// Cancels the pending validation and starts a new one in `strategyValidationTask`: after the delay it
// validates, unless it was cancelled or the script is no longer the one seen here. Returns at once.
void scheduleStrategyValidation(AppCoordinator &coordinator);

// Stores the graph and transpiles it. Graph errors become a failed validation and leave the script
// alone; a clean graph replaces the script and schedules its validation.
void applyVisualGraphChange(AppCoordinator &coordinator, const StrategyGraph &graph);

// One run at a time: the allocation, 730 days of daily candles per ticker, the backtest, the
// walk-forward validation (3 folds, doubled costs) and the save. On success the run is published as
// the last, selected and newest run and the sidebar moves to the runs journal.
Async<void> runStrategyValidation(AppCoordinator &coordinator);

// Selects the run in full: the open or the last run when it is that one, else the archive's (the list
// holds headers only). An unknown id leaves the selection alone.
Async<void> loadBacktestRun(AppCoordinator &coordinator, std::string runID);

// Puts the archive's run headers into the journal's list, after any run already listed (a run that
// finished meanwhile stays first); a run listed by id is not repeated. No run's detail is decoded. An archive that cannot be read leaves
// the list alone and shows one error toast.
Async<void> restoreBacktestRuns(AppCoordinator &coordinator);

// A success toast only when the rubric and the fold coverage both pass; otherwise a warning that
// names the failed check.
ToastState strategyRunToast(const WalkForwardValidationReport &report);

// The run archive the strategy operations share: the injected one, or the default archive.
std::shared_ptr<NativeStrategyRunStore> strategyRunStore(const AppCoordinator &coordinator);

} // namespace lv
