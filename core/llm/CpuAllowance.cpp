// How many CPUs the process may keep busy at once, which sizes the model's worker pool.
#include "core/llm/CpuAllowance.hpp"

#include "core/foundation/Files.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace lv {

namespace {

std::vector<std::string_view> cgroupFields(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t begin = text.find_first_not_of(" \t\r\n", at);
    if (begin == std::string_view::npos)
      break;
    const std::size_t end = std::min(text.find_first_of(" \t\r\n", begin), text.size());
    out.push_back(text.substr(begin, end - begin));
    at = end;
  }
  return out;
}

std::optional<long long> cgroupNumber(std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

std::optional<double> quotaRatio(std::optional<long long> quota, std::optional<long long> period) {
  // A negative v1 quota means none; a zero period would divide by nothing.
  if (!quota || !period || *quota <= 0 || *period <= 0)
    return std::nullopt;
  return static_cast<double>(*quota) / static_cast<double>(*period);
}

// v2: "max 100000" (no limit) or "150000 100000".
std::optional<double> unifiedQuota(const std::filesystem::path &group) {
  const auto text = readKernelFile(group / "cpu.max");
  if (!text)
    return std::nullopt;
  const auto fields = cgroupFields(*text);
  if (fields.size() != 2 || fields[0] == "max")
    return std::nullopt;
  return quotaRatio(cgroupNumber(fields[0]), cgroupNumber(fields[1]));
}

std::optional<double> legacyQuota(const std::filesystem::path &group) {
  const auto number = [&](const char *name) -> std::optional<long long> {
    const auto text = readKernelFile(group / name);
    if (!text)
      return std::nullopt;
    const auto fields = cgroupFields(*text);
    return fields.size() == 1 ? cgroupNumber(fields[0]) : std::nullopt;
  };
  return quotaRatio(number("cpu.cfs_quota_us"), number("cpu.cfs_period_us"));
}

// The tightest quota from `base / relative` up to `base` itself.
template <class Read>
std::optional<double> tightestOnPath(const std::filesystem::path &base, std::string_view relative, Read read) {
  std::optional<double> best;
  std::filesystem::path inside = std::filesystem::path(relative).relative_path();
  while (true) {
    // A group path from the process's own table must not climb out of the mount.
    if (std::any_of(inside.begin(), inside.end(), [](const std::filesystem::path &part) { return part == ".."; }))
      return std::nullopt;
    if (const auto quota = read(base / inside); quota && (!best || *quota < *best))
      best = quota;
    if (inside.empty())
      return best;
    inside = inside.has_parent_path() ? inside.parent_path() : std::filesystem::path();
  }
}

} // namespace

std::optional<double> cgroupCpuQuota(const std::filesystem::path &mountRoot, std::string_view selfCgroup) {
  std::optional<double> best;
  const auto take = [&](std::optional<double> quota) {
    if (quota && (!best || *quota < *best))
      best = quota;
  };
  std::size_t at = 0;
  while (at < selfCgroup.size()) {
    std::size_t end = selfCgroup.find('\n', at);
    if (end == std::string_view::npos)
      end = selfCgroup.size();
    const std::string_view line = selfCgroup.substr(at, end - at);
    at = end + 1;
    // "hierarchy:controllers:path"; the path may itself hold colons.
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos)
      continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view group = line.substr(second + 1);
    if (line.substr(0, first) == "0" && controllers.empty()) {
      // The unified hierarchy sits at the root, or under "unified" beside v1 controllers.
      for (const char *mount : {"", "unified"})
        take(tightestOnPath(mountRoot / mount, group, unifiedQuota));
      continue;
    }
    const auto names = [&] {
      std::vector<std::string_view> list;
      for (std::size_t from = 0; from <= controllers.size();) {
        const std::size_t comma = std::min(controllers.find(',', from), controllers.size());
        list.push_back(controllers.substr(from, comma - from));
        from = comma + 1;
      }
      return list;
    }();
    if (std::find(names.begin(), names.end(), "cpu") == names.end())
      continue;
    // Mounted under the joined controller names ("cpu,cpuacct"), often also linked as "cpu".
    take(tightestOnPath(mountRoot / std::string(controllers), group, legacyQuota));
    if (controllers != "cpu")
      take(tightestOnPath(mountRoot / "cpu", group, legacyQuota));
  }
  return best;
}

unsigned allowedThreads(unsigned affinityCpus, std::optional<double> quotaCpus) {
  unsigned threads = std::max(1u, affinityCpus);
  // A thread beyond the quota's whole CPUs only makes every thread wait for the next period.
  if (quotaCpus && std::isfinite(*quotaCpus))
    threads = std::min(threads, static_cast<unsigned>(std::clamp(std::floor(*quotaCpus), 1.0, 65536.0)));
  return threads;
}

unsigned usableCpus() {
  unsigned affinity = 0;
#if defined(__linux__)
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof(mask), &mask) == 0)
    affinity = static_cast<unsigned>(CPU_COUNT(&mask));
#endif
  if (affinity == 0)
    affinity = std::thread::hardware_concurrency();
  const auto self = readKernelFile("/proc/self/cgroup");
  return allowedThreads(affinity, self ? cgroupCpuQuota("/sys/fs/cgroup", *self) : std::nullopt);
}

} // namespace lv
