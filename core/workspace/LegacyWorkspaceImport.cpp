// The one-time, read-only import of watchlists, presets and selections from the legacy database.
#include "core/workspace/LegacyWorkspaceImport.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/settings/SettingsState.hpp"
#include "core/workspace/WorkspaceError.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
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

bool isUnreservedInUri(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

// The path percent-encoded, so '?', '#' and '%' in a folder name cannot change what the URI opens.
std::string legacyDatabaseUri(const std::filesystem::path &database) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://"; // empty authority: the path, always absolute, follows
  for (const unsigned char c : std::filesystem::absolute(database).string()) {
    if (isUnreservedInUri(c)) {
      uri.push_back(static_cast<char>(c));
      continue;
    }
    uri.push_back('%');
    uri.push_back(kHex[c >> 4]);
    uri.push_back(kHex[c & 0x0F]);
  }
  return uri + "?immutable=1";
}

class Connection {
public:
  explicit Connection(const std::filesystem::path &database) {
    const std::string uri = legacyDatabaseUri(database);
    const int status = sqlite3_open_v2(uri.c_str(), &handle_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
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
  template <std::size_t N> std::vector<std::array<std::string, N>> rows(const char *incompleteReason) {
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
      result.push_back(std::move(row));
    }
    if (status != SQLITE_DONE)
      throw WorkspaceError::invalidWatchlist("legacy database read failed");
    return result;
  }

private:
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

} // namespace

WorkspaceSnapshot importLegacyWorkspace(const std::filesystem::path &database) {
  const Connection connection(database);
  WorkspaceSnapshot snapshot;
  snapshot.schemaVersion = 2;

  {
    Statement query(connection, kWatchlistQuery);
    for (auto &row : query.rows<5>("legacy watchlist row is incomplete")) {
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
    for (auto &row : query.rows<6>("legacy strategy row is incomplete"))
      snapshot.strategies.push_back(StrategyPreset{std::move(row[0]), std::move(row[1]), std::move(row[2]),
                                                   std::move(row[3]), std::move(row[4]), std::move(row[5])});
  }
  std::optional<SettingsState> state;
  {
    Statement query(connection, kAppStateQuery);
    const auto rows = query.rows<1>("legacy settings row is incomplete");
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
