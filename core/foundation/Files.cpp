// Folders of the application and whole, atomic file writes.
#include "core/foundation/Files.hpp"

#include "core/foundation/FileChunks.hpp"
#include "core/foundation/FileStamp.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

namespace lv {

namespace fs = std::filesystem;

namespace {

fs::path xdgFolder(const char *variable, const char *fallbackUnderHome) {
  if (const char *value = std::getenv(variable); value && *value && fs::path(value).is_absolute())
    return fs::path(value);
  return homeDirectory() / fallbackUnderHome;
}

fs::path ensureFolder(const fs::path &folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error)
    throw FileError("Could not create the folder " + folder.string() + ".", folder);
  return folder;
}

void fsyncPath(const fs::path &path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0)
    return;
  ::fsync(fd);
  ::close(fd);
}

FileError unreadable(const fs::path &path) {
  return FileError("Could not read " + path.filename().string() + ".", path);
}

// Closes the descriptor on every way out.
struct DescriptorCloser {
  int descriptor;
  ~DescriptorCloser() { ::close(descriptor); }
};

// Something stands where `path` should be reached, though open() found nothing: a link (the path's
// own or a folder's on the way) whose target is gone, for example on a volume not mounted now.
bool isDanglingLink(const fs::path &path) {
  for (fs::path step = path; !step.empty(); step = step.parent_path()) {
    std::error_code error;
    const fs::file_status own = fs::symlink_status(step, error);
    if (own.type() == fs::file_type::not_found) {
      if (step == step.parent_path())
        return false;
      continue;
    }
    if (error || !fs::is_symlink(own))
      return false;
    return !fs::exists(fs::status(step, error));
  }
  return false;
}

// The shared way in for every data file: never waits on a FIFO or a device (O_NONBLOCK), reads
// regular files only, and tells a dangling link apart from no file at all.
std::optional<std::string> readRegularFile(const fs::path &path, bool missingIsError, std::size_t limit) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (descriptor < 0) {
    // ENOTDIR: a file stands where a folder on the way should be, so nothing is at the path.
    if ((errno == ENOENT || errno == ENOTDIR) && !missingIsError && !isDanglingLink(path))
      return std::nullopt;
    throw unreadable(path);
  }
  const DescriptorCloser closer{descriptor};
  struct stat info {};
  if (::fstat(descriptor, &info) != 0)
    throw unreadable(path);
  if (!S_ISREG(info.st_mode))
    throw FileError("Could not read " + path.filename().string() + ": it is not a regular file.", path);
  if (static_cast<std::uintmax_t>(info.st_size) > limit)
    throw FileTooLargeError(path, static_cast<std::uintmax_t>(info.st_size), limit);
  const auto expected = static_cast<std::size_t>(info.st_size);
  // One byte of room past the size, so reaching the end needs no copy of the whole file.
  std::string bytes;
  try {
    bytes.resize(expected + 1);
  } catch (const std::bad_alloc &) {
    throw FileError("Could not read " + path.filename().string() + ": at " + byteSizeText(expected) +
                        " it is larger than the memory Lumbrevault can take for it.",
                    path);
  }
  std::size_t filled = 0;
  const std::size_t most = limit < std::numeric_limits<std::size_t>::max() ? limit + 1 : limit;
  for (;;) {
    if (filled == bytes.size()) {
      // Grown past the cap while we read: no more is taken than the cap and one byte.
      if (filled > limit)
        throw FileTooLargeError(path, filled, limit);
      bytes.resize(std::min(bytes.size() + 64 * 1024, most));
    }
    const ssize_t n = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw unreadable(path);
    if (n == 0)
      break;
    filled += static_cast<std::size_t>(n);
  }
  // Cut short while we read: what we hold is no whole version of the file.
  if (filled < expected)
    throw unreadable(path);
  bytes.resize(filled);
  return bytes;
}

std::string readWhole(const fs::path &path, std::size_t limit) { return std::move(*readRegularFile(path, true, limit)); }

} // namespace

FileError::FileError(std::string message, fs::path filePath) : std::runtime_error(std::move(message)), path(std::move(filePath)) {}

namespace {

std::atomic<std::size_t> smallLimitInForce{kSmallFileByteLimit};
std::atomic<std::size_t> archiveLimitInForce{kArchiveFileByteLimit};

} // namespace

