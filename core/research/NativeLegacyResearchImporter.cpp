// Reads the research runs of the legacy database without changing it.
#include "core/research/NativeLegacyResearchImporter.hpp"

#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Text.hpp"
#include "core/research/NativeResearchError.hpp"

#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>

namespace lv::NativeLegacyResearchImporter {

namespace {

// Closes the connection on every path once the open succeeded.
class Connection {
public:
  explicit Connection(sqlite3 *handle) : handle_(handle) {}
  ~Connection() { sqlite3_close(handle_); }
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;
  sqlite3 *get() const { return handle_; }
  std::string message() const { return sqlite3_errmsg(handle_); }

private:
  sqlite3 *handle_;
};

class Statement {
public:
  Statement(const Connection &connection, const std::string &sql) {
    if (sqlite3_prepare_v2(connection.get(), sql.c_str(), -1, &handle_, nullptr) != SQLITE_OK) {
      sqlite3_finalize(handle_);
      handle_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(handle_); }
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;
  bool prepared() const { return handle_ != nullptr; }
  int step() { return sqlite3_step(handle_); }
  // The column's text; bytes that are not UTF-8 (a Latin-1 "Caf\xE9") become U+FFFD and mark the row.
  std::string text(int column) const {
    const unsigned char *value = sqlite3_column_text(handle_, column);
    if (!value)
      return {};
    std::string bytes(reinterpret_cast<const char *>(value), static_cast<std::size_t>(sqlite3_column_bytes(handle_, column)));
    if (isValidUtf8(bytes))
      return bytes;
    repaired_ = true;
    return repairedUtf8(bytes);
  }
  // Whether a text read since the last call had to be repaired.
  bool takeRepaired() { return std::exchange(repaired_, false); }
  bool isNull(int column) const { return sqlite3_column_type(handle_, column) == SQLITE_NULL; }

private:
  sqlite3_stmt *handle_ = nullptr;
  mutable bool repaired_ = false;
};

[[noreturn]] void fail(std::string message) { throw NativeResearchError::unavailable(std::move(message)); }

RunDetail decodeRow(const Statement &rows) {
  RunDetail detail;
  detail.runID = rows.text(0);
  detail.createdAt = rows.text(1);
  detail.request = decodeJsonText<ResearchRequest>(rows.text(2));
  detail.recommendations = decodeJsonText<std::vector<Recommendation>>(rows.text(3));
  detail.notes = decodeJsonText<std::vector<std::string>>(rows.text(4));
  detail.llmProvider = rows.text(5);
  detail.llmModel = rows.text(6);
  detail.portfolioSnapshot = decodeJsonText<PortfolioSnapshot>(rows.text(7));
  detail.backtest = decodeJsonText<BacktestSummary>(rows.text(8));
  detail.alerts = decodeJsonText<std::vector<AlertItem>>(rows.text(9));
  return detail;
}

} // namespace

std::string readOnlyDatabaseURI(const std::filesystem::path &database) {
  std::string uri = "file:";
  for (const unsigned char c : database.string()) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~' || c == '/';
    if (unreserved) {
      uri += static_cast<char>(c);
      continue;
    }
    char escaped[4];
    std::snprintf(escaped, sizeof escaped, "%%%02X", c);
    uri += escaped;
  }
  return uri + "?mode=ro";
}

LegacyResearchImport load(const std::filesystem::path &database, const std::set<std::string> &excluding) {
  LegacyResearchImport result;
  std::error_code error;
  if (!std::filesystem::exists(database, error))
    return result;

  // A copy with its log: the old program may hold committed rows only there (killed, or still running).
  std::unique_ptr<ScratchDatabaseCopy> copy;
  try {
    copy = std::make_unique<ScratchDatabaseCopy>(database);
  } catch (const FileError &) {
    fail("Legacy research database could not be opened read-only");
  }
  sqlite3 *handle = nullptr;
  const int opened =
      sqlite3_open_v2(readOnlyDatabaseURI(copy->path()).c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  if (opened != SQLITE_OK || handle == nullptr) {
    sqlite3_close(handle);
    fail("Legacy research database could not be opened read-only");
  }
  const Connection connection(handle);

  {
    Statement table(connection, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='runs'");
    if (!table.prepared())
      fail("Legacy research schema could not be inspected");
    const int step = table.step();
    if (step == SQLITE_DONE)
      return result;
    if (step != SQLITE_ROW)
      fail("Legacy research schema inspection failed");
  }

  std::set<std::string> columns;
  {
    Statement info(connection, "PRAGMA table_info(runs)");
    if (!info.prepared())
      fail("Legacy research columns could not be inspected");
    int step = SQLITE_ROW;
    while ((step = info.step()) == SQLITE_ROW)
      if (!info.isNull(1))
        columns.insert(info.text(1));
    if (step != SQLITE_DONE)
      fail("Legacy research columns could not be read");
  }

  const std::string sql = std::string("SELECT run_id, created_at, request_json, recommendations_json, notes_json, "
                                      "llm_provider, llm_model, portfolio_snapshot_json, backtest_json, ") +
                          (columns.contains("alerts_json") ? "alerts_json" : "'[]' AS alerts_json") +
                          " FROM runs ORDER BY created_at";
  Statement rows(connection, sql);
  if (!rows.prepared())
    fail("Legacy research rows could not be read: " + connection.message());
  int step = SQLITE_ROW;
  while ((step = rows.step()) == SQLITE_ROW) {
    rows.takeRepaired();
    const std::string runID = rows.text(0);
    if (excluding.contains(runID))
      continue;
    try {
      result.runs.push_back(decodeRow(rows));
      if (rows.takeRepaired())
        result.repairedRows.push_back("Legacy research run " + runID +
                                      " held text that is not UTF-8; its broken bytes were replaced with U+FFFD");
    } catch (const std::exception &decodeError) {
      result.skippedRows.push_back("Legacy research run " + runID + " could not be imported: " + decodeError.what());
    }
  }
  if (step != SQLITE_DONE)
    fail("Legacy research read failed: " + connection.message());
  return result;
}

} // namespace lv::NativeLegacyResearchImporter
