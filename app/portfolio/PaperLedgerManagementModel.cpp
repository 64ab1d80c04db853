// The ledger panel's view model.
#include "app/portfolio/PaperLedgerManagementModel.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/DesktopSeams.hpp"
#include "app/portfolio/PortfolioSectionOperations.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/FailureText.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/foundation/NumberText.hpp"
#include "core/portfolio/NativePortfolioError.hpp"
#include "core/portfolio/PaperObservedRisk.hpp"

#include <exception>

namespace lv {

namespace {

// Holds what the ledger panel shows and runs its actions as coroutine tasks on the coordinator.
// User actions go through perform, which runs one operation and, if it succeeds, reloads the
// lists; start and snapshot changes call reload directly. Both paths pass through spawn, which
// counts running tasks. Overlapping reloads are ordered by two shared counters: reloadGeneration_
// numbers them as they start, and writtenGeneration_ records the newest that has written. Tasks
// are static and hold a QPointer, which must be tested after each co_await before the model is
// touched.
std::string ledgerRiskNumber(const std::optional<double> &value) {
  if (!value)
    return "insufficient evidence";
  return Fmt::decimal(*value, 3);
}

} // namespace

// date is declared before coordinator_ and so is initialised first; it must read the constructor's
// parameter, because the member reference is not yet bound.
PaperLedgerManagementModel::PaperLedgerManagementModel(AppCoordinator &coordinator, QObject *parent)
    : QObject(parent), date(formatDayGMT(coordinator.dependencies().wallClock->now())), coordinator_(coordinator) {}

PaperLedgerManagementModel::~PaperLedgerManagementModel() = default;

std::vector<std::pair<std::string, std::string>> PaperLedgerManagementModel::ledgerOptions() const {
  std::vector<std::pair<std::string, std::string>> options;
  options.reserve(ledgers.size());
  for (const PaperLedgerSummary &ledger : ledgers) {
    // Gives for example "Main · 1 position · active". The escapes are the UTF-8 bytes of the
    // middle dot, and the space after them matters: a hex escape would swallow a following letter
    // such as the "a" of "active".
    std::string label = ledger.name + " \xC2\xB7 " + std::to_string(ledger.positionCount) +
                        (ledger.positionCount == 1 ? " position" : " positions");
    if (ledger.isActive)
      label += " \xC2\xB7 active";
    options.emplace_back(ledger.id, std::move(label));
  }
  return options;
}

bool PaperLedgerManagementModel::baselineWarning() const {
  if (!chartPresent())
    return false;
  const std::optional<std::size_t> baseline = ledgerBaselineIndex(observations, benchmark);
  // A baseline matched to the benchmark has a positive price by definition, so this is true only
  // when ledgerBaselineIndex fell back to the first observation and that one has no price.
  return baseline && !observations[*baseline].benchmarkPrice;
}

std::vector<LedgerChartPoint> PaperLedgerManagementModel::chartPoints() const {
  return ledgerChartPoints(observations, benchmark);
}

// Keeps only observations taken against the current benchmark, so that price changes are not
// computed across two different tickers.
std::string PaperLedgerManagementModel::riskLine() const {
  std::vector<PaperEquityObservation> matching;
  for (const PaperEquityObservation &entry : observations)
    if (entry.benchmarkTicker && *entry.benchmarkTicker == benchmark)
      matching.push_back(entry);
  const PaperObservedRisk risk = PaperObservedRisk::make(matching);
  return "Observed max drawdown: " + Fmt::percentTrimmed(risk.maxDrawdown, 2) +
         "; paired changes: " + std::to_string(risk.pairedChanges) + "; beta: " + ledgerRiskNumber(risk.beta) +
         "; correlation: " + ledgerRiskNumber(risk.correlation);
}

std::vector<std::string> PaperLedgerManagementModel::distributionLines() const {
  std::vector<std::string> lines;
  lines.reserve(distributions.size());
  for (const PaperDistribution &entry : distributions)
    lines.push_back(entry.ticker + " \xC2\xB7 " + entry.paidAt + " \xC2\xB7 " + Fmt::currency(entry.cashAmount, 2) +
                    " \xC2\xB7 " + entry.basis);
  return lines;
}

std::vector<std::string> PaperLedgerManagementModel::attributionCells(const PaperAttributionRow &row) {
  // The cells are ticker, realized, unrealized and distributions, in that order. Only the realized
  // amount can be absent.
  return {row.ticker, row.realized ? Fmt::currency(*row.realized, 2) : "Unavailable", Fmt::currency(row.unrealized, 2),
          Fmt::currency(row.distributions, 2)};
}

void PaperLedgerManagementModel::start() {
  if (started_)
    return;
  started_ = true;
  // Remembered before connecting, so a later signal that leaves the portfolio as it is now causes
  // no second reload.
  seenSnapshot_ = coordinator_.portfolioStore.portfolio();
  connect(&coordinator_.portfolioStore, &ObservableStore::changed, this,
          &PaperLedgerManagementModel::snapshotPublished);
  reload();
}

void PaperLedgerManagementModel::snapshotPublished() {
  const PortfolioSnapshot &current = coordinator_.portfolioStore.portfolio();
  // The store's signal alone does not prove that the portfolio differs, so the content is compared
  // before the lists are fetched again.
  if (seenSnapshot_ && *seenSnapshot_ == current)
    return;
  seenSnapshot_ = current;
  reload();
}

void PaperLedgerManagementModel::edit(const std::function<void(PaperLedgerManagementModel &)> &change) {
  // The change is applied before the signal, so listeners read the new value. The signal is sent
  // even if the value stayed the same.
  change(*this);
  emit changed();
}

void PaperLedgerManagementModel::spawn(Async<void> task) {
  // Raised before the task is handed over, so runningTasks() is never zero between an action and
  // its start; counted lowers it when the task ends.
  ++running_;
  coordinator_.tasks().spawn(counted(QPointer(this), std::move(task)));
}

Async<void> PaperLedgerManagementModel::counted(QPointer<PaperLedgerManagementModel> self, Async<void> task) {
  co_await std::move(task);
  if (self)
    --self->running_;
}

void PaperLedgerManagementModel::reload() {
  // Numbers start at 1 while writtenGeneration_ starts at 0, so the first reload passes its check.
  spawn(reloadTask(QPointer(this), coordinator_, ++reloadGeneration_));
}

Async<void> PaperLedgerManagementModel::reloadTask(QPointer<PaperLedgerManagementModel> self,
                                                   AppCoordinator &coordinator, std::int64_t generation) {
  // Each step writes at once; a failure stops the reload with the fields before it updated.
  const auto written = [&self, generation] {
    // If reload 2 has already written, writtenGeneration_ is 2 and reload 1 stops at its next
    // check. If reload 2 has written nothing yet, reload 1 may still write and is overwritten
    // later. Equality passes, so one reload can write all its steps.
    if (!self || generation < self->writtenGeneration_)
      return false;
    self->writtenGeneration_ = generation;
    return true;
  };
  std::exception_ptr failure;
  try {
    auto ledgers = co_await listPaperLedgers(coordinator);
    if (!written())
      co_return;
    self->ledgers = std::move(ledgers);
    emit self->changed();
    auto observations = co_await listPaperObservations(coordinator);
    if (!written())
      co_return;
    self->observations = std::move(observations);
    emit self->changed();
    auto distributions = co_await listPaperDistributions(coordinator);
    if (!written())
      co_return;
    self->distributions = std::move(distributions);
    emit self->changed();
    auto attribution = co_await listPaperAttribution(coordinator);
    if (!written())
      co_return;
    // No signal here: the one at the end announces the attribution together with the benchmark.
    self->attribution = std::move(attribution);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self)
    co_return;
  if (failure) {
    // A failure in a reload that a newer one has overtaken is not reported, as the fields now show
    // the newer data.
    if (generation >= self->writtenGeneration_)
      self->error = failureText(failure);
    emit self->changed();
    co_return;
  }
  const PortfolioSnapshot &published = coordinator.portfolioStore.portfolio();
  // Replaces whatever benchmark text the panel holds with the published one, or SPY when there is
  // no profile or it names none. Nothing is awaited since the last generation check, so no other
  // reload can have written in between.
  self->benchmark = published.profile ? published.profile->benchmark.value_or("SPY") : "SPY";
  emit self->changed();
}

void PaperLedgerManagementModel::perform(Operation operation) {
  spawn(performTask(QPointer(this), coordinator_, std::move(operation)));
}

Async<void> PaperLedgerManagementModel::performTask(QPointer<PaperLedgerManagementModel> self,
                                                    AppCoordinator &coordinator, Operation operation) {
  std::exception_ptr failure;
  try {
    // The operation is a parameter of this coroutine and therefore lives in its frame for as long
    // as the work is awaited.
    co_await operation(coordinator, self);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self)
    co_return;
  // A failed operation ends here without a reload, so the lists keep their values and the error is
  // shown beside them.
  if (failure) {
    self->error = failureText(failure);
    emit self->changed();
    co_return;
  }
  // Awaited inside this task rather than spawned, so the action and its reload count as one
  // running task.
  co_await reloadTask(self, coordinator, ++self->reloadGeneration_);
  if (!self)
    co_return;
  self->error.reset();
  emit self->changed();
}

void PaperLedgerManagementModel::open() {
  // The id is copied at the call, so choosing another ledger while the task runs does not change
  // which one is opened.
  perform([id = selected](AppCoordinator &coordinator, QPointer<PaperLedgerManagementModel> self) {
    return openSelectedLedger(coordinator, self, id);
  });
}

// Takes the id and pointer by value: a coroutine copies such parameters into its own frame, so it
// does not depend on the lambda that called it.
Async<void> PaperLedgerManagementModel::openSelectedLedger(AppCoordinator &coordinator,
                                                           QPointer<PaperLedgerManagementModel> self, std::string id) {
  co_await openPaperLedger(coordinator, std::move(id));
  if (self) {
    // The opened ledger is now the active one; resetting the choice turns openEnabled() off before
    // the reload begins.
    self->selected = "active";
    emit self->changed();
  }
}

void PaperLedgerManagementModel::setBenchmark() {
  perform([ticker = benchmark](AppCoordinator &coordinator, QPointer<PaperLedgerManagementModel>) {
    return setPaperBenchmark(coordinator, ticker);
  });
}

void PaperLedgerManagementModel::record() {
  // All four fields are read at the call, so later typing does not alter the receipt. Text that
  // yields no number is passed on as an empty value rather than refused here.
  const std::optional<double> cash = parseDecimalOrNonFinite(amount);
  perform([cash, ticker = ticker, paidAt = date, source = source](AppCoordinator &coordinator,
                                                                   QPointer<PaperLedgerManagementModel>) {
    return recordReceipt(coordinator, cash, ticker, paidAt, source);
  });
}

Async<void> PaperLedgerManagementModel::recordReceipt(AppCoordinator &coordinator, std::optional<double> cash,
                                                      std::string ticker, std::string paidAt, std::string source) {
  // Thrown inside the task so that performTask catches it and shows it in error, just like a
  // failure of the service.
  if (!cash)
    throw NativePortfolioError::invalidSetup("invalid cash amount");
  co_await recordPaperReceipt(coordinator, std::move(ticker), *cash, std::move(paidAt), std::move(source));
}

void PaperLedgerManagementModel::exportLedger(QWidget *dialogParent) {
  const std::optional<QString> chosen =
      fileDialogsOf(coordinator_.dependencies()).saveFileName(dialogParent, QStringLiteral("paper-ledger.json"), {});
  // A cancelled dialog, or an empty name, starts no task and leaves the shown error untouched.
  if (!chosen || chosen->isEmpty())
    return;
  perform([file = std::filesystem::path(chosen->toStdString())](AppCoordinator &coordinator,
                                                                QPointer<PaperLedgerManagementModel>) {
    return exportPaperLedger(coordinator, file);
  });
}

} // namespace lv
