// The selection lab's state: the question's inputs, the evidence of the last coverage check, the saved runs.
#pragma once

#include "app/core/Async.hpp"
#include "app/core/ObservableStore.hpp"
#include "app/core/Published.hpp"
#include "core/selection/SelectionRecords.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv {

class AppCoordinator;
class NativeSelectionService;
class SECRequestThrottle;
class SelectionRunStore;
class WallClock;
struct SelectionLabServices;

// Saved runs are immutable, so the store, the journal and the panels share one copy of each.
using SharedSelectionRun = std::shared_ptr<const SelectionRun>;

inline constexpr const char *kSelectionDefaultQuestion = "Which companies resist the stated scenarios?";
inline constexpr const char *kSelectionInitialStage = "Choose a universe and check coverage.";

// Lives on the GUI thread and is always held by a shared_ptr: a running check holds the store
// until it ends, so the screen that made it may go away meanwhile. Every failure ends in `error`;
// no operation throws.
class SelectionLabStore final : public ObservableStore, public std::enable_shared_from_this<SelectionLabStore> {
  Q_OBJECT

  struct Token {};

public:
  // Own SEC and market clients on the coordinator's HTTP client, clocks and settings, the given
  // throttle and a run store on `runFolder`; tasks run on the coordinator's task scope.
  static std::shared_ptr<SelectionLabStore> make(AppCoordinator &coordinator, SECRequestThrottle &throttle,
                                                 std::filesystem::path runFolder);
  // The process-wide SEC throttle and the default run folder.
  static std::shared_ptr<SelectionLabStore> make(AppCoordinator &coordinator);

  SelectionLabStore(Token, TaskScope &tasks, const WallClock &wall, std::shared_ptr<SelectionLabServices> services);
  ~SelectionLabStore() override;

  Published<std::string> tickerText{*this, {}};
  Published<std::string> question{*this, kSelectionDefaultQuestion};
  Published<std::string> cutoff;
  Published<std::int64_t> horizon{*this, 12};
  Published<std::string> risk{*this, "Moderate"};
  Published<std::string> benchmark{*this, "SPY"};
  Published<std::map<std::string, double>> weights;
  Published<std::vector<SelectionScenario>> scenarios{*this, SelectionScenario::defaults()};
  Published<std::vector<SelectionSnapshot>> prepared{*this, {}};
  Published<std::vector<SharedSelectionRun>> runs{*this, {}};
  Published<SharedSelectionRun> selected{*this, nullptr}; // null: no run shown
  Published<bool> isRunning{*this, false};
  Published<std::string> stage{*this, kSelectionInitialStage};
  Published<std::optional<std::string>> error{*this, std::nullopt};

  TaskHandle task; // the running coverage check
  std::optional<SelectionRequest> preparedRequest;
  std::optional<std::string> parentRunID;

  // The inputs as a request, built afresh: tickers split at commas, semicolons, spaces, line feeds
  // and tabs (empty pieces dropped, nothing else cleaned), weights divided by 100.
  SelectionRequest request() const;
  // Not running, evidence present, and the prepared request equals the validated current one (a
  // request that fails validation counts as absent; two absent ones are equal).
  bool canSavePreparedRun() const;

  // Reloads `runs`; a failure goes to `error` and keeps the list.
  Async<void> load();
  // Validates and starts the check on the task scope; nothing while one runs.
  void checkCoverage();
  // Builds, saves and selects the run of the prepared evidence.
  Async<void> saveRun();
  // Spawns load() or saveRun() holding the store for the task's life.
  TaskHandle startLoad();
  TaskHandle startSave();
  void normalizeWeights();
  void fork(const SelectionRun &run);

  const SelectionRunStore &archive() const;
  TaskScope &tasks() const { return tasks_; }

private:
  static Async<void> runCoverage(std::shared_ptr<SelectionLabStore> self, SelectionRequest request);
  static Async<void> holding(std::shared_ptr<SelectionLabStore> self, Async<void> work);
  Async<void> saveCancelled(SelectionRequest request, std::vector<SelectionSnapshot> snapshots);

  TaskScope &tasks_;
  const WallClock &wall_;
  std::shared_ptr<SelectionLabServices> services_;
};

} // namespace lv
