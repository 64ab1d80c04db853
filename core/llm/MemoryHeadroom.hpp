// How much memory the program can still take: the system's MemAvailable and its own cgroup's limit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace lv {

// MemAvailable of a /proc/meminfo text, in bytes; empty when it is not there.
std::optional<std::uint64_t> memAvailableBytes(std::string_view meminfo);

// The memory the cgroups allow the process whose /proc/self/cgroup text is `selfCgroup`, with the
// cgroup file systems mounted under `mountRoot`: for its group and each one above it (v1 memory
// controller, or v2), the limit minus the usage that is not reclaimable file cache. The tightest
// counts. Empty when no limit is set or nothing can be read.
std::optional<std::uint64_t> cgroupMemoryHeadroom(const std::filesystem::path &mountRoot, std::string_view selfCgroup);

// The bytes this process may still take without the kernel reclaiming them by force: the lesser of
// MemAvailable and its cgroups' headroom under /sys/fs/cgroup. Empty when neither can be read.
std::optional<std::uint64_t> availableMemoryBytes();

// The seam the weight loader asks; the system's answer by default.
using MemoryAvailable = std::function<std::optional<std::uint64_t>()>;
MemoryAvailable systemMemoryAvailable();

// Whether a private copy of `fileBytes` leaves room beside it for the KV cache, the page cache and
// the rest of the program. An unknown headroom never fits: mapping the file is always safe.
bool privateCopyFits(std::uint64_t fileBytes, std::optional<std::uint64_t> available);

// A private copy being read in. Until it ends (is destroyed), the bytes it has still to read count
// against the headroom of every other copy the process starts: the headroom read now does not see
// them yet. Movable, not copyable.
class PrivateCopyInProgress {
public:
  PrivateCopyInProgress(PrivateCopyInProgress &&other) noexcept;
  PrivateCopyInProgress &operator=(PrivateCopyInProgress &&) = delete;
  ~PrivateCopyInProgress();
  // `bytes` more have been read in, and now show in the process's own usage.
  void advance(std::uint64_t bytes);

private:
  friend std::optional<PrivateCopyInProgress> startPrivateCopy(std::uint64_t, const MemoryAvailable &);
  explicit PrivateCopyInProgress(std::uint64_t slot) : slot_(slot) {}
  std::uint64_t slot_ = 0; // 0: moved from
};

// Asks `available` and, when a copy of `fileBytes` fits beside what the copies under way have still
// to read (privateCopyFits), counts this one among them; empty when it does not fit. The check and
// the count are one step, so two loads at once cannot both take the same room.
std::optional<PrivateCopyInProgress> startPrivateCopy(std::uint64_t fileBytes, const MemoryAvailable &available);

} // namespace lv
