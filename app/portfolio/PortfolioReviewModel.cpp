// The evidence review's view model.
#include "app/portfolio/PortfolioReviewModel.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/DesktopSeams.hpp"
#include "app/portfolio/PortfolioReviewText.hpp"
#include "app/portfolio/PortfolioSectionOperations.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/FailureText.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/NumberText.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/Text.hpp"
#include "core/portfolio/DividendEntitlement.hpp"
#include "core/portfolio/PaperLedgerRecords.hpp"
#include "core/portfolio/PortfolioExposures.hpp"

#include <QLocale>
#include <QString>

#include <exception>
#include <utility>

namespace lv {

namespace {

// Spaces and tabs only: a line break stays part of the ticker.
std::string trimmedSpacesAndTabs(const std::string &text) {
  // Blank or empty text has no first character to keep and gives an empty string, so the second
  // search below is sure to find something.
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos)
    return {};
  const std::size_t last = text.find_last_not_of(" \t");
  // Both ends are inclusive, hence the + 1: for a space, a tab, "msft" and a space, first is 2 and
  // last is 5, which gives 4 characters.
  return text.substr(first, last - first + 1);
}

const QString kReviewJsonFilter = QStringLiteral("JSON files (*.json)");

} // namespace

// Members initialise in declaration order, so paidAt can copy exDate only while the header
// declares exDate first. The clock comes from the parameter because coordinator_ is declared after
// both and is not yet bound.
PortfolioReviewModel::PortfolioReviewModel(AppCoordinator &coordinator, QObject *parent)
    : QObject(parent), exDate(formatDayGMT(coordinator.dependencies().wallClock->now())), paidAt(exDate),
      coordinator_(coordinator) {}

PortfolioReviewModel::~PortfolioReviewModel() = default;

// Computed anew on each call from the loaded document and the current time; nothing is cached, and
// before the first successful load the list is empty.
std::vector<SourcedExposure> PortfolioReviewModel::exposures() const {
  if (!state)
    return {};
  return PortfolioExposures::make(*state, coordinator_.dependencies().wallClock->now());
}

// A published profile without an id shares the "legacy" key with no profile at all, so moving
// between those two does not count as a ledger change in storeChanged.
std::string PortfolioReviewModel::ledgerKey() const {
  const PortfolioSnapshot &published = coordinator_.portfolioStore.portfolio();
  if (!published.profile || !published.profile->id)
    return "legacy";
  return *published.profile->id;
}

// The number is kept in percent, as typed; saveRiskRule turns it into a ratio. Text that does not
// parse changes nothing and emits nothing.
bool PortfolioReviewModel::setThresholdText(const QString &text) {
  bool ok = false;
  const double value = QLocale().toDouble(text, &ok);
  if (!ok)
    return false;
  threshold = value;
  emit changed();
  return true;
}

// Runs all of the caller's field changes first and then emits once, so listeners do not see a
// half-edited form.
void PortfolioReviewModel::edit(const std::function<void(PortfolioReviewModel &)> &change) {
  change(*this);
  emit changed();
}

// The seen key and time are recorded before connecting, so the first store signal is compared with
// real values and not with empty strings. The started_ flag keeps a second call from connecting
// twice, which would run storeChanged twice per signal.
void PortfolioReviewModel::start() {
  if (started_)
    return;
  started_ = true;
  seenLedgerKey_ = ledgerKey();
  seenUpdatedAt_ = coordinator_.portfolioStore.portfolio().updatedAt;
  connect(&coordinator_.portfolioStore, &ObservableStore::changed, this, &PortfolioReviewModel::storeChanged);
  reload();
}

