// Folders of the application and whole, atomic file writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <new>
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

// A file larger than its reader takes: refused before a byte is read, so a file bigger than memory
// (a sparse one, say) is an unreadable file and never an allocation failure.
class FileTooLargeError : public FileError {
public:
  FileTooLargeError(const std::filesystem::path &path, std::uintmax_t size, std::size_t limit);
  std::uintmax_t size;
  std::size_t limit;
};

// What the data files read whole may hold. A reader passes the one that fits what it reads, or a cap
// of its own; each is far above what a real file of its kind reaches, and small beside memory. A read
// that names none is held to the archive cap.
// Settings, rule lists, layouts, run summaries, a model's configuration: a few hundred kilobytes at most.
inline constexpr std::size_t kSmallFileByteLimit = 8u * 1024u * 1024u;
// The archives that grow with the user's work (notes, research, evidence, the paper ledger): years of
// daily use stay in the tens of megabytes, and evidence texts of up to two megabytes each add a few
// hundred more for a heavy user.
inline constexpr std::size_t kArchiveFileByteLimit = 1024u * 1024u * 1024u;
// For the user-chosen imports that take a file of any size: only memory bounds them, and a failure
// to allocate is that import's failure.
inline constexpr std::size_t kAnyFileSize = std::numeric_limits<std::size_t>::max();

// The two caps in force, for a reader and the writer of the same file alike: the constants above,
// unless a ScopedFileByteLimits lowers them.
std::size_t smallFileByteLimit();
std::size_t archiveFileByteLimit();

// Lowers both caps while it lives, so a test can fill a store to its cap in a moment. One at a time.
class ScopedFileByteLimits {
public:
  ScopedFileByteLimits(std::size_t small, std::size_t archive);
  ~ScopedFileByteLimits();
  ScopedFileByteLimits(const ScopedFileByteLimits &) = delete;
  ScopedFileByteLimits &operator=(const ScopedFileByteLimits &) = delete;
};

// A write that would leave a file larger than its reader takes: refused before anything is written,
// so the file on disk stays one its reader accepts. "<name> was not saved: it would hold <n> bytes,
// more than the <limit, as "8 MiB"> such a file may hold."
class FileLimitError : public FileError {
public:
  FileLimitError(const std::filesystem::path &path, std::uintmax_t size, std::size_t limit);
  // The same refusal told in `message`.
  FileLimitError(const std::filesystem::path &path, std::uintmax_t size, std::size_t limit, std::string message);
  std::uintmax_t size;
  std::size_t limit;
};

// What the user's own entries may fill of a file the program also adds to (price refreshes, check
// records, fills, run and feed archives): seven eighths of its cap, so the program's own writes
// still have room once the user filled the rest.
std::size_t userShareOf(std::size_t limit);
// What the program's own history may fill of such a file: fifteen sixteenths of its cap, so the
// user's small writes still have room once the program's refreshes filled the rest.
std::size_t programShareOf(std::size_t limit);

// Who fills a file both the user and the program add to, as a refusal tells it.
struct FileFill {
  std::string programEntries;      // what the program's own writes keep there, plural: "feed refreshes"
  std::uintmax_t programBytes = 0; // how much of the file they take
  std::string remedy;              // what the user can do, one sentence
  // What the file holds now as its store counts it, when that is not the size on disk (a store
  // that keeps part of its file's content beside it); none: the size on disk.
  std::optional<std::uintmax_t> heldBytes;
};

// Refuses, with FileLimitError naming the user's share, a user's write of `size` bytes to `path` that
// grows the file while the user's own part (the size less fill.programBytes) passes
// userShareOf(limit), or the whole passes `limit`; a write that shrinks the file or keeps its size
// (a removal, an edit in place) always goes through. The room the program's history took never
// counts against the user. The sentence says how much each part takes and fill.remedy.
void refuseUserGrowthPastShare(const std::filesystem::path &path, std::uintmax_t size, std::size_t limit,
                               const FileFill &fill = {});
