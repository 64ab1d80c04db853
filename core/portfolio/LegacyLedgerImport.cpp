// The one-time, read-only import of the paper portfolio kept by the older local database.
#include "core/portfolio/LegacyLedgerImport.hpp"

#include "core/foundation/Files.hpp"
#include "core/foundation/Log.hpp"
#include "core/foundation/NumberText.hpp"
#include "core/foundation/Text.hpp"
#include "core/portfolio/NativePortfolioError.hpp"
#include "core/portfolio/NativePortfolioPersistence.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv {

namespace {

// Builds a new ledger state from four tables of an older SQLite database. importLegacyLedger opens
// a LegacyLedgerDatabase on a scratch copy, reads each table as rows of optional text, and turns
// the numeric columns into numbers itself. The column order in these queries is a contract with
// the row indexes used there, so the two must change together. Problems throw before the state is
// returned, so the caller gets a complete ledger or none.
constexpr const char *kLegacyCashQuery = "SELECT value_real FROM portfolio_state WHERE key = 'cash_balance'";
constexpr const char *kLegacyHoldingsQuery =
    "SELECT ticker, quantity, average_cost, current_price, thesis, updated_at FROM portfolio_holdings ORDER BY ticker";
constexpr const char *kLegacyConnectorsQuery =
    "SELECT id, name, platform, mode, status, account_label, updated_at FROM trading_connectors ORDER BY updated_at DESC";
// Newest first is the order sortForReplay expects of the ledger's list: for equal times it treats
// the later entry as the older one.
constexpr const char *kLegacyOrdersQuery =
    "SELECT id, connector_id, ticker, action, quantity, order_type, status, price, created_at, source FROM "
    "execution_orders ORDER BY created_at DESC";

// The function-local static is built on first use, so logging does not depend on the
// initialization order of globals.
const Logger &legacyLedgerLogger() {
  static const Logger log("LegacyLedgerImport");
  return log;
}

// A column as text; nothing for NULL.
using LegacyCell = std::optional<std::string>;
using LegacyRow = std::vector<LegacyCell>;

// NULL and empty text become the same empty string here, so it suits only columns where that
// difference does not matter.
std::string legacyText(const LegacyCell &cell) { return cell.value_or(std::string()); }

// file: URIs carry the path percent-encoded, so "?" or "#" in a folder name stay part of it.
std::string readOnlyUri(const std::filesystem::path &path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  // Reading the bytes as unsigned keeps c >> 4 within 0 to 15 for non-ASCII path bytes, and so
  // inside kHex.
  for (const unsigned char c : path.string()) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      uri += static_cast<char>(c);
      continue;
    }
    // A space, byte 0x20, becomes %20 and "#", byte 0x23, becomes %23. A literal "%" is encoded
    // too, so it is not taken for the start of an escape.
    uri += '%';
    uri += kHex[c >> 4];
    uri += kHex[c & 0xF];
  }
  return uri + "?mode=ro";
}

