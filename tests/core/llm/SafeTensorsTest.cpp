// Weights are copied into private memory only where the memory is there, and a load that cannot
// have its memory says so rather than calling a sound file malformed.
#include "core/llm/SafeTensors.hpp"

#include "core/llm/ModelFileError.hpp"
#include "tests/core/llm/TinyModel.hpp"
#include "tests/support/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <latch>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lv {
namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;

// One float tensor of `bytes` (a whole number of 4 KiB rows), each byte its offset's low bits. The
// file is left cold, out of the page cache, as a model is at its first load after a start.
void writeWeights(const std::filesystem::path &folder, std::size_t bytes) {
  std::filesystem::create_directories(folder);
  testing::RawTensor tensor{"F32", {static_cast<std::int64_t>(bytes / 4096), 1024}, std::string(bytes, '\0')};
  for (std::size_t i = 0; i < bytes; ++i)
    tensor.bytes[i] = static_cast<char>(i * 131 % 251);
  const std::filesystem::path path = folder / "model.safetensors";
  testing::writeSafeTensors(path, {{"model.embed_tokens.weight", tensor}});
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// Reads every byte, as the first tokens do; true when they are the bytes written.
bool weightsReadBack(const SafeTensors &weights, std::size_t bytes) {
  const TensorView &view = weights.tensor("model.embed_tokens.weight");
  if (view.byteCount != bytes)
    return false;
  for (std::size_t i = 0; i < bytes; ++i)
    if (view.data[i] != static_cast<std::byte>(i * 131 % 251))
      return false;
  return true;
}

TEST(SafeTensorsTest, WeightsAreCopiedOnlyWhereTheMemoryIsThere) {
  const testing::ScratchFolder folder("lv-weights");
  const std::size_t bytes = 4 * MiB;
  writeWeights(folder.path, bytes);
  struct Case {
    const char *description;
    std::optional<std::uint64_t> available;
    bool copied;
  };
  const Case cases[] = {
      {"plenty free: copied", std::uint64_t{64} << 30, true},
      {"less free than the copy and its reserve: mapped", 200 * MiB, false},
      {"nothing free: mapped", 0, false},
      {"the headroom unknown: mapped", std::nullopt, false},
  };
  const std::size_t fileBytes = std::filesystem::file_size(folder.path / "model.safetensors");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    const SafeTensors weights = SafeTensors::openFolder(folder.path, [&] { return c.available; });
    EXPECT_EQ(weights.privateBytes(), c.copied ? fileBytes : 0);
    EXPECT_TRUE(weightsReadBack(weights, bytes));
  }
}

// The calling thread's process, given its own child cgroup with a memory limit; skipped where the
// machine gives no writable memory controller. The group is removed when this ends.
class MemoryLimitedGroup {
public:
  explicit MemoryLimitedGroup(std::size_t limitBytes) {
    std::ifstream self("/proc/self/cgroup");
    std::string line;
    while (std::getline(self, line)) {
      const std::size_t first = line.find(':');
      const std::size_t second = line.find(':', first + 1);
      if (first == std::string::npos || second == std::string::npos)
        continue;
      const std::string controllers = line.substr(first + 1, second - first - 1);
      const std::filesystem::path own = std::filesystem::path(line.substr(second + 1)).relative_path();
      if ((',' + controllers + ',').find(",memory,") != std::string::npos)
        tryMake("/sys/fs/cgroup/memory" / own, "memory.limit_in_bytes", limitBytes);
      else if (controllers.empty())
        tryMake("/sys/fs/cgroup" / own, "memory.max", limitBytes);
      if (!path_.empty())
        break;
    }
  }
  ~MemoryLimitedGroup() {
    if (!path_.empty())
      ::rmdir(path_.c_str());
  }
  MemoryLimitedGroup(const MemoryLimitedGroup &) = delete;
  MemoryLimitedGroup &operator=(const MemoryLimitedGroup &) = delete;

  bool made() const { return !path_.empty(); }
  // What the group holds now, as its controller counts it; empty when that cannot be read.
  std::optional<std::size_t> usage() const {
    std::ifstream current(path_ / (limitFile_ == "memory.max" ? "memory.current" : "memory.usage_in_bytes"));
    std::size_t bytes = 0;
    if (!(current >> bytes))
      return std::nullopt;
    return bytes;
  }
  // Sets the group's limit anew; false when it is refused.
  bool limit(std::size_t bytes) const {
    if (std::ofstream swap(path_ / "memory.memsw.limit_in_bytes"); swap)
      swap << bytes << std::flush;
    std::ofstream limit(path_ / limitFile_);
    limit << bytes << std::flush;
    return static_cast<bool>(limit);
  }
  // Moves the calling process in (for a forked child); false when it cannot.
  bool enter() const {
    std::ofstream procs(path_ / "cgroup.procs");
    procs << ::getpid() << std::flush;
    return static_cast<bool>(procs);
  }

private:
  void tryMake(const std::filesystem::path &parent, const char *limitFile, std::size_t limitBytes) {
    const std::filesystem::path group = parent / ("lv-weights-test-" + std::to_string(::getpid()));
    if (::mkdir(group.c_str(), 0755) != 0)
      return;
    std::ofstream limit(group / limitFile);
    limit << limitBytes << std::flush;
    // Without swap accounting there is no such file; with it, swap is held to the same limit.
    if (std::ofstream swap(group / "memory.memsw.limit_in_bytes"); swap)
      swap << limitBytes << std::flush;
    if (!limit) {
      ::rmdir(group.c_str());
      return;
    }
    path_ = group;
    limitFile_ = limitFile;
  }
  std::filesystem::path path_;
  std::string limitFile_;
};

