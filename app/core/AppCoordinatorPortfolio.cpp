// The coordinator's paper-portfolio operations: service calls off the GUI thread, results on it.
#include "app/core/AppCoordinatorPortfolio.hpp"

#include "app/core/AppCoordinator.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/foundation/NumberText.hpp"
#include "core/foundation/Text.hpp"
#include "core/portfolio/NativePortfolioService.hpp"
#include "core/research/ResearchRunRecords.hpp"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace lv {

namespace {

constexpr const char *kNotUtf8Description = "The file is not valid UTF-8 text.";

// Puts one failure in three places: an error snapshot replaces the portfolio shown, the message
// replaces the whole list of research notes, and a toast announces it. Orders already in the store
// are left alone.
void publishPortfolioFailure(AppCoordinator &coordinator, const std::string &description) {
  coordinator.portfolioStore.portfolio.set(PortfolioSnapshot::loadError(description));
  const std::string message = "Unable to refresh portfolio: " + description;
  coordinator.researchStore.notes.set({message});
  coordinator.showToast(message, ToastType::error);
}

// Said once, where the order was placed: the form keeps it under its button until the next
// submission, and no toast repeats it over the holdings beside the form.
void reportManualOrderFailure(AppCoordinator &coordinator, std::string failure) {
  coordinator.portfolioStore.manualOrderFailure.set(std::move(failure));
}

} // namespace

// Asks no service: it sets the same unavailable record and error status at each call, so the two
// cannot disagree after a refresh or an import.
void refreshPublicTrackRecord(AppCoordinator &coordinator) {
  coordinator.portfolioStore.publicTrackRecord.set(PublicTrackRecord::unavailable());
  coordinator.portfolioStore.publicTrackRecordStatus.set(
      {DiagnosticSeverity::error, "Public track record is unavailable in native mode; no verified ledger was generated"});
}

Async<void> refreshPortfolio(AppCoordinator &coordinator) {
  NativePortfolioService &service = coordinator.nativePortfolio;
  std::string failure;
  try {
    const auto refresh = [&service] { return service.refreshPortfolio(); };
    // The snapshot is published before the orders are asked for. If the order listing then throws,
    // the catch below leads to publishPortfolioFailure, which replaces this fresh snapshot with
    // the error one.
    PortfolioSnapshot snapshot = co_await coordinator.tasks().background(refresh);
    coordinator.portfolioStore.portfolio.set(std::move(snapshot));
    const auto listOrders = [&service] { return service.orders(); };
    std::vector<ExecutionOrder> orders = co_await coordinator.tasks().background(listOrders);
    coordinator.portfolioStore.orders.set(std::move(orders));
  } catch (const std::exception &error) {
    failure = error.what();
  }
  // Checked before the failure is published, so an operation cancelled midway raises no error
  // snapshot or toast. Whatever was set before the cancellation stays in the store.
  if (coordinator.tasks().isCancelled())
    co_return;
  if (!failure.empty())
    publishPortfolioFailure(coordinator, failure);
  // Reached after success and after failure alike; only cancellation skips it.
  refreshPublicTrackRecord(coordinator);
}

Async<void> importSelectedRunIntoPortfolio(AppCoordinator &coordinator) {
  const std::optional<RunDetail> &selected = coordinator.researchStore.selectedRunDetail();
  if (!selected) {
    coordinator.showToast("Select a complete research run before importing it.", ToastType::warning);
    co_return;
  }
  NativePortfolioService &service = coordinator.nativePortfolio;
  std::optional<PortfolioSnapshot> snapshot;
  std::string failure;
  try {
    // The run is copied into the closure because `selected` refers to the store's own value, which
    // may change while the import is awaited.
    const auto import = [&service, run = *selected] { return service.importRun(run); };
    snapshot = co_await coordinator.tasks().background(import);
  } catch (const std::exception &error) {
    failure = error.what();
  }
  // An empty optional marks the failure, so the test does not depend on the exception having any
  // text. The portfolio, track record and sidebar are then left as they were.
  if (!snapshot) {
    coordinator.showToast("Unable to import run: " + failure, ToastType::error);
    co_return;
  }
  coordinator.portfolioStore.portfolio.set(std::move(*snapshot));
  refreshPublicTrackRecord(coordinator);
  coordinator.selectedSidebar.set(SidebarItem::portfolio);
  coordinator.showToast("Run imported into local paper portfolio", ToastType::success);
}

