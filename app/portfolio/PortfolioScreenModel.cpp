// The portfolio screen's view model.
#include "app/portfolio/PortfolioScreenModel.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorChart.hpp"
#include "app/core/AppCoordinatorExport.hpp"
#include "app/core/AppCoordinatorPortfolio.hpp"
#include "app/core/DesktopSeams.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/foundation/SelectionDates.hpp"
#include "core/foundation/Text.hpp"
#include "core/portfolio/NativePortfolioService.hpp"
#include "core/records/OrderRecords.hpp"
#include "core/settings/Watchlist.hpp"

#include <cmath>
#include <exception>
#include <filesystem>
#include <utility>

namespace lv {

// Holds the inputs and the selection of the portfolio screen, decides which block it shows, and
// runs its actions as coroutines on the coordinator's task scope. Balances and orders are read
// from the coordinator's store on each call; start() connects the store so that its changes reach
// changed(). Tasks can outlive this object, so they hold a QPointer and test it after waiting,
// while the coordinator is held by reference and must outlive them. Both date fields start at
// today, the baseline by GMT and the record date through formatDayInZone, so they can differ
// around midnight.
PortfolioScreenModel::PortfolioScreenModel(AppCoordinator &coordinator, QObject *parent)
    : QObject(parent), setupBaseline(formatDayGMT(coordinator.dependencies().wallClock->now())),
      recordDate(formatDayInZone(coordinator.dependencies().wallClock->now())), coordinator_(coordinator) {}

PortfolioScreenModel::~PortfolioScreenModel() = default;

const PortfolioSnapshot &PortfolioScreenModel::portfolio() const { return coordinator_.portfolioStore.portfolio(); }

const std::vector<ExecutionOrder> &PortfolioScreenModel::orders() const { return coordinator_.portfolioStore.orders(); }

// A snapshot with no status counts as available; only these two exact values block the book and
// the order forms.
bool PortfolioScreenModel::balancesUnavailable() const {
  const std::optional<std::string> &status = portfolio().dataStatus;
  return status && (*status == "not_loaded" || *status == "load_error");
}

// The order of the tests matters. A setup the user asked for wins; after that, an empty snapshot
// proves nothing while balances are not loaded, so it must not be taken for a missing portfolio.
bool PortfolioScreenModel::needsSetup() const {
  if (isStartingNewPortfolio)
    return true;
  if (balancesUnavailable())
    return false;
  const PortfolioSnapshot &snapshot = portfolio();
  // One holding or one order is enough to show the book, even without a profile.
  return !snapshot.profile && snapshot.holdings.empty() && orders().empty();
}

std::string PortfolioScreenModel::portfolioName() const {
  const PortfolioSnapshot &snapshot = portfolio();
  return snapshot.profile ? snapshot.profile->name : std::string("Paper Portfolio");
}

PortfolioScreenModel::FinalBlock PortfolioScreenModel::finalBlock() const {
  // The banner wins even while a new portfolio is being started.
  if (balancesUnavailable())
    return FinalBlock::loadBanner;
  if (needsSetup())
    return FinalBlock::setup;
  return FinalBlock::book;
}

std::vector<PortfolioHolding> PortfolioScreenModel::sortedHoldings() const {
  // The lv:: prefix is needed: the member of the same name hides the free function, and an
  // unqualified call would not compile.
  return lv::sortedHoldings(portfolio(), sort);
}

// Returns a copy of the selected holding. If nothing is selected, or the ticker is no longer held,
// it falls back to the first holding in the current sort order, and gives nothing for an empty
// book.
std::optional<PortfolioHolding> PortfolioScreenModel::selectedHolding() const {
  const std::vector<PortfolioHolding> &holdings = portfolio().holdings;
  if (selectedHoldingTicker)
    for (const PortfolioHolding &holding : holdings)
      if (holding.ticker == *selectedHoldingTicker)
        return holding;
  std::vector<PortfolioHolding> sorted = sortedHoldings();
  if (sorted.empty())
    return std::nullopt;
  return std::move(sorted.front());
}

bool PortfolioScreenModel::canCreatePortfolio() const {
  return lv::canCreatePortfolio(setupName, setupCapital, setupBaseline);
}

bool PortfolioScreenModel::canRecordHolding() const {
  if (trimmedSpacesAndTabs(recordTicker).empty())
    return false;
  const std::optional<double> quantity = readNumber(recordQuantity);
  // Written as !(x > 0) so that NaN fails along with zero and negative numbers; x <= 0 would let
  // NaN through.
  if (!quantity || !(*quantity > 0))
    return false;
  const std::optional<double> price = readNumber(recordPrice);
  if (!price || !(*price > 0))
    return false;
  return !isRecording && !balancesUnavailable();
}

bool PortfolioScreenModel::canSubmitManualOrder() const {
  const PortfolioStore &store = coordinator_.portfolioStore;
  if (trimmed(store.manualOrderTicker()).empty())
    return false;
  const std::optional<double> quantity = readNumber(store.manualOrderQuantity());
  if (!quantity || !std::isfinite(*quantity) || !(*quantity > 0))
    return false;
  const std::string &action = store.manualOrderAction();
  // The action has to match in lower case exactly; any other text keeps the order from being
  // submitted.
  if (action != "buy" && action != "sell")
    return false;
  return !store.isPlacingManualOrder() && !balancesUnavailable();
}

std::string PortfolioScreenModel::recordDateLimit() const {
  // Worked out on every call, so the limit moves on when the screen stays open past midnight,
  // unlike recordDate, which is set once.
  return formatDayInZone(coordinator_.dependencies().wallClock->now());
}

std::optional<Watchlist> PortfolioScreenModel::tickerMenuWatchlist() const {
  std::optional<Watchlist> list = coordinator_.researchStore.currentWatchlist();
  if (!list || list->tickers.empty())
    return std::nullopt;
  return list;
}

void PortfolioScreenModel::edit(const std::function<void(PortfolioScreenModel &)> &change) {
  change(*this);
  emit changed();
}

// The count goes up before the task is handed over, and counted() lowers it when the task ends, so
// a task still waiting to start is included.
void PortfolioScreenModel::spawn(Async<void> task) {
  ++running_;
  coordinator_.tasks().spawn(counted(QPointer(this), std::move(task)));
}

// Awaits the task to its end even if the model has gone meanwhile; only the count is skipped then.
Async<void> PortfolioScreenModel::counted(QPointer<PortfolioScreenModel> self, Async<void> task) {
  co_await std::move(task);
  if (self)
    --self->running_;
}

void PortfolioScreenModel::start() {
  if (started_)
    return;
  started_ = true;
  // Taken before connecting, so the first store change is compared with the holdings already on
  // show.
  seenHoldings_ = portfolio().holdings;
  connect(&coordinator_.portfolioStore, &ObservableStore::changed, this, &PortfolioScreenModel::storeChanged);
  spawn(startTask(QPointer(this), coordinator_));
}

Async<void> PortfolioScreenModel::startTask(QPointer<PortfolioScreenModel> self, AppCoordinator &coordinator) {
  co_await refreshPortfolio(coordinator);
  // A selection made while the refresh was running is kept; only an empty one gets the first
  // sorted holding.
  if (!self || self->selectedHoldingTicker)
    co_return;
  const std::vector<PortfolioHolding> sorted = self->sortedHoldings();
  if (sorted.empty())
    co_return;
  self->selectedHoldingTicker = sorted.front().ticker;
  emit self->changed();
}

void PortfolioScreenModel::storeChanged() {
  const std::vector<PortfolioHolding> &holdings = portfolio().holdings;
  // Every store change is passed on, but the selection is looked at again only when the holdings
  // differ, so order updates cannot move it.
  if (holdings != seenHoldings_) {
    seenHoldings_ = holdings;
    repointSelection();
  }
  emit changed();
}

// Keeps the selection while its ticker is still held. If B was selected and only A and C remain,
// it moves to whichever sorts first; with no holdings it is cleared.
void PortfolioScreenModel::repointSelection() {
  const std::vector<PortfolioHolding> &holdings = portfolio().holdings;
  if (selectedHoldingTicker)
    for (const PortfolioHolding &holding : holdings)
      if (holding.ticker == *selectedHoldingTicker)
        return;
  const std::vector<PortfolioHolding> sorted = sortedHoldings();
  if (sorted.empty())
    selectedHoldingTicker.reset();
  else
    selectedHoldingTicker = sorted.front().ticker;
}

void PortfolioScreenModel::refresh() { spawn(refreshPortfolio(coordinator_)); }

void PortfolioScreenModel::exportCSV() { spawn(exportPortfolioToCSV(coordinator_)); }

void PortfolioScreenModel::startNewPortfolio() {
  confirmNewPortfolio = false;
  isStartingNewPortfolio = true;
  emit changed();
}

void PortfolioScreenModel::createPortfolio() {
  // Capital that cannot be read is passed on as 0. The form values are copied into the task, so
  // later edits do not alter a creation already under way.
  const double capital = readNumber(setupCapital).value_or(0);
  spawn(createTask(QPointer(this), coordinator_, setupName, capital, setupBaseline));
}

Async<void> PortfolioScreenModel::createTask(QPointer<PortfolioScreenModel> self, AppCoordinator &coordinator,
                                             std::string name, double capital, std::string baseline) {
  const bool created = co_await createPaperPortfolio(coordinator, std::move(name), capital,
                                                     SelectionDates::parse(baseline));
  // The setup form is left only on success; after a failure it stays open with the values entered.
  if (!created || !self)
    co_return;
  self->isStartingNewPortfolio = false;
  emit self->changed();
}

// Unreadable numbers or an invalid day end the call without a message. The day must be checked
// here because recordTask() dereferences the parsed date without a test. isRecording is raised
// before the task starts, so canRecordHolding() turns false at once.
void PortfolioScreenModel::recordHolding() {
  const std::optional<double> quantity = readNumber(recordQuantity);
  const std::optional<double> price = readNumber(recordPrice);
  if (!quantity || !price || !parseDayGMT(recordDate))
    return;
  isRecording = true;
  emit changed();
  // The task runs on the coordinator's scope and finishes even when the window closes first.
  spawn(recordTask(QPointer(this), coordinator_, recordTicker, *quantity, *price, recordDate, recordNote));
}

Async<void> PortfolioScreenModel::recordTask(QPointer<PortfolioScreenModel> self, AppCoordinator &coordinator,
                                             std::string ticker, double quantity, double price, std::string day,
                                             std::string note) {
  NativePortfolioService &service = coordinator.nativePortfolio;
  // The picked calendar day at midnight UTC, as CSV rows are stored, so the ledger keeps that day
  // wherever the user is.
  const Date tradeDate = *parseDayGMT(day);
  // Runs in the background, so it takes its own copies of the values. Only the service is held by
  // reference, and it belongs to the coordinator.
  const auto record = [&service, ticker, quantity, price, tradeDate, note] {
    return service.recordHolding(ticker, quantity, price, tradeDate, note);
  };
  std::string failure;
  try {
    PortfolioSnapshot snapshot = co_await coordinator.tasks().background(record);
    coordinator.portfolioStore.portfolio.set(std::move(snapshot));
  } catch (const std::exception &error) {
    failure = error.what();
  }
  if (!failure.empty()) {
    coordinator.showToast("Unable to record holding: " + failure, ToastType::error);
    // The fields are kept after a failure so the user can correct and retry; only the recording
    // flag is released.
    if (self) {
      self->isRecording = false;
      emit self->changed();
    }
    co_return;
  }
  // The lot is saved: an orders read that fails now must not invite a second record of it. The
  // refresh below reloads the orders.
  try {
    const auto listOrders = [&service] { return service.orders(); };
    std::vector<ExecutionOrder> orders = co_await coordinator.tasks().background(listOrders);
    coordinator.portfolioStore.orders.set(std::move(orders));
  } catch (const std::exception &) {
  }
  coordinator.showToast("Recorded " + Fmt::decimal(quantity, 2) + " " + upperCased(ticker) + " at " +
                            Fmt::currency(price, 2) + ". Refreshing market value\xE2\x80\xA6",
                        ToastType::success);
  // isRecording stays true until this refresh ends, so the same form contents cannot be recorded
  // twice in between.
  co_await refreshPortfolio(coordinator);
  if (!self)
    co_return;
  self->isRecording = false;
  // The date is not cleared, so several lots of one day can be entered in a row.
  self->recordTicker.clear();
  self->recordQuantity.clear();
  self->recordPrice.clear();
  self->recordNote.clear();
  emit self->changed();
}

void PortfolioScreenModel::placeManualOrder() { spawn(lv::placeManualOrder(coordinator_)); }

void PortfolioScreenModel::chooseCSV(QWidget *dialogParent) {
  const std::optional<QString> chosen = fileDialogsOf(coordinator_.dependencies())
                                            .openFileName(dialogParent, QStringLiteral("CSV or text (*.csv *.txt)"));
  // No value and an empty path both mean that no file was chosen, and nothing is started.
  if (!chosen || chosen->isEmpty())
    return;
  spawn(importPaperHoldingsCSV(coordinator_, std::filesystem::path(chosen->toStdString())));
}

void PortfolioScreenModel::openChart(const std::string &ticker) {
  // The task starts on the next turn, after the main window already shows the charts.
  coordinator_.tasks().spawn(openChartTicker(coordinator_, ticker));
  coordinator_.selectedSidebar.set(SidebarItem::charts);
}

} // namespace lv
