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

} // namespace lv