// Returns true only when the portfolio was created and its orders were listed. False can therefore
// also follow a creation that took effect and is already published, when only the order listing
// failed.
Async<bool> createPaperPortfolio(AppCoordinator &coordinator, std::string name, double initialCapital,
                                 std::optional<Date> startDate) {
  NativePortfolioService &service = coordinator.nativePortfolio;
  std::optional<NativePortfolioService::CreatedPortfolio> created;
  try {
    const auto create = [&service, name, initialCapital, startDate] {
      return service.createPortfolio(name, initialCapital, startDate);
    };
    created = co_await coordinator.tasks().background(create);
  } catch (const std::exception &error) {
    // The setup form keeps the refusal under its fields; the toast only announces it.
    const std::string failure = std::string("Unable to create portfolio: ") + error.what();
    coordinator.portfolioStore.setupFailure.set(failure);
    coordinator.showToast(failure, ToastType::error);
    co_return false;
  }
  // Clears a refusal left by an earlier attempt as soon as creation succeeds, before the order
  // listing can fail.
  coordinator.portfolioStore.setupFailure.set(std::nullopt);
  // Prefers the name in the created profile, which is what the service recorded; the requested
  // name stands in only when the snapshot has no profile.
  const std::string shownName = created->snapshot.profile ? created->snapshot.profile->name : name;
  coordinator.portfolioStore.portfolio.set(created->snapshot);
  // The orders come before the success toast: a failure there is the outcome, and the only toast.
  try {
    const auto listOrders = [&service] { return service.orders(); };
    std::vector<ExecutionOrder> orders = co_await coordinator.tasks().background(listOrders);
    coordinator.portfolioStore.orders.set(std::move(orders));
  } catch (const std::exception &error) {
    coordinator.showToast(std::string("Unable to create portfolio: ") + error.what(), ToastType::error);
    co_return false;
  }
  // An archived path means an earlier ledger was set aside, and the message then names that file
  // instead of the starting cash. Only the file name is shown, not its folder.
  std::string message = created->archivedAt
                            ? "Portfolio \"" + shownName + "\" created. The previous ledger was archived to " +
                                  created->archivedAt->filename().string() + "."
                            : "Portfolio \"" + shownName + "\" created with " + Fmt::currency(initialCapital, 0) +
                                  " virtual cash.";
  coordinator.showToast(std::move(message), ToastType::success, shownName);
  co_return true;
}

// Works in stages, each with its own exit: read and check the text, import it, list the orders,
// then refresh. A failure up to the import leaves the portfolio store untouched.
Async<void> importPaperHoldingsCSV(AppCoordinator &coordinator, std::filesystem::path file) {
  const std::string fileName = file.filename().string();
  NativePortfolioService &service = coordinator.nativePortfolio;
  std::optional<std::string> text;
  std::string failure;
  try {
    const auto read = [file] {
      std::string bytes = readImportFile(file);
      // Checked inside the background closure, so bad encoding travels the same path as a read
      // error and gets the "Unable to read" toast with the file name.
      if (!isValidUtf8(bytes))
        throw std::runtime_error(kNotUtf8Description);
      return bytes;
    };
    text = co_await coordinator.tasks().background(read);
  } catch (const std::exception &error) {
    failure = error.what();
  }
  // Tests whether the read finished, not whether it found text: an empty file gives an engaged
  // optional with "" and goes on to the importer.
  if (!text) {
    coordinator.showToast("Unable to read " + fileName + ": " + failure, ToastType::error, fileName);
    co_return;
  }
  std::optional<NativePortfolioService::ImportedHoldings> imported;
  try {
    // The text is moved into the closure rather than copied, so `text` must not be read after this
    // line.
    const auto import = [&service, csv = std::move(*text)] { return service.importHoldingsCSV(csv); };
    imported = co_await coordinator.tasks().background(import);
  } catch (const std::exception &error) {
    failure = error.what();
  }
  if (!imported) {
    // Shown without a prefix, so the importer's own message has to make sense alone.
    coordinator.showToast(failure, ToastType::error);
    co_return;
  }
  coordinator.portfolioStore.portfolio.set(std::move(imported->snapshot));
  try {
    const auto listOrders = [&service] { return service.orders(); };
    std::vector<ExecutionOrder> orders = co_await coordinator.tasks().background(listOrders);
    coordinator.portfolioStore.orders.set(std::move(orders));
  } catch (const std::exception &error) {
    // The imported holdings are already published here; this exit skips the success toast and the
    // market refresh, not the import.
    coordinator.showToast(error.what(), ToastType::error);
    co_return;
  }
  coordinator.showToast("Imported " + std::to_string(imported->imported) + " holding row(s) from " + fileName +
                            ". Refreshing market values\u2026",
                        ToastType::success, fileName);
  // Runs last because it replaces the portfolio and orders again. It reports its own failures, so
  // an error snapshot can still follow the success toast.
  co_await refreshPortfolio(coordinator);
}

