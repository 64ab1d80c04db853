// File stamps, and waiting out the clock tick in which a file last changed.
#include "core/foundation/FileStamp.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace lv {

namespace {

constexpr std::int64_t kSecondNs = 1'000'000'000;
// How long a stamp is waited for before it is left unsettled: a few scheduler ticks.
constexpr std::int64_t kLongestWaitNs = 50'000'000;

std::int64_t nanoseconds(const timespec &time) {
  return static_cast<std::int64_t>(time.tv_sec) * kSecondNs + static_cast<std::int64_t>(time.tv_nsec);
}

FileStamp stampFrom(const struct stat &info) {
  return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::int64_t>(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

class SystemFileStamps final : public FileStampSource {
public:
  std::optional<FileStamp> stampOf(const std::filesystem::path &path) const override {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
      return std::nullopt;
    return stampFrom(info);
  }
  // The kernel stamps a change with the coarse real-time clock.
  std::int64_t nowNs() const override {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return nanoseconds(now);
  }
  // Both times set to "now" lets a network file system ask the server for its own time. The folder's
  // times say only when its entries last changed, which no stamp here relies on.
  std::optional<std::int64_t> volumeNowNs(const std::filesystem::path &folder) const override {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
      return std::nullopt;
    struct stat info {};
    const bool ok = ::futimens(fd, nullptr) == 0 && ::fstat(fd, &info) == 0;
    ::close(fd);
    if (!ok)
      return std::nullopt;
    return nanoseconds(info.st_mtim);
  }
};

std::int64_t volumeNow(const FileStampSource &source, const std::filesystem::path &file) {
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  return source.volumeNowNs(folder).value_or(source.nowNs());
}

// The first moment at which a change can no longer get the stamp's times.
std::int64_t settlesAt(const FileStamp &stamp) {
  return std::max(stamp.modifiedNs + fileTimeResolutionNs(stamp.modifiedNs),
                  stamp.changedNs + fileTimeResolutionNs(stamp.changedNs));
}

// Whether `stamp` is settled: the volume's clock passed its times, waiting a few milliseconds for a
// change just made, and `current` still gives the stamp after any wait.
template <class Current>
bool settles(const FileStamp &stamp, const std::filesystem::path &path, const FileStampSource &source, Current current) {
  const std::int64_t due = settlesAt(stamp);
  std::int64_t now = volumeNow(source, path);
  // A change within the last tick: wait it out, then make sure nothing changed meanwhile. A time in
  // the future, or a coarse volume's second, is not waited for.
  if (now >= due)
    return true;
  if (due - now > kLongestWaitNs)
    return false;
  for (int waited = 0; now < due; ++waited, now = volumeNow(source, path)) {
    if (waited == 50)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return current() == stamp;
}

} // namespace

std::optional<FileStamp> FileStampSource::stampOfOpenFile(int descriptor) const {
  struct stat info {};
  if (::fstat(descriptor, &info) != 0)
    return std::nullopt;
  return stampFrom(info);
}

const FileStampSource &systemFileStamps() {
  static const SystemFileStamps source;
  return source;
}

std::optional<FileStamp> fileStampOf(const std::filesystem::path &path) { return systemFileStamps().stampOf(path); }

std::int64_t fileTimeResolutionNs(std::int64_t timeNs) {
  const std::int64_t fraction = ((timeNs % kSecondNs) + kSecondNs) % kSecondNs;
  if (fraction == 0)
    return 2 * kSecondNs;
  std::int64_t resolution = 1;
  while (fraction % (resolution * 10) == 0)
    resolution *= 10;
  return resolution;
}

StampBeforeRead stampBeforeRead(const std::filesystem::path &path, const FileStampSource &source) {
  StampBeforeRead before{source.stampOf(path), false};
  if (before.stamp)
    before.settled = settles(*before.stamp, path, source, [&] { return source.stampOf(path); });
  return before;
}

FileWitness witnessOwnWrite(int descriptor, const FileStamp &stamp, const std::filesystem::path &path,
                            const FileStampSource &source) {
  return FileWitness{stamp, settles(stamp, path, source, [&] { return source.stampOfOpenFile(descriptor); })};
}

std::optional<FileStamp> stampAfterRead(const std::filesystem::path &path, const StampBeforeRead &before,
                                        const FileStampSource &source) {
  if (!before.settled || !before.stamp || source.stampOf(path) != before.stamp)
    return std::nullopt;
  return before.stamp;
}

FileWitness witnessFile(const std::filesystem::path &path, const FileStampSource &source) {
  const StampBeforeRead before = stampBeforeRead(path, source);
  return FileWitness{before.stamp, before.settled || !before.stamp};
}

void confirmWitnessAfterRead(FileWitness &witness, const std::filesystem::path &path, const FileStampSource &source) {
  if (source.stampOf(path) != witness.stamp)
    witness.settled = false;
}

bool fileStillWitnessed(const FileWitness &witness, const std::filesystem::path &path, const FileStampSource &source) {
  return source.stampOf(path) == witness.stamp;
}

bool witnessVouchesForFile(const FileWitness &witness, const std::filesystem::path &path,
                           const FileStampSource &source) {
  return witness.settled && fileStillWitnessed(witness, path, source);
}

} // namespace lv