std::size_t smallFileByteLimit() { return smallLimitInForce.load(std::memory_order_relaxed); }
std::size_t archiveFileByteLimit() { return archiveLimitInForce.load(std::memory_order_relaxed); }

ScopedFileByteLimits::ScopedFileByteLimits(std::size_t small, std::size_t archive) {
  smallLimitInForce = small;
  archiveLimitInForce = archive;
}

ScopedFileByteLimits::~ScopedFileByteLimits() {
  smallLimitInForce = kSmallFileByteLimit;
  archiveLimitInForce = kArchiveFileByteLimit;
}

std::string byteSizeText(std::uintmax_t bytes) {
  static constexpr const char *kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (bytes < 1024)
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  std::size_t unit = 0;
  std::uintmax_t scale = 1024;
  while (unit + 1 < std::size(kUnits) && bytes / scale >= 1024) {
    scale *= 1024;
    ++unit;
  }
  const std::uintmax_t whole = bytes / scale;
  // Tenths from the remainder alone, so the largest counts cannot wrap.
  const std::uintmax_t tenths = (bytes % scale) / (scale / 10);
  return std::to_string(whole) + (tenths ? "." + std::to_string(tenths) : "") + " " + kUnits[unit];
}

FileLimitError::FileLimitError(const fs::path &filePath, std::uintmax_t fileSize, std::size_t fileLimit)
    : FileError(filePath.filename().string() + " was not saved: it would hold " + std::to_string(fileSize) + " bytes" +
                    ", more than the " + byteSizeText(fileLimit) + " such a file may hold.",
                filePath),
      size(fileSize), limit(fileLimit) {}

FileLimitError::FileLimitError(const fs::path &filePath, std::uintmax_t fileSize, std::size_t fileLimit, std::string message)
    : FileError(std::move(message), filePath), size(fileSize), limit(fileLimit) {}

std::size_t userShareOf(std::size_t limit) { return limit - limit / 8; }
std::size_t programShareOf(std::size_t limit) { return limit - limit / 16; }

namespace {

// What the file holds now: the store's count, else the size on disk; none when nothing is there.
std::optional<std::uintmax_t> heldNow(const fs::path &path, const FileFill &fill) {
  if (fill.heldBytes)
    return fill.heldBytes;
  std::error_code error;
  const std::uintmax_t current = fs::file_size(path, error);
  if (error)
    return std::nullopt;
  return current;
}

bool growsFile(const fs::path &path, std::uintmax_t size, const FileFill &fill) {
  const std::optional<std::uintmax_t> current = heldNow(path, fill);
  return !current || size > *current;
}

std::string capitalised(std::string text) {
  if (!text.empty() && text.front() >= 'a' && text.front() <= 'z')
    text.front() = static_cast<char>(text.front() - 'a' + 'A');
  return text;
}

// " <remedy>", or nothing.
std::string remedyText(const FileFill &fill) { return fill.remedy.empty() ? std::string() : " " + fill.remedy; }

} // namespace

void refuseUserGrowthPastShare(const fs::path &path, std::uintmax_t size, std::size_t limit, const FileFill &fill) {
  const std::size_t share = userShareOf(limit);
  const std::uintmax_t programs = std::min<std::uintmax_t>(fill.programBytes, size);
  const std::uintmax_t own = size - programs;
  if ((own <= share && size <= limit) || !growsFile(path, size, fill))
    return;
  const std::string name = path.filename().string();
  std::string split = "; " + byteSizeText(programs) + " of it " + fill.programEntries + ", " + byteSizeText(own) +
                      " your own entries.";
  if (programs == 0 || fill.programEntries.empty())
    split = "; your own entries fill it.";
  else if (own == 0)
    split = "; " + fill.programEntries + " fill it.";
  if (size > limit)
    throw FileLimitError(path, size, limit,
                         name + " was not saved: it would hold " + std::to_string(size) + " bytes, more than the " +
                             byteSizeText(limit) + " such a file may hold" + split + remedyText(fill));
  throw FileLimitError(path, size, share,
                       name + " was not saved: your own entries would take " + std::to_string(own) +
                           " bytes, more than the " + byteSizeText(share) + " of its " + byteSizeText(limit) +
                           " they may fill" + split + remedyText(fill));
}

void refuseGrowthPastCap(const fs::path &path, std::uintmax_t size, std::size_t limit, const FileFill &fill) {
  if (size > limit)
    refuseUserGrowthPastShare(path, size, limit, FileFill{fill.programEntries, fill.programBytes, fill.remedy, 0});
}

