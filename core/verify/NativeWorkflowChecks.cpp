// The first six checks of the native verification mode.
#include "core/verify/NativeWorkflowChecks.hpp"

#include "core/backtest/NativeStrategyBacktest.hpp"
#include "core/backtest/WalkForwardValidation.hpp"
#include "core/export/NativeExportService.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"
#include "core/portfolio/NativePortfolioError.hpp"
#include "core/portfolio/NativePortfolioService.hpp"
#include "core/sec/NativeXBRLService.hpp"
#include "core/sec/SECRequestThrottle.hpp"
#include "core/settings/KeychainManager.hpp"
#include "core/verify/VerificationReport.hpp"
#include "core/workspace/NativeWorkspaceStore.hpp"

#include <algorithm>
#include <cmath>

namespace lv {

namespace {

// The two probe values differ so that the second readback can tell an update from a save that left
// the first value in place.
constexpr const char *kNativeProbeFirst = "verification probe one";
constexpr const char *kNativeProbeSecond = "verification probe two";

// A null name matches on the id alone. The deletion test needs that: the list counts as still
// present whatever it is called.
bool holdsWatchlist(const WorkspaceSnapshot &snapshot, const std::string &id, const char *name) {
  return std::any_of(snapshot.watchlists.begin(), snapshot.watchlists.end(), [&](const Watchlist &list) {
    return list.id == id && (name == nullptr || list.name == name);
  });
}

// Cuts the date to its first ten characters, so "2024-03-05T00:00:00Z" gives "2024-03-05"; a
// shorter string comes back whole.
std::string candleDay(const MarketCandle &candle) { return candle.date.substr(0, 10); }

// Buy and sell take the same fixed quantity from here, so the sell closes exactly what the buy
// opened. Changing the quantity for one side alone would leave a holding and fail the paper
// portfolio check.
ExecutionRequest verificationOrder(const std::string &connectorID, const char *action) {
  return ExecutionRequest{.connectorID = connectorID,
                          .ticker = "BTC-USD",
                          .action = action,
                          .quantity = 0.001,
                          .orderType = "market",
                          .source = "beta-verification",
                          .confirmLive = false};
}

} // namespace

// Writes through one store and reads through a second one opened on the same file, so the first
// store's memory cannot stand in for what reached the disk. The rename before the reopen makes the
// one readback cover both creation and update.
std::string NativeWorkflowChecks::workspacePersistence() const {
  const std::filesystem::path file = folder_ / "workspace.json";
  NativeWorkspaceStore first(file, placeholder_, seams_.wall);
  const Watchlist created = first.createWatchlist("Verification", {"AAPL", "BTC-USD"});
  first.updateWatchlist(created.id, "Verified", {"AAPL"});

  NativeWorkspaceStore reopened(file, placeholder_, seams_.wall);
  if (!holdsWatchlist(reopened.load(), created.id, "Verified"))
    throw VerificationError("Watchlist did not survive reopen");
  reopened.deleteWatchlist(created.id);
  if (holdsWatchlist(reopened.load(), created.id, nullptr))
    throw VerificationError("Watchlist delete was not persisted");
  return "Created, edited, reopened and deleted an isolated watchlist";
}

// Each step is proved by a fresh load rather than by the save or remove call returning. The UUID
// in the service name keeps the probe apart from the items of the application and of other runs.
std::string NativeWorkflowChecks::keychainRoundTrip() const {
  const KeychainManager keychain(seams_.secrets);
  const std::string service = "com.quillmerek.verification." + uuidUpper();
  const std::string account = "probe";
  keychain.save(kNativeProbeFirst, service, account);
  // Comparing with a filled optional makes a missing item fail in the same way as a wrong value.
  if (keychain.load(service, account) != std::optional<std::string>(kNativeProbeFirst))
    throw VerificationError("Keychain readback differs");
  keychain.save(kNativeProbeSecond, service, account);
  if (keychain.load(service, account) != std::optional<std::string>(kNativeProbeSecond))
    throw VerificationError("Keychain update differs");
  keychain.remove(service, account);
  if (keychain.load(service, account))
    throw VerificationError("Keychain deletion failed");
  return "Isolated item saved, updated, read and deleted";
}

// The store keeps its own file in the evidence folder and gets the legacy database only as the
// import source. The counts in the detail come from the snapshot that the import produced.
std::string NativeWorkflowChecks::legacyWorkspaceMigration(const std::filesystem::path &legacyDatabase) const {
  NativeWorkspaceStore store(folder_ / "legacy-workspace.json", legacyDatabase, seams_.wall);
  WorkspaceSnapshot snapshot;
  // The load is what triggers the import, so it has to run inside the guard; a load made earlier
  // would escape the digest comparison.
  requireUnchangedFile(legacyDatabase, [&] { snapshot = store.load(); });
  // The store holds an import failure back instead of leaving it to the load, so it must be asked
  // for here. Otherwise a failed import would pass with whatever the snapshot holds.
  if (const auto failure = store.takeLegacyImportFailure())
    throw VerificationError(*failure);
  return "Read-only import: " + std::to_string(snapshot.watchlists.size()) + " watchlists, " +
         std::to_string(snapshot.strategies.size()) + " strategies; original database unchanged";
}

// Fetches one series and feeds it to both the backtest and the walk-forward validation, so the two
// results rest on the same candles.
std::string NativeWorkflowChecks::marketAndSimulation(NativeMarketDataService &market) const {
  const MarketCandlesResponse response = market.candles("AAPL", "1d", 365);
  // The start date below reads index 30, which exists only from 31 candles on.
  if (response.candles.size() < 31)
    throw VerificationError("Insufficient daily history");
  if (!response.provenance || response.provenance->status != "observed")
    throw VerificationError("Unverified market provenance");

  BacktestRunRequest request;
  request.strategyScript = "score = price_change_24h > 0 ? 1 : 0";
  request.tickers = {"AAPL"};
  // Starting at the 31st candle leaves thirty earlier ones as history, since the whole series is
  // passed on. With 250 candles, the requested range runs from index 30 to index 249.
  request.startDate = candleDay(response.candles[30]);
  request.endDate = candleDay(response.candles.back());
  request.initialCapital = 100000;
  request.commissionRate = 0.001;
  // Five basis points are 0.05 percent.
  request.slippageBps = 5;
  const CandlesByTicker candles{{"AAPL", response.candles}};

  const BacktestSummary summary = NativeStrategyBacktest::run(request, candles, seams_.wall.now());
  // A NaN or infinite return would slip through ordinary comparisons, hence the explicit test for
  // a finite value.
  if (summary.points.empty() || !std::isfinite(summary.totalReturn))
    throw VerificationError("Simulation produced no usable result");
  const WalkForwardValidationReport validation =
      NativeWalkForwardValidation::validate(request, candles, 3, 2.0, seams_.wall.now());
  // The count must equal the three folds requested above; change both numbers together.
  if (validation.folds.size() != 3 || validation.coverageStatus != "PASS")
    throw VerificationError("Frozen OOS folds were incomplete");
  // Both files are written after the last assertion, so a run that fails one of them leaves
  // neither behind.
  writeFileAtomically(folder_ / "simulation.json", NativeExportService::json(encodeJson(summary)));
  writeFileAtomically(folder_ / "walk-forward-validation.json", NativeExportService::json(encodeJson(validation)));
  return std::to_string(response.candles.size()) + " observed candles; " + std::to_string(summary.points.size()) +
         " daily simulation points; " + std::to_string(validation.folds.size()) + " frozen OOS folds";
}

std::string NativeWorkflowChecks::secAndCSVExport() const {
  // The throttle comes before the service that is handed it. Locals are destroyed in reverse
  // order, so it also outlives the service.
  SECRequestThrottle throttle(seams_.steady);
  NativeXBRLService sec(seams_.http, seams_.wall, throttle);
  const XBRLFinancials financials = sec.financials("AAPL", "10-K,10-Q", 8, std::nullopt);
  if (financials.revenue.empty())
    throw VerificationError("SEC revenue is empty");
  writeFileAtomically(folder_ / "sec.csv", NativeExportService::financialsCSV(financials));
  return "CIK " + financials.cik + "; " + std::to_string(financials.revenue.size()) +
         " revenue facts with accession provenance";
}

// Trades on a ledger file of its own in the evidence folder, priced by live quotes, then opens the
// same ledger again to prove that the orders were stored.
std::string NativeWorkflowChecks::paperPortfolioAndBrokerRejection() const {
  NativeMarketDataService market(seams_.http, seams_.wall, seams_.steady);
  LedgerSetup setup;
  setup.fileURL = folder_ / "portfolio.json";
  setup.legacyDatabaseURL = placeholder_;
  setup.clock = &seams_.wall;
  // The lambda holds the market service by reference and travels inside the setup into both
  // ledgers, so the service must be declared before them and outlive them.
  setup.quote = [&market](const std::string &ticker, bool intraday) {
    return NativePortfolioService::observedPrice(market, ticker, intraday);
  };
  NativePortfolioService ledger(setup);
  const std::vector<TradingConnector> connectors = ledger.connectors();
  const auto local = std::find_if(connectors.begin(), connectors.end(),
                                  [](const TradingConnector &connector) { return connector.platform == "Local Simulator"; });
  if (local == connectors.end())
    throw VerificationError("Local paper connector is missing");

  // The order matters: the sell needs the holding that the buy creates. Buying 0.001 and selling
  // 0.001 leaves nothing, which is why the snapshot returned with the sell must have no holdings.
  const auto bought = ledger.placeOrder(verificationOrder(local->id, "buy"));
  const auto sold = ledger.placeOrder(verificationOrder(local->id, "sell"));
  if (bought.order.status != "filled" || sold.order.status != "filled" || !sold.snapshot.holdings.empty())
    throw VerificationError("Paper buy/sell did not close the position");

  // Only the two orders above can be in this ledger, because its file belongs to this run, so
  // exactly two must come back.
  NativePortfolioService reopened(setup);
  if (reopened.orders().size() != 2)
    throw VerificationError("Paper order history did not survive reopen");

  requireLiveBrokerRefusal([&ledger] { ledger.createConnector("Reject live", "Alpaca", "live", ""); });
  writeFileAtomically(folder_ / "portfolio.csv", NativeExportService::portfolioCSV(sold.snapshot));
  return "Real BTC quotes; isolated simulated buy/sell, persisted ledger, live broker rejected";
}

// An exception from the work leaves before the second digest is taken, so the caller sees that
// error and not a verdict on the file.
void NativeWorkflowChecks::requireUnchangedFile(const std::filesystem::path &file, const std::function<void()> &work) {
  // The import promises to leave the database alone; the digests prove it.
  const std::string before = SelectionHash::bytesDigest(readFile(file));
  work();
  if (SelectionHash::bytesDigest(readFile(file)) != before)
    throw VerificationError("Legacy database changed during import");
}

void NativeWorkflowChecks::requireLiveBrokerRefusal(const std::function<void()> &attempt) {
  // Only the refusal of the broker itself proves the rule; any other failure is the finding.
  try {
    attempt();
  } catch (const NativePortfolioError &error) {
    // Both the kind and the broker name must match. A refusal for another reason, such as a
    // different broker name, is rethrown as the same exception object.
    if (error.kind == NativePortfolioError::Kind::unsupportedBroker && error.text == "Alpaca")
      return;
    throw;
  }
  // Reached only when the attempt returned normally, which means that the connector was created.
  throw VerificationError("Live connector was accepted");
}

} // namespace lv
