// Scratch folders, file bytes and legacy SQLite databases built at test time for the workspace tests.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>

namespace lv::testing {

// A fresh folder under the system temp folder, removed with everything in it afterwards.
class ScratchFolder {
public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lv-workspace-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path &path() const { return path_; }
  std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

inline std::optional<std::string> fileBytes(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::filesystem::path &path, const std::string &bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The three legacy tables, with the column names the import reads.
inline constexpr const char *kLegacySchema =
    "CREATE TABLE watchlists (id TEXT PRIMARY KEY, name TEXT, tickers_json TEXT, created_at TEXT, updated_at TEXT);"
    "CREATE TABLE strategy_presets (id TEXT PRIMARY KEY, name TEXT, script TEXT, description TEXT,"
    " created_at TEXT, updated_at TEXT);"
    "CREATE TABLE app_settings (key TEXT PRIMARY KEY, value_json TEXT);";

// Creates a database file by running the SQL; a failing statement fails the test.
inline void makeLegacyDatabase(const std::filesystem::path &path, const std::string &sql) {
  std::filesystem::create_directories(path.parent_path());
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  char *error = nullptr;
  const int status = sqlite3_exec(db, ("PRAGMA synchronous=OFF;" + sql).c_str(), nullptr, nullptr, &error);
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(status, SQLITE_OK) << message;
}

} // namespace lv::testing
