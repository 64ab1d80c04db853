// A whole file mapped read-only into memory, so large archives are scanned without copying them.
#include "core/search/MappedFile.hpp"

#include "core/foundation/Files.hpp"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv {

namespace {

// Maps a whole regular file read-only and wraps the mapping in a move-only owner. Both open
// functions go through mapFile and differ only in whether a missing file is an error. They pass it
// a small builder function, because the constructor is private and a free function cannot call it.
// The destructor and move assignment both end in release, so a mapping is undone once.
FileError readError(const std::filesystem::path &path) {
  return FileError("Could not read " + path.filename().string() + ".", path);
}

std::optional<MappedFile> mapFile(const std::filesystem::path &path, bool missingIsError,
                                  MappedFile (*make)(void *, std::size_t)) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    if (errno == ENOENT && !missingIsError)
      return std::nullopt;
    throw readError(path);
  }
  struct stat info {};
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(descriptor);
    throw readError(path);
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  // mmap refuses a length of zero, so an empty file becomes a null pointer with size 0, which
  // release skips.
  if (size == 0) {
    ::close(descriptor);
    return make(nullptr, 0);
  }
  // The mapping outlives its descriptor, which is therefore closed before the result is tested, on
  // success and failure alike.
  void *data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
  ::close(descriptor);
  if (data == MAP_FAILED)
    throw readError(path);
  return make(data, size);
}

} // namespace

std::optional<MappedFile> MappedFile::openIfExists(const std::filesystem::path &path) {
  return mapFile(path, false, [](void *data, std::size_t size) { return MappedFile(data, size); });
}

MappedFile MappedFile::open(const std::filesystem::path &path) {
  // With missingIsError true, mapFile throws or returns a value, so the optional is never empty
  // here.
  return *mapFile(path, true, [](void *data, std::size_t size) { return MappedFile(data, size); });
}

MappedFile::MappedFile(MappedFile &&other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile &MappedFile::operator=(MappedFile &&other) noexcept {
  if (this != &other) {
    // The mapping held so far must go before its address is overwritten, or nothing could unmap
    // it.
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() { release(); }

void MappedFile::release() {
  if (data_)
    ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

} // namespace lv