// Owns both the scratch copy and the connection to it. Copying is disabled because two objects
// would close the same handle.
class LegacyLedgerDatabase {
public:
  explicit LegacyLedgerDatabase(const std::filesystem::path &database) {
    // File errors are translated so that the importer's callers meet the same error type whether
    // the copy or SQLite fails.
    try {
      copy_ = std::make_unique<ScratchDatabaseCopy>(database);
    } catch (const FileError &) {
      throw NativePortfolioError::legacyImport("Cannot open legacy portfolio database");
    }
    // SQLITE_OPEN_URI makes SQLite read the name as a URI; otherwise the encoded path and mode=ro
    // could be taken as a literal file name.
    const int status = sqlite3_open_v2(readOnlyUri(copy_->path()).c_str(), &handle_,
                                       SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (status != SQLITE_OK || !handle_) {
      // SQLite usually returns a handle even when opening fails, and the destructor does not run
      // after a constructor throws, so it has to be closed here. Closing a null handle does
      // nothing.
      sqlite3_close(handle_);
      handle_ = nullptr;
      throw NativePortfolioError::legacyImport("Cannot open legacy portfolio database");
    }
  }
  // The body runs before the members are destroyed, so the connection is closed before copy_ is
  // released.
  ~LegacyLedgerDatabase() { sqlite3_close(handle_); }
  LegacyLedgerDatabase(const LegacyLedgerDatabase &) = delete;
  LegacyLedgerDatabase &operator=(const LegacyLedgerDatabase &) = delete;

  // Every row of the statement, each column as text. SQLite's own message on any failure. The old
  // program stored whatever bytes it was given (a Latin-1 "Caf\xE9"); the ledger file holds UTF-8 only,
  // so broken bytes become U+FFFD and the row is logged by its first column.
  std::vector<LegacyRow> rows(const char *sql, const char *table) const {
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(handle_, sql, -1, &statement, nullptr) != SQLITE_OK) {
      // The message is copied first because it belongs to the connection and later SQLite calls
      // may overwrite it. Finalizing a null statement does nothing.
      const std::string message = sqlite3_errmsg(handle_);
      sqlite3_finalize(statement);
      throw NativePortfolioError::legacyImport(message);
    }
    std::vector<LegacyRow> result;
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
      const int columns = sqlite3_column_count(statement);
      LegacyRow row;
      row.reserve(static_cast<std::size_t>(columns));
      for (int column = 0; column < columns; ++column) {
        // SQLite converts numeric columns to text here as well. The byte count is asked for after
        // the text, so it measures the converted form, and the explicit length keeps embedded NUL
        // bytes.
        const unsigned char *text = sqlite3_column_text(statement, column);
        // SQL NULL becomes an empty optional, which stays distinct from a cell holding empty text.
        if (!text) {
          row.emplace_back();
          continue;
        }
        row.emplace_back(std::string(reinterpret_cast<const char *>(text),
                                     static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
      }
      repairText(row, table);
      result.push_back(std::move(row));
    }
    // The loop stops on any status but a row, and only SQLITE_DONE means the table was read to its
    // end. Rows gathered before another status are discarded by the throw.
    if (status != SQLITE_DONE) {
      const std::string message = sqlite3_errmsg(handle_);
      sqlite3_finalize(statement);
      throw NativePortfolioError::legacyImport(message);
    }
    sqlite3_finalize(statement);
    return result;
  }

private:
  // Works on the row in place and logs at most once per row, however many cells were repaired.
  // NULL cells are left alone.
  static void repairText(LegacyRow &row, const char *table) {
    bool repaired = false;
    for (auto &cell : row) {
      if (!cell || isValidUtf8(*cell))
        continue;
      cell = repairedUtf8(*cell);
      repaired = true;
    }
    if (!repaired)
      return;
    // The first cell has already been repaired at this point, so the log names the row as it will
    // be imported. It is escaped because it is stored data that may hold control characters.
    const std::string name = !row.empty() && row.front() ? escapeForLog(*row.front()) : std::string("(no key)");
    legacyLedgerLogger().error(std::string(kDiagnosticPrefix) + " legacy " + table + " row " + name +
                               " held text that is not UTF-8; its broken bytes were replaced with U+FFFD");
  }

  std::unique_ptr<ScratchDatabaseCopy> copy_;
  sqlite3 *handle_ = nullptr;
};

// NULL and unreadable text both give nothing, so a caller that must tell them apart checks the
// cell first, as the cash import does.
std::optional<double> legacyNumber(const LegacyCell &cell) {
  if (!cell)
    return std::nullopt;
  return parseDecimal(*cell);
}

// The platform is compared without regard to case but the mode exactly: "LOCAL SIMULATOR" with
// "paper" matches, with "Paper" it does not.
bool isLocalPaperSimulator(const TradingConnector &connector) {
  return lowerCased(connector.platform) == "local simulator" && connector.mode == "paper";
}

// The finiteness tests are needed beside the comparisons because NaN < 0 is false and would pass
// as a valid balance. An empty list of positions is valid, and so is a zero quantity.
bool hasValidLegacyValues(const NativePortfolioState &state) {
  if (!std::isfinite(state.cash) || state.cash < 0)
    return false;
  return std::ranges::all_of(state.positions, [](const NativePortfolioState::Position &position) {
    return std::isfinite(position.quantity) && std::isfinite(position.averageCost) &&
           std::isfinite(position.currentPrice) && position.currentPrice > 0;
  });
}

} // namespace

