// A whole file mapped read-only into memory, so large archives are scanned without copying them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace lv {

// The archive owners replace their files by renaming a new one into place, so a mapping always
// sees one complete version of a file, however long it is held.
class MappedFile {
public:
  // Nothing when no file exists at `path`; FileError when it cannot be opened, is not a regular
  // file or cannot be mapped.
  static std::optional<MappedFile> openIfExists(const std::filesystem::path &path);
  // FileError as above, and also when the file is missing.
  static MappedFile open(const std::filesystem::path &path);

  MappedFile(MappedFile &&other) noexcept;
  MappedFile &operator=(MappedFile &&other) noexcept;
  MappedFile(const MappedFile &) = delete;
  MappedFile &operator=(const MappedFile &) = delete;
  ~MappedFile();

  std::string_view text() const { return {static_cast<const char *>(data_), size_}; }

private:
  MappedFile(void *data, std::size_t size) : data_(data), size_(size) {}
  void release();

  void *data_ = nullptr;
  std::size_t size_ = 0;
};

} // namespace lv
