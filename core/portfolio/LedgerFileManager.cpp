// The standard file-system service of the ledger files, over the foundation's file helpers.
#include "core/portfolio/LedgerFileManager.hpp"

#include "core/foundation/Files.hpp"
#include "core/foundation/LoadedFile.hpp"

#include <system_error>

namespace lv {

namespace fs = std::filesystem;

// Serves the ledger files' checks, reads, writes and listings, and reports file-system failures as
// FileError. Reading and both ways of writing share one size limit, archiveFileByteLimit(). The
// object holds no state of its own, so the one shared instance can serve all callers.
bool LedgerFileManager::exists(const fs::path &path) const {
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  // Tested before the error code, because a missing path can set that code as well and must not be
  // reported as a failure.
  if (status.type() == fs::file_type::not_found)
    return false;
  if (error)
    throw FileError("Could not check " + path.filename().string() + ".", path);
  return true;
}

std::string LedgerFileManager::read(const fs::path &path) const {
  // Copies the text out, because the loaded file is a temporary that ends with this statement.
  return std::string(LoadedFile::open(path, archiveFileByteLimit()).text());
}

void LedgerFileManager::createFolders(const fs::path &folder) const {
  std::error_code error;
  fs::create_directories(folder, error);
  // The second test catches a path that is taken by something other than a folder.
  if (error || !fs::is_directory(folder, error))
    throw FileError("Could not create the folder " + folder.string() + ".", folder);
}

void LedgerFileManager::write(const fs::path &path, const std::string &bytes) const {
  writeFileAtomically(path, bytes, archiveFileByteLimit());
}

void LedgerFileManager::writeWitnessed(const fs::path &path, const std::string &bytes, FileWitness &witness) const {
  writeWitnessedFile(path, witness, FileChunks{bytes}, archiveFileByteLimit());
}

std::vector<LedgerFileManager::Entry> LedgerFileManager::list(const fs::path &folder) const {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error)
    throw FileError("Could not list the folder " + folder.string() + ".", folder);
  std::vector<Entry> result;
  for (const auto &entry : entries) {
    Entry item{.name = entry.path().filename().string(), .modified = std::nullopt};
    const auto modified = fs::last_write_time(entry.path(), error);
    if (error) {
      // A link whose target is gone has no content date: it counts as the distant past.
      if (error != std::errc::no_such_file_or_directory)
        throw FileError("Could not read the date of " + item.name + ".", entry.path());
      error.clear();
    } else {
      item.modified = modified;
    }
    result.push_back(std::move(item));
  }
  return result;
}

const LedgerFileManager &LedgerFileManager::standard() {
  // Built on the first call; the language makes that initialization happen once even when threads
  // race.
  static const LedgerFileManager instance;
  return instance;
}

} // namespace lv