// The store signals for more than this ledger document, so only a different ledger key or
// updatedAt leads to a read. The seen values are updated before reloading, so the same change is
// not acted on again at the next signal.
void PortfolioReviewModel::storeChanged() {
  const std::string key = ledgerKey();
  const std::string &updatedAt = coordinator_.portfolioStore.portfolio().updatedAt;
  const bool keyChanged = key != seenLedgerKey_;
  const bool timeChanged = updatedAt != seenUpdatedAt_;
  seenLedgerKey_ = key;
  seenUpdatedAt_ = updatedAt;
  if (keyChanged)
    reload();
  if (timeChanged)
    reload();
}

// Counts the task before handing it over; counted takes it off again when it ends, which is what
// runningTasks reports.
void PortfolioReviewModel::spawn(Async<void> task) {
  ++running_;
  coordinator_.tasks().spawn(counted(QPointer(this), std::move(task)));
}

Async<void> PortfolioReviewModel::counted(QPointer<PortfolioReviewModel> self, Async<void> task) {
  co_await std::move(task);
  if (self)
    --self->running_;
}

// The generation is taken when the read is requested, not when it finishes. If reads 4 and 5
// overlap and 5 finishes first, 4 is dropped; if 4 finishes first, it shows until 5 replaces it.
void PortfolioReviewModel::reload() { spawn(reloadTask(QPointer(this), coordinator_, ++reloadGeneration_)); }

// Static, with the coordinator passed separately, because the model may be destroyed during the
// await; self must be tested again before it is used.
Async<void> PortfolioReviewModel::reloadTask(QPointer<PortfolioReviewModel> self, AppCoordinator &coordinator,
                                             std::int64_t generation) {
  std::optional<NativePortfolioState> document;
  std::exception_ptr failure;
  try {
    document = co_await paperReviewState(coordinator);
  } catch (...) {
    failure = std::current_exception();
  }
  // A read that a newer one has already replaced on screen is dropped.
  if (!self || generation < self->appliedGeneration_)
    co_return;
  // Recorded for a failed read too, so an older read that finishes later cannot replace the newer
  // outcome.
  self->appliedGeneration_ = generation;
  // A failed read keeps the previous document on screen. A successful one leaves error alone, so
  // the message of an action that failed just before its reload stays visible.
  if (failure)
    self->error = failureText(failure);
  else
    self->state = std::move(document);
  emit self->changed();
}

void PortfolioReviewModel::operate(Action action) {
  if (busy)
    return;
  // Set before the task is spawned, so a second click is refused even if the first task has not
  // begun its work.
  busy = true;
  emit changed();
  spawn(operateTask(QPointer(this), coordinator_, std::move(action)));
}

// Taking the action by value keeps the callable and its captures alive in this coroutine's frame
// while the task it returned is awaited.
Async<void> PortfolioReviewModel::operateTask(QPointer<PortfolioReviewModel> self, AppCoordinator &coordinator,
                                              Action action) {
  if (!self)
    co_return;
  self->error.reset();
  emit self->changed();
  std::exception_ptr failure;
  try {
    co_await action(coordinator, self);
  } catch (...) {
    // The failure is only stored here, since co_await is not allowed inside a handler and the
    // reload below must run after failures as well.
    failure = std::current_exception();
  }
  if (!self)
    co_return;
  if (failure) {
    self->error = failureText(failure);
    emit self->changed();
  }
  // Awaited directly instead of calling reload(), so busy stays set until the fresh document has
  // been read. The new generation also makes any earlier read still under way lose to this one.
  co_await reloadTask(self, coordinator, ++self->reloadGeneration_);
  if (!self)
    co_return;
  self->busy = false;
  emit self->changed();
}

// Turns a failure caught before any task existed into a task that fails when awaited, so
// operateTask reports it like any other. The unreachable co_return is what makes this a coroutine;
// without it the rethrow would leave the call itself.
Async<void> PortfolioReviewModel::failedAction(std::exception_ptr failure) {
  std::rethrow_exception(failure);
  co_return;
}

