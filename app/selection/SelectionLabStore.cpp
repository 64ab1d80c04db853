// The lab store's operations: the request from the inputs, the coverage check, saving, forking, reloading.
#include "app/selection/SelectionLabStore.hpp"

#include "app/core/AppCoordinator.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"
#include "core/sec/NativeXBRLService.hpp"
#include "core/sec/SECRequestThrottle.hpp"
#include "core/selection/NativeSelectionService.hpp"
#include "core/selection/SelectionEngine.hpp"
#include "core/selection/SelectionRunStore.hpp"

#include <cmath>
#include <exception>
#include <string_view>
#include <utility>

namespace lv {

// The clients a lab store owns. Shared with the work it runs off the GUI thread, which keeps the
// seams they use alive as well.
struct SelectionLabServices {
  // The declaration order is a rule here: members are built top to bottom, so the HTTP client and
  // both clocks exist before the services constructed from them, and selection follows market and
  // xbrl. Destruction runs in reverse, so those three services are destroyed before this struct
  // gives up its client and clocks.
  std::shared_ptr<HttpClient> http;
  std::shared_ptr<const WallClock> wall;
  std::shared_ptr<const SteadyClock> steady;
  NativeMarketDataService market;
  NativeXBRLService xbrl;
  NativeSelectionService selection;
  SelectionRunStore archive;

