// The first ledger imported once, read-only, from a real older SQLite database.
#include "core/portfolio/NativePortfolioPersistence.hpp"

#include "core/foundation/Log.hpp"
#include "core/portfolio/NativePortfolioError.hpp"
#include "core/portfolio/NativePortfolioService.hpp"
#include "tests/core/portfolio/LedgerFileTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace lv {
namespace {

using testing::ledgerBytes;
using testing::LedgerScratchFolder;

// Checks that an older SQLite portfolio becomes a JSON ledger on the first load, and that a
// refused import leaves no ledger behind and the database unchanged. The table test builds one
// database per row, loads it through NativePortfolioPersistence, then either inspects the state
// and loads again with the database deleted, or compares the error text. The later tests cover
// files that are not databases, WAL mode, the logging of repaired text and what the service can
// still do after a failed import. They share one fixed clock time, so timestamps made during an
// import can be compared exactly.
const Date kImportedAt = *parseIso8601("2026-12-16T09:30:00Z");

// REAL affinity converts text that looks like a number and stores other text unchanged. That is
// how 'lots' or '2,5' in the cases below reaches the importer as text and not as 0 or 2.
constexpr const char *kStateTable = "CREATE TABLE portfolio_state(key TEXT PRIMARY KEY, value_real REAL);";
// No column is declared NOT NULL, so the cases can store NULL in the thesis or the quantity.
constexpr const char *kHoldingsTable = "CREATE TABLE portfolio_holdings(ticker TEXT, quantity REAL, average_cost REAL, "
                                       "current_price REAL, thesis TEXT, updated_at TEXT);";
constexpr const char *kConnectorsTable = "CREATE TABLE trading_connectors(id TEXT, name TEXT, platform TEXT, mode TEXT, "
                                         "status TEXT, account_label TEXT, updated_at TEXT);";
constexpr const char *kOrdersTable = "CREATE TABLE execution_orders(id TEXT, connector_id TEXT, ticker TEXT, action TEXT, "
                                     "quantity REAL, order_type TEXT, status TEXT, price REAL, created_at TEXT, source TEXT);";

// The first operand must be a std::string, because two plain char pointers cannot be added.
std::string legacySchema() { return std::string(kStateTable) + kHoldingsTable + kConnectorsTable + kOrdersTable; }

constexpr const char *kImportFailure = "Legacy portfolio import failed: ";

// One row of the import table. A failure text is normally the middle of the message, and the loop
// adds the common prefix and the full stop; a leading "!" marks a text that is already the
// complete message.
struct LegacyCase {
  const char *description;
  std::string sql;
  std::string failure; // empty: the import succeeds and `check` looks at the state
  // The empty default lets failing rows leave out the check.
  std::function<void(const NativePortfolioState &)> check = [](const NativePortfolioState &) {};
};

TEST(LegacyLedgerImport, DatabaseTable) {
  const std::string schema = legacySchema();
  const LegacyCase cases[] = {
      {"no cash row keeps 100000", schema, "",
       [](const NativePortfolioState &state) {
         EXPECT_EQ(state.cash, 100000);
         ASSERT_EQ(state.connectors.size(), 1u);
         EXPECT_EQ(state.connectors[0].id, "cx-alpaca-paper") << "an empty connector table keeps the simulator";
         EXPECT_EQ(state.connectors[0].updatedAt, "2026-12-16T09:30:00Z");
         EXPECT_TRUE(state.positions.empty() && state.orders.empty() && state.importedRunIDs.empty());
         // Sections with no counterpart in the old tables stay absent, which is different from
         // being present and empty.
         EXPECT_FALSE(state.profile || state.classifications || state.distributions);
       }},
      {"a NULL balance keeps 100000", schema + "INSERT INTO portfolio_state VALUES('cash_balance', NULL);", "",
       [](const NativePortfolioState &state) { EXPECT_EQ(state.cash, 100000); }},
      {"a stored balance", schema + "INSERT INTO portfolio_state VALUES('cash_balance', 2500.5);", "",
       [](const NativePortfolioState &state) { EXPECT_EQ(state.cash, 2500.5); }},
      {"a zero balance", schema + "INSERT INTO portfolio_state VALUES('cash_balance', 0);", "",
       [](const NativePortfolioState &state) { EXPECT_EQ(state.cash, 0); }},
      {"a negative balance", schema + "INSERT INTO portfolio_state VALUES('cash_balance', -1);",
       "Invalid legacy portfolio values"},
      {"a balance that is not a number", schema + "INSERT INTO portfolio_state VALUES('cash_balance', 'lots');",
       "Invalid legacy portfolio values"},
      {"holdings by ticker, NULL thesis empty",
       schema + "INSERT INTO portfolio_holdings VALUES('MSFT', 3, 300, 310, 'cloud', '2024-02-01T00:00:00Z');"
                "INSERT INTO portfolio_holdings VALUES('AAPL', 2.5, 150, 190.5, NULL, '2024-01-01T00:00:00Z');",
       "",
       [](const NativePortfolioState &state) {
         // MSFT is inserted first, so finding AAPL at index 0 shows that the import sorts by
         // ticker and does not keep insertion order.
         ASSERT_EQ(state.positions.size(), 2u);
         const auto &apple = state.positions[0];
         EXPECT_EQ(apple.ticker, "AAPL");
         EXPECT_EQ(apple.quantity, 2.5);
         EXPECT_EQ(apple.averageCost, 150);
         EXPECT_EQ(apple.currentPrice, 190.5);
         EXPECT_EQ(apple.thesis, "");
         EXPECT_EQ(apple.updatedAt, "2024-01-01T00:00:00Z");
         // The old holdings table has no columns for these fields, so they must stay unset and not
         // be filled with zeros or empty text.
         EXPECT_FALSE(apple.priceObservedAt || apple.previousClose || apple.splitBaselineAt || apple.appliedSplitIDs);
         EXPECT_EQ(state.positions[1].ticker, "MSFT");
         EXPECT_EQ(state.positions[1].thesis, "cloud");
       }},
      {"a NULL quantity", schema + "INSERT INTO portfolio_holdings VALUES('AAPL', NULL, 1, 1, '', '');",
       "Invalid legacy holding"},
      {"a quantity with a decimal comma", schema + "INSERT INTO portfolio_holdings VALUES('AAPL', '2,5', 1, 1, '', '');",
       "Invalid legacy holding"},
      {"a short before missing tables",
       std::string(kStateTable) + kHoldingsTable + "INSERT INTO portfolio_holdings VALUES('XYZ', -5, 1, 1, '', '');",
       "!Legacy short position in XYZ cannot be managed by the native long-only simulator. Original data remains "
       "untouched; close or export the short before importing."},
      {"a price of 0", schema + "INSERT INTO portfolio_holdings VALUES('AAPL', 1, 1, 0, '', '');",
       "Invalid legacy portfolio values"},
      {"a lower-case local simulator stays alone",
       schema + "INSERT INTO trading_connectors VALUES('cx-old', 'Old', 'local simulator', 'paper', 'ok', 'acct', 't');",
       "",
       [](const NativePortfolioState &state) {
         // The platform is matched without regard to case, so this row already counts as the
         // simulator and no second one is added.
         ASSERT_EQ(state.connectors.size(), 1u);
         // The stored spelling survives: matching ignores case but does not normalise the text.
         EXPECT_EQ(state.connectors[0], (TradingConnector{"cx-old", "Old", "local simulator", "paper", "ok", "acct", "t"}));
       }},
      {"another platform gets the native simulator first, newest connector next",
       schema + "INSERT INTO trading_connectors VALUES('cx-a', 'A', 'Alpaca', 'paper', 'ok', 'a', '2024-01-01');"
                "INSERT INTO trading_connectors VALUES('cx-b', 'B', 'Local Simulator', 'Paper', 'ok', 'b', '2024-02-01');",
       "",
       [](const NativePortfolioState &state) {
         // Neither stored row counts as the simulator: cx-a has another platform, and cx-b has the
         // mode 'Paper' with a capital. The native one is therefore put in front of both.
         ASSERT_EQ(state.connectors.size(), 3u);
         EXPECT_EQ(state.connectors[0], (TradingConnector{"cx-native-paper", "Local Paper Simulator", "Local Simulator",
                                                          "paper", "configured", "Simulated paper account",
                                                          "2026-12-16T09:30:00Z"}));
         // After the added simulator the rows run by updated_at, newest first: February's cx-b
         // comes before January's cx-a.
         EXPECT_EQ(state.connectors[1].id, "cx-b") << "the mode comparison respects case";
         EXPECT_EQ(state.connectors[2].id, "cx-a");
       }},
      {"orders newest first",
       schema + "INSERT INTO execution_orders VALUES('ord-1', 'cx', 'AAPL', 'buy', 1, 'market', 'filled', 10.5, "
                "'2024-01-01T00:00:00Z', 'manual');"
                "INSERT INTO execution_orders VALUES('ord-2', 'cx', 'AAPL', 'sell', 0.5, 'market', 'filled', 12, "
                "'2024-03-01T00:00:00Z', NULL);",
       "",
       [](const NativePortfolioState &state) {
         ASSERT_EQ(state.orders.size(), 2u);
         // The later sale comes first although it was inserted second, and its NULL source is read
         // as empty text.
         EXPECT_EQ(state.orders[0], (ExecutionOrder{"ord-2", "cx", "AAPL", "sell", 0.5, "market", "filled", 12,
                                                    "2024-03-01T00:00:00Z", ""}));
         EXPECT_EQ(state.orders[1].id, "ord-1");
         EXPECT_EQ(state.orders[1].price, 10.5);
       }},
      {"an order price that is not a number",
       schema + "INSERT INTO execution_orders VALUES('o', 'cx', 'AAPL', 'buy', 1, 'm', 'f', 'ten', 't', 's');",
       "Invalid legacy order"},
      {"Latin-1 text in a holding, a connector and an order becomes U+FFFD",
       schema + "INSERT INTO portfolio_holdings VALUES('AAPL', 1, 1, 1, 'Caf\xE9 cr\xE8me', 't');"
                "INSERT INTO trading_connectors VALUES('cx-\xFF', 'N\xE9o', 'Local Simulator', 'paper', 'ok', 'a', 't');"
                "INSERT INTO execution_orders VALUES('o\xC3', 'cx', 'AAPL', 'buy', 1, 'm', 'filled', 1, 't', '\x80');",
       "",
       [](const NativePortfolioState &state) {
         ASSERT_EQ(state.positions.size(), 1u);
         // Each broken byte becomes one replacement character and the valid text around it is
         // kept, so two bad bytes give two marks.
         EXPECT_EQ(state.positions[0].thesis, "Caf\uFFFD cr\uFFFDme");
         // The platform and mode are plain ASCII and match the simulator, so the repaired row
         // remains the only connector.
         ASSERT_EQ(state.connectors.size(), 1u);
         EXPECT_EQ(state.connectors[0].id, "cx-\uFFFD");
         EXPECT_EQ(state.connectors[0].name, "N\uFFFDo");
         ASSERT_EQ(state.orders.size(), 1u);
         EXPECT_EQ(state.orders[0].id, "o\uFFFD") << "a lead byte cut off at the end";
         EXPECT_EQ(state.orders[0].source, "\uFFFD") << "a lone continuation byte";
       }},
      {"no orders table after the others were read",
       std::string(kStateTable) + kHoldingsTable + kConnectorsTable, "no such table: execution_orders"},
      {"no holdings table", std::string(kStateTable), "no such table: portfolio_holdings"},
  };
  // Each row gets its own folder, clock and database, so no ledger written by one case can be
  // found by the next.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    LedgerScratchFolder folder;
    ManualClock clock(kImportedAt);
    // The folder name holds characters with a meaning in SQLite file URIs. Pasted unescaped into a
    // URI, the path would end at "?" and "%41" would turn into "A", so the import would look for a
    // different file.
    const auto database = folder / "legacy dir ?mode=rwc#%41" / "quillmerek.sqlite3";
    std::filesystem::create_directories(database.parent_path());
    testing::buildLegacyDatabase(database, c.sql);
    // Taken before the import, so that any change the importer makes to the file shows up in the
    // comparison below.
    const auto original = ledgerBytes(database);

    auto setup = testing::scratchLedgerSetup(folder.path(), clock);
    setup.legacyDatabaseURL = database;
    const NativePortfolioPersistence persistence(setup);
    if (c.failure.empty()) {
      const auto state = persistence.load();
      c.check(state);
      EXPECT_EQ(state.version, 1);
      EXPECT_TRUE(ledgerBytes(persistence.fileURL())) << "the imported ledger is written";
      // With the database gone, the second load can only succeed from the JSON ledger. Comparing
      // the states also checks that the imported data survives being written and read back.
      std::filesystem::remove(database);
      EXPECT_EQ(persistence.load(), state) << "the database is never read again";
      continue;
    }
    // "Invalid legacy holding" becomes "Legacy portfolio import failed: Invalid legacy holding.",
    // while a "!" text only loses its first character.
    std::string expected = c.failure.starts_with("!") ? c.failure.substr(1) : kImportFailure + c.failure + ".";
    try {
      persistence.load();
      // Reached only if the load did not throw. An exception of another type is not caught here
      // and fails the test by itself.
      ADD_FAILURE() << "imported";
    } catch (const NativePortfolioError &error) {
      EXPECT_EQ(error.what(), expected);
    }
    EXPECT_FALSE(ledgerBytes(persistence.fileURL())) << "no ledger after a failed import";
    EXPECT_EQ(ledgerBytes(database), original) << "the database is untouched";
    // Leftover journal or WAL files would show that the database had been opened for writing.
    EXPECT_FALSE(std::filesystem::exists(database.string() + "-journal") ||
                 std::filesystem::exists(database.string() + "-wal"));
  }
}

