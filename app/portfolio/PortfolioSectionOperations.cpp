// The coordinator's operations for the ledger panel and the evidence review.
#include "app/portfolio/PortfolioSectionOperations.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/NotificationManager.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"
#include "core/portfolio/HoldingClassification.hpp"
#include "core/portfolio/NativePortfolioService.hpp"
#include "core/sec/NativeXBRLService.hpp"
#include "core/sec/SECRequestThrottle.hpp"

#include <memory>
#include <utility>

namespace lv {

namespace {

// Runs ledger, SEC and market-data work as background jobs of the coordinator and hands the
// results back to the awaiting caller. The usual path is a lambda that holds the service by
// reference and its arguments by value, a co_await on the job, then a new snapshot set in
// portfolioStore. A throw in the job leaves at the co_await, before anything is published.
// Listing, exporting, saving classifications and adding or managing rules leave the store alone.
// SEC lookups use the throttle from the dependencies when one is set, else the shared one.
SECRequestThrottle &sectionSecThrottle(const AppDependencies &deps) {
  return deps.secThrottle ? *deps.secThrottle : SECRequestThrottle::shared();
}

} // namespace

Async<std::vector<PaperLedgerSummary>> listPaperLedgers(AppCoordinator &coordinator) {
  // The capture binds to the coordinator's own service and copies nothing, so the coordinator must
  // stay alive until the job ends.
  const auto work = [&service = coordinator.nativePortfolio] { return service.ledgers(); };
  co_return co_await coordinator.tasks().background(work);
}

Async<std::vector<PaperEquityObservation>> listPaperObservations(AppCoordinator &coordinator) {
  // The result goes to the caller alone; nothing is kept in portfolioStore, so each call asks the
  // service again.
  const auto work = [&service = coordinator.nativePortfolio] { return service.performanceObservations(); };
  co_return co_await coordinator.tasks().background(work);
}

Async<std::vector<PaperDistribution>> listPaperDistributions(AppCoordinator &coordinator) {
  const auto work = [&service = coordinator.nativePortfolio] { return service.distributions(); };
  co_return co_await coordinator.tasks().background(work);
}

Async<std::vector<PaperAttributionRow>> listPaperAttribution(AppCoordinator &coordinator) {
  const auto work = [&service = coordinator.nativePortfolio] { return service.attribution(); };
  co_return co_await coordinator.tasks().background(work);
}

// The id is taken by value so that it lives in the coroutine's frame. A reference to the caller's
// string could dangle once the coroutine has suspended.
Async<void> openPaperLedger(AppCoordinator &coordinator, std::string id) {
  NativePortfolioService &service = coordinator.nativePortfolio;
  const auto activate = [&service, id] { return service.activateLedger(id); };
  PortfolioSnapshot snapshot = co_await coordinator.tasks().background(activate);
  // Published before the orders are fetched. Until the second set, observers see the new snapshot
  // beside the earlier orders, and if fetching the orders throws, this snapshot stays in place.
  coordinator.portfolioStore.portfolio.set(std::move(snapshot));
  // orders() takes no ledger id, so it has to run after the activation has finished.
  const auto listOrders = [&service] { return service.orders(); };
  std::vector<ExecutionOrder> orders = co_await coordinator.tasks().background(listOrders);
  coordinator.portfolioStore.orders.set(std::move(orders));
}

Async<void> setPaperBenchmark(AppCoordinator &coordinator, std::string ticker) {
  NativePortfolioService &service = coordinator.nativePortfolio;
  // Both calls share one job so that the snapshot is read after the benchmark is stored. If
  // setBenchmark throws, portfolio() is not reached and the store keeps its present snapshot.
  const auto store = [&service, ticker] {
    service.setBenchmark(ticker);
    return service.portfolio();
  };
  PortfolioSnapshot snapshot = co_await coordinator.tasks().background(store);
  coordinator.portfolioStore.portfolio.set(std::move(snapshot));
}

Async<void> recordPaperReceipt(AppCoordinator &coordinator, std::string ticker, double cashAmount, std::string paidAt,
                               std::string sourceURL) {
  const auto record = [&service = coordinator.nativePortfolio, ticker, cashAmount, paidAt, sourceURL] {
    // recordDistribution returns the updated snapshot itself, so no separate portfolio() call is
    // needed here.
    return service.recordDistribution(ticker, cashAmount, paidAt, sourceURL);
  };
  PortfolioSnapshot snapshot = co_await coordinator.tasks().background(record);
  coordinator.portfolioStore.portfolio.set(std::move(snapshot));
}

Async<void> exportPaperLedger(AppCoordinator &coordinator, std::filesystem::path file) {
  const auto write = [&service = coordinator.nativePortfolio, file] {
    // The export is evaluated first, as an argument. If it throws, the write is not started and
    // the chosen file is not touched.
    writeFileAtomically(file, service.exportLedger());
  };
  co_await coordinator.tasks().background(write);
}

Async<NativePortfolioState> paperReviewState(AppCoordinator &coordinator) {
  // Returns the state by value. A caller can keep it and pass it to refreshSecClassifications,
  // which takes both the positions and the ledger identity from it.
  const auto work = [&service = coordinator.nativePortfolio] { return service.reviewState(); };
  co_return co_await coordinator.tasks().background(work);
}

Async<std::vector<std::string>> refreshSecClassifications(AppCoordinator &coordinator, NativePortfolioState document) {
  // Exactly thirty positions pass and thirty-one are refused, before a client is built.
  if (document.positions.size() > kSecRefreshHoldingLimit)
    throw SelectionError::invalid(
        "SEC refresh is limited to thirty holdings; use a reviewed JSON batch for larger portfolios.");
  const AppDependencies &deps = coordinator.dependencies();
  // A client of its own per refresh, so the ticker map is fetched again each time.
  auto client = std::make_shared<NativeXBRLService>(*deps.http, *deps.wallClock, sectionSecThrottle(deps),
                                                    SECEndpoints::fromSettings(*deps.defaults));
  std::vector<HoldingClassification> classifications;
  std::vector<std::string> failures;
  for (const auto &position : document.positions) {
    const std::string ticker = position.ticker;
    // The lambda copies the shared pointer, so the client lives as long as the job that uses it.
    const auto classify = [client, ticker] { return client->classification(ticker); };
    // The try sits inside the loop so that one failed ticker does not stop the rest. With three
    // positions and the second failing, two classifications are saved and one failure line is
    // returned.
    try {
      classifications.push_back(co_await coordinator.tasks().background(classify));
    } catch (const std::exception &failure) {
      failures.push_back(ticker + ": " + failure.what());
    }
    // Checked after each ticker, whether it succeeded or failed. Cancelling returns before the
    // save, so the classifications gathered so far are dropped and the ledger is not written.
    if (coordinator.tasks().isCancelled())
      co_return failures;
  }
  // The id is taken from document, not from whichever ledger is active now, because another one
  // may have been opened during the lookups. The save also runs when every lookup failed, then
  // with an empty list.
  const auto save = [&service = coordinator.nativePortfolio, classifications = std::move(classifications),
                     ledgerID = PaperLedgerSummary::identity(document)] {
    service.saveClassifications(classifications, ledgerID);
  };
  co_await coordinator.tasks().background(save);
  co_return failures;
}

Async<void> importClassificationsFile(AppCoordinator &coordinator, std::filesystem::path file, std::string ledgerID) {
  const auto import = [&service = coordinator.nativePortfolio, file, ledgerID] {
    // Reading, decoding and saving happen in this order within one job. A file that is too large
    // or does not decode throws before saveClassifications, so nothing from it is stored in part.
    const std::string bytes = readImportFile(file, kReviewImportByteLimit);
    const auto classifications = decodeJsonText<std::vector<HoldingClassification>>(bytes);
    service.saveClassifications(classifications, ledgerID);
  };
  co_await coordinator.tasks().background(import);
}

Async<void> addPaperRiskRule(AppCoordinator &coordinator, PortfolioRiskMetric metric, double threshold,
                             std::string target, bool notifications) {
  // Here notifications is the rule's on/off flag, copied into the job; in checkPaperRiskRules the
  // same name is the notification manager, held by reference.
  const auto add = [&service = coordinator.nativePortfolio, metric, threshold, target, notifications] {
    service.addRiskRule(metric, threshold, target, notifications);
  };
  co_await coordinator.tasks().background(add);
}

Async<void> checkPaperRiskRules(AppCoordinator &coordinator) {
  const auto check = [&service = coordinator.nativePortfolio, &notifications = coordinator.notificationManager] {
    // The callback lets the service send alerts without knowing the notification manager, and
    // passes the result of deliverAlert back to it.
    service.checkRiskRules([&notifications](const std::string &title, const std::string &body) {
      return notifications.deliverAlert(title, body);
    });
    // Read after the check in the same job, so the published snapshot includes what the check
    // changed.
    return service.portfolio();
  };
  PortfolioSnapshot snapshot = co_await coordinator.tasks().background(check);
  coordinator.portfolioStore.portfolio.set(std::move(snapshot));
}

Async<void> managePaperRiskRule(AppCoordinator &coordinator, std::string id, bool deleteRule) {
  // Nothing is returned or published, so a view that lists the rules has to load them again
  // afterwards.
  const auto manage = [&service = coordinator.nativePortfolio, id, deleteRule] { service.manageRiskRule(id, deleteRule); };
  co_await coordinator.tasks().background(manage);
}

Async<std::vector<MarketDividend>> findDividendEvents(AppCoordinator &coordinator, std::string ticker) {
  const AppDependencies &deps = coordinator.dependencies();
  // Every lookup has a client, and so a response cache, of its own.
  auto client = std::make_shared<NativeMarketDataService>(*deps.http, *deps.wallClock, *deps.steadyClock, *deps.defaults);
  // Asks for 730 days, 2 x 365, of daily bars. The bars themselves are not used; only the currency
  // and the dividend list of the response are.
  const auto lookup = [client, ticker] { return client->candles(ticker, "1d", 730); };
  MarketCandlesResponse response = co_await coordinator.tasks().background(lookup);
  // A missing currency is refused like a foreign one, and presence is tested first so that an
  // empty optional is not read. The match is exact: "usd" would be refused.
  if (!response.currency || *response.currency != "USD")
    throw SelectionError::invalid("Dividend discovery supports USD instruments only.");
  // A response with no dividend list and one with an empty list both give an empty vector, so
  // callers need no separate case.
  co_return response.dividends.value_or(std::vector<MarketDividend>{});
}

Async<void> reconcilePaperDividend(AppCoordinator &coordinator, DividendDeclaration declaration) {
  // The job takes its own copy of the whole declaration and so does not depend on the coroutine's
  // parameter.
  const auto reconcile = [&service = coordinator.nativePortfolio, declaration] {
    return service.reconcileDividend(declaration);
  };
  PortfolioSnapshot snapshot = co_await coordinator.tasks().background(reconcile);
  // Reached only when the reconciliation succeeded; a refused declaration leaves the published
  // snapshot as it was.
  coordinator.portfolioStore.portfolio.set(std::move(snapshot));
}

} // namespace lv
