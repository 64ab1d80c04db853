// What a file's metadata says about its content: a cheap way to tell that a file is still the one read.
#pragma once

#include "core/foundation/FileChunks.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace lv {

// Device, inode, size and the last modification and status-change times (nanoseconds). Any write
// or replacement moves one of them, provided the file-system clock had already passed the last
// change by the time resolution of the volume when the stamp was taken (stampBeforeRead).
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;

  bool operator==(const FileStamp &) const = default;
};

// Where stamps come from: the file system, and the clock it stamps changes with. A seam, so that a
// test can play a volume that keeps whole seconds.
class FileStampSource {
public:
  virtual ~FileStampSource() = default;
  // The stamp of the file the path leads to (links followed); nothing when it cannot be examined.
  virtual std::optional<FileStamp> stampOf(const std::filesystem::path &path) const = 0;
  // The stamp of the file open at `descriptor`, whatever its name leads to now; nothing when it cannot
  // be examined. A source that plays other times in stampOf plays them here too.
  virtual std::optional<FileStamp> stampOfOpenFile(int descriptor) const;
  // The local clock a change is stamped with on a local volume, in nanoseconds since 1970.
  virtual std::int64_t nowNs() const = 0;
  // The time the volume that holds `folder` gives a change made now, which a file server takes from
  // its own clock; nothing when it cannot be learnt there, and nowNs stands in.
  virtual std::optional<std::int64_t> volumeNowNs(const std::filesystem::path & /*folder*/) const { return std::nullopt; }
};

// The real file system: a volume's clock is the time it gives the folder itself when its times are
// set to now (nothing is created or written, so a full disk does not stop it), and the kernel's
// coarse real-time clock where the folder's times cannot be set.
const FileStampSource &systemFileStamps();

std::optional<FileStamp> fileStampOf(const std::filesystem::path &path);

// The time resolution a file time may have, judged from its digits: the largest power of ten up to
// a second that divides its nanoseconds, and two seconds for a whole second (FAT keeps even
// seconds). A time that happens to end in zeros on a fine-grained volume only costs a re-read.
std::int64_t fileTimeResolutionNs(std::int64_t timeNs);

// A file's stamp taken before its bytes are read, and whether it was settled then: the clock had
// passed each of its times by that time's resolution (the clock of the volume that holds the file, not
// the local one: a file server's may lag), so any change made after this moment gets a
// later time and shows in the stamp. Waits a few milliseconds at most for a change just made;
// a change younger than a coarse volume's resolution is not waited for and leaves it unsettled.
struct StampBeforeRead {
  std::optional<FileStamp> stamp;
  bool settled = false;
};
StampBeforeRead stampBeforeRead(const std::filesystem::path &path,
                                const FileStampSource &source = systemFileStamps());

// The stamp that vouches for the bytes read since `before`: its stamp, when it was settled and the
// file still carries it; nothing (read and hash again next time) otherwise.
std::optional<FileStamp> stampAfterRead(const std::filesystem::path &path, const StampBeforeRead &before,
                                        const FileStampSource &source = systemFileStamps());

// A file as a store last read or wrote it, so a store can tell that another writer (a sync or backup
// tool, a restore, the user's editor) changed it since, before it writes over that change.
struct FileWitness {
  std::optional<FileStamp> stamp; // none: nothing was at the path
  bool settled = false;           // the stamp vouches for the bytes: any later change moves it
};
// Taken before the file is read, or right after the store's own write (it waits out the clock tick as
// stampBeforeRead does). Nothing at the path is a settled witness: a file that appears moves it.
FileWitness witnessFile(const std::filesystem::path &path, const FileStampSource &source = systemFileStamps());
// After the read: a file that changed while it was read leaves the witness unsettled.
void confirmWitnessAfterRead(FileWitness &witness, const std::filesystem::path &path,
                             const FileStampSource &source = systemFileStamps());
// True when the file still carries the witnessed stamp (or is still absent): nothing is known to have
// changed it since, so a write made from what was read loses no one's change.
bool fileStillWitnessed(const FileWitness &witness, const std::filesystem::path &path,
                        const FileStampSource &source = systemFileStamps());
// As fileStillWitnessed, and the stamp vouches for the bytes: a copy kept in memory may stand for the file.
bool witnessVouchesForFile(const FileWitness &witness, const std::filesystem::path &path,
                           const FileStampSource &source = systemFileStamps());

// The witness of a store's own write, open at `descriptor`, whose stamp (taken from the descriptor)
// is `stamp`: settled once the clock of the volume that holds `path` has passed its times (waiting as
// stampBeforeRead does) and the open file still carries the stamp then.
FileWitness witnessOwnWrite(int descriptor, const FileStamp &stamp, const std::filesystem::path &path,
                            const FileStampSource &source = systemFileStamps());

// Writes the pieces whole at `path` (as writeFileAtomically, with its errors) in place of the file the
// witness saw, as one step against every writer that does the same: the check that the file still
// carries the witness is made again, right before the rename, under an advisory lock on the sibling
// file "." + name + ".lock" (which stays; it holds nothing). The temporary is written and flushed
// before the lock is taken, so the lock is held only for the check and the rename. Throws
// changedByAnotherWriter's FileError, leaving the file and the witness as they were, when the file
// changed since the witness was taken, and FileError when the lock stays taken by another writer
// for seconds. With verifyReadBack the temporary's bytes are read back through its own descriptor
// before the rename, and a difference throws FileReadBackError without replacing the file. On success
// the witness is the written file's own stamp, taken from its descriptor, never from whatever the path
// leads to after the rename.
void writeWitnessedFile(const std::filesystem::path &path, FileWitness &witness, const FilePieces &pieces,
                        std::size_t limit, bool verifyReadBack = false,
                        const FileStampSource &source = systemFileStamps());
void writeWitnessedFile(const std::filesystem::path &path, FileWitness &witness, const FileChunks &pieces,
                        std::size_t limit, bool verifyReadBack = false,
                        const FileStampSource &source = systemFileStamps());

// The bytes just written did not read back the same: "The written file <name> did not read back the same."
class FileReadBackError : public FileError {
public:
  explicit FileReadBackError(const std::filesystem::path &path);
};

// Where a witnessed write stands when a test's hook is called: its temporary written and its witness
// checked once, the lock not yet taken; or renamed into place, the lock released, the witness not yet
// settled.
enum class WitnessedWriteMoment { checked, renamed };
// Calls `hook` at each moment of every witnessed write while it lives, so that a test can play
// another writer in the gaps of a commit. One at a time.
class ScopedWitnessedWriteHook {
public:
  using Hook = std::function<void(WitnessedWriteMoment, const std::filesystem::path &)>;
  explicit ScopedWitnessedWriteHook(Hook hook);
  ~ScopedWitnessedWriteHook();
  ScopedWitnessedWriteHook(const ScopedWitnessedWriteHook &) = delete;
  ScopedWitnessedWriteHook &operator=(const ScopedWitnessedWriteHook &) = delete;

private:
  Hook hook_;
};

} // namespace lv