TEST(LegacyLedgerImport, UnopenableDatabases) {
  LedgerScratchFolder folder;
  ManualClock clock(kImportedAt);
  auto setup = testing::scratchLedgerSetup(folder.path(), clock);

  setup.legacyDatabaseURL = folder / "a-folder.sqlite3";
  // A folder at the database path exists but cannot be opened as a file, so the error comes from
  // opening.
  std::filesystem::create_directories(*setup.legacyDatabaseURL);
  try {
    NativePortfolioPersistence(setup).load();
    ADD_FAILURE() << "imported a folder";
  } catch (const NativePortfolioError &error) {
    EXPECT_STREQ(error.what(), "Legacy portfolio import failed: Cannot open legacy portfolio database.");
  }

  setup.legacyDatabaseURL = folder / "garbage.sqlite3";
  // SQLite does not read a file's header until it is first used, so this file opens and fails on
  // the first read. That is why the message differs from the folder's.
  testing::writeLedgerBytes(*setup.legacyDatabaseURL, std::string(4096, 'x'));
  try {
    NativePortfolioPersistence(setup).load();
    ADD_FAILURE() << "imported garbage";
  } catch (const NativePortfolioError &error) {
    EXPECT_STREQ(error.what(), "Legacy portfolio import failed: file is not a database.");
  }
  // Both attempts used the same scratch folder, so this one check covers both failures.
  EXPECT_FALSE(ledgerBytes(folder / "portfolio.json"));
  EXPECT_EQ(ledgerBytes(*setup.legacyDatabaseURL), std::string(4096, 'x'));
}

