// What a file's metadata says about its content: a cheap way to tell that a file is still the one read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace lv {

// Device, inode, size and the last modification and status-change times (nanoseconds). Any write
// or replacement moves one of them, provided the clock had already moved past the file's last
// change when the stamp was taken (settledFileStamp).
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;

  bool operator==(const FileStamp &) const = default;
};

// The stamp of the file the path leads to (links followed); nothing when it cannot be examined.
std::optional<FileStamp> fileStampOf(const std::filesystem::path &path);

// The file's stamp once the file-system clock has passed its last change, so that any later change
// gets a later time and shows in the stamp. Nothing, and so no trust, when the file differs from
// `expected` (when given), changes meanwhile, or carries a time the clock does not reach within a
// few milliseconds (a time in the future, say).
std::optional<FileStamp> settledFileStamp(const std::filesystem::path &path,
                                          const std::optional<FileStamp> &expected = std::nullopt);

} // namespace lv
