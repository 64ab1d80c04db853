// Scratch folders, a file manager that fails chosen writes, and hand-built SQLite databases.
#pragma once

#include "core/foundation/Clock.hpp"
#include "core/foundation/Files.hpp"
#include "core/portfolio/LedgerFileManager.hpp"
#include "core/portfolio/NativePortfolioPersistence.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace lv::testing {

// Builds the isolated surroundings a ledger test needs: a unique temporary folder that is removed
// on scope exit, helpers that read and write raw bytes, a file manager whose writes can be made to
// fail, and a builder for SQLite databases. A test creates the folder, passes its path to
// scratchLedgerSetup and hands the resulting setup to a persistence or service object. The setup
// holds plain pointers to the clock and the file manager, so both must outlive whatever uses it.
class LedgerScratchFolder {
public:
  LedgerScratchFolder() {
    // mkdtemp fills in the trailing X characters in place and creates the folder, so the pattern
    // has to be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "lv-ledger-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~LedgerScratchFolder() {
    // The error_code overload reports a failed cleanup without throwing, since an exception
    // leaving a destructor would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would delete the same folder a second time, possibly while the other object still uses
  // it.
  LedgerScratchFolder(const LedgerScratchFolder &) = delete;
  LedgerScratchFolder &operator=(const LedgerScratchFolder &) = delete;
  const std::filesystem::path &path() const { return path_; }
  std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

inline std::optional<std::string> ledgerBytes(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives nullopt and an empty file gives an empty string, so a test
  // can tell a missing ledger from a blank one.
  if (!in)
    return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeLedgerBytes(const std::filesystem::path &path, const std::string &bytes) {
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the bytes are flushed before the
  // helper returns.
  std::ofstream(path, std::ios::binary) << bytes;
}

// The standard file manager, except that writes to a file whose name `failWrite` accepts throw.
class FailingLedgerFiles final : public LedgerFileManager {
public:
  // Consulted on each write, so a test can swap it between operations. It sees the bare file name,
  // not the folder.
  std::function<bool(const std::string &name)> failWrite = [](const std::string &) { return false; };
  void write(const std::filesystem::path &path, const std::string &bytes) const override {
    if (failWrite(path.filename().string()))
      throw FileError("Could not write " + path.filename().string() + ": disk full.", path);
    LedgerFileManager::write(path, bytes);
  }
  void writeWitnessed(const std::filesystem::path &path, const std::string &bytes, FileWitness &witness) const override {
    // Throwing before the base call leaves the target file and the witness as they were.
    if (failWrite(path.filename().string()))
      throw FileError("Could not write " + path.filename().string() + ": disk full.", path);
    LedgerFileManager::writeWitnessed(path, bytes, witness);
  }
};

// Runs the SQL (several statements) against a new database file.
inline void buildLegacyDatabase(const std::filesystem::path &file, const std::string &sql) {
  sqlite3 *db = nullptr;
  // A failed ASSERT returns from this helper only; the calling test carries on.
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char *message = nullptr;
  const int status = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  const std::string text = message ? message : "";
  sqlite3_free(message);
  // The message is copied and the connection closed before the status is asserted, so a failing
  // statement leaks neither.
  sqlite3_close(db);
  ASSERT_EQ(status, SQLITE_OK) << text;
}

// The failure text of an operation; empty when it succeeds.
inline std::string failureOf(const std::function<void()> &operation) {
  try {
    operation();
  } catch (const std::exception &error) {
    return error.what();
  }
  return "";
}

// A ledger setup confined to `folder`, on the given clock and files.
inline LedgerSetup scratchLedgerSetup(const std::filesystem::path &folder, const WallClock &clock,
                                      const LedgerFileManager *files = nullptr) {
  // The default legacy path names a file this helper does not create; import tests replace it with
  // their own database.
  return LedgerSetup{.fileURL = folder / "portfolio.json",
                     .legacyDatabaseURL = folder / "no-legacy.sqlite3",
                     .validationRoot = std::nullopt,
                     .submissionsHost = "data.sec.gov",
                     .clock = &clock,
                     .fileManager = files};
}

} // namespace lv::testing
