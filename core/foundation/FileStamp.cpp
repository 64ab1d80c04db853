// File stamps, and waiting out the clock tick in which a file last changed.
#include "core/foundation/FileStamp.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include <sys/stat.h>
#include <time.h>

namespace lv {

namespace {

std::int64_t nanoseconds(const timespec &time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(time.tv_nsec);
}

// The clock file times come from: the kernel stamps a change with the coarse real-time clock.
std::int64_t coarseNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return nanoseconds(now);
}

} // namespace

std::optional<FileStamp> fileStampOf(const std::filesystem::path &path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::int64_t>(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

std::optional<FileStamp> settledFileStamp(const std::filesystem::path &path, const std::optional<FileStamp> &expected) {
  const std::optional<FileStamp> stamp = fileStampOf(path);
  if (!stamp || (expected && *stamp != *expected))
    return std::nullopt;
  // A change within the tick of the last one could carry the same times; wait that tick out (one
  // scheduler tick at most: a few milliseconds).
  const std::int64_t latest = std::max(stamp->modifiedNs, stamp->changedNs);
  for (int waited = 0; coarseNow() <= latest; ++waited) {
    if (waited == 50)
      return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (fileStampOf(path) != stamp)
    return std::nullopt;
  return stamp;
}

} // namespace lv
