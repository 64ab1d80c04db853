// How much memory the program can still take: the system's MemAvailable and its own cgroup's limit.
#include "core/llm/MemoryHeadroom.hpp"

#include "core/foundation/Files.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lv {

namespace {

// The KV cache of a long conversation and the file cache of the rest of the system.
constexpr std::uint64_t kCopyReserveBytes = std::uint64_t{256} << 20;

std::optional<std::uint64_t> parseCount(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    text.remove_suffix(1);
  std::uint64_t value = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size())
    return std::nullopt;
  return value;
}

std::optional<std::uint64_t> readCount(const std::filesystem::path &path) {
  const std::optional<std::string> text = readKernelFile(path);
  return text ? parseCount(*text) : std::nullopt;
}

// The value of `key` in a "key value" listing (memory.stat) or "key: value kB" one (meminfo).
std::optional<std::uint64_t> listedCount(const std::string &listing, std::string_view key) {
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    std::string_view view(line);
    if (!view.starts_with(key) || view.size() == key.size())
      continue;
    view.remove_prefix(key.size());
    if (view.front() == ':')
      view.remove_prefix(1);
    else if (view.front() != ' ')
      continue;
    while (!view.empty() && view.front() == ' ')
      view.remove_prefix(1);
    const bool kibibytes = view.ends_with(" kB");
    if (kibibytes)
      view.remove_suffix(3);
    const std::optional<std::uint64_t> value = parseCount(view);
    if (!value)
      return std::nullopt;
    return kibibytes ? *value * 1024 : *value;
  }
  return std::nullopt;
}

// A limit this large (v1 writes "no limit" as nearly 2^63) is no limit.
bool isUnlimited(std::uint64_t limit) { return limit >= (std::uint64_t{1} << 62); }

// Headroom of one cgroup folder: limit minus usage less its inactive file cache.
std::optional<std::uint64_t> cgroupHeadroom(const std::filesystem::path &folder, bool version2) {
  std::optional<std::uint64_t> limit;
  std::optional<std::uint64_t> usage;
  std::string inactiveKey;
  if (version2) {
    const std::optional<std::string> max = readKernelFile(folder / "memory.max");
    if (!max || max->starts_with("max"))
      return std::nullopt;
    limit = parseCount(*max);
    usage = readCount(folder / "memory.current");
    inactiveKey = "inactive_file";
  } else {
    limit = readCount(folder / "memory.limit_in_bytes");
    usage = readCount(folder / "memory.usage_in_bytes");
    inactiveKey = "total_inactive_file";
  }
  if (!limit || !usage || isUnlimited(*limit))
    return std::nullopt;
  std::uint64_t used = *usage;
  if (const std::optional<std::string> stat = readKernelFile(folder / "memory.stat"))
    if (const std::optional<std::uint64_t> inactive = listedCount(*stat, inactiveKey))
      used -= std::min(used, *inactive);
  return *limit - std::min(*limit, used);
}

// The least headroom of the cgroup at `path` under `mount` and of every cgroup above it.
std::optional<std::uint64_t> hierarchyHeadroom(const std::filesystem::path &mount, std::string_view path, bool version2) {
  std::optional<std::uint64_t> least;
  std::filesystem::path relative = std::filesystem::path(path).relative_path();
  while (true) {
    if (const std::optional<std::uint64_t> headroom = cgroupHeadroom(mount / relative, version2))
      least = least ? std::min(*least, *headroom) : *headroom;
    if (relative.empty())
      break;
    relative = relative.parent_path();
  }
  return least;
}

} // namespace

std::optional<std::uint64_t> memAvailableBytes(std::string_view meminfo) { return listedCount(std::string(meminfo), "MemAvailable"); }

std::optional<std::uint64_t> cgroupMemoryHeadroom(const std::filesystem::path &mountRoot, std::string_view selfCgroup) {
  std::optional<std::uint64_t> least;
  const auto take = [&](std::optional<std::uint64_t> headroom) {
    if (headroom)
      least = least ? std::min(*least, *headroom) : *headroom;
  };
  std::istringstream lines{std::string(selfCgroup)};
  std::string line;
  // "id:controllers:path"; v1 names the memory controller, v2 has the empty list of id 0.
  while (std::getline(lines, line)) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? std::string::npos : line.find(':', first + 1);
    if (second == std::string::npos)
      continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      take(hierarchyHeadroom(mountRoot, path, true));
      take(hierarchyHeadroom(mountRoot / "unified", path, true));
      continue;
    }
    std::istringstream names(controllers);
    std::string name;
    while (std::getline(names, name, ','))
      if (name == "memory")
        take(hierarchyHeadroom(mountRoot / "memory", path, false));
  }
  return least;
}

std::optional<std::uint64_t> availableMemoryBytes() {
  const std::optional<std::string> meminfo = readKernelFile("/proc/meminfo");
  std::optional<std::uint64_t> available = meminfo ? memAvailableBytes(*meminfo) : std::nullopt;
  const std::optional<std::string> self = readKernelFile("/proc/self/cgroup");
  if (const std::optional<std::uint64_t> headroom = self ? cgroupMemoryHeadroom("/sys/fs/cgroup", *self) : std::nullopt)
    available = available ? std::min(*available, *headroom) : *headroom;
  return available;
}

MemoryAvailable systemMemoryAvailable() {
  return [] { return availableMemoryBytes(); };
}

bool privateCopyFits(std::uint64_t fileBytes, std::optional<std::uint64_t> available) {
  if (!available)
    return false;
  // Room for the copy, a quarter more for what grows with it, and the fixed reserve.
  const std::uint64_t needed = fileBytes + fileBytes / 4 + kCopyReserveBytes;
  return needed >= fileBytes && needed <= *available;
}

namespace {

// The copies under way in this process: slot -> bytes still to read.
struct CopiesUnderWay {
  std::mutex lock;
  std::map<std::uint64_t, std::uint64_t> remaining;
  std::uint64_t nextSlot = 1;
};

CopiesUnderWay &copiesUnderWay() {
  static CopiesUnderWay copies;
  return copies;
}

} // namespace

PrivateCopyInProgress::PrivateCopyInProgress(PrivateCopyInProgress &&other) noexcept
    : slot_(std::exchange(other.slot_, 0)) {}

PrivateCopyInProgress::~PrivateCopyInProgress() {
  if (slot_ == 0)
    return;
  CopiesUnderWay &copies = copiesUnderWay();
  std::lock_guard guard(copies.lock);
  copies.remaining.erase(slot_);
}

void PrivateCopyInProgress::advance(std::uint64_t bytes) {
  CopiesUnderWay &copies = copiesUnderWay();
  std::lock_guard guard(copies.lock);
  std::uint64_t &left = copies.remaining.at(slot_);
  left -= std::min(left, bytes);
}

std::optional<PrivateCopyInProgress> startPrivateCopy(std::uint64_t fileBytes, const MemoryAvailable &available) {
  CopiesUnderWay &copies = copiesUnderWay();
  // Held while the headroom is read (a few small kernel files): a second load checks only after the
  // first is counted.
  std::lock_guard guard(copies.lock);
  std::optional<std::uint64_t> headroom = available ? available() : std::nullopt;
  if (headroom)
    for (const auto &[slot, left] : copies.remaining)
      *headroom -= std::min(*headroom, left);
  if (!privateCopyFits(fileBytes, headroom))
    return std::nullopt;
  const std::uint64_t slot = copies.nextSlot++;
  copies.remaining.emplace(slot, fileBytes);
  return PrivateCopyInProgress(slot);
}

} // namespace lv
