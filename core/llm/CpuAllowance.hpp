// How many CPUs the process may keep busy at once, which sizes the model's worker pool.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace lv {

// CPUs a cgroup CPU quota allows (quota / period) for the process whose /proc/self/cgroup text is
// `selfCgroup`, with the cgroup file systems mounted under `mountRoot` (v2 cpu.max, or v1
// cpu.cfs_quota_us and cpu.cfs_period_us). The tightest limit on the way from the process's group
// to the root counts. Empty when no quota is set or nothing can be read.
std::optional<double> cgroupCpuQuota(const std::filesystem::path &mountRoot, std::string_view selfCgroup);

// Threads worth running: the CPUs in the affinity mask, capped by the whole CPUs of the quota;
// at least one.
unsigned allowedThreads(unsigned affinityCpus, std::optional<double> quotaCpus);

// allowedThreads for this process: sched_getaffinity and the cgroup quota under /sys/fs/cgroup,
// falling back to hardware_concurrency where the mask cannot be read.
unsigned usableCpus();

} // namespace lv