TEST(LegacyLedgerImport, WalDatabaseIsReadWithoutTouchingIt) {
  LedgerScratchFolder folder;
  ManualClock clock(kImportedAt);
  const auto database = folder / "wal.sqlite3";
  // The WAL setting is stored in the database header and outlasts the connection that made it.
  // Closing the last connection normally moves the log into the main file, so 777 is expected
  // there when the import reads it.
  testing::buildLegacyDatabase(database, "PRAGMA journal_mode=WAL;" + legacySchema() +
                                             "INSERT INTO portfolio_state VALUES('cash_balance', 777);");
  const auto original = ledgerBytes(database);
  auto setup = testing::scratchLedgerSetup(folder.path(), clock);
  setup.legacyDatabaseURL = database;
  EXPECT_EQ(NativePortfolioPersistence(setup).load().cash, 777);
  // Opening a WAL database for writing could change its header or checkpoint it, so the main file
  // is compared byte for byte.
  EXPECT_EQ(ledgerBytes(database), original);
}

// Each repaired row is logged once, by its table and its first column.
TEST(LegacyLedgerImport, RepairedRowsAreLogged) {
  LedgerScratchFolder folder;
  ManualClock clock(kImportedAt);
  const auto database = folder / "latin1.sqlite3";
  // One row with a Latin-1 byte and one plain row: only the first may produce a log line, though
  // both must be imported.
  testing::buildLegacyDatabase(database,
                               legacySchema() + "INSERT INTO portfolio_holdings VALUES('AAPL', 1, 1, 1, 'Caf\xE9', 't');"
                                                "INSERT INTO portfolio_holdings VALUES('MSFT', 1, 1, 1, 'plain', 't');");
  std::vector<std::string> lines;
  // Only error lines are collected, so messages at other levels cannot upset the exact comparison
  // below.
  const LogSink previous = setLogSink([&lines](const std::string &, LogLevel level, const std::string &message) {
    if (level == LogLevel::error)
      lines.push_back(message);
  });
  auto setup = testing::scratchLedgerSetup(folder.path(), clock);
  setup.legacyDatabaseURL = database;
  const auto state = NativePortfolioPersistence(setup).load();
  // The sink holds a reference to the local vector, so the previous one is put back before the
  // vector goes away.
  setLogSink(previous);
  EXPECT_EQ(state.positions.size(), 2u);
  EXPECT_EQ(lines, (std::vector<std::string>{"[Quillmerek] legacy portfolio_holdings row AAPL held text that is not "
                                             "UTF-8; its broken bytes were replaced with U+FFFD"}));
}