  SelectionLabServices(const AppDependencies &deps, SECRequestThrottle &throttle, std::filesystem::path runFolder)
      : http(deps.http), wall(deps.wallClock), steady(deps.steadyClock),
        market(*http, *wall, *steady, *deps.defaults),
        xbrl(*http, *wall, throttle, SECEndpoints::fromSettings(*deps.defaults)),
        selection(market, xbrl, *wall, selectionSourceLinks(*deps.defaults)), archive(std::move(runFolder)) {}
};

namespace {

constexpr const char *kLabRecheckMessage = "Recheck coverage after changing the request.";

// Converts between the percentages the inputs hold and the fractions a request holds: with a
// factor of 100, dividing turns 30 into 0.3 for request(), and multiplying turns 0.3 back into a
// percentage for fork().
std::map<std::string, double> scaledLabWeights(const std::map<std::string, double> &weights, double factor,
                                               bool divide) {
  std::map<std::string, double> scaled;
  for (const auto &[key, value] : weights)
    scaled[key] = divide ? value / factor : value * factor;
  return scaled;
}

// Whole percentages: scaling the fractional defaults by 100 would leave 30.000000000000004.
std::map<std::string, double> initialLabWeights() {
  return {{"quality", 30}, {"valuation", 25}, {"growth", 20}, {"solvency", 15}, {"priceRisk", 10}};
}

std::vector<std::string> splitLabTickers(std::string_view text) {
  std::vector<std::string> pieces;
  std::string piece;
  for (const char c : text) {
    if (c == ',' || c == ';' || c == ' ' || c == '\n' || c == '\t') {
      // Adjacent separators produce nothing, because a piece is stored only when it has
      // characters: "AA, BB;;CC" gives AA, BB and CC. Duplicates stay in the list.
      if (!piece.empty())
        pieces.push_back(std::move(piece));
      // The string may have just been moved from, which leaves its content unspecified, so it is
      // cleared before the next piece is built.
      piece.clear();
      continue;
    }
    piece.push_back(c);
  }
  // The last ticker usually has no separator after it, so it is stored here.
  if (!piece.empty())
    pieces.push_back(std::move(piece));
  return pieces;
}

std::string labCoverageStage(const std::vector<SelectionSnapshot> &snapshots, std::size_t requested) {
  std::size_t eligible = 0;
  for (const SelectionSnapshot &snapshot : snapshots)
    eligible += isComparable(snapshot) ? 1 : 0;
  return "Coverage: " + std::to_string(eligible) + " eligible / " + std::to_string(requested) +
         " requested. Review exclusions before saving.";
}

} // namespace

std::shared_ptr<SelectionLabStore> SelectionLabStore::make(AppCoordinator &coordinator, SECRequestThrottle &throttle,
                                                           std::filesystem::path runFolder) {
  const AppDependencies &deps = coordinator.dependencies();
  auto services = std::make_shared<SelectionLabServices>(deps, throttle, std::move(runFolder));
  // Taken before services is moved in the call below. The clock itself doesn't move, and the
  // store's services_ keeps it alive for as long as the store holds this reference.
  const WallClock &wall = *services->wall;
  return std::make_shared<SelectionLabStore>(Token{}, coordinator.tasks(), wall, std::move(services));
}

std::shared_ptr<SelectionLabStore> SelectionLabStore::make(AppCoordinator &coordinator) {
  return make(coordinator, SECRequestThrottle::shared(), SelectionRunStore::defaultDirectory());
}

// The cutoff starts as the first ten characters of the ISO 8601 time, which is the YYYY-MM-DD
// part.
SelectionLabStore::SelectionLabStore(Token, TaskScope &tasks, const WallClock &wall,
                                     std::shared_ptr<SelectionLabServices> services)
    : cutoff(*this, formatIso8601(wall.now()).substr(0, 10)), weights(*this, initialLabWeights()), tasks_(tasks),
      wall_(wall), services_(std::move(services)) {}

SelectionLabStore::~SelectionLabStore() = default;

const SelectionRunStore &SelectionLabStore::archive() const { return services_->archive; }

SelectionRequest SelectionLabStore::request() const {
  SelectionRequest made;
  made.tickers = splitLabTickers(tickerText());
  made.question = question();
  made.asOf = cutoff();
  made.horizonMonths = horizon();
  made.risk = risk();
  made.benchmark = benchmark();
  made.weights = scaledLabWeights(weights(), 100, true);
  made.scenarios = scenarios();
  // Set by fork() and kept across later checks, so each request built afterwards carries the id of
  // the run it was forked from.
  made.parentRunID = parentRunID;
  return made;
}

// Compares whole requests instead of tracking edits: changing an input after a check blocks
// saving, and changing it back allows it again.
bool SelectionLabStore::canSavePreparedRun() const {
  if (isRunning() || prepared().empty())
    return false;
  std::optional<SelectionRequest> current;
  try {
    current = request().validated(wall_);
  } catch (const std::exception &) {
    current.reset();
  }
  return preparedRequest == current;
}

Async<void> SelectionLabStore::load() {
  // The background lambda captures the services by value and not the store, so work off the GUI
  // thread never touches the published fields.
  const std::shared_ptr<SelectionLabServices> services = services_;
  const auto read = [services] { return services->archive.load(); };
  try {
    std::vector<SelectionRun> loaded = co_await tasks_.background(read);
    std::vector<SharedSelectionRun> shared;
    shared.reserve(loaded.size());
    for (SelectionRun &run : loaded)
      shared.push_back(std::make_shared<const SelectionRun>(std::move(run)));
    // Published only after the whole read has succeeded and each run has its own shared copy.
    runs.set(std::move(shared));
  } catch (const std::exception &failure) {
    error.set(failure.what());
  }
}

void SelectionLabStore::checkCoverage() {
  if (isRunning())
    return;
  // Validation comes before anything is cleared, so a rejected request leaves the earlier evidence
  // and selection in place.
  SelectionRequest validated;
  try {
    validated = request().validated(wall_);
  } catch (const std::exception &failure) {
    error.set(failure.what());
    return;
  }
  error.set(std::nullopt);
  prepared.set({});
  preparedRequest.reset();
  selected.set(nullptr);
  // Set before the task is spawned, so a second call returns early until runCoverage() clears the
  // flag.
  isRunning.set(true);
  task = tasks_.spawn(runCoverage(shared_from_this(), std::move(validated)));
}

Async<void> SelectionLabStore::runCoverage(std::shared_ptr<SelectionLabStore> self, SelectionRequest request) {
  SelectionLabStore &store = *self;
  const std::shared_ptr<SelectionLabServices> services = store.services_;
  const std::size_t count = request.tickers.size();
  std::vector<SelectionSnapshot> collected;
  bool cancelled = false;
  for (std::size_t index = 0; index < count; ++index) {
    if (store.tasks_.isCancelled()) {
      cancelled = true;
      break;
    }
    const std::string ticker = request.tickers[index];
    store.stage.set("Collecting " + ticker + " \u00b7 " + std::to_string(index + 1) + "/" + std::to_string(count));
    const auto fetch = [services, request, ticker](const CancelToken &token) {
      return services->selection.snapshot(request, ticker, &token);
    };
    std::optional<SelectionSnapshot> snapshot;
    try {
      // An exception and an empty result are handled alike: either one ends the loop, and the
      // snapshots gathered so far go to saveCancelled().
      snapshot = co_await store.tasks_.background(fetch);
    } catch (const std::exception &) {
      snapshot.reset();
    }
    if (!snapshot) {
      cancelled = true;
      break;
    }
    collected.push_back(std::move(*snapshot));
    // Publishes a copy after each ticker, so the evidence grows while the check runs; collected
    // remains the working list for the final step.
    store.prepared.set(collected);
  }
  if (cancelled) {
    co_await store.saveCancelled(std::move(request), std::move(collected));
  } else {
    // Reached only when every requested ticker gave a snapshot. After a cancelled check
    // preparedRequest stays empty, which keeps the partial evidence from being saved through
    // saveRun().
    store.preparedRequest = request;
    store.stage.set(labCoverageStage(collected, count));
  }
  // Cleared only after saveCancelled() has finished, so no new check can start while a partial run
  // is still being written.
  store.isRunning.set(false);
  store.task = TaskHandle();
}

// Runs even when the check stopped before its first snapshot, in which case the engine receives an
// empty list. The final true tells the engine this is the cancelled case; saveRun() passes false.
Async<void> SelectionLabStore::saveCancelled(SelectionRequest request, std::vector<SelectionSnapshot> snapshots) {
  stage.set("Coverage cancelled; partial evidence retained.");
  SharedSelectionRun run;
  try {
    run = std::make_shared<const SelectionRun>(SelectionEngine::run(request, snapshots, uuidUpper(), wall_.now(), true));
  } catch (const std::exception &failure) {
    error.set(failure.what());
  }
  if (!run)
    co_return;
  const std::shared_ptr<SelectionLabServices> services = services_;
  const auto save = [services, run] { services->archive.save(*run); };
  bool saved = false;
  try {
    co_await tasks_.background(save);
    saved = true;
  } catch (const std::exception &failure) {
    error.set(failure.what());
  }
  if (!saved)
    co_return;
  // The run is selected only once it has been written, so a failed save shows its error and no
  // unsaved run.
  selected.set(std::move(run));
  co_await load();
}

Async<void> SelectionLabStore::saveRun() {
  // The second test matters because canSavePreparedRun() also holds when both requests are absent,
  // and preparedRequest is dereferenced below.
  if (!canSavePreparedRun() || !preparedRequest) {
    error.set(kLabRecheckMessage);
    co_return;
  }
  SharedSelectionRun run;
  try {
    run = std::make_shared<const SelectionRun>(
        SelectionEngine::run(*preparedRequest, prepared(), uuidUpper(), wall_.now(), false));
  } catch (const std::exception &failure) {
    error.set(failure.what());
  }
  if (!run)
    co_return;
  const std::shared_ptr<SelectionLabServices> services = services_;
  const auto save = [services, run] { services->archive.save(*run); };
  bool saved = false;
  try {
    co_await tasks_.background(save);
    saved = true;
  } catch (const std::exception &failure) {
    error.set(failure.what());
  }
  if (!saved)
    co_return;
  // Copied first, because run is null after the move on the next line and the stage text still
  // needs the id.
  const std::string id = run->id;
  selected.set(std::move(run));
  stage.set("Run " + id + " and verified on disk.");
  // With the prepared request gone, the same evidence can't be saved twice; another save needs a
  // new coverage check.
  preparedRequest.reset();
  co_await load();
}

// The work is a member coroutine that uses the store through a plain this pointer. Keeping self in
// this coroutine's frame holds the store until the work has ended, and only then is it released.
Async<void> SelectionLabStore::holding(std::shared_ptr<SelectionLabStore> self, Async<void> work) {
  co_await std::move(work);
  self.reset();
}

TaskHandle SelectionLabStore::startLoad() { return tasks_.spawn(holding(shared_from_this(), load())); }

TaskHandle SelectionLabStore::startSave() { return tasks_.spawn(holding(shared_from_this(), saveRun())); }

void SelectionLabStore::normalizeWeights() {
  double sum = 0;
  for (const auto &[key, value] : weights())
    sum += value;
  // The finite test is needed as well as the sign test, since a NaN sum compares false with zero
  // and would pass the second one alone.
  if (!std::isfinite(sum) || sum <= 0) {
    error.set("Provide positive weights before normalization.");
    return;
  }
  std::map<std::string, double> normalized;
  // Scales each weight to its share of 100: weights 1 and 3 have the sum 4 and become 25 and 75.
  for (const auto &[key, value] : weights())
    normalized[key] = (value * 100) / sum;
  weights.set(std::move(normalized));
}

void SelectionLabStore::fork(const SelectionRun &run) {
  parentRunID = run.id;
  std::string joined;
  // Joined with a comma and a space, both of which splitLabTickers() treats as separators, so the
  // text splits back into the same tickers.
  for (const std::string &ticker : run.request.tickers)
    joined += (joined.empty() ? "" : ", ") + ticker;
  tickerText.set(std::move(joined));
  question.set(run.request.question);
  cutoff.set(run.request.asOf);
  horizon.set(run.request.horizonMonths);
  weights.set(scaledLabWeights(run.request.weights, 100, false));
  scenarios.set(run.request.scenarios);
  // Cleared only after the last read of run, because the caller's reference may point into the
  // selected run, which this could release. Dropping the evidence too means the fork needs its own
  // coverage check.
  selected.set(nullptr);
  prepared.set({});
  preparedRequest.reset();
  stage.set("Edit a hypothesis then check coverage to create a new immutable run.");
}

} // namespace lv