void refuseProgramGrowthPastShare(const fs::path &path, std::uintmax_t size, std::size_t limit, const FileFill &fill) {
  const std::size_t share = programShareOf(limit);
  if (size <= share || !growsFile(path, size, fill))
    return;
  const std::uintmax_t current = heldNow(path, fill).value_or(0);
  throw FileLimitError(path, size, share,
                       capitalised(fill.programEntries) + " are no longer saved in " + path.filename().string() +
                           ": it holds " + byteSizeText(current) + ", " +
                           byteSizeText(std::min(fill.programBytes, current)) + " of it " +
                           fill.programEntries + ", and the rest of its " + byteSizeText(limit) +
                           " is kept for your own entries." + remedyText(fill));
}

FileTooLargeError::FileTooLargeError(const fs::path &filePath, std::uintmax_t fileSize, std::size_t fileLimit)
    : FileError("Could not read " + filePath.filename().string() + ": it holds " + std::to_string(fileSize) +
                    " bytes, more than the " + std::to_string(fileLimit) + " such a file may hold.",
                filePath),
      size(fileSize), limit(fileLimit) {}

ImportTooLargeError::ImportTooLargeError() : std::runtime_error("Import exceeds two megabytes.") {}

fs::path homeDirectory() {
  if (const char *home = std::getenv("HOME"); home && *home == '/')
    return fs::path(home);
  // Without HOME the account's own entry decides: a shared folder such as /tmp never stands in.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
  passwd entry{};
  passwd *found = nullptr;
  int status = 0;
  while ((status = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (status == 0 && found && found->pw_dir && found->pw_dir[0] == '/')
    return fs::path(found->pw_dir);
  throw FileError("Lumbrevault cannot find your home folder: HOME is not set and the user account names none.",
                  fs::path());
}

fs::path applicationSupportDirectory() { return ensureFolder(xdgFolder("XDG_DATA_HOME", ".local/share") / "Lumbrevault"); }
fs::path configDirectory() { return ensureFolder(xdgFolder("XDG_CONFIG_HOME", ".config") / "Lumbrevault"); }
fs::path cacheDirectory() { return ensureFolder(xdgFolder("XDG_CACHE_HOME", ".cache") / "Lumbrevault"); }

namespace {

// Where the bytes for `path` go: through a link to the file it names, so that the link stays (the
// file may live on another volume); a link whose target is gone is refused rather than replaced.
fs::path writeTarget(const fs::path &path) {
  std::error_code error;
  if (!fs::is_symlink(fs::symlink_status(path, error)))
    return path;
  const fs::path target = fs::canonical(path, error);
  if (error)
    throw FileError("Could not write " + path.filename().string() + ": the file its link names is missing.", path);
  return target;
}

} // namespace

namespace {

std::uint64_t pieceSize(const FilePiece &piece) {
  if (const auto *text = std::get_if<std::string_view>(&piece))
    return text->size();
  return std::get<FileRange>(piece).length;
}

bool writeAll(int fd, const char *data, std::size_t size) {
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, data + written, size - written);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// In the kernel where the two files allow it (no copy through memory, a shared extent on a volume
// that clones), else through a small buffer. A source that ends early fails with EIO.
bool copyRange(int fd, const FileRange &range) {
  loff_t from = static_cast<loff_t>(range.offset);
  std::uint64_t left = range.length;
  while (left > 0) {
    const ssize_t n = ::copy_file_range(range.descriptor, &from, fd, nullptr, left, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF))
      break;
    if (n < 0)
      return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    left -= static_cast<std::uint64_t>(n);
  }
  std::vector<char> buffer(left > 0 ? std::min<std::uint64_t>(left, 1u << 20) : 0);
  while (left > 0) {
    const ssize_t n = ::pread(range.descriptor, buffer.data(), std::min<std::uint64_t>(left, buffer.size()), from);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      errno = n == 0 ? EIO : errno;
      return false;
    }
    if (!writeAll(fd, buffer.data(), static_cast<std::size_t>(n)))
      return false;
    from += n;
    left -= static_cast<std::uint64_t>(n);
  }
  return true;
}

// The bytes of a write, in a temporary beside the file they replace: written, flushed, not yet in place.
// Removed with its descriptor unless put in place.
class Temporary {
public:
  Temporary(const fs::path &requested, const FilePieces &pieces, std::size_t limit) {
    std::uintmax_t total = 0;
    for (const FilePiece &piece : pieces)
      total += pieceSize(piece);
    if (total > limit)
      throw FileLimitError(requested, total, limit);
    target = writeTarget(requested);
    folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    ensureFolder(folder);
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0)
      throw failure(std::strerror(errno));
    path = pattern;
    // Held until the rename: the start-up sweep leaves a temporary file alone while its writer lives.
    ::flock(descriptor, LOCK_EX);
    bool ok = true;
    for (const FilePiece &piece : pieces) {
      if (const auto *text = std::get_if<std::string_view>(&piece))
        ok = ok && writeAll(descriptor, text->data(), text->size());
      else
        ok = ok && copyRange(descriptor, std::get<FileRange>(piece));
    }
    if (!ok || ::fsync(descriptor) != 0) {
      // The destructor does not run for a constructor that throws.
      const FileError error = failure(std::strerror(errno));
      discard();
      throw error;
    }
  }
  ~Temporary() { discard(); }
  Temporary(const Temporary &) = delete;
  Temporary &operator=(const Temporary &) = delete;

  void putInPlace() {
    if (::rename(path.c_str(), target.c_str()) != 0)
      throw failure(std::strerror(errno));
    placed = true;
  }
  // Closes the temporary, and removes it unless it was put in place.
  void discard() {
    if (descriptor < 0)
      return;
    ::close(descriptor);
    descriptor = -1;
    if (!placed) {
      std::error_code ignored;
      fs::remove(path, ignored);
    }
  }
  // The folder's entry is on disk too; the bytes already are (fsync), so closing cannot lose them.
  void syncFolder() const { fsyncPath(folder, O_RDONLY | O_DIRECTORY); }
  FileError failure(const std::string &reason) const {
    return FileError("Could not write " + target.filename().string() + ": " + reason + ".", target);
  }

  fs::path target;
  fs::path folder;
  fs::path path;
  int descriptor = -1;
  bool placed = false;
};

