// The coordinator's operations for the ledger panel and the evidence review: each runs its ledger,
// SEC or market-data calls off the GUI thread and publishes into PortfolioStore where it says so.
// Failures pass through as thrown; the sections turn them into their error lines.
#pragma once

#include "app/core/Async.hpp"
#include "core/marketdata/MarketRecords.hpp"
#include "core/portfolio/NativePortfolioState.hpp"
#include "core/portfolio/PaperLedgerRecords.hpp"
#include "core/portfolio/PortfolioReviewRecords.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace lv {

class AppCoordinator;

// User-chosen JSON files of the evidence review: more bytes than this are refused.
inline constexpr std::size_t kReviewImportByteLimit = 2'000'000;
// The SEC refresh asks for at most this many holdings.
inline constexpr std::size_t kSecRefreshHoldingLimit = 30;

Async<std::vector<PaperLedgerSummary>> listPaperLedgers(AppCoordinator &coordinator);
Async<std::vector<PaperEquityObservation>> listPaperObservations(AppCoordinator &coordinator);
Async<std::vector<PaperDistribution>> listPaperDistributions(AppCoordinator &coordinator);
Async<std::vector<PaperAttributionRow>> listPaperAttribution(AppCoordinator &coordinator);
// Activates the saved ledger, publishes its snapshot, then its orders.
Async<void> openPaperLedger(AppCoordinator &coordinator, std::string id);
// Stores the benchmark as typed (the service normalises it) and publishes the snapshot.
Async<void> setPaperBenchmark(AppCoordinator &coordinator, std::string ticker);
// Records a documented cash receipt and publishes the snapshot.
Async<void> recordPaperReceipt(AppCoordinator &coordinator, std::string ticker, double cashAmount, std::string paidAt,
                               std::string sourceURL);
// The canonical JSON of the whole active ledger, written to `file` in one atomic write.
Async<void> exportPaperLedger(AppCoordinator &coordinator, std::filesystem::path file);

Async<NativePortfolioState> paperReviewState(AppCoordinator &coordinator);
// Classifies each position of `document` in stored order with a new SEC client, one ticker at a
// time, then saves what succeeded into the ledger whose identity `document` has. Returns the
// failures ("TICKER: message"). SelectionError::invalid for more than 30 positions (nothing sent);
// the save's refusal passes through.
Async<std::vector<std::string>> refreshSecClassifications(AppCoordinator &coordinator, NativePortfolioState document);
// Reads (at most 2,000,000 bytes) and decodes a JSON array of classifications, then saves them
// into the ledger with identity `ledgerID`.
Async<void> importClassificationsFile(AppCoordinator &coordinator, std::filesystem::path file, std::string ledgerID);
Async<void> addPaperRiskRule(AppCoordinator &coordinator, PortfolioRiskMetric metric, double threshold,
                             std::string target, bool notifications);
// Refreshes and checks every armed rule, notifying through the coordinator's notification manager,
// then publishes the ledger's snapshot.
Async<void> checkPaperRiskRules(AppCoordinator &coordinator);
Async<void> managePaperRiskRule(AppCoordinator &coordinator, std::string id, bool deleteRule);
// A new market-data client's two years of daily bars: the provider's dividend events (empty when
// it lists none). SelectionError::invalid "Dividend discovery supports USD instruments only." for
// an answer in another or no currency; the client's own failures pass through.
Async<std::vector<MarketDividend>> findDividendEvents(AppCoordinator &coordinator, std::string ticker);
// Reconciles the declaration and publishes the snapshot.
Async<void> reconcilePaperDividend(AppCoordinator &coordinator, DividendDeclaration declaration);

} // namespace lv