void PortfolioReviewModel::loadSEC(const NativePortfolioState &document) {
  // The document is copied into the action because the caller's reference may point into state,
  // which a reload can replace while the task waits.
  operate([document](AppCoordinator &coordinator, QPointer<PortfolioReviewModel> self) {
    return secRefresh(coordinator, self, document);
  });
}

Async<void> PortfolioReviewModel::secRefresh(AppCoordinator &coordinator, QPointer<PortfolioReviewModel> self,
                                             NativePortfolioState document) {
  // Catches its own failures: operate always reloads after it.
  std::vector<std::string> failures;
  // Holds the message when the refresh as a whole throws, as opposed to the list of partial
  // failures it returns; the two are worded differently below.
  std::optional<std::string> refused;
  try {
    failures = co_await refreshSecClassifications(coordinator, std::move(document));
  } catch (const std::exception &failure) {
    refused = failure.what();
  }
  if (!self)
    co_return;
  if (refused) {
    // No signal is needed here: operateTask emits after its reload and again when it clears busy.
    self->error = *refused;
    co_return;
  }
  if (failures.empty())
    co_return;
  // Two failures "A" and "B" read "Partial SEC coverage: A; B".
  std::string line = "Partial SEC coverage: ";
  for (std::size_t i = 0; i < failures.size(); ++i)
    line += (i == 0 ? "" : "; ") + failures[i];
  self->error = std::move(line);
}

void PortfolioReviewModel::importClassifications(const NativePortfolioState &document, QWidget *dialogParent) {
  // The dialog runs before operate, so cancelling leaves busy and the error line untouched.
  const std::optional<QString> chosen =
      fileDialogsOf(coordinator_.dependencies()).openFileName(dialogParent, kReviewJsonFilter);
  if (!chosen || chosen->isEmpty())
    return;
  // The ledger identity comes from the document the caller passed, not from whatever ledger is
  // published when the task runs.
  operate([file = std::filesystem::path(chosen->toStdString()), ledgerID = PaperLedgerSummary::identity(document)](
              AppCoordinator &coordinator, QPointer<PortfolioReviewModel>) {
    return importClassificationsFile(coordinator, file, ledgerID);
  });
}

void PortfolioReviewModel::saveRiskRule() {
  // The form is copied at the click, so later edits do not alter the rule being saved. The percent
  // becomes a ratio here: 25 is sent as 0.25.
  operate([metric = metric, ratio = threshold / 100, target = target, notify = notify](
              AppCoordinator &coordinator, QPointer<PortfolioReviewModel>) {
    return addPaperRiskRule(coordinator, metric, ratio, target, notify);
  });
}

void PortfolioReviewModel::refreshAndCheckRisk() {
  operate([](AppCoordinator &coordinator, QPointer<PortfolioReviewModel>) { return checkPaperRiskRules(coordinator); });
}

void PortfolioReviewModel::rearmRule(const std::string &id) {
  operate([id](AppCoordinator &coordinator, QPointer<PortfolioReviewModel>) {
    // The last argument picks the operation: false re-arms, while deleteRule passes true.
    return managePaperRiskRule(coordinator, id, false);
  });
}

void PortfolioReviewModel::deleteRule(const std::string &id) {
  operate([id](AppCoordinator &coordinator, QPointer<PortfolioReviewModel>) {
    return managePaperRiskRule(coordinator, id, true);
  });
}

// Builds the record from the form, with currency and kind fixed. Only the amount is checked here,
// by throwing, so callers must turn the exception into an error line. A ticker typed as " aapl "
// becomes "AAPL".
DividendDeclaration PortfolioReviewModel::declaration() const {
  const std::optional<double> amount = parseDecimalOrNonFinite(perShare);
  if (!amount)
    throw SelectionError::invalid("Enter a documented per-share amount.");
  return DividendDeclaration{.ticker = upperCased(trimmedSpacesAndTabs(ticker)),
                             .exDate = exDate,
                             .paidAt = paidAt,
                             .amountPerShare = *amount,
                             .currency = "USD",
                             .sourceURL = issuerURL,
                             .kind = "ordinary cash"};
}

