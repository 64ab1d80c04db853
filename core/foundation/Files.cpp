// Folders of the application and whole, atomic file writes.
#include "core/foundation/Files.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

std::string readWhole(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw FileError("Could not read " + path.filename().string() + ".", path);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad())
    throw FileError("Could not read " + path.filename().string() + ".", path);
  return std::move(buffer).str();
}

} // namespace

FileError::FileError(std::string message, fs::path filePath) : std::runtime_error(std::move(message)), path(std::move(filePath)) {}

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

void writeFileAtomically(const fs::path &path, const std::string &bytes, bool verifyReadBack) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  ensureFolder(folder);
  std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0)
    throw FileError("Could not write " + path.filename().string() + ": " + std::strerror(errno) + ".", path);
  const fs::path temp(pattern);
  // Held until the rename: the start-up sweep leaves a temporary file alone while its writer lives.
  ::flock(fd, LOCK_EX);
  std::size_t written = 0;
  bool ok = true;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      ok = false;
      break;
    }
    written += static_cast<std::size_t>(n);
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
  if (verifyReadBack && readWhole(path) != bytes)
    throw FileError("The written file " + path.filename().string() + " did not read back the same.", path);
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

std::optional<std::string> readFileIfExists(const fs::path &path) {
  std::error_code error;
  if (!fs::exists(path, error)) {
    if (error)
      throw FileError("Could not read " + path.filename().string() + ".", path);
    return std::nullopt;
  }
  return readWhole(path);
}

std::string readFile(const fs::path &path) { return readWhole(path); }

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

std::string readImportFile(const fs::path &path, std::size_t limit) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  if (error)
    throw FileError("Could not read " + path.filename().string() + ".", path);
  if (size > limit)
    throw ImportTooLargeError();
  std::string bytes = readWhole(path);
  if (bytes.size() > limit)  // the file grew while we looked
    throw ImportTooLargeError();
  return bytes;
}

} // namespace lv
