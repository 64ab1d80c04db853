// The file of the active paper ledger: found, read and checked, made on first use, written whole.
#pragma once

#include "core/foundation/FileStamp.hpp"
#include "core/portfolio/NativePortfolioPrice.hpp"
#include "core/portfolio/NativePortfolioState.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lv {

class LedgerFileManager;
class WallClock;

// Where the ledger lives and what its load checks against. Absent locations are resolved once,
// by the persistence: under the validation root when one is given, else the usual folders.
struct LedgerSetup {
  std::optional<std::filesystem::path> fileURL;
  std::optional<std::filesystem::path> legacyDatabaseURL;
  std::optional<std::filesystem::path> validationRoot; // the app's "--paper-validation-root"
  std::string submissionsHost = "data.sec.gov";        // the SEC data host classifications name
  const WallClock *clock = nullptr;                    // the system clock when absent
  const LedgerFileManager *fileManager = nullptr;      // the standard one when absent
  PortfolioQuote quote;                                // the observed market price when absent
};

// A ledger with no position, order or journal: 100000 USD and the one simulator connector.
NativePortfolioState newLedgerState(const std::string &now);

class NativePortfolioPersistence {
public:
  explicit NativePortfolioPersistence(const LedgerSetup &setup);

  const std::filesystem::path &fileURL() const { return fileURL_; }
  const std::filesystem::path &legacyDatabaseURL() const { return legacyDatabaseURL_; }
  const LedgerFileManager &fileManager() const { return *fileManager_; }
  const std::string &submissionsHost() const { return submissionsHost_; }
  // The setup of a persistence of another file that shares this one's checks and seams.
  LedgerSetup setupFor(const std::filesystem::path &otherFile) const;

  // The active ledger. When nothing is at fileURL it is made (from the legacy database when one
  // exists there, else newLedgerState) and saved first. Throws FileError, JsonSyntaxError or
  // JsonDecodeError for a file that cannot be read or decoded, NativePortfolioError
  // unsupportedSchema / unsupportedShortPosition, or the legacy import's error; a present file
  // is never written. A stored classification that no longer verifies is moved to
  // withheldClassifications with its reason instead of failing the load.
  // When the load makes the file, `made` (if given) becomes the witness of that write.
  NativePortfolioState load(FileWitness *made = nullptr) const;
  // The ledger of a file that must be there (a saved one): as load(), but a missing file is the read's
  // FileError and nothing is made or written.
  NativePortfolioState loadPresent() const;
  // Who a save is for: the user's own entries are held to the user's share of the cap, so the
  // program's refreshes, check passes and fills still save on a ledger the user filled.
  enum class Writer { user, program };
  // Pretty, sorted keys, atomically. JsonEncodeError for a non-finite number, FileLimitError past the
  // writer's share, FileError otherwise.
  void save(const NativePortfolioState &state, Writer writer = Writer::program) const;
  // As save, in place of the file `witness` saw (writeWitnessedFile): changedByAnotherWriter's
  // FileError when another writer changed it since, and the witness of the write otherwise.
  void save(const NativePortfolioState &state, Writer writer, FileWitness &witness) const;
  // Copies the file's bytes to "portfolio-archive-" + timestamp (":" as "-") + "-" + UUID +
  // ".json" beside it; nothing when no file exists. The ledger file stays.
  std::optional<std::filesystem::path> archiveCurrent(std::string_view timestamp) const;

  // Shared by the load and the saved-ledger list: plain decode, then the version check.
  static NativePortfolioState decodeLedger(std::string_view bytes);

private:
  std::filesystem::path fileURL_;
  std::filesystem::path legacyDatabaseURL_;
  std::string submissionsHost_;
  const WallClock *clock_;
  const LedgerFileManager *fileManager_;
};

} // namespace lv
