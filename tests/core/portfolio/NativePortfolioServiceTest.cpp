// The ledger file (first use, checks, saves, archives), the service's write discipline, the snapshot
// and the error texts.
#include "core/portfolio/NativePortfolioService.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/portfolio/LedgerJsonWriter.hpp"
#include "core/portfolio/NativePortfolioError.hpp"
#include "tests/core/portfolio/LedgerFileTestSupport.hpp"
#include "tests/support/ScopedNumberLocales.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <regex>

namespace lv {
namespace {

using testing::failureOf;
using testing::ledgerBytes;
using testing::LedgerScratchFolder;
using testing::scratchLedgerSetup;
using testing::writeLedgerBytes;

// Follows the ledger from its file to the figures shown: first use, refused files, encoding,
// withheld classifications and archives, then the service's saves and export, the snapshot
// arithmetic and the error sentences. File tests write JSON into a scratch folder and load it
// through NativePortfolioPersistence or NativePortfolioService, then compare both the state and
// the raw bytes on disk. The snapshot test needs no files, because it passes hand-built states to
// a static function. A fixed current time keeps timestamps and price ages exact.
const Date kNow = *parseIso8601("2026-12-16T09:30:00Z");

// A minimal valid ledger. The extra text is pasted in before the closing brace, so it must bring
// its own leading comma.
std::string ledgerText(const std::string &positions = "[]", const std::string &extra = "") {
  return R"({"version":1,"cash":1000,"positions":)" + positions +
         R"(,"connectors":[],"orders":[],"importedRunIDs":[])" + extra + "}";
}

std::string positionText(const std::string &ticker, double quantity) {
  // std::to_string writes six decimals, so 2 becomes 2.000000 and 0.1 becomes 0.100000, which are
  // still JSON numbers.
  return R"({"ticker":")" + ticker + R"(","quantity":)" + std::to_string(quantity) +
         R"(,"averageCost":10,"currentPrice":11,"thesis":"","updatedAt":"2026-01-02T00:00:00Z"})";
}

TEST(NativePortfolioPersistence, FirstUseWritesTheNewLedgerWithSortedKeysAndNoJournals) {
  LedgerScratchFolder folder;
  ManualClock clock(kNow);
  // Neither of the two nested folders exists yet, so the first save has to create them.
  auto setup = scratchLedgerSetup(folder / "nested" / "deeper", clock);
  const NativePortfolioPersistence persistence(setup);
  const auto state = persistence.load();

  EXPECT_EQ(state.version, 1);
  EXPECT_EQ(state.cash, 100000);
  EXPECT_TRUE(state.positions.empty() && state.orders.empty() && state.importedRunIDs.empty());
  ASSERT_EQ(state.connectors.size(), 1u);
  EXPECT_EQ(state.connectors[0], (TradingConnector{.id = "cx-alpaca-paper",
                                                   .name = "Local Paper Simulator",
                                                   .platform = "Local Simulator",
                                                   .mode = "paper",
                                                   .status = "configured",
                                                   .accountLabel = "Simulated paper account",
                                                   .updatedAt = "2026-12-16T09:30:00Z"}));
  // Optional sections start absent, not empty.
  EXPECT_FALSE(state.distributions || state.equityObservations || state.classifications || state.riskRules ||
               state.riskHits || state.reconciledDividends || state.profile);

  const auto bytes = ledgerBytes(persistence.fileURL());
  ASSERT_TRUE(bytes) << "the missing folders were made";
  const Json written = parseJson(*bytes);
  std::vector<std::string> keys;
  for (const auto &[key, value] : written.items())
    keys.push_back(key);
  // The exact list shows that absent sections are left out of the file, not written as null.
  EXPECT_EQ(keys, (std::vector<std::string>{"cash", "connectors", "importedRunIDs", "orders", "positions", "version"}));
  // The order is checked in the raw text, so it does not depend on how the parsed object orders
  // its keys.
  EXPECT_LT(bytes->find("\"cash\""), bytes->find("\"version\"")) << "keys are written sorted";

  // A remade ledger would stamp its connector with 10:30 instead of 09:30, so equality with the
  // first state rules that out.
  clock.advance(std::chrono::hours(1));
  EXPECT_EQ(persistence.load(), state) << "a present file is read, never remade";
  EXPECT_EQ(ledgerBytes(persistence.fileURL()), bytes);
}

TEST(NativePortfolioPersistence, RefusedFilesFailEveryOperationAndKeepTheirBytes) {
  struct Case {
    const char *description;
    std::string bytes;
    std::string message; // empty: any decoding message
  };
  // Covers the ways a file can be refused: a version that is not supported, a missing field, a
  // value the simulator cannot hold, and text that does not parse.
  const Case cases[] = {
      {"another version", R"({"version":2,"cash":1000,"positions":[],"connectors":[],"orders":[],"importedRunIDs":[]})",
       "Unsupported portfolio schema version 2."},
      {"no importedRunIDs", R"({"version":1,"cash":1000,"positions":[],"connectors":[],"orders":[]})",
       "expected value at importedRunIDs"},
      {"a short position", ledgerText("[" + positionText("XYZ", -1) + "]"),
       "Legacy short position in XYZ cannot be managed by the native long-only simulator. Original data remains "
       "untouched; close or export the short before importing."},
      {"not JSON", "{\"version\":1,", ""},
      {"empty file", "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    // A new folder and service for each case, so no cached state or repaired file carries over.
    LedgerScratchFolder folder;
    ManualClock clock(kNow);
    const auto file = folder / "portfolio.json";
    writeLedgerBytes(file, c.bytes);
    NativePortfolioService service(scratchLedgerSetup(folder.path(), clock));

    const std::string loadFailure = failureOf([&] { service.portfolio(); });
    EXPECT_FALSE(loadFailure.empty());
    // Decoder wording for broken JSON is left open, but the operations below must still repeat
    // whatever text the first one gave.
    if (!c.message.empty()) {
      EXPECT_EQ(loadFailure, c.message);
    }
    // Creating a portfolio is the call most likely to destroy data, since it replaces the ledger.
    // It has to stop on an unreadable file just as the reading calls do.
    EXPECT_EQ(failureOf([&] { service.createPortfolio("Fresh", 5000, std::nullopt); }), loadFailure);
    EXPECT_EQ(failureOf([&] { service.recordHolding("AAPL", 1, 10, kNow, ""); }), loadFailure);
    EXPECT_EQ(failureOf([&] { service.ledgers(); }), loadFailure);
    EXPECT_EQ(ledgerBytes(file), c.bytes) << "a file that cannot be used is never replaced";
  }
}

TEST(NativePortfolioPersistence, OptionalFieldsStayAbsent) {
  LedgerScratchFolder folder;
  ManualClock clock(kNow);
  writeLedgerBytes(folder / "portfolio.json", ledgerText("[" + positionText("AAPL", 2) + "]"));
  const auto state = NativePortfolioPersistence(scratchLedgerSetup(folder.path(), clock)).load();
  ASSERT_EQ(state.positions.size(), 1u);
  const auto &position = state.positions[0];
  // The stored position leaves these keys out, and decoding must not turn them into zeros or empty
  // lists.
  EXPECT_FALSE(position.priceObservedAt || position.previousClose || position.splitBaselineAt || position.appliedSplitIDs);
  EXPECT_FALSE(state.profile || state.classifications);
  const Json written = encodeJson(state);
  // Encoding the state again leaves the keys out too, so loading and saving does not add fields
  // the file did not have.
  EXPECT_FALSE(written.contains("profile") || written["positions"][0].contains("priceObservedAt"));
}

// A classification that verifies at kNow: the digest is taken from the same text that is stored as
// the source, and the retrieval time is half an hour before kNow. Changing the body without the
// digest would break the match.
HoldingClassification ledgerAppleClassification() {
  const std::string body = readFile(std::string(LV_FIXTURES_DIR) + "/sec/submissions__CIK0000320193_trimmed.json");
  return HoldingClassification{.ticker = "AAPL",
                               .cik = "0000320193",
                               .company = "Apple Inc.",
                               .sic = "3571",
                               .industry = "Electronic Computers",
                               .businessLocation = HoldingClassification::location("CA", "CA"),
                               .sourceURL = "https://data.sec.gov/submissions/CIK0000320193.json",
                               .retrievedAt = "2026-12-16T09:00:00Z",
                               .sourceHash = SelectionHash::bytesDigest(body),
                               .sourceJSON = body};
}

// The ledger has two encoders, one that writes text directly and one that builds a Json tree
// first. Their output must agree byte for byte, so a field added to one has to be added to the
// other.
TEST(NativePortfolioPersistence, DirectWriterMatchesTheTreeWriter) {
  // The empty lists here are present, unlike in the bare state below, so both forms are compared.
  // 1e-7 and 1e21 probe the switch to exponent notation.
  NativePortfolioState rich = decodeJsonText<NativePortfolioState>(ledgerText(
      "[" + positionText("AAPL", 2) + "," + positionText("MSFT", 0.1) + "]",
      R"(,"distributions":[],"equityObservations":[{"id":"E","observedAt":"t","equity":1e-7,"cash":-0.5,"source":"s"}],)"
      R"("riskRules":[],"riskHits":[],"reconciledDividends":[],)"
      R"("profile":{"name":"Gr\u00fcn \"q\"","baseCurrency":"USD","initialCapital":1e21,"createdAt":"c"})"));
  // Mixes short escapes, a bare control character, a slash, multi-byte UTF-8 and DEL, where two
  // encoders could easily choose different escapes.
  rich.positions[0].thesis = "line\nbreak\ttab\x01 \"quoted\" \\ / \xC3\xA9 \xE2\x98\x83 \x7F";
  // Beyond 2^53, where a double can no longer hold each whole number, so both writers must round
  // and print it alike.
  rich.positions[0].previousClose = 123456789012345678.0;
  rich.positions[0].priceObservedAt = "2026-12-16T09:00:00Z";
  rich.positions[0].splitBaselineAt = "2026-01-01T00:00:00Z";
  rich.positions[0].appliedSplitIDs = std::vector<std::string>{"split-a", "split-b"};
  // An empty list must be written as such, while an unset one is left out.
  rich.positions[1].appliedSplitIDs = std::vector<std::string>{};
  // 0.1 + 0.2 is 0.30000000000000004 as a double and needs 17 significant digits to be read back
  // unchanged.
  rich.orders.push_back({"rec-1", "paper-ledger", "AAPL", "buy", 1.5, "recorded", "recorded", 0.1 + 0.2, "c", "manual-entry"});
  // 5e-324 is the smallest positive double, the far end of the number format.
  rich.orders.push_back({"rec-2", "p", "MSFT", "buy", 3, "m", "f", 5e-324, "c", ""});
  rich.importedRunIDs = {"run-1"};
  // Withheld records belong in the saved file too, so both encoders have to include them.
  rich.withheldClassifications.push_back({ledgerAppleClassification(), "Invalid sourced classification."});

  NativePortfolioState bare = newLedgerState("2026-12-16T09:30:00Z");
  // Leaves a state whose lists are empty, which tests how both writers print empty arrays.
  bare.connectors.clear();
  for (const auto *state : {&rich, &bare})
    EXPECT_EQ(writeLedgerJson(*state), writeJsonPretty(encodeJson(*state)));

  NativePortfolioState infinite = bare;
  // JSON has no infinity, so the writer must refuse it and not produce a file that cannot be read
  // back.
  infinite.orders.push_back({.price = std::numeric_limits<double>::infinity()});
  EXPECT_THROW(writeLedgerJson(infinite), JsonEncodeError);
  NativePortfolioState latin1 = bare;
  // A lone 0xE9 byte is not valid UTF-8, so this text cannot be written as JSON either.
  latin1.positions.push_back({.ticker = "Caf\xE9"});
  EXPECT_THROW(writeLedgerJson(latin1), JsonEncodeError);
}

TEST(NativePortfolioPersistence, ClassificationThatNoLongerVerifiesIsWithheldNotFatal) {
  LedgerScratchFolder folder;
  const auto file = folder / "portfolio.json";
  const std::string stored =
      ledgerText("[" + positionText("AAPL", 2) + "]",
                 ",\"classifications\":[" + encodeJsonText(ledgerAppleClassification()) + "]");
  writeLedgerBytes(file, stored);

  // The clock stepped back before the retrieval time.
  ManualClock before(*parseIso8601("2026-12-16T08:00:00Z"));
  NativePortfolioService service(scratchLedgerSetup(folder.path(), before));
  const auto state = service.reviewState();
  // The section stays present but empty, because the file had one; the record itself has moved to
  // the withheld list.
  ASSERT_TRUE(state.classifications);
  EXPECT_TRUE(state.classifications->empty()) << "exposures and rules never see it";
  ASSERT_EQ(state.withheldClassifications.size(), 1u);
  EXPECT_EQ(state.withheldClassifications[0].message, "Invalid sourced classification.");
  const auto snapshot = service.portfolio();
  // A withheld record degrades the snapshot and adds a warning, but the holdings are still shown.
  EXPECT_EQ(snapshot.dataStatus, "degraded");
  EXPECT_NE(snapshot.dataWarning->find("; AAPL: stored SEC classification withheld: Invalid sourced classification."),
            std::string::npos)
      << *snapshot.dataWarning;
  EXPECT_EQ(ledgerBytes(file), stored) << "loading writes nothing";

  // An unrelated change forces a full save. Had the withheld record been dropped from memory, this
  // save would erase it from the file.
  service.recordHolding("MSFT", 1, 10, *parseIso8601("2026-12-15T00:00:00Z"), "");
  const Json saved = parseJson(*ledgerBytes(file));
  ASSERT_EQ(saved["classifications"].size(), 1u) << "a save keeps the withheld record in the file";
  EXPECT_EQ(saved["classifications"][0]["ticker"], "AAPL");

  // Another host setting withholds it too; the right clock and host verify it again.
  auto otherHost = scratchLedgerSetup(folder.path(), before);
  ManualClock later(kNow);
  // The clock is put right first, so the host name is the only remaining reason to withhold the
  // record.
  otherHost.clock = &later;
  // The record's source address names data.sec.gov, which no longer matches the configured host.
  otherHost.submissionsHost = "sec.example.test";
  EXPECT_EQ(NativePortfolioPersistence(otherHost).load().withheldClassifications.size(), 1u);
  const auto verified = NativePortfolioPersistence(scratchLedgerSetup(folder.path(), later)).load();
  EXPECT_TRUE(verified.withheldClassifications.empty());
  ASSERT_EQ(verified.classifications->size(), 1u);
  // Comparing the whole record shows that being withheld and saved again changed none of its
  // fields.
  EXPECT_EQ(verified.classifications->front(), ledgerAppleClassification());
}

TEST(NativePortfolioPersistence, ArchiveCopiesTheBytesBesideTheLedger) {
  LedgerScratchFolder folder;
  ManualClock clock(kNow);
  const NativePortfolioPersistence persistence(scratchLedgerSetup(folder.path(), clock));
  // Without a ledger there is nothing to archive: the result is empty, and the call does not
  // create a ledger first.
  EXPECT_FALSE(persistence.archiveCurrent("2024-05-01T14:03:07Z"));
  EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "nothing is made without a ledger";

  // This load creates the ledger that the archives below copy.
  persistence.load();
  const auto first = persistence.archiveCurrent("2024-05-01T14:03:07Z");
  const auto second = persistence.archiveCurrent("2024-05-01T14:03:07Z");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second) << "two archives of one second get different names";
  EXPECT_EQ(first->parent_path(), folder.path());
  // Colons in the timestamp become hyphens, so 14:03:07 appears as 14-03-07. The random version 4
  // UUID after it keeps two archives of the same second apart.
  EXPECT_TRUE(std::regex_match(first->filename().string(),
                               std::regex("portfolio-archive-2024-05-01T14-03-07Z-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-"
                                          "[89AB][0-9A-F]{3}-[0-9A-F]{12}\\.json")))
      << *first;
  EXPECT_EQ(ledgerBytes(*first), ledgerBytes(persistence.fileURL()));
  // Archiving copies and does not move: the ledger must still be in place afterwards.
  EXPECT_TRUE(ledgerBytes(persistence.fileURL()));
}

TEST(NativePortfolioPersistence, ValidationRootHoldsTheLedgerAndItsOwnLegacyName) {
  LedgerScratchFolder folder;
  ManualClock clock(kNow);
  // With neither path given, both are derived from the validation root, so such a run stays away
  // from the usual ledger and database.
  const NativePortfolioPersistence persistence(LedgerSetup{.validationRoot = folder.path(), .clock = &clock});
  EXPECT_EQ(persistence.fileURL(), folder / "portfolio.json");
  EXPECT_EQ(persistence.legacyDatabaseURL(), folder / "absent-legacy.sqlite");
  EXPECT_EQ(persistence.load().cash, 100000);

  // Paths given explicitly win over the root. No clock is set, as only the two paths are read and
  // nothing is loaded.
  const NativePortfolioPersistence given(
      LedgerSetup{.fileURL = folder / "x.json", .legacyDatabaseURL = folder / "y.db", .validationRoot = folder.path()});
  EXPECT_EQ(given.fileURL(), folder / "x.json");
  EXPECT_EQ(given.legacyDatabaseURL(), folder / "y.db");
}

TEST(NativePortfolioService, FailedSaveLeavesFileAndCacheAsTheyWere) {
  LedgerScratchFolder folder;
  ManualClock clock(kNow);
  // Declared before the service, which keeps using it through a pointer, so it is destroyed after
  // the service.
  testing::FailingLedgerFiles files;
  NativePortfolioService service(scratchLedgerSetup(folder.path(), clock, &files));
  // One successful save gives the refused writes below a known file and a known cached state to
  // preserve.
  service.recordHolding("AAPL", 2, 10, *parseIso8601("2026-12-01T00:00:00Z"), "core");
  const auto bytes = ledgerBytes(folder / "portfolio.json");
  const auto before = service.reviewState();

  // Only the ledger's own name is refused, so a write under another name would still go through.
  files.failWrite = [](const std::string &name) { return name == "portfolio.json"; };
  // A single holding, a CSV import and a new portfolio each change the state in their own way, and
  // each must save before the new state replaces the cached one.
  const std::function<void()> refusedWrites[] = {
      [&] { service.recordHolding("MSFT", 1, 10, kNow, ""); },
      [&] { service.importHoldingsCSV("ticker,quantity,price,date\nMSFT,1,10,2026-12-02\n"); },
      [&] { service.createPortfolio("Fresh", 5000, std::nullopt); },
  };
  for (const auto &operation : refusedWrites) {
    EXPECT_EQ(failureOf(operation), "Could not write portfolio.json: disk full.");
    EXPECT_EQ(ledgerBytes(folder / "portfolio.json"), bytes);
    // If the cache were updated before the save, the service would show a holding that the file
    // does not contain.
    EXPECT_EQ(service.reviewState(), before);
  }
  // The epoch is still 0 after one recorded holding and a refused new portfolio, so neither of
  // them advances it.
  EXPECT_EQ(service.ledgerEpoch(), 0);

  // A first-use save that fails leaves no ledger, and the next operation tries again.
  LedgerScratchFolder empty;
  // Shares the file manager that is still refusing portfolio.json, so the very first save fails.
  NativePortfolioService fresh(scratchLedgerSetup(empty.path(), clock, &files));
  EXPECT_EQ(failureOf([&] { fresh.portfolio(); }), "Could not write portfolio.json: disk full.");
  EXPECT_FALSE(ledgerBytes(empty / "portfolio.json"));
  files.failWrite = [](const std::string &) { return false; };
  // The earlier failure must not be remembered: once writes work again, the same service creates
  // its starting ledger.
  EXPECT_EQ(fresh.portfolio().cash, 100000);
}

TEST(NativePortfolioService, ExportIsTheCanonicalFormOfTheCachedLedger) {
  LedgerScratchFolder folder;
  ManualClock clock(kNow);
  NativePortfolioService service(scratchLedgerSetup(folder.path(), clock));
  service.recordHolding("AAPL", 2, 10, *parseIso8601("2026-12-01T00:00:00Z"), "core");
  // The export is the canonical encoding that SelectionHash makes of the cached state, so it is
  // compared with that and not with the bytes of the file.
  EXPECT_EQ(service.exportLedger(), SelectionHash::data(encodeJson(service.reviewState())));
  const auto rows = service.attribution();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].ticker, "AAPL");
}