// Refuses a write of more than `limit` bytes with the sentence refuseUserGrowthPastShare gives past
// the cap: for a file only one of the two fills (fill.programBytes: how much of it the program's).
void refuseGrowthPastCap(const std::filesystem::path &path, std::uintmax_t size, std::size_t limit, const FileFill &fill);
// Stops the program's own write of `size` bytes that grows the file past programShareOf(limit), with
// FileLimitError "<Entries> are no longer saved in <name>: it holds <size>, <n> of it <entries>,
// and the rest of its <limit> is kept for your own entries. <remedy>"
void refuseProgramGrowthPastShare(const std::filesystem::path &path, std::uintmax_t size, std::size_t limit,
                                  const FileFill &fill);

// "8 MiB", "1 GiB", "512 KiB", "700 bytes": a byte count as a person reads a file's size, rounded
// down to one decimal past the unit ("9.4 MiB").
std::string byteSizeText(std::uintmax_t bytes);

// "Import exceeds two megabytes."
class ImportTooLargeError : public std::runtime_error {
public:
  ImportTooLargeError();
};

inline constexpr std::size_t kImportByteLimit = 2u * 1024u * 1024u;

// Writes the bytes whole: temp file in the same folder, fsync, rename, fsync of the folder. A link
// at the path stays a link: the file it names is replaced; a link whose target is missing throws
// FileError.
// With verifyReadBack the file is read again and compared; a difference throws FileError. Bytes past
// the archive cap throw FileLimitError before anything is written.
void writeFileAtomically(const std::filesystem::path &path, const std::string &bytes, bool verifyReadBack = false);
// As above, held to the cap its reader takes: more than `limit` bytes throw FileLimitError before
// anything is written, and the file at the path stays as it was.
void writeFileAtomically(const std::filesystem::path &path, const std::string &bytes, std::size_t limit);
// Removes what writeFileAtomically leaves when its process dies mid-write: files named "." + a file
// name + "." + six letters or digits, last changed before `changedBefore` and not locked by a writer,
// in `folder` and its subfolders (links not followed). Never throws; returns how many it removed.
std::size_t removeStaleWriteTemporaries(const std::filesystem::path &folder,
                                        std::filesystem::file_time_type changedBefore);
// The whole file, or nothing when nothing is at the path. Throws FileError "Could not read <name>."
// when it cannot be read, cannot be reached through a link whose target is gone (never "no file",
// so the next write keeps the link), or shrinks while it is read, and "Could not read <name>: it is
// not a regular file." for a folder, FIFO or device, without waiting for a FIFO's writer. A file of
// more than `limit` bytes, or one that grows past it while it is read, throws FileTooLargeError.
std::optional<std::string> readFileIfExists(const std::filesystem::path &path, std::size_t limit = archiveFileByteLimit());
// As readFileIfExists, and FileError "Could not read <name>." when nothing is at the path.
std::string readFile(const std::filesystem::path &path, std::size_t limit = archiveFileByteLimit());
// A file the kernel makes (under /proc or /sys, whose stat size says nothing) read to its end; empty
// when it cannot be opened. Never throws.
std::optional<std::string> readKernelFile(const std::filesystem::path &path);
// A user-chosen import: refused with ImportTooLargeError over `limit` bytes.
std::string readImportFile(const std::filesystem::path &path, std::size_t limit = kImportByteLimit);

// "<name> was not saved: another program changed it meanwhile. Its new content is read before the
// next change." For a store that finds its file changed between its read and its write.
FileError changedByAnotherWriter(const std::filesystem::path &path);

// "Could not import <name>: at <size> it is larger than the memory Lumbrevault can take for it."
FileError importLargerThanMemory(const std::filesystem::path &path);
// A user-chosen import of any size, read whole and handed to `decode`: memory running out while the
// file is read or decoded throws importLargerThanMemory's FileError instead of an allocation failure.
template <class Decode> auto decodeImportOfAnySize(const std::filesystem::path &path, Decode &&decode) {
  try {
    return decode(readFile(path, kAnyFileSize));
  } catch (const std::bad_alloc &) {
    throw importLargerThanMemory(path);
  }
}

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
