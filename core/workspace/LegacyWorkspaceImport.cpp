// The one-time, read-only import of watchlists, presets and selections from the legacy database.
#include "core/workspace/LegacyWorkspaceImport.hpp"

#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Log.hpp"
#include "core/foundation/Text.hpp"
#include "core/settings/SettingsState.hpp"
#include "core/workspace/WorkspaceError.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

namespace {

constexpr const char *kWatchlistQuery =
    "SELECT id, name, tickers_json, created_at, updated_at FROM watchlists ORDER BY updated_at DESC";
constexpr const char *kStrategyQuery =
    "SELECT id, name, script, description, created_at, updated_at FROM strategy_presets ORDER BY updated_at DESC";
constexpr const char *kAppStateQuery = "SELECT value_json FROM app_settings WHERE key = 'app_state'";

const Logger &legacyImportLogger() {
  static const Logger instance("LegacyWorkspaceImport");
  return instance;
}

// Opens the scratch copy read-only; the copy also carries what the old program had only in its log.
class Connection {
public:
  explicit Connection(const std::filesystem::path &copy) {
    const int status = sqlite3_open_v2(copy.c_str(), &handle_, SQLITE_OPEN_READONLY, nullptr);
    if (status != SQLITE_OK || !handle_) {
      sqlite3_close(handle_);
      handle_ = nullptr;
      throw WorkspaceError::invalidWatchlist("existing legacy database could not be read");
    }
  }
  ~Connection() { sqlite3_close(handle_); }
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  sqlite3 *handle() const { return handle_; }

private:
  sqlite3 *handle_ = nullptr;
};

class Statement {
public:
  Statement(const Connection &connection, const char *sql) {
    if (sqlite3_prepare_v2(connection.handle(), sql, -1, &handle_, nullptr) != SQLITE_OK) {
      const std::string message = sqlite3_errmsg(connection.handle());
      sqlite3_finalize(handle_);
      handle_ = nullptr;
      throw WorkspaceError::invalidWatchlist("legacy database query failed: " + message);
    }
  }
  ~Statement() { sqlite3_finalize(handle_); }
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;

  // Every row as its column texts; a NULL anywhere throws `incompleteReason`.
  template <std::size_t N>
  std::vector<std::array<std::string, N>> rows(const char *kind, const char *incompleteReason) {
    std::vector<std::array<std::string, N>> result;
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(handle_)) == SQLITE_ROW) {
      std::array<std::string, N> row;
      for (std::size_t column = 0; column < N; ++column) {
        const auto index = static_cast<int>(column);
        const unsigned char *text = sqlite3_column_text(handle_, index);
        if (!text)
          throw WorkspaceError::invalidWatchlist(incompleteReason);
        row[column].assign(reinterpret_cast<const char *>(text),
                           static_cast<std::size_t>(sqlite3_column_bytes(handle_, index)));
      }
      repairText(row, kind);
      result.push_back(std::move(row));
    }
    if (status != SQLITE_DONE)
      throw WorkspaceError::invalidWatchlist("legacy database read failed");
    return result;
  }

private:
  // The old program stored whatever bytes it was given (a Latin-1 "Caf\xE9"); JSON holds UTF-8 only.
  template <std::size_t N> static void repairText(std::array<std::string, N> &row, const char *kind) {
    bool repaired = false;
    for (auto &text : row) {
      if (isValidUtf8(text))
        continue;
      text = repairedUtf8(text);
      repaired = true;
    }
    if (!repaired)
      return;
    // Rows of several columns start with their identifier; the one-column row is the app state.
    const std::string name = N > 1 ? escapeForLog(row[0]) : std::string("app_state");
    legacyImportLogger().error(std::string(kDiagnosticPrefix) + " legacy " + kind + " " + name +
                               " held text that is not UTF-8; its broken bytes were replaced with U+FFFD");
  }

  sqlite3_stmt *handle_ = nullptr;
};

template <class Entry>
std::optional<std::string> chosenSelection(const std::optional<std::string> &remembered,
                                           const std::vector<Entry> &entries) {
  if (remembered && std::ranges::any_of(entries, [&](const Entry &entry) { return entry.id == *remembered; }))
    return remembered;
  if (!entries.empty())
    return entries.front().id;
  return std::nullopt;
}

std::unique_ptr<ScratchDatabaseCopy> scratchCopyOf(const std::filesystem::path &database) {
  try {
    return std::make_unique<ScratchDatabaseCopy>(database);
  } catch (const FileError &) {
    throw WorkspaceError::invalidWatchlist("existing legacy database could not be read");
  }
}

} // namespace

WorkspaceSnapshot importLegacyWorkspace(const std::filesystem::path &database) {
  const auto copy = scratchCopyOf(database);
  const Connection connection(copy->path());
  WorkspaceSnapshot snapshot;
  snapshot.schemaVersion = 2;

  {
    Statement query(connection, kWatchlistQuery);
    for (auto &row : query.rows<5>("watchlist", "legacy watchlist row is incomplete")) {
      Watchlist list;
      list.id = std::move(row[0]);
      list.name = std::move(row[1]);
      list.tickers = decodeJsonText<std::vector<std::string>>(row[2]);
      list.createdAt = std::move(row[3]);
      list.updatedAt = std::move(row[4]);
      snapshot.watchlists.push_back(std::move(list));
    }
  }
  {
    Statement query(connection, kStrategyQuery);
    for (auto &row : query.rows<6>("strategy", "legacy strategy row is incomplete"))
      snapshot.strategies.push_back(StrategyPreset{std::move(row[0]), std::move(row[1]), std::move(row[2]),
                                                   std::move(row[3]), std::move(row[4]), std::move(row[5])});
  }
  std::optional<SettingsState> state;
  {
    Statement query(connection, kAppStateQuery);
    const auto rows = query.rows<1>("setting", "legacy settings row is incomplete");
    if (!rows.empty())
      state = decodeJsonText<SettingsState>(rows.front()[0]);
  }

  snapshot.selectedWatchlistID =
      chosenSelection(state ? state->lastSelectedWatchlistID : std::nullopt, snapshot.watchlists);
  snapshot.selectedStrategyID =
      chosenSelection(state ? state->lastSelectedStrategyID : std::nullopt, snapshot.strategies);
  return snapshot;
}

} // namespace lv