// The default observation time is half an hour before kNow, so a position counts as recently
// priced unless a case says otherwise.
NativePortfolioState::Position valuedPosition(std::string ticker, double quantity, double cost, double price,
                                            std::optional<std::string> observedAt = "2026-12-16T09:00:00Z") {
  NativePortfolioState::Position position;
  position.ticker = std::move(ticker);
  position.quantity = quantity;
  position.averageCost = cost;
  position.currentPrice = price;
  position.priceObservedAt = std::move(observedAt);
  return position;
}

TEST(NativePortfolioSnapshot, ValuationTable) {
  constexpr const char *kNotice =
      "Paper portfolio: cash, equity and transactions are virtual cash entries and are never sent to a broker.";
  NativePortfolioState fresh;
  fresh.cash = 100000;
  // The snapshot is a pure calculation from a state, a list of quote failures and a time.
  const auto empty = NativePortfolioService::snapshot(fresh, {}, kNow);
  EXPECT_EQ(empty.equity, 100000);
  EXPECT_TRUE(empty.holdings.empty());
  EXPECT_EQ(empty.totalUnrealizedPnL, 0);
  // Each exposure is a name, an amount and a share of equity from 0 to 1. Invested is listed even
  // when it is zero.
  EXPECT_EQ(empty.exposures, (std::vector<PortfolioExposure>{{"Cash", 100000, 1}, {"Invested", 0, 0}}));
  EXPECT_EQ(empty.dataStatus, "simulated");
  EXPECT_EQ(empty.dataWarning, kNotice);
  EXPECT_FALSE(empty.equityHistory);
  EXPECT_EQ(empty.updatedAt, "2026-12-16T09:30:00Z");

  struct StaleCase {
    const char *description;
    std::optional<std::string> observedAt;
    bool stale;
  };
  // The limit is 432000 seconds, or 5 days, and is inclusive: a price exactly that old is still
  // recent, and one second more makes it stale. A time that cannot be read counts as not observed.
  const StaleCase staleness[] = {
      {"never observed", std::nullopt, true},
      {"exactly 432000 s old", formatIso8601(kNow - std::chrono::seconds(432000)), false},
      {"432001 s old", formatIso8601(kNow - std::chrono::seconds(432001)), true},
      {"fractional seconds do not read", "2026-12-16T09:00:00.500Z", true},
      {"not a time", "yesterday", true},
      {"in the future", "2026-12-17T09:00:00Z", false},
  };
  for (const auto &c : staleness) {
    SCOPED_TRACE(c.description);
    NativePortfolioState state;
    state.cash = 10;
    // One share at 1 keeps the sums trivial, so the observation time is the only thing that
    // differs between cases.
    state.positions = {valuedPosition("AAPL", 1, 1, 1, c.observedAt)};
    const auto snapshot = NativePortfolioService::snapshot(state, {}, kNow);
    EXPECT_EQ(snapshot.dataStatus, c.stale ? "degraded" : "simulated");
    EXPECT_EQ(snapshot.dataWarning,
              c.stale ? std::string(kNotice) + "; AAPL: stored price has no recent observation" : kNotice);
  }

  NativePortfolioState mixed;
  mixed.cash = 50000;
  // MSFT is listed first and AAPL has no observation time, so this one state tests both the
  // ordering and the stale warning.
  mixed.positions = {valuedPosition("MSFT", 1000, 40, 45), valuedPosition("AAPL", 2, 10, 11, std::nullopt)};
  mixed.positions[0].previousClose = 0;
  mixed.positions[1].previousClose = 10;
  const std::vector<std::string> quoteFailures{"MSFT: quote unavailable"};
  const auto valued = NativePortfolioService::snapshot(mixed, quoteFailures, kNow);
  ASSERT_EQ(valued.holdings.size(), 2u);
  EXPECT_EQ(valued.holdings[0].ticker, "AAPL") << "ordered by ticker";
  // Two shares moved from a previous close of 10 to 11, which gives 2 x 1 = 2, or 1 / 10 = 0.1 as
  // a fraction.
  EXPECT_EQ(valued.holdings[0].dayPnL, 2);
  EXPECT_EQ(valued.holdings[0].dayPnLPct, 0.1);
  EXPECT_FALSE(valued.holdings[1].dayPnL || valued.holdings[1].dayPnLPct) << "a previous close of 0 is none";
  // Cash of 50000, AAPL at 2 x 11 = 22 and MSFT at 1000 x 45 = 45000 make 95022.
  EXPECT_EQ(valued.equity, 50000 + 22 + 45000);
  // Unrealised profit is measured from average cost: 2 x (11 - 10) = 2 for AAPL and 1000 x (45 -
  // 40) = 5000 for MSFT.
  EXPECT_EQ(valued.totalUnrealizedPnL, 2 + 5000);
  // The parts keep a fixed order: the notice, then the quote failures passed in, then the stale
  // prices.
  EXPECT_EQ(valued.dataWarning, std::string(kNotice) +
                                    "; MSFT: quote unavailable; AAPL: stored price has no recent observation");

  NativePortfolioState half;
  half.cash = 50000;
  // 500 x 100 equals the cash of 50000, so each share is exactly 0.5 and can be compared without a
  // tolerance.
  half.positions = {valuedPosition("AAPL", 500, 90, 100)};
  const auto halves = NativePortfolioService::snapshot(half, {}, kNow);
  EXPECT_EQ(halves.equity, 100000);
  EXPECT_EQ(halves.holdings[0].allocationPct, 0.5);
  EXPECT_EQ(halves.exposures, (std::vector<PortfolioExposure>{{"Cash", 50000, 0.5}, {"Invested", 50000, 0.5}}));

  // With no cash and no positions, equity is 0. The shares must come out as 0 and not as the
  // result of dividing by zero.
  NativePortfolioState broke;
  const auto zero = NativePortfolioService::snapshot(broke, {}, kNow);
  EXPECT_EQ(zero.exposures, (std::vector<PortfolioExposure>{{"Cash", 0, 0}, {"Invested", 0, 0}}));
}