// Whether the open file holds exactly the pieces, read from its start; a range is read from its own file.
bool descriptorHolds(int descriptor, const FilePieces &pieces) {
  std::vector<char> chunk(1 << 20);
  std::vector<char> expected;
  off_t offset = 0;
  const auto holds = [&](std::string_view piece) {
    while (!piece.empty()) {
      const ssize_t n = ::pread(descriptor, chunk.data(), std::min(chunk.size(), piece.size()), offset);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0 || std::string_view(chunk.data(), static_cast<std::size_t>(n)) != piece.substr(0, static_cast<std::size_t>(n)))
        return false;
      piece.remove_prefix(static_cast<std::size_t>(n));
      offset += n;
    }
    return true;
  };
  for (const FilePiece &piece : pieces) {
    if (const auto *text = std::get_if<std::string_view>(&piece)) {
      if (!holds(*text))
        return false;
      continue;
    }
    const FileRange &range = std::get<FileRange>(piece);
    expected.resize(std::min<std::uint64_t>(range.length, 1u << 20));
    for (std::uint64_t done = 0; done < range.length;) {
      const ssize_t n = ::pread(range.descriptor, expected.data(), std::min<std::uint64_t>(range.length - done, expected.size()),
                                static_cast<off_t>(range.offset + done));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0 || !holds(std::string_view(expected.data(), static_cast<std::size_t>(n))))
        return false;
      done += static_cast<std::uint64_t>(n);
    }
  }
  char extra = 0;
  ssize_t n = 0;
  while ((n = ::pread(descriptor, &extra, 1, offset)) < 0 && errno == EINTR) {
  }
  return n == 0;
}

// How long a writer waits for another one's check and rename, which take a millisecond: a writer
// stopped while it holds the lock does not stop this one for good.
constexpr auto kLockWait = std::chrono::seconds(5);