// Runs `body` in a forked child and returns its wait status; the child ends with body's result.
template <typename Body> int inChild(Body body) {
  const pid_t child = ::fork();
  if (child == 0)
    ::_exit(body());
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

// Under a cgroup memory limit below the model's size, a copy would be killed by the OOM killer
// mid-read; the load maps the file, whose pages the kernel can reclaim and read again.
TEST(SafeTensorsTest, ALoadUnderAMemoryLimitBelowTheModelIsNotKilled) {
  const testing::ScratchFolder folder("lv-weights");
  const std::size_t bytes = 96 * MiB;
  writeWeights(folder.path, bytes);
  const MemoryLimitedGroup group(48 * MiB);
  if (!group.made())
    GTEST_SKIP() << "no memory cgroup can be made here";
  const int status = inChild([&] {
    if (!group.enter())
      return 3;
    try {
      return weightsReadBack(SafeTensors::openFolder(folder.path), bytes) ? 0 : 1;
    } catch (...) {
      return 2;
    }
  });
  ASSERT_FALSE(WIFSIGNALED(status)) << "the load was killed by signal " << WTERMSIG(status);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3)
    GTEST_SKIP() << "the memory cgroup made here cannot be entered";
  EXPECT_EQ(WEXITSTATUS(status), 0) << (WEXITSTATUS(status) == 1 ? "weights read back wrong" : "the load threw");
}

// Two loads at once under a limit that holds one copy with its reserve but not two (as when Settings'
// Load Model and a research run's own load overlap): both checking the headroom before either copy
// has grown would both copy, and the OOM killer would end the program. The second maps the file.
TEST(SafeTensorsTest, TwoLoadsAtOnceUnderALimitForOneCopyAreNotKilled) {
  // A second copy fits beside the first's fixed 256 MB reserve unless the file is larger than a third
  // of a gigabyte: this size is the smallest that shows the fault (a few seconds to write and read).
  const std::size_t bytes = 384 * MiB;
  const std::size_t needed = bytes + bytes / 4 + 256 * MiB; // what a copy asks to have free
  const std::optional<std::uint64_t> freeBytes = availableMemoryBytes();
  if (!freeBytes || *freeBytes < needed + bytes)
    GTEST_SKIP() << "the machine has too little memory free for one copy";
  const testing::ScratchFolder folder("lv-weights");
  writeWeights(folder.path, bytes);
  const MemoryLimitedGroup group(needed + 512 * MiB);
  if (!group.made())
    GTEST_SKIP() << "no memory cgroup can be made here";
  const std::size_t fileBytes = std::filesystem::file_size(folder.path / "model.safetensors");
  const int status = inChild([&] {
    if (!group.enter())
      return 3;
    // Room for one copy and its reserve beside what the child holds, 16 MB short of a second copy.
    const std::optional<std::size_t> held = group.usage();
    if (!held || !group.limit(*held + needed + 16 * MiB))
      return 3;
    std::latch start(2);
    std::optional<SafeTensors> loaded[2];
    std::atomic<bool> threw{false};
    const auto load = [&](int index) {
      start.arrive_and_wait();
      try {
        loaded[index].emplace(SafeTensors::openFolder(folder.path));
      } catch (...) {
        threw = true;
      }
    };
    std::thread one(load, 0);
    std::thread two(load, 1);
    one.join();
    two.join();
    if (threw)
      return 2;
    const std::size_t copied = loaded[0]->privateBytes() + loaded[1]->privateBytes();
    if (copied == 0)
      return 6; // neither found room: the machine allows no copy now
    if (copied != fileBytes)
      return 5;
    return weightsReadBack(*loaded[0], bytes) && weightsReadBack(*loaded[1], bytes) ? 0 : 1;
  });
  ASSERT_FALSE(WIFSIGNALED(status)) << "the loads were killed by signal " << WTERMSIG(status);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3)
    GTEST_SKIP() << "the memory cgroup made here cannot be entered or limited";
  if (WEXITSTATUS(status) == 6)
    GTEST_SKIP() << "the limit left no room for a copy";
  EXPECT_EQ(WEXITSTATUS(status), 0) << (WEXITSTATUS(status) == 5   ? "not exactly one load copied"
                                        : WEXITSTATUS(status) == 1 ? "weights read back wrong"
                                                                   : "a load threw");
}

// Under an address-space limit neither a copy nor a mapping can be had: that is said, and the
// file is not called malformed (which sends the user to delete a sound download).
TEST(SafeTensorsTest, AnAddressSpaceLimitIsToldAsMissingMemory) {
  const testing::ScratchFolder folder("lv-weights");
  const std::size_t bytes = 64 * MiB;
  writeWeights(folder.path, bytes);
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  const int status = inChild([&] {
    ::close(pipe[0]);
    // What the process holds now, and 16 MB more: too little for the 64 MB file either way.
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + 16 * MiB;
    const rlimit space{limit, limit};
    if (::setrlimit(RLIMIT_AS, &space) != 0)
      return 3;
    std::string message = "loaded";
    try {
      const SafeTensors weights = SafeTensors::openFolder(folder.path);
    } catch (const ModelFileError &error) {
      message = error.what();
    } catch (...) {
      message = "another error";
    }
    const bool written = ::write(pipe[1], message.data(), message.size()) == static_cast<ssize_t>(message.size());
    ::close(pipe[1]);
    return written ? 0 : 4;
  });
  ::close(pipe[1]);
  std::string message;
  char buffer[512];
  for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
    message.append(buffer, static_cast<std::size_t>(got));
  ::close(pipe[0]);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(message, "There is not enough memory to load the model file model.safetensors (64 MB).");
}

} // namespace
} // namespace lv