// A failed import makes every reading operation fail again, but a new portfolio can still be made.
TEST(LegacyLedgerImport, AFailedImportDoesNotBlockANewPortfolio) {
  LedgerScratchFolder folder;
  ManualClock clock(kImportedAt);
  const auto database = folder / "broken.sqlite3";
  // 'many' cannot be converted to a number, so it stays text in the quantity column and the import
  // refuses the row.
  testing::buildLegacyDatabase(database, legacySchema() + "INSERT INTO portfolio_holdings VALUES('AAPL', 'many', 1, 1, '', '');");
  const auto original = ledgerBytes(database);
  auto setup = testing::scratchLedgerSetup(folder.path(), clock);
  setup.legacyDatabaseURL = database;
  NativePortfolioService service(setup);
  EXPECT_EQ(testing::failureOf([&] { service.reviewState(); }), "Legacy portfolio import failed: Invalid legacy holding.");
  // There is no ledger file here, only a database that cannot be imported, so creating a portfolio
  // has nothing to overwrite and must go through.
  const auto created = service.createPortfolio("Fresh start", 25000, std::nullopt);
  EXPECT_FALSE(created.archivedAt) << "there was no ledger to archive";
  // The same service failed on this call a moment ago. Now it reads the new ledger and does not
  // try the import again.
  EXPECT_EQ(service.reviewState().cash, 25000);
  // A second service starts without the first one's cached state, so it has to find the name in
  // the file.
  EXPECT_EQ(NativePortfolioService(setup).reviewState().profile->name, "Fresh start") << "the new ledger is on disk";
  EXPECT_EQ(ledgerBytes(database), original) << "the database is untouched";
}

// With a ledger file present its own failure still stops the new portfolio: the file is never lost.
TEST(LegacyLedgerImport, ALedgerFileThatFailsStillBlocksANewPortfolio) {
  LedgerScratchFolder folder;
  ManualClock clock(kImportedAt);
  auto setup = testing::scratchLedgerSetup(folder.path(), clock);
  // The version is not supported and the other fields are missing, so the test asks only for some
  // failure and does not fix its text.
  testing::writeLedgerBytes(*setup.fileURL, R"({"version": 9})");
  NativePortfolioService service(setup);
  EXPECT_NE(testing::failureOf([&] { service.createPortfolio("Fresh start", 25000, std::nullopt); }), "");
  // Checks that the refusal came before anything was written over the file.
  EXPECT_EQ(ledgerBytes(*setup.fileURL), R"({"version": 9})");
}

} // namespace
} // namespace lv
