// A whole file read into memory, so its records can be scanned as one text.
#pragma once

#include "core/foundation/Files.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lv {

// Read, not mapped: a mapping faults (SIGBUS) once another process truncates the file in place,
// while a copy stays whole however long it is held.
class LoadedFile {
public:
  // Nothing when nothing is at `path`; otherwise what readFileIfExists (Files.hpp) throws: a dangling
  // link, a folder, FIFO or device (refused without waiting), a file that shrinks while it is read,
  // one of more than `limit` bytes.
  static std::optional<LoadedFile> openIfExists(const std::filesystem::path &path, std::size_t limit = archiveFileByteLimit());
  // FileError as above, and also when the file is missing.
  static LoadedFile open(const std::filesystem::path &path, std::size_t limit = archiveFileByteLimit());

  std::string_view text() const { return bytes_; }

private:
  explicit LoadedFile(std::string bytes) : bytes_(std::move(bytes)) {}

  std::string bytes_;
};

} // namespace lv
