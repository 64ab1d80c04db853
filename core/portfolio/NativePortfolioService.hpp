// The one owner of the active paper ledger while the program runs.
#pragma once

#include "core/foundation/FileStamp.hpp"

#include "core/foundation/Dates.hpp"
#include "core/portfolio/NativePortfolioPersistence.hpp"
#include "core/portfolio/NativePortfolioPrice.hpp"
#include "core/portfolio/NativePortfolioState.hpp"
#include "core/portfolio/PaperLedgerRecords.hpp"
#include "core/portfolio/PortfolioReviewRecords.hpp"
#include "core/records/OrderRecords.hpp"
#include "core/records/PortfolioRecords.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class NativeMarketDataService;
class WallClock;
struct MarketCandlesResponse;
struct RunDetail;

// Every operation runs whole under one lock, its save included, so two changes never interleave.
// A changing operation saves first and caches only after the save succeeded: a refused or failed
// operation leaves the file and the cached ledger as they were. Load and save failures
// (FileError, JSON errors, NativePortfolioError) pass through unchanged.
// The longest portfolio name createPortfolio accepts, in grapheme clusters (after trimming).
inline constexpr std::size_t kPortfolioNameLimit = 60;

class NativePortfolioService {
public:
  // (title, body) -> the delivery status text. Called with the service lock released; never
  // expected to throw.
  using RiskNotification = std::function<std::string(const std::string &title, const std::string &body)>;

  struct HoldingImportRow {
    std::int64_t line = 0; // where the row starts, 1-based, blank lines counted
    std::string ticker;    // trimmed, not yet validated
    double quantity = 0;
    double price = 0;
    Date date{};           // midnight UTC of the row's day
    std::string note;

    bool operator==(const HoldingImportRow &) const = default;
  };

  struct CreatedPortfolio {
    PortfolioSnapshot snapshot;
    std::optional<std::filesystem::path> archivedAt; // where the previous ledger was copied
  };

  struct ImportedHoldings {
    PortfolioSnapshot snapshot;
    std::int64_t imported = 0;
  };

  struct PlacedOrder {
    ExecutionOrder order;
    PortfolioSnapshot snapshot;
  };

  explicit NativePortfolioService(const LedgerSetup &setup = {});

  // The process-wide service, made on first use from the setup given to configureShared (the
  // defaults when it was never called). A later configureShared changes nothing.
  static void configureShared(LedgerSetup setup);
  static NativePortfolioService &shared();

  PortfolioSnapshot portfolio();
  // The active row first ("active"), then the saved ledgers newest first, one per identity. A saved
  // ledger that cannot be read or decoded, or has another version, is logged and left out.
  std::vector<PaperLedgerSummary> ledgers();
  // "active" changes nothing. Otherwise the bare archive name of a listed row: the current ledger is
  // archived, the chosen one becomes the active file, and the epoch advances. invalidSetup
  // "unknown saved portfolio" for any other id.
  PortfolioSnapshot activateLedger(std::string_view id);
  // invalidSetup "create a portfolio first" without a profile; invalidOrder for a refused ticker.
  void setBenchmark(std::string_view ticker);
  std::vector<PaperAttributionRow> attribution();
  // The active ledger as canonical JSON bytes.
  std::string exportLedger();
  NativePortfolioState reviewState();
  // Archives the current ledger when it holds a profile, a position or an order, then starts a new
  // one. invalidSetup for a name outside 1 to 60 characters, capital outside $1,000 to
  // $1,000,000,000, or a baseline in the future. With no ledger file yet, a failing legacy import
  // does not stop it: the new ledger is written and the database stays as it is.
  CreatedPortfolio createPortfolio(std::string_view name, double initialCapital, std::optional<Date> startDate);
  PortfolioSnapshot recordHolding(std::string_view ticker, double quantity, double price, Date tradeDate,
                                  std::string_view note);
  // All or nothing: any refused row fails the whole file with invalidImport at its line.
  ImportedHoldings importHoldingsCSV(std::string_view text);