TEST(NativePortfolioError, EveryCaseShowsItsSentence) {
  using E = NativePortfolioError;
  const std::pair<E, std::string> cases[] = {
      {E::unsupportedSchema(2), "Unsupported portfolio schema version 2."},
      {E::legacyImport("Invalid legacy holding"), "Legacy portfolio import failed: Invalid legacy holding."},
      {E::invalidOrder("invalid order notional"), "Invalid paper order: invalid order notional."},
      {E::invalidOrder("unsupported or non-USD ticker =AAPL."),
       "Invalid paper order: unsupported or non-USD ticker =AAPL."},
      {E::invalidOrder(std::string("unsupported or non-USD ticker AA\0PL", 35)),
       "Invalid paper order: unsupported or non-USD ticker AA\\u{00}PL."},
      {E::connectorNotFound(std::string("cx\0", 3)), "Connector cx\\u{00} was not found."},
      {E::legacyImport("a message with its own stop."), "Legacy portfolio import failed: a message with its own stop."},
      {E::unsupportedBroker("Alpaca"), "Alpaca execution is not supported by native trading. No order was sent."},
      {E::connectorNotFound("cx-1"), "Connector cx-1 was not found."},
      {E::insufficientCash(1234.5, 10), "Insufficient paper cash: need $1234.50, have $10.00."},
      {E::insufficientPosition("AAPL"), "Insufficient AAPL paper holdings for this sale."},
      {E::stalePrice("AAPL"), "No recent observed price for AAPL; paper order was not placed."},
      {E::duplicateImport("run-7"), "Run run-7 was already imported into this paper portfolio."},
      {E::unsupportedShortPosition("XYZ"),
       "Legacy short position in XYZ cannot be managed by the native long-only simulator. Original data remains "
       "untouched; close or export the short before importing."},
      {E::corporateActionHistory("AAPL"),
       "Split history does not cover the held AAPL position; portfolio valuation and orders are withheld to avoid an "
       "incorrect share count."},
      {E::invalidSetup("create a portfolio first"), "Portfolio setup rejected: create a portfolio first."},
      {E::invalidImport(3, "the file is empty"), "CSV import rejected at line 3: the file is empty. Nothing was imported."},
  };
  for (const auto &[error, text] : cases)
    EXPECT_EQ(error.what(), text);
  // The escaping applies to the sentence only; code that reads the detail gets the original two
  // characters.
  EXPECT_EQ(E::invalidOrder(std::string("x\0", 2)).text, std::string("x\0", 2)) << "the detail keeps the value given";
  {
    // The German locale uses a decimal comma, so formatting that followed it would print $1234,50.
    const test::ScopedNumberLocales locales("de_DE.UTF-8", "de_DE");
    ASSERT_TRUE(locales.applied()) << "de_DE.UTF-8 is generated by scripts/setup.sh";
    EXPECT_EQ(std::string(E::insufficientCash(1234.5, 10).what()), "Insufficient paper cash: need $1234.50, have $10.00.")
        << "the sentence keeps its full stop whatever the locale";
  }
  // Callers can read the amounts and the line number as values and need not parse them out of the
  // sentence.
  EXPECT_EQ(E::insufficientCash(1234.5, 10).required, 1234.5);
  EXPECT_EQ(E::invalidImport(3, "x").number, 3);
}

} // namespace
} // namespace lv
