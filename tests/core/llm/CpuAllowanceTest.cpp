// Pool sizing: the affinity mask capped by a cgroup CPU quota, read from v1 and v2 layouts.
#include "core/llm/CpuAllowance.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>

namespace lv {
namespace {

// Checks how a thread count is derived from a CPU mask and an optional quota, and how that quota
// is read from cgroup files. The first test is a pure table of numbers: the smaller of mask and
// rounded-down quota wins, but never less than one, so 3.5 gives 3 and 0.25 gives 1. The second
// builds small cgroup trees in a temporary folder and passes that folder as the mount root, so the
// host's own limits play no part.
TEST(CpuAllowanceTest, ThreadsFollowTheAffinityAndTheQuota) {
  struct Case {
    const char *description;
    unsigned affinity;
    std::optional<double> quota;
    unsigned expected;
  };
  const Case cases[] = {
      {"no quota", 8, std::nullopt, 8},
      {"six of eight cores allowed", 6, std::nullopt, 6},
      {"quota below the mask", 8, 2.0, 2},
      {"fractional quota rounds down", 8, 3.5, 3},
      {"quota under one CPU still runs one thread", 8, 0.25, 1},
      {"quota above the mask", 4, 16.0, 4},
      {"unreadable mask", 0, std::nullopt, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(allowedThreads(c.affinity, c.quota), c.expected);
  }
}

class CgroupFolder : public ::testing::Test {
protected:
  void SetUp() override {
    std::random_device seed;
    // The random suffix keeps test processes running at the same time out of each other's folders,
    // which matters because teardown deletes the whole tree.
    root_ = std::filesystem::temp_directory_path() / ("lv-cgroup-" + std::to_string(seed()));
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void write(const std::string &relative, const std::string &text) {
    const auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // quota is read.
    std::ofstream(path) << text;
  }
  std::filesystem::path root_;
};

TEST_F(CgroupFolder, QuotaIsTheTightestOnThePathToTheRoot) {
  struct Case {
    const char *description;
    std::map<std::string, std::string> files;
    const char *self;
    // Quota divided by period, in CPUs: 200000 over 50000 is 4.0. Empty stands for both no limit
    // and unusable input.
    std::optional<double> expected;
  };
  const Case cases[] = {
      {"v2 without a limit", {{"app/cpu.max", "max 100000\n"}}, "0::/app\n", std::nullopt},
      {"v2 limit on the group", {{"app/cpu.max", "250000 100000\n"}}, "0::/app\n", 2.5},
      {"v2 tighter limit on a parent", {{"a/cpu.max", "100000 100000\n"}, {"a/b/cpu.max", "400000 100000\n"}}, "0::/a/b\n", 1.0},
      {"v2 at the mount root, as in a container", {{"cpu.max", "300000 100000\n"}}, "0::/\n", 3.0},
      {"v2 beside v1 under unified", {{"unified/svc/cpu.max", "200000 50000\n"}}, "1:cpu:/\n0::/svc\n", 4.0},
      {"v1 joined controllers", {{"cpu,cpuacct/job/cpu.cfs_quota_us", "150000\n"}, {"cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
       "3:cpu,cpuacct:/job\n", 1.5},
      {"v1 linked as cpu only", {{"cpu/job/cpu.cfs_quota_us", "200000\n"}, {"cpu/job/cpu.cfs_period_us", "100000\n"}},
       "3:cpuacct,cpu:/job\n", 2.0},
      {"v1 without a limit", {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}}, "1:cpu:/\n", std::nullopt},
      {"v1 line of another controller", {{"memory/cpu.cfs_quota_us", "100000\n"}, {"memory/cpu.cfs_period_us", "100000\n"}},
       "4:memory:/\n", std::nullopt},
      {"malformed quota", {{"app/cpu.max", "lots 100000\n"}}, "0::/app\n", std::nullopt},
      {"zero period", {{"app/cpu.max", "100000 0\n"}}, "0::/app\n", std::nullopt},
      {"a group path that climbs out of the mount", {{"cpu.max", "100000 100000\n"}}, "0::/../../etc\n", std::nullopt},
      {"no cgroup table", {}, "", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // One fixture serves the whole table, so a cpu.max left at the root by an earlier case could
    // cap a later one.
    std::filesystem::remove_all(root_);
    // The last case writes no files, so the root must be recreated here.
    std::filesystem::create_directories(root_);
    for (const auto &[relative, text] : c.files)
      write(relative, text);
    EXPECT_EQ(cgroupCpuQuota(root_, c.self), c.expected);
  }
}

} // namespace
} // namespace lv