// The advisory lock every witnessed write of one file takes around its check and rename, on a
// sibling file that stays (removing it could let two writers lock two different files). Taken on
// its own open file, so two threads of one process exclude each other too. A lock file that cannot
// be made or locked (a volume without locks) leaves the write to its repeated check alone.
class CommitLock {
public:
  explicit CommitLock(const Temporary &temporary) {
    const fs::path file = temporary.folder / ("." + temporary.target.filename().string() + ".lock");
    descriptor_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (descriptor_ < 0)
      descriptor_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor_ < 0)
      return;
    const auto giveUp = std::chrono::steady_clock::now() + kLockWait;
    auto pause = std::chrono::microseconds(100);
    while (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR)
        return; // no locks here
      if (std::chrono::steady_clock::now() >= giveUp)
        throw FileError(temporary.target.filename().string() +
                            " was not saved: another program kept it locked for writing. Try again in a moment.",
                        temporary.target);
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(20'000));
    }
  }
  ~CommitLock() { release(); }
  CommitLock(const CommitLock &) = delete;
  CommitLock &operator=(const CommitLock &) = delete;

  void release() {
    if (descriptor_ >= 0)
      ::close(descriptor_); // closing the last descriptor of the open file drops its lock
    descriptor_ = -1;
  }

private:
  int descriptor_ = -1;
};

std::atomic<const ScopedWitnessedWriteHook::Hook *> witnessedWriteHook{nullptr};

void atMoment(WitnessedWriteMoment moment, const fs::path &path) {
  if (const ScopedWitnessedWriteHook::Hook *hook = witnessedWriteHook.load())
    (*hook)(moment, path);
}

} // namespace

void writeFileAtomically(const fs::path &requested, const FileChunks &pieces, std::size_t limit) {
  writeFileAtomically(requested, FilePieces(pieces.begin(), pieces.end()), limit);
}

void writeFileAtomically(const fs::path &requested, const FilePieces &pieces, std::size_t limit) {
  Temporary temporary(requested, pieces, limit);
  temporary.putInPlace();
  temporary.syncFolder();
}

void writeWitnessedFile(const fs::path &path, FileWitness &witness, const FileChunks &pieces, std::size_t limit,
                        bool verifyReadBack, const FileStampSource &source) {
  writeWitnessedFile(path, witness, FilePieces(pieces.begin(), pieces.end()), limit, verifyReadBack, source);
}

void writeWitnessedFile(const fs::path &path, FileWitness &witness, const FilePieces &pieces, std::size_t limit,
                        bool verifyReadBack, const FileStampSource &source) {
  // Checked first too, so a write refused anyway costs no temporary.
  if (!fileStillWitnessed(witness, path, source))
    throw changedByAnotherWriter(path);
  Temporary temporary(path, pieces, limit);
  if (verifyReadBack && !descriptorHolds(temporary.descriptor, pieces))
    throw FileReadBackError(path);
  atMoment(WitnessedWriteMoment::checked, path);
  CommitLock lock(temporary);
  if (!fileStillWitnessed(witness, path, source))
    throw changedByAnotherWriter(path);
  temporary.putInPlace();
  // The rename's own status change is in the stamp; the descriptor's file is ours whatever the path
  // leads to by now.
  const std::optional<FileStamp> written = source.stampOfOpenFile(temporary.descriptor);
  lock.release();
  temporary.syncFolder();
  atMoment(WitnessedWriteMoment::renamed, path);
  // A stamp that cannot be taken vouches for nothing: the next write refuses, and reads again first.
  witness = written ? witnessOwnWrite(temporary.descriptor, *written, temporary.target, source)
                    : FileWitness{FileStamp{}, false};
}

FileReadBackError::FileReadBackError(const fs::path &path)
    : FileError("The written file " + path.filename().string() + " did not read back the same.", path) {}

ScopedWitnessedWriteHook::ScopedWitnessedWriteHook(Hook hook) : hook_(std::move(hook)) { witnessedWriteHook = &hook_; }

ScopedWitnessedWriteHook::~ScopedWitnessedWriteHook() { witnessedWriteHook = nullptr; }


void writeFileAtomically(const fs::path &requested, const std::string &bytes, std::size_t limit) {
  writeFileAtomically(requested, FileChunks{bytes}, limit);
}

void writeFileAtomically(const fs::path &requested, const std::string &bytes, bool verifyReadBack) {
  writeFileAtomically(requested, FileChunks{bytes}, archiveFileByteLimit());
  if (verifyReadBack && !fileHolds(requested, FileChunks{bytes}))
    throw FileError("The written file " + requested.filename().string() + " did not read back the same.", requested);
}

