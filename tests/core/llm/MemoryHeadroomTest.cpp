// The memory a private copy of the weights may take: MemAvailable and the cgroup limits, v1 and v2.
#include "core/llm/MemoryHeadroom.hpp"

#include "tests/support/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

namespace lv {
namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

TEST(MemoryHeadroomTest, MemAvailableIsReadInBytes) {
  EXPECT_EQ(memAvailableBytes("MemTotal:       24680424 kB\nMemFree:          482404 kB\nMemAvailable:   10633288 kB\n"),
            std::uint64_t{10633288} * 1024);
  EXPECT_EQ(memAvailableBytes("MemTotal:       24680424 kB\n"), std::nullopt);
  EXPECT_EQ(memAvailableBytes("MemAvailableish: 5 kB\nMemAvailable: lots kB\n"), std::nullopt);
}

TEST(MemoryHeadroomTest, CgroupHeadroomIsTheTightestLimitLessWhatCannotBeReclaimed) {
  struct Case {
    const char *description;
    std::map<std::string, std::string> files;
    const char *self;
    std::optional<std::uint64_t> expected;
  };
  const std::string unlimitedV1 = "9223372036854771712\n";
  const Case cases[] = {
      {"v1 limit less usage less inactive file cache",
       {{"memory/job/memory.limit_in_bytes", "734003200\n"},
        {"memory/job/memory.usage_in_bytes", "314572800\n"},
        {"memory/job/memory.stat", "cache 200000000\ninactive_file 1\ntotal_inactive_file 104857600\n"}},
       "4:memory:/job\n", 700 * MiB - 200 * MiB},
      {"v1 usage past the limit", {{"memory/job/memory.limit_in_bytes", "1000\n"}, {"memory/job/memory.usage_in_bytes", "5000\n"}},
       "4:memory:/job\n", 0},
      {"v1 unlimited group under a limited parent",
       {{"memory/a/b/memory.limit_in_bytes", unlimitedV1},
        {"memory/a/b/memory.usage_in_bytes", "100\n"},
        {"memory/a/memory.limit_in_bytes", "1048576\n"},
        {"memory/a/memory.usage_in_bytes", "48576\n"}},
       "9:name=systemd:/x\n4:memory:/a/b\n", 1000000},
      {"v1 without a limit anywhere", {{"memory/job/memory.limit_in_bytes", unlimitedV1}, {"memory/job/memory.usage_in_bytes", "1\n"}},
       "4:memory:/job\n", std::nullopt},
      {"v1 controllers joined on one line",
       {{"memory/job/memory.limit_in_bytes", "2048\n"}, {"memory/job/memory.usage_in_bytes", "1024\n"}}, "4:blkio,memory:/job\n", 1024},
      {"v2 limit less usage less inactive file cache",
       {{"svc/memory.max", "734003200\n"}, {"svc/memory.current", "314572800\n"}, {"svc/memory.stat", "anon 1\ninactive_file 104857600\n"}},
       "0::/svc\n", 700 * MiB - 200 * MiB},
      {"v2 without a limit", {{"svc/memory.max", "max\n"}, {"svc/memory.current", "314572800\n"}}, "0::/svc\n", std::nullopt},
      {"v2 at the mount root, as in a container", {{"memory.max", "4096\n"}, {"memory.current", "1024\n"}}, "0::/\n", 3072},
      {"v2 beside v1 under unified", {{"unified/svc/memory.max", "4096\n"}, {"unified/svc/memory.current", "96\n"}},
       "4:cpu:/\n0::/svc\n", 4000},
      {"a line of another controller", {{"cpu/job/memory.limit_in_bytes", "1\n"}, {"cpu/job/memory.usage_in_bytes", "0\n"}},
       "3:cpu:/job\n", std::nullopt},
      {"malformed figures", {{"svc/memory.max", "lots\n"}, {"svc/memory.current", "1\n"}}, "0::/svc\n", std::nullopt},
      {"no cgroup table", {}, "", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    const testing::ScratchFolder root("lv-memory");
    for (const auto &[relative, text] : c.files) {
      const auto path = root.path / relative;
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path) << text;
    }
    EXPECT_EQ(cgroupMemoryHeadroom(root.path, c.self), c.expected);
  }
}

TEST(MemoryHeadroomTest, ACopyFitsOnlyWithRoomBesideIt) {
  struct Case {
    const char *description;
    std::uint64_t file;
    std::optional<std::uint64_t> available;
    bool fits;
  };
  const Case cases[] = {
      {"a 1.13 GB model under a 700 MB limit", 1130 * MiB, 700 * MiB, false},
      {"a model just the size of what is free", 1000 * MiB, 1000 * MiB, false},
      {"a model with room for the cache beside it", 1000 * MiB, 2000 * MiB, true},
      {"an unknown headroom", 1 * MiB, std::nullopt, false},
      {"a size that would wrap the sum", UINT64_MAX - 10, UINT64_MAX, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(privateCopyFits(c.file, c.available), c.fits);
  }
}

// A copy being read in counts against every other copy: the headroom read now shows only what it
// has read so far. Here the headroom stays put, as it would while the first copy has read nothing.
TEST(MemoryHeadroomTest, ACopyUnderWayCountsAgainstTheNextOne) {
  const std::uint64_t file = 1000 * MiB;
  // Room for one copy with its quarter and reserve, not for two.
  const MemoryAvailable roomForOne = [] { return std::optional<std::uint64_t>(1600 * MiB); };
  std::optional<PrivateCopyInProgress> first = startPrivateCopy(file, roomForOne);
  ASSERT_TRUE(first) << "the first copy fits";
  struct Step {
    const char *description;
    std::function<void()> before;
    bool secondFits;
  };
  const Step steps[] = {
      {"while the first has everything still to read", [] {}, false},
      {"nor with half of it read", [&] { first->advance(file / 2); }, false},
      // From here the fixed headroom stands for a system that now shows the read bytes as used.
      {"once it has read it all", [&] { first->advance(file / 2); }, true},
      {"and once it has ended", [&] { first.reset(); }, true},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.description);
    step.before();
    std::optional<PrivateCopyInProgress> second = startPrivateCopy(file, roomForOne);
    EXPECT_EQ(second.has_value(), step.secondFits);
  }
  // A copy that did not fit counts for nothing, and neither does an ended one: a third fits again.
  EXPECT_TRUE(startPrivateCopy(file, roomForOne));
  EXPECT_FALSE(startPrivateCopy(file, [] { return std::optional<std::uint64_t>(); })) << "an unknown headroom";
}

} // namespace
} // namespace lv
