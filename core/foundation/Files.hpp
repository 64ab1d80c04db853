// Folders of the application and whole, atomic file writes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace lv {

// $HOME when it is an absolute path, else the home folder of the user's account (password database).
// Throws FileError when neither names one.
std::filesystem::path homeDirectory();
// $XDG_DATA_HOME/Lumbrevault (default ~/.local/share/Lumbrevault); created on first use.
std::filesystem::path applicationSupportDirectory();
// $XDG_CONFIG_HOME/Lumbrevault (default ~/.config/Lumbrevault).
std::filesystem::path configDirectory();
// $XDG_CACHE_HOME/Lumbrevault (default ~/.cache/Lumbrevault).
std::filesystem::path cacheDirectory();

class FileError : public std::runtime_error {
public:
  FileError(std::string message, std::filesystem::path path);
  std::filesystem::path path;
};

// "Import exceeds two megabytes."
class ImportTooLargeError : public std::runtime_error {
public:
  ImportTooLargeError();
};

inline constexpr std::size_t kImportByteLimit = 2u * 1024u * 1024u;

// Writes the bytes whole: temp file in the same folder, fsync, rename, fsync of the folder. A link
// at the path stays a link: the file it names is replaced; a link whose target is missing throws
// FileError.
// With verifyReadBack the file is read again and compared; a difference throws FileError.
void writeFileAtomically(const std::filesystem::path &path, const std::string &bytes, bool verifyReadBack = false);
// Removes what writeFileAtomically leaves when its process dies mid-write: files named "." + a file
// name + "." + six letters or digits, last changed before `changedBefore` and not locked by a writer,
// in `folder` and its subfolders (links not followed). Never throws; returns how many it removed.
std::size_t removeStaleWriteTemporaries(const std::filesystem::path &folder,
                                        std::filesystem::file_time_type changedBefore);
// The whole file, or nothing when nothing is at the path. Throws FileError "Could not read <name>."
// when it cannot be read, cannot be reached through a link whose target is gone (never "no file",
// so the next write keeps the link), or shrinks while it is read, and "Could not read <name>: it is
// not a regular file." for a folder, FIFO or device, without waiting for a FIFO's writer.
std::optional<std::string> readFileIfExists(const std::filesystem::path &path);
// As readFileIfExists, and FileError "Could not read <name>." when nothing is at the path.
std::string readFile(const std::filesystem::path &path);
// A user-chosen import: refused with ImportTooLargeError over `limit` bytes.
std::string readImportFile(const std::filesystem::path &path, std::size_t limit = kImportByteLimit);

// A private copy of an SQLite database with its "-wal" and "-shm" files (those that exist), in a
// fresh folder of its own (mode 0700) under the temporary folder; the folder goes with the copy. The
// original is only read. Throws FileError when the database cannot be copied.
class ScratchDatabaseCopy {
public:
  explicit ScratchDatabaseCopy(const std::filesystem::path &database);
  ~ScratchDatabaseCopy();
  ScratchDatabaseCopy(const ScratchDatabaseCopy &) = delete;
  ScratchDatabaseCopy &operator=(const ScratchDatabaseCopy &) = delete;

  const std::filesystem::path &path() const { return path_; }

private:
  std::filesystem::path folder_;
  std::filesystem::path path_;
};

} // namespace lv
