// A whole file read into memory, refusing anything but a regular file.
#include "core/foundation/LoadedFile.hpp"

#include "core/foundation/Files.hpp"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv {

namespace {

FileError archiveReadError(const std::filesystem::path &path) {
  return FileError("Could not read " + path.filename().string() + ".", path);
}

// Closes the descriptor on every way out.
struct DescriptorCloser {
  int descriptor;
  ~DescriptorCloser() { ::close(descriptor); }
};

std::optional<std::string> readRegularFile(const std::filesystem::path &path, bool missingIsError) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (descriptor < 0) {
    if (errno == ENOENT && !missingIsError)
      return std::nullopt;
    throw archiveReadError(path);
  }
  const DescriptorCloser closer{descriptor};
  struct stat info {};
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode))
    throw archiveReadError(path);
  const auto expected = static_cast<std::size_t>(info.st_size);
  // One byte of room past the size, so reaching the end needs no copy of the whole file.
  std::string bytes(expected + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size())
      bytes.resize(bytes.size() + 64 * 1024);
    const ssize_t n = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw archiveReadError(path);
    if (n == 0)
      break;
    filled += static_cast<std::size_t>(n);
  }
  // Cut short while we read: what we hold is no whole version of the file.
  if (filled < expected)
    throw archiveReadError(path);
  bytes.resize(filled);
  return bytes;
}

} // namespace

std::optional<LoadedFile> LoadedFile::openIfExists(const std::filesystem::path &path) {
  auto bytes = readRegularFile(path, false);
  if (!bytes)
    return std::nullopt;
  return LoadedFile(std::move(*bytes));
}

LoadedFile LoadedFile::open(const std::filesystem::path &path) { return LoadedFile(std::move(*readRegularFile(path, true))); }

} // namespace lv
