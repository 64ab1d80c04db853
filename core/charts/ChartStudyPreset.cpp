// The study preset file: strict decoding, the size and identity rules, and atomic writing.
#include "core/charts/ChartStudyPreset.hpp"

#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/strategy/NativeStrategyError.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <set>

namespace lv {

namespace {

bool hasUniqueIds(const std::vector<ChartStudyConfig> &studies) {
  std::set<std::string_view> seen;
  for (const ChartStudyConfig &study : studies)
    if (!seen.insert(study.id).second)
      return false;
  return true;
}

// The import's own count and identity rule, so the export never writes a file the import refuses.
void requirePresetLimits(const std::vector<ChartStudyConfig> &studies) {
  if (studies.size() > kStudyPresetEntryLimit || !hasUniqueIds(studies))
    throw NativeStrategyError::invalid(std::string(kStudyPresetLimitMessage));
}

class ReadDescriptor {
public:
  explicit ReadDescriptor(int fd) : fd_(fd) {}
  ~ReadDescriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  ReadDescriptor(const ReadDescriptor &) = delete;
  ReadDescriptor &operator=(const ReadDescriptor &) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

FileError unreadable(const std::filesystem::path &path) {
  return FileError("Could not read " + path.filename().string() + ".", path);
}

// Non-blocking open, so a FIFO without a writer is refused rather than waited on; the size is
// checked on the opened file and again while reading, so a file that grows cannot get past it.
std::string readPresetBytes(const std::filesystem::path &path) {
  const ReadDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0)
    throw unreadable(path);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0)
    throw unreadable(path);
  if (!S_ISREG(info.st_mode))
    throw FileError(std::string(kStudyPresetNotRegularMessage), path);
  if (static_cast<std::uint64_t>(info.st_size) > kStudyPresetByteLimit)
    throw FileError(std::string(kStudyPresetTooLargeMessage), path);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0)
      throw unreadable(path);
    if (count == 0)
      break;
    bytes.append(buffer, static_cast<std::size_t>(count));
    if (bytes.size() > kStudyPresetByteLimit)
      throw FileError(std::string(kStudyPresetTooLargeMessage), path);
  }
  return bytes;
}

} // namespace

std::string encodeStudyPreset(const std::vector<ChartStudyConfig> &studies) { return encodeJsonText(studies); }

std::vector<ChartStudyConfig> decodeStudyPreset(std::string_view bytes) {
  auto studies = decodeJsonText<std::vector<ChartStudyConfig>>(bytes);
  requirePresetLimits(studies);
  for (const ChartStudyConfig &study : studies)
    study.validate();
  return studies;
}

void writeStudyPreset(const std::filesystem::path &path, const std::vector<ChartStudyConfig> &studies) {
  requirePresetLimits(studies);
  writeFileAtomically(path, encodeStudyPreset(studies), kStudyPresetByteLimit);
}

std::vector<ChartStudyConfig> readStudyPreset(const std::filesystem::path &path) {
  return decodeStudyPreset(readPresetBytes(path));
}

} // namespace lv