Async<void> placeManualOrder(AppCoordinator &coordinator) {
  PortfolioStore &store = coordinator.portfolioStore;
  // Nothing suspends between this test and setting the flag below, so two submissions on the GUI
  // thread cannot both pass. The refused one leaves the inputs and the form's message alone.
  if (store.isPlacingManualOrder()) {
    coordinator.showToast("Order already in flight. Wait for it to finish before submitting again.", ToastType::warning);
    co_return;
  }
  store.manualOrderFailure.set(std::nullopt);
  // " aapl " becomes "AAPL"; a text of blanks only becomes empty and is refused before any service
  // call.
  const std::string ticker = upperCased(trimmed(store.manualOrderTicker()));
  if (ticker.empty()) {
    reportManualOrderFailure(coordinator, "Enter a ticker before placing an order.");
    co_return;
  }
  const std::optional<double> quantity = parseDecimal(store.manualOrderQuantity());
  // The finite test is needed beside the sign test because NaN <= 0 is false and infinity is
  // positive. "2.5" passes; "0" and "-1" are refused.
  if (!quantity || !std::isfinite(*quantity) || *quantity <= 0) {
    reportManualOrderFailure(coordinator, "Enter a positive numeric quantity before placing an order.");
    co_return;
  }
  // Set only after validation, so the early returns above need not clear it. Each exit from here
  // on must, or later orders would be refused as still in flight.
  store.isPlacingManualOrder.set(true);
  NativePortfolioService &service = coordinator.nativePortfolio;
  std::optional<NativePortfolioService::PlacedOrder> placed;
  std::string failure;
  try {
    // The action is read from the store now and copied, so changing the form while the order runs
    // does not alter it.
    const auto place = [&service, ticker, action = store.manualOrderAction(), quantity = *quantity] {
      return service.placePaperOrder(ticker, action, quantity);
    };
    placed = co_await coordinator.tasks().background(place);
  } catch (const std::exception &error) {
    failure = error.what();
  }
  if (!placed) {
    store.isPlacingManualOrder.set(false);
    // A cancelled operation frees the form but leaves no failure text under its button.
    if (!coordinator.tasks().isCancelled())
      reportManualOrderFailure(coordinator, "Unable to place order: " + failure);
    co_return;
  }
  // Refers into `placed`, which lives until the coroutine ends; moving the snapshot member out on
  // the next line does not disturb the order.
  const ExecutionOrder &order = placed->order;
  store.portfolio.set(std::move(placed->snapshot));
  // The new order goes to the front of the list already held, without asking the service for the
  // orders again.
  store.orders.modify([&order](std::vector<ExecutionOrder> &orders) { orders.insert(orders.begin(), order); });
  // The inputs are emptied only after success; a failed order keeps them, so the user can correct
  // and resubmit.
  store.manualOrderTicker.set("");
  store.manualOrderQuantity.set("");
  coordinator.showToast("Paper " + order.action + " of " + Fmt::decimal(order.quantity, 2) + " " + order.ticker +
                            " recorded at " + Fmt::currency(order.price, 2) + " (virtual, not sent to a broker)",
                        ToastType::success);
  coordinator.researchStore.statusLine.set("Paper " + order.action + " " + order.status + " for " + order.ticker);
  store.isPlacingManualOrder.set(false);
}

} // namespace lv
