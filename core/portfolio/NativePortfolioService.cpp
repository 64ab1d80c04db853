// The portfolio service frame: the cached ledger, its write discipline, the valuation and the reads.
#include "core/portfolio/NativePortfolioService.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/portfolio/PaperAttribution.hpp"
#include "core/records/PortfolioValuation.hpp"

#include <memory>
#include <utility>

namespace lv {

namespace {

// Keeps one paper ledger in memory in step with its file, and serves valuations and copies of it.
// Reads go through currentState(), which loads the ledger on first need and again after another
// writer changed the file. Changes end in commit() or commitAddedOrders(), which both save through
// saveWitnessed() before they replace state_. state_ and witness_ belong together: the witness
// describes the file as that state was read from or saved to it. The process-wide instance has a
// mutex of its own, separate from the one that guards the ledger.
struct SharedPortfolioService {
  std::mutex mutex;
  LedgerSetup setup;
  std::unique_ptr<NativePortfolioService> service;
};

// A function-local static is built on the first call, even with several threads racing, and so
// does not depend on the initialization order of other globals.
SharedPortfolioService &sharedPortfolioService() {
  static SharedPortfolioService shared;
  return shared;
}

} // namespace

// A clock from the setup is kept as a bare pointer, so it must outlive the service.
NativePortfolioService::NativePortfolioService(const LedgerSetup &setup)
    : persistence_(setup), clock_(setup.clock ? setup.clock : &systemWallClock()), quote_(setup.quote) {
  if (!quote_)
    quote_ = [](const std::string &ticker, bool intraday) { return defaultObservedPrice(ticker, intraday); };
}

// Until the service exists, a later call replaces an earlier setup.
void NativePortfolioService::configureShared(LedgerSetup setup) {
  auto &shared = sharedPortfolioService();
  const std::lock_guard lock(shared.mutex);
  if (!shared.service)
    shared.setup = std::move(setup);
}

// Creation happens under the lock, so simultaneous first callers get the same service. The
// reference stays good after the lock is gone because the service is never replaced.
NativePortfolioService &NativePortfolioService::shared() {
  auto &shared = sharedPortfolioService();
  const std::lock_guard lock(shared.mutex);
  if (!shared.service)
    shared.service = std::make_unique<NativePortfolioService>(shared.setup);
  return *shared.service;
}

Date NativePortfolioService::now() const { return clock_->now(); }

// Other operations may run during the wait and replace or reload state_, so a reference obtained
// from currentState() beforehand must not be used afterwards. After a throw the caller no longer
// holds the lock.
NativePortfolioPrice NativePortfolioService::quoteUnlocked(std::unique_lock<std::mutex> &lock, const std::string &ticker,
                                                           bool intraday) {
  lock.unlock();
  NativePortfolioPrice price = quote_(ticker, intraday); // a throw leaves the lock released, as unique_lock expects
  lock.lock();
  return price;
}

// The returned reference points into state_ and is good only until the next commit, reload or
// release of the lock.
const NativePortfolioState &NativePortfolioService::currentState() {
  if (state_ && witnessVouchesForFile(witness_, persistence_.fileURL()))
    return *state_;
  // A file gone is no one's change: the ledger in memory stays, never a new empty one, and is saved next.
  if (state_ && !fileStampOf(persistence_.fileURL())) {
    witness_ = FileWitness{std::nullopt, true};
    return *state_;
  }
  // Both are dropped before loading, so a load that throws leaves no old ledger behind and the
  // next call tries again.
  state_.reset();
  witness_ = {};
  const std::filesystem::path &file = persistence_.fileURL();
  // Witnessed before the read: a write that lands between the two then differs from this stamp
  // instead of passing as already seen.
  FileWitness witness = witnessFile(file);
  const bool present = witness.stamp.has_value();
  state_ = persistence_.load(&witness); // the witness of the file it made, when it made one
  if (present)
    confirmWitnessAfterRead(witness, file);
  witness_ = witness;
  return *state_;
}

void NativePortfolioService::checkUnchangedOnDisk() {
  if (fileStillWitnessed(witness_, persistence_.fileURL()))
    return;
  // The cached ledger is out of date, so it is dropped and the next currentState() reads the other
  // writer's.
  state_.reset();
  throw changedByAnotherWriter(persistence_.fileURL());
}

void NativePortfolioService::saveWitnessed(const NativePortfolioState &next, NativePortfolioPersistence::Writer writer) {
  checkUnchangedOnDisk();
  // A save that fails while the file is still as witnessed, such as on a full disk, keeps the
  // cached ledger; only a foreign change discards it.
  try {
    persistence_.save(next, writer, witness_);
  } catch (const FileError &) {
    // Changed by another writer in the meantime: theirs is read before the next change.
    if (!fileStillWitnessed(witness_, persistence_.fileURL()))
      state_.reset();
    throw;
  }
}

void NativePortfolioService::commit(NativePortfolioState next, NativePortfolioPersistence::Writer writer) {
  saveWitnessed(next, writer);
  // Reached only when the save succeeded; it overwrites what earlier references from
  // currentState() point to.
  state_ = std::move(next);
}

NativePortfolioState NativePortfolioService::currentStateWithoutOrders() {
  currentState();
  NativePortfolioState &state = *state_;
  // The order list is moved aside so that the copy below does not duplicate it, then put back
  // whether the copy succeeds or throws.
  std::vector<ExecutionOrder> orders = std::move(state.orders);
  state.orders.clear();
  try {
    NativePortfolioState copy = state;
    state.orders = std::move(orders);
    return copy;
  } catch (...) {
    state.orders = std::move(orders);
    throw;
  }
}

// Needs a loaded state_ and the lock held since currentStateWithoutOrders(). With new orders N2,
// N1 and stored O2, O1, the saved list is N2, N1, O2, O1; if the save fails, the first two are
// erased and O2, O1 go back.
void NativePortfolioService::commitAddedOrders(NativePortfolioState next) {
  std::vector<ExecutionOrder> &stored = state_->orders;
  // Counted now, because next.orders is replaced by the joined list further down.
  const auto added = static_cast<std::ptrdiff_t>(next.orders.size());
  std::vector<ExecutionOrder> orders = std::move(stored);
  stored.clear();
  try {
    orders.insert(orders.begin(), std::make_move_iterator(next.orders.begin()),
                  std::make_move_iterator(next.orders.end()));
  } catch (...) {
    stored = std::move(orders);
    throw;
  }
  next.orders = std::move(orders);
  try {
    saveWitnessed(next, NativePortfolioPersistence::Writer::user);
  } catch (...) {
    next.orders.erase(next.orders.begin(), next.orders.begin() + added);
    // saveWitnessed() may have dropped state_ over another writer's change. The reference to its
    // orders is then dead, and there is nothing to hand them back to.
    if (state_)
      stored = std::move(next.orders);
    throw;
  }
  state_ = std::move(next);
}

PortfolioSnapshot NativePortfolioService::valuation(const NativePortfolioState &state,
                                                    std::span<const std::string> warnings, Date now) {
  std::vector<ValuationPosition> positions;
  positions.reserve(state.positions.size());
  for (const auto &position : state.positions)
    positions.push_back(ValuationPosition{.ticker = position.ticker,
                                          .quantity = position.quantity,
                                          .averageCost = position.averageCost,
                                          .currentPrice = position.currentPrice,
                                          .thesis = position.thesis,
                                          .updatedAt = position.updatedAt,
                                          .priceObservedAt = position.priceObservedAt,
                                          .previousClose = position.previousClose});
  return valuePortfolio(state.cash, positions, state.profile, warnings, now);
}

PortfolioSnapshot NativePortfolioService::snapshot(const NativePortfolioState &state,
                                                   std::span<const std::string> quoteFailures, Date now) {
  // With nothing withheld, the caller's warnings are passed on without copying them.
  if (state.withheldClassifications.empty())
    return valuation(state, quoteFailures, now);
  std::vector<std::string> warnings(quoteFailures.begin(), quoteFailures.end());
  for (const auto &withheld : state.withheldClassifications)
    warnings.push_back(withheldClassificationWarning(withheld));
  return valuation(state, warnings, now);
}

PortfolioSnapshot NativePortfolioService::snapshotOf(const NativePortfolioState &state) const {
  return snapshot(state, {}, now());
}

PortfolioSnapshot NativePortfolioService::portfolio() {
  const std::lock_guard lock(mutex_);
  return snapshotOf(currentState());
}

std::vector<PaperAttributionRow> NativePortfolioService::attribution() {
  const std::lock_guard lock(mutex_);
  return PaperAttribution::calculate(currentState());
}

std::string NativePortfolioService::exportLedger() {
  const std::lock_guard lock(mutex_);
  return SelectionHash::data(encodeJson(currentState()));
}

// Hands out a full copy, which the caller can read without the lock while the ledger moves on.
NativePortfolioState NativePortfolioService::reviewState() {
  const std::lock_guard lock(mutex_);
  return currentState();
}

// Takes the lock because the epoch is guarded by it like the ledger. Comparing two readings tells
// a caller whether the active ledger was replaced in between.
std::int64_t NativePortfolioService::ledgerEpoch() const {
  const std::lock_guard lock(mutex_);
  return ledgerEpoch_;
}

} // namespace lv