bool fileHolds(const fs::path &path, const FileChunks &pieces) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (descriptor < 0)
    return false;
  const DescriptorCloser closer{descriptor};
  struct stat info {};
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode))
    return false;
  std::vector<char> chunk(1 << 20);
  for (std::string_view piece : pieces) {
    while (!piece.empty()) {
      const ssize_t n = ::read(descriptor, chunk.data(), std::min(chunk.size(), piece.size()));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0 || std::string_view(chunk.data(), static_cast<std::size_t>(n)) != piece.substr(0, static_cast<std::size_t>(n)))
        return false;
      piece.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  char extra = 0;
  ssize_t n = 0;
  while ((n = ::read(descriptor, &extra, 1)) < 0 && errno == EINTR) {
  }
  return n == 0;
}

namespace {

// "." + name + "." + the six letters or digits mkstemp puts in place of "XXXXXX".
bool isWriteTemporaryName(std::string_view name) {
  constexpr std::size_t kSuffix = 7;
  if (name.size() < 2 + kSuffix || name.front() != '.' || name[name.size() - kSuffix] != '.')
    return false;
  // A model download's partial file has a name of its own and its own clean-up.
  if (name.find(".partial-") != std::string_view::npos)
    return false;
  for (const char c : name.substr(name.size() - kSuffix + 1))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
      return false;
  return true;
}

bool removeIfUnlocked(const fs::path &path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0)
    return false;
  const bool unlocked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  const bool removed = unlocked && ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
}

} // namespace

std::size_t removeStaleWriteTemporaries(const fs::path &folder, fs::file_time_type changedBefore) {
  std::size_t removed = 0;
  std::error_code error;
  fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
  for (const fs::recursive_directory_iterator end{}; !error && walk != end; walk.increment(error)) {
    const fs::directory_entry &entry = *walk;
    std::error_code ignored;
    if (entry.is_symlink(ignored) || !entry.is_regular_file(ignored))
      continue;
    if (!isWriteTemporaryName(entry.path().filename().native()))
      continue;
    const auto changed = entry.last_write_time(ignored);
    if (ignored || changed >= changedBefore)
      continue;
    if (removeIfUnlocked(entry.path()))
      ++removed;
  }
  return removed;
}

std::optional<std::string> readFileIfExists(const fs::path &path, std::size_t limit) {
  return readRegularFile(path, false, limit);
}

std::string readFile(const fs::path &path, std::size_t limit) { return readWhole(path, limit); }

std::optional<std::string> readKernelFile(const fs::path &path) {
  std::ifstream in(path);
  if (!in)
    return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

ScratchDatabaseCopy::ScratchDatabaseCopy(const fs::path &database) {
  std::error_code error;
  const fs::path temporary = fs::temp_directory_path(error);
  std::string pattern = ((error ? fs::path("/tmp") : temporary) / "lumbrevault-db-XXXXXX").string();
  if (!::mkdtemp(pattern.data()))
    throw FileError("Could not copy " + database.filename().string() + ": " + std::strerror(errno) + ".", database);
  folder_ = pattern;
  path_ = folder_ / database.filename();
  // The log first: a checkpoint between the two copies then only repeats pages the database already has.
  for (const char *suffix : {"-wal", "-shm", ""}) {
    fs::path source = database;
    source += suffix;
    fs::path target = path_;
    target += suffix;
    const bool sidecar = *suffix != '\0';
    if (sidecar && !fs::exists(source, error))
      continue;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
    // A log that vanished meanwhile was checkpointed into the database copied after it.
    if (error && !(sidecar && !fs::exists(source))) {
      const std::string reason = error.message();
      fs::remove_all(folder_, error);
      throw FileError("Could not copy " + source.filename().string() + ": " + reason + ".", source);
    }
  }
}

ScratchDatabaseCopy::~ScratchDatabaseCopy() {
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

FileError changedByAnotherWriter(const fs::path &path) {
  return FileError(path.filename().string() +
                       " was not saved: another program changed it meanwhile. Its new content is read before the "
                       "next change.",
                   path);
}

FileError importLargerThanMemory(const fs::path &path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  return FileError("Could not import " + path.filename().string() + ": " +
                       (error ? std::string("it is") : "at " + byteSizeText(size) + " it is") +
                       " larger than the memory Lumbrevault can take for it.",
                   path);
}

std::string readImportFile(const fs::path &path, std::size_t limit) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  if (error)
    throw FileError("Could not read " + path.filename().string() + ".", path);
  if (size > limit)
    throw ImportTooLargeError();
  try {
    return readWhole(path, limit);
  } catch (const FileTooLargeError &) { // the file grew while we looked
    throw ImportTooLargeError();
  }
}

} // namespace lv