void PortfolioReviewModel::findDividendCandidates() {
  operate([lookup = ticker](AppCoordinator &coordinator, QPointer<PortfolioReviewModel> self) {
    return candidateLookup(coordinator, self, lookup);
  });
}

Async<void> PortfolioReviewModel::candidateLookup(AppCoordinator &coordinator, QPointer<PortfolioReviewModel> self,
                                                  std::string ticker) {
  std::vector<MarketDividend> events = co_await findDividendEvents(coordinator, std::move(ticker));
  if (!self)
    co_return;
  // The result is stored and shown before the empty check, so an empty answer also clears the
  // candidates of an earlier lookup. The throw then reaches the error line through operateTask.
  self->candidates = std::move(events);
  emit self->changed();
  if (self->candidates.empty())
    throw SelectionError::invalid("Provider returned no dividend events for the two-year window.");
}

// Takes only the date; the per-share amount stays as entered. The preview was worked out for the
// earlier date, so it is dropped.
void PortfolioReviewModel::useCandidateExDate(const MarketDividend &event) {
  exDate = formatDayGMT(event.date);
  preview.reset();
  emit changed();
}

void PortfolioReviewModel::importDividend(QWidget *dialogParent) {
  const std::optional<QString> chosen =
      fileDialogsOf(coordinator_.dependencies()).openFileName(dialogParent, kReviewJsonFilter);
  if (!chosen || chosen->isEmpty())
    return;
  // Decoded and validated in a local first, so a file that fails leaves the form as it was. This
  // runs directly on the GUI thread, outside operate, with no busy state or reload.
  DividendDeclaration imported;
  try {
    const std::string bytes = readImportFile(std::filesystem::path(chosen->toStdString()), kReviewImportByteLimit);
    imported = decodeJsonText<DividendDeclaration>(bytes);
    imported.validate(coordinator_.dependencies().wallClock->now());
  } catch (const std::exception &failure) {
    error = failure.what();
    emit changed();
    return;
  }
  ticker = imported.ticker;
  exDate = imported.exDate;
  paidAt = imported.paidAt;
  // The form holds the amount as text, which declaration() parses again later.
  perShare = shortestDoubleText(imported.amountPerShare);
  issuerURL = imported.sourceURL;
  preview.reset();
  error.reset();
  emit changed();
}

void PortfolioReviewModel::previewEntitlement() {
  operate([](AppCoordinator &coordinator, QPointer<PortfolioReviewModel> self) -> Async<void> {
    // declaration() can throw before there is a task to await, so the failure is wrapped in one.
    // It reads the form when the action runs; operateTask has checked self by then, with no await
    // in between.
    try {
      return entitlementPreview(coordinator, self, self->declaration());
    } catch (...) {
      return failedAction(std::current_exception());
    }
  });
}

Async<void> PortfolioReviewModel::entitlementPreview(AppCoordinator &coordinator, QPointer<PortfolioReviewModel> self,
                                                     DividendDeclaration declaration) {
  // Reads the ledger again instead of using state, so the share count does not rest on an outdated
  // document.
  const NativePortfolioState document = co_await paperReviewState(coordinator);
  if (!self)
    co_return;
  const double shares = DividendEntitlement::shares(declaration, document, coordinator.dependencies().wallClock->now());
  self->preview = dividendPreviewLine(shares, declaration.amountPerShare);
  emit self->changed();
}

void PortfolioReviewModel::reconcileDeclaration() {
  // Wraps a bad form as previewEntitlement does; the reload after the action brings the updated
  // ledger on screen.
  operate([](AppCoordinator &coordinator, QPointer<PortfolioReviewModel> self) -> Async<void> {
    try {
      return reconcilePaperDividend(coordinator, self->declaration());
    } catch (...) {
      return failedAction(std::current_exception());
    }
  });
}

} // namespace lv