  // Operations that wait for prices. Each releases the lock only while a quote is awaited and
  // stops with its own error, writing nothing, when the active ledger was replaced meanwhile.
  // One failing ticker becomes a warning; a switch, a split history gap, a load or save failure stop it.
  PortfolioSnapshot refreshPortfolio();
  // A market fill at the observed five-minute close through a local paper simulator.
  PlacedOrder placeOrder(const ExecutionRequest &request);
  // placeOrder through the first local paper simulator, which is added (and saved) when missing.
  PlacedOrder placePaperOrder(std::string_view ticker, std::string_view action, double quantity);
  // All or nothing, once per run and ledger.
  PortfolioSnapshot importRun(const RunDetail &run);

  // Newest first by createdAt text, at most 50.
  std::vector<ExecutionOrder> orders();
  // Newest first by updatedAt text.
  std::vector<TradingConnector> connectors();
  TradingConnector createConnector(std::string_view name, std::string_view platform, std::string_view mode,
                                   std::string_view accountLabel);
  // The stored connector; connectorNotFound otherwise. Nothing is synchronised: no venue is remote.
  TradingConnector syncConnector(std::string_view id);

  // Evidence review: classifications, risk rules and dividends. These throw SelectionError::invalid
  // with the refusal sentence (recordDistribution throws NativePortfolioError); a refusal writes
  // nothing. None of them changes the epoch.
  //
  // Validates every entry first (the first failure passes through), then merges by ticker into
  // the ledger whose identity is `ledgerID`; a new entry replaces a withheld one of its ticker.
  void saveClassifications(const std::vector<HoldingClassification> &classifications, std::string_view ledgerID);
  void addRiskRule(PortfolioRiskMetric metric, double threshold, const std::string &target, bool notifications);
  // Deletes every rule with the id, or re-arms the first one; an unknown id still saves.
  void manageRiskRule(std::string_view id, bool deleteRule);
  bool hasArmedRiskRules();
  // Refreshes (its failures pass through), measures the armed rules, journals and disarms the
  // triggered ones and saves; then notifies each hit that asks for it with the lock released and
  // writes its status back. A ledger switched during a notification stops the check, leaving the
  // remaining hits "pending". Returns this check's hits as journaled.
  std::vector<PortfolioRiskHit> checkRiskRules(const RiskNotification &notify);
  PortfolioSnapshot recordDistribution(std::string_view ticker, double cashAmount, const std::string &paidAt,
                                       const std::string &sourceURL);
  // Credits the declared dividend on the shares held before its ex-date, once per event (ticker,
  // ex-date, currency); an identical repeat returns the snapshot and writes nothing. One earlier
  // receipt of the same ticker and payment day within 0.005 USD is tied to instead of crediting.
  PortfolioSnapshot reconcileDividend(const DividendDeclaration &declaration);
  // Stored order; empty when the list is absent.
  std::vector<PaperDistribution> distributions();
  std::vector<PaperEquityObservation> performanceObservations();

  std::int64_t ledgerEpoch() const;
  const NativePortfolioPersistence &persistence() const { return persistence_; }

  // Trimmed and upper-cased; invalidOrder "unsupported or non-USD ticker " + the input otherwise.
  static std::string validatedTicker(std::string_view ticker);
  // The fields of one CSV record (quoted commas and doubled quotes). invalidImport at line 1 for a
  // stray quote, text after a closing quote or an unterminated quote.
  static std::vector<std::string> splitCSVLine(std::string_view line);
  // The data rows of a holdings file in file order; invalidImport with its line on any fault.
  static std::vector<HoldingImportRow> parseHoldingsCSV(std::string_view text);
  // Records one holding entry into `state`, which changes only on success. Throws
  // NativePortfolioError invalidOrder or insufficientCash.
  static void record(std::string_view ticker, double quantity, double price, Date tradeDate, std::string_view note,
                     Date now, NativePortfolioState &state);
  // The valuation of a ledger; never fails. Withheld classifications add a warning each after the
  // quote failures.
  static PortfolioSnapshot snapshot(const NativePortfolioState &state, std::span<const std::string> quoteFailures,
                                    Date now);

