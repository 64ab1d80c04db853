// The file-system service of the ledger files: the one seam tests use to make a write fail.
#pragma once

#include "core/foundation/FileStamp.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lv {

class LedgerFileManager {
public:
  struct Entry {
    std::string name;
    std::optional<std::filesystem::file_time_type> modified;
  };

  virtual ~LedgerFileManager() = default;
  // True when anything is at the path, a dangling link included; false only when nothing is.
  // Throws FileError when the path cannot be checked.
  virtual bool exists(const std::filesystem::path &path) const;
  // The whole file; FileError when it is missing, not a regular file or unreadable.
  virtual std::string read(const std::filesystem::path &path) const;
  // The folder and its missing parents; an existing folder is fine. FileError otherwise.
  virtual void createFolders(const std::filesystem::path &folder) const;
  // Whole and atomic: readers see the old bytes or the new ones. FileError on failure.
  virtual void write(const std::filesystem::path &path, const std::string &bytes) const;
  // As write, in place of the file `witness` saw (writeWitnessedFile): FileError when another writer
  // changed it since; `witness` is the written file's afterwards.
  virtual void writeWitnessed(const std::filesystem::path &path, const std::string &bytes, FileWitness &witness) const;
  // Every entry of the folder, hidden ones included, with its content-modification time (none for
  // a link whose target is gone).
  // FileError when the folder cannot be listed or an entry's time cannot be read.
  virtual std::vector<Entry> list(const std::filesystem::path &folder) const;

  // The process's shared instance.
  static const LedgerFileManager &standard();
};

} // namespace lv
