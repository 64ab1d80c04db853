// Folders of the application and whole, atomic file writes.
#include "core/foundation/Files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace lv {

namespace fs = std::filesystem;

namespace {

fs::path homeDirectory() {
  if (const char *home = std::getenv("HOME"); home && *home)
    return fs::path(home);
  return fs::temp_directory_path();
}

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
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw FileError("Could not write " + path.filename().string() + ": " + reason + ".", path);
  }
  fsyncPath(folder, O_RDONLY | O_DIRECTORY);
  if (verifyReadBack && readWhole(path) != bytes)
    throw FileError("The written file " + path.filename().string() + " did not read back the same.", path);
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