  // The default price source over a given client: the whole daily history, plus the last five
  // days of five-minute bars when intraday. Market data errors pass through.
  static NativePortfolioPrice observedPrice(NativeMarketDataService &market, std::string_view ticker, bool intraday);
  // invalidOrder for a daily answer quoted in anything but "USD"; stalePrice without usable bars.
  static NativePortfolioPrice makeObservedPrice(std::string_view ticker, const MarketCandlesResponse &daily,
                                                const MarketCandlesResponse &response);
  // Applies the observed splits after the position's baseline once each; returns how many were
  // recorded. corporateActionHistory when the history cannot be trusted; `state` may then be
  // partly changed and must be dropped.
  static std::int64_t reconcileSplits(std::string_view ticker, const NativePortfolioPrice &observed,
                                      NativePortfolioState &state);
  // seconds + "|" + the ratio's shortest text: part of the file format.
  static std::string splitIdentifier(const MarketSplit &split);
  // invalidOrder unless a "buy"/"sell" "market" order of a positive quantity with at most six decimals.
  static void validateRequest(const ExecutionRequest &request);
  static bool isLocalSimulator(const TradingConnector &connector);
  // The fill rule shared by orders and run imports; `state` changes only on success.
  static void applyFill(std::string_view ticker, const NativePortfolioPrice &price, double quantity,
                        std::string_view action, std::string_view note, const std::string &createdAt,
                        NativePortfolioState &state);

private:
  // With the lock held: the cached ledger, loaded on first need and again whenever another writer
  // changed the file since it was read or written, so a change is made on top of theirs.
  const NativePortfolioState &currentState();
  // With the lock held: save, then cache. Throws changedByAnotherWriter's FileError, saving nothing,
  // when the file changed since it was read. The user's changes are held to their share of the cap;
  // what the program adds on its own (refreshes, check passes, a run's fills) is not.
  void commit(NativePortfolioState next,
              NativePortfolioPersistence::Writer writer = NativePortfolioPersistence::Writer::user);
  // With the lock held: the file's stamp checked before a save.
  void checkUnchangedOnDisk();
  // Saves `next` in place of the file witness_ saw, and witnesses the write; a refusal for another
  // writer's change drops state_, so their ledger is read next.
  void saveWitnessed(const NativePortfolioState &next, NativePortfolioPersistence::Writer writer);
  // The cached state without its orders, for a change that only puts new orders in front of them.
  NativePortfolioState currentStateWithoutOrders();
  // commit() of a state whose orders are only the new ones, newest first: the cached list goes in
  // behind them, moved rather than copied, and is handed back as it was if the save fails.
  void commitAddedOrders(NativePortfolioState next);
  PortfolioSnapshot snapshotOf(const NativePortfolioState &state) const;
  // The valuation with exactly these warnings: withheld classifications add none.
  static PortfolioSnapshot valuation(const NativePortfolioState &state, std::span<const std::string> warnings, Date now);
  struct RefreshOutcome {
    PortfolioSnapshot snapshot;
    std::vector<std::string> ledgerWarnings; // the snapshot's refresh warnings but the benchmark's
  };
  // refreshPortfolio with `lock` held on entry and on return.
  RefreshOutcome refreshLocked(std::unique_lock<std::mutex> &lock);
  std::vector<PaperLedgerSummary> listLedgers();
  Date now() const;
  // observedPrice over the one process-wide market data client, made on first use.
  static NativePortfolioPrice defaultObservedPrice(const std::string &ticker, bool intraday);
  // Awaits the price source with `lock` released.
  NativePortfolioPrice quoteUnlocked(std::unique_lock<std::mutex> &lock, const std::string &ticker, bool intraday);

  NativePortfolioPersistence persistence_;
  const WallClock *clock_;
  PortfolioQuote quote_;
  mutable std::mutex mutex_;
  std::optional<NativePortfolioState> state_;
  FileWitness witness_; // the file as state_ was read from or saved to it
  std::int64_t ledgerEpoch_ = 0;
};

} // namespace lv
