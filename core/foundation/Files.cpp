// Folders of the application and whole, atomic file writes.
#include "core/foundation/Files.hpp"

#include "core/foundation/FileChunks.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <system_error>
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

void writeFileAtomically(const fs::path &requested, const FileChunks &pieces, std::size_t limit) {
  std::uintmax_t total = 0;
  for (const std::string_view piece : pieces)
    total += piece.size();
  if (total > limit)
    throw FileLimitError(requested, total, limit);
  const fs::path path = writeTarget(requested);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  ensureFolder(folder);
  std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0)
    throw FileError("Could not write " + path.filename().string() + ": " + std::strerror(errno) + ".", path);
  const fs::path temp(pattern);
  // Held until the rename: the start-up sweep leaves a temporary file alone while its writer lives.
  ::flock(fd, LOCK_EX);
  bool ok = true;
  for (const std::string_view piece : pieces) {
    std::size_t written = 0;
    while (ok && written < piece.size()) {
      const ssize_t n = ::write(fd, piece.data() + written, piece.size() - written);
      if (n < 0 && errno == EINTR)
        continue;
      ok = n >= 0;
      if (ok)
        written += static_cast<std::size_t>(n);
    }
  }
  ok = ok && ::fsync(fd) == 0;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    ::close(fd);
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw FileError("Could not write " + path.filename().string() + ": " + reason + ".", path);
  }
  // The bytes are on disk already (fsync), so closing cannot lose them.
  ::close(fd);
  fsyncPath(folder, O_RDONLY | O_DIRECTORY);
}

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