NativePortfolioState importLegacyLedger(const std::filesystem::path &database, const std::string &now) {
  const LegacyLedgerDatabase connection(database);
  // Starting from a new ledger means that a missing cash balance or an empty connector table
  // leaves the values newLedgerState set.
  NativePortfolioState state = newLedgerState(now);

  const auto cashRows = connection.rows(kLegacyCashQuery, "portfolio_state");
  // A missing row and a NULL balance both keep the starting cash; only a value that is present
  // gets parsed.
  if (!cashRows.empty() && !cashRows.front().empty() && cashRows.front().front()) {
    // A stored balance that is not a number is damage, not a missing balance.
    const auto cash = legacyNumber(cashRows.front().front());
    if (!cash)
      throw NativePortfolioError::legacyImport("Invalid legacy portfolio values");
    state.cash = *cash;
  }

  for (const auto &row : connection.rows(kLegacyHoldingsQuery, "portfolio_holdings")) {
    // The count covers the highest index used below, row[5].
    if (row.size() < 6)
      throw NativePortfolioError::legacyImport("Invalid legacy holding");
    const auto quantity = legacyNumber(row[1]);
    const auto averageCost = legacyNumber(row[2]);
    const auto currentPrice = legacyNumber(row[3]);
    if (!quantity || !averageCost || !currentPrice)
      throw NativePortfolioError::legacyImport("Invalid legacy holding");
    NativePortfolioState::Position position;
    position.ticker = legacyText(row[0]);
    position.quantity = *quantity;
    position.averageCost = *averageCost;
    position.currentPrice = *currentPrice;
    position.thesis = legacyText(row[4]);
    position.updatedAt = legacyText(row[5]);
    state.positions.push_back(std::move(position));
  }
  // Runs once all holdings are read, so a malformed row anywhere is reported ahead of a short
  // position. Shorts have their own error, which names the ticker.
  for (const auto &position : state.positions)
    if (position.quantity < 0)
      throw NativePortfolioError::unsupportedShortPosition(position.ticker);

  const auto connectorRows = connection.rows(kLegacyConnectorsQuery, "trading_connectors");
  if (!connectorRows.empty()) {
    std::vector<TradingConnector> connectors;
    // The extra slot leaves room for the simulator that may be inserted below.
    connectors.reserve(connectorRows.size() + 1);
    for (const auto &row : connectorRows) {
      // A missing connector column reads as empty text, whereas short holding and order rows are
      // refused.
      const auto column = [&row](std::size_t index) { return index < row.size() ? legacyText(row[index]) : std::string(); };
      connectors.push_back(TradingConnector{.id = column(0),
                                            .name = column(1),
                                            .platform = column(2),
                                            .mode = column(3),
                                            .status = column(4),
                                            .accountLabel = column(5),
                                            .updatedAt = column(6)});
    }
    // The ledger needs a local paper connector, so one is put at the front when none of the
    // imported ones qualifies. An existing match is kept as stored.
    if (std::ranges::none_of(connectors, isLocalPaperSimulator))
      connectors.insert(connectors.begin(), TradingConnector{.id = "cx-native-paper",
                                                             .name = "Local Paper Simulator",
                                                             .platform = "Local Simulator",
                                                             .mode = "paper",
                                                             .status = "configured",
                                                             .accountLabel = "Simulated paper account",
                                                             .updatedAt = now});
    state.connectors = std::move(connectors);
  }

  for (const auto &row : connection.rows(kLegacyOrdersQuery, "execution_orders")) {
    if (row.size() < 10)
      throw NativePortfolioError::legacyImport("Invalid legacy order");
    // A NULL or unreadable quantity or price in a single order fails the whole import; the text
    // columns accept NULL as empty.
    const auto quantity = legacyNumber(row[4]);
    const auto price = legacyNumber(row[7]);
    if (!quantity || !price)
      throw NativePortfolioError::legacyImport("Invalid legacy order");
    state.orders.push_back(ExecutionOrder{.id = legacyText(row[0]),
                                          .connectorID = legacyText(row[1]),
                                          .ticker = legacyText(row[2]),
                                          .action = legacyText(row[3]),
                                          .quantity = *quantity,
                                          .orderType = legacyText(row[5]),
                                          .status = legacyText(row[6]),
                                          .price = *price,
                                          .createdAt = legacyText(row[8]),
                                          .source = legacyText(row[9])});
  }

  if (!hasValidLegacyValues(state))
    throw NativePortfolioError::legacyImport("Invalid legacy portfolio values");
  return state;
}

} // namespace lv
