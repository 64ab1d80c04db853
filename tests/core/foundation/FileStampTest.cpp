// File stamps: when a stamp may vouch for a file's bytes, on fine and on coarse file times.
#include "core/foundation/FileStamp.hpp"

#include "tests/support/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lv {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kMillisecond = 1'000'000;
constexpr std::int64_t kBase = 1'767'225'600 * kSecond; // 2026-01-01T00:00:00Z

// One file whose stamp and clock the test sets.
class SetStamps final : public FileStampSource {
public:
  std::optional<FileStamp> stamp;
  std::int64_t now = 0;
  std::optional<FileStamp> stampOf(const std::filesystem::path &) const override { return stamp; }
  std::int64_t nowNs() const override { return now; }
};

TEST(FileStamp, TheResolutionOfATimeFollowsItsDigits) {
  struct Case {
    const char *description;
    std::int64_t time;
    std::int64_t resolution;
  };
  const Case cases[] = {
      {"nanoseconds", kBase + 123'456'789, 1},
      {"tens of nanoseconds", kBase + 123'456'780, 10},
      {"microseconds", kBase + 123'456'000, 1'000},
      {"hundredths of a second", kBase + 120'000'000, 10 * kMillisecond},
      {"tenths of a second", kBase + 500'000'000, 100 * kMillisecond},
      {"a whole second: it may be an even-second volume", kBase, 2 * kSecond},
      {"a whole second before 1970", -3 * kSecond, 2 * kSecond},
      {"nanoseconds before 1970", -kSecond + 7, 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(fileTimeResolutionNs(c.time), c.resolution) << c.description;
}

TEST(FileStamp, AStampVouchesOnlyOnceTheClockPassedItsResolution) {
  struct Case {
    const char *description;
    std::int64_t modified;
    std::int64_t changed;
    std::int64_t now;
    bool settled;
  };
  const std::int64_t fine = kBase + 123'456'789;
  const Case cases[] = {
      {"fine times, the clock a tick past", fine, fine, fine + 4 * kMillisecond, true},
      {"whole seconds, the clock within the second", kBase, kBase, kBase + 300 * kMillisecond, false},
      {"whole seconds, the clock within the next second", kBase, kBase, kBase + 1500 * kMillisecond, false},
      {"whole seconds, the clock two seconds on", kBase, kBase, kBase + 2 * kSecond, true},
      {"fine modification, whole-second change", fine, kBase, kBase + 400 * kMillisecond, false},
      {"whole-second modification, fine change", kBase, fine, kBase + 400 * kMillisecond, false},
      {"hundredths, the clock 20 ms on", kBase + 120'000'000, kBase + 120'000'000, kBase + 140'000'000, true},
      {"a time a second in the future", fine + kSecond, fine + kSecond, fine, false},
  };
  for (const Case &c : cases) {
    SetStamps source;
    source.stamp = FileStamp{1, 2, 3, c.modified, c.changed};
    source.now = c.now;
    const StampBeforeRead before = stampBeforeRead("file", source);
    EXPECT_EQ(before.stamp, source.stamp) << c.description;
    EXPECT_EQ(before.settled, c.settled) << c.description;
    EXPECT_EQ(stampAfterRead("file", before, source).has_value(), c.settled) << c.description;
  }
}

// A data folder on a file server whose clock lags ours: the file's times and the moment they settle
// are the server's, so the local clock, seconds ahead, must not say the stamp has settled.
class LaggingVolume final : public FileStampSource {
public:
  std::optional<FileStamp> stamp;
  std::int64_t volumeNow = 0;
  std::int64_t lag = 0;
  std::optional<FileStamp> stampOf(const std::filesystem::path &) const override { return stamp; }
  std::int64_t nowNs() const override { return volumeNow + lag; }
  std::optional<std::int64_t> volumeNowNs(const std::filesystem::path &) const override { return volumeNow; }
};

TEST(FileStamp, AVolumeWhoseClockLagsSettlesByItsOwnClock) {
  struct Case {
    const char *description;
    std::int64_t lag;
    std::int64_t sinceChange; // on the volume's clock
    bool settled;
  };
  const Case cases[] = {
      {"1.5 s behind, changed 0.6 s ago", 1500 * kMillisecond, 600 * kMillisecond, false},
      {"3 s behind, changed 0.3 s ago", 3 * kSecond, 300 * kMillisecond, false},
      {"2.2 s behind, changed 1.9 s ago", 2200 * kMillisecond, 1900 * kMillisecond, false},
      {"3 s behind, changed 2 s ago", 3 * kSecond, 2 * kSecond, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    LaggingVolume volume;
    volume.stamp = FileStamp{1, 2, 3, kBase, kBase};
    volume.volumeNow = kBase + c.sinceChange;
    volume.lag = c.lag;
    EXPECT_EQ(stampBeforeRead("folder/file", volume).settled, c.settled);
  }
}

TEST(FileStamp, TheRealVolumeClockIsTheTimeItGivesTheFolderNow) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("lv-volume-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::optional<std::int64_t> now = systemFileStamps().volumeNowNs(folder);
  ASSERT_TRUE(now);
  const std::optional<FileStamp> stamp = fileStampOf(folder);
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->modifiedNs, *now);
  EXPECT_TRUE(std::filesystem::is_empty(folder)) << "nothing is created in the folder";
  EXPECT_FALSE(systemFileStamps().volumeNowNs(folder / "missing"));
  std::filesystem::remove_all(folder);
}

TEST(FileStamp, AChangeDuringTheReadLeavesNothingToTrust) {
  SetStamps source;
  source.stamp = FileStamp{1, 2, 3, kBase + 1, kBase + 1};
  source.now = kBase + kSecond;
  const StampBeforeRead before = stampBeforeRead("file", source);
  ASSERT_TRUE(before.settled);
  source.stamp->size = 4;
  EXPECT_EQ(stampAfterRead("file", before, source), std::nullopt);
  source.stamp.reset();
  EXPECT_EQ(stampAfterRead("file", before, source), std::nullopt);
  EXPECT_FALSE(stampBeforeRead("file", source).settled);
}

TEST(FileStamp, ARealFileJustWrittenSettlesWithinATick) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / ("lv-stamp-" + std::to_string(::getpid()));
  std::ofstream(file) << "bytes";
  const std::optional<FileStamp> stamp = fileStampOf(file);
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->size, 5);
  const StampBeforeRead before = stampBeforeRead(file);
  EXPECT_EQ(before.stamp, stamp);
  // A volume with fine times settles after one clock tick; a coarse one (whole seconds) does not.
  const bool coarse = fileTimeResolutionNs(stamp->modifiedNs) > 50 * kMillisecond ||
                      fileTimeResolutionNs(stamp->changedNs) > 50 * kMillisecond;
  EXPECT_EQ(before.settled, !coarse);
  std::filesystem::remove(file);
  EXPECT_EQ(stampAfterRead(file, before), std::nullopt);
}

std::string failureOf(const std::function<void()> &write) {
  try {
    write();
    return "";
  } catch (const std::exception &error) {
    return error.what();
  }
}

// Another writer in a gap of a witnessed write, and what the write and the next one make of it.
TEST(WitnessedWrite, AnotherWritersChangeInAGapOfTheCommitIsNeverTakenForOurs) {
  const std::string refusal = "alerts.json was not saved: another program changed it meanwhile. Its new content is read "
                              "before the next change.";
  struct Case {
    const char *description;
    WitnessedWriteMoment moment;
    std::function<void(const std::filesystem::path &)> other;
    bool firstRefused;
    bool nextRefused;
    std::string left; // in the file at the end
  };
  const auto replace = [](const std::filesystem::path &file) { writeFileAtomically(file, "theirs"); };
  const auto editInPlace = [](const std::filesystem::path &file) { std::ofstream(file, std::ios::trunc) << "theirs"; };
  const Case cases[] = {
      {"replaced between the check and the rename", WitnessedWriteMoment::checked, replace, true, true, "theirs"},
      {"edited in place between the check and the rename", WitnessedWriteMoment::checked, editInPlace, true, true,
       "theirs"},
      {"replaced right after the rename", WitnessedWriteMoment::renamed, replace, false, true, "theirs"},
      {"edited in place right after the rename", WitnessedWriteMoment::renamed, editInPlace, false, true, "theirs"},
      {"left alone", WitnessedWriteMoment::renamed, [](const std::filesystem::path &) {}, false, false, "next"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    testing::ScratchFolder folder("lv-witnessed-write");
    const std::filesystem::path file = folder.path / "alerts.json";
    writeFileAtomically(file, "read");
    FileWitness witness = witnessFile(file);
    {
      bool opened = false;
      const ScopedWitnessedWriteHook hook([&](WitnessedWriteMoment moment, const std::filesystem::path &path) {
        if (moment == c.moment && !opened) {
          opened = true;
          c.other(path);
        }
      });
      EXPECT_EQ(failureOf([&] { writeWitnessedFile(file, witness, FileChunks{"first"}, 1024); }), c.firstRefused ? refusal : "");
    }
    EXPECT_EQ(failureOf([&] { writeWitnessedFile(file, witness, FileChunks{"next"}, 1024); }), c.nextRefused ? refusal : "");
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.left);
  }
}

// A second process's witnessed write waits while another one holds the file's lock, then finds the
// change made under it and refuses: check and rename are one step for every writer that locks.
TEST(WitnessedWrite, ASecondProcessWaitsForTheLockAndThenSeesTheChangeMadeUnderIt) {
  testing::ScratchFolder folder("lv-witnessed-lock");
  const std::filesystem::path file = folder.path / "portfolio.json";
  writeFileAtomically(file, "read by both");
  const int held = ::open((folder.path / ".portfolio.json.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(held); // its own open file of the lock, not the holder's
    FileWitness witness = witnessFile(file);
    const std::string failure = failureOf([&] { writeWitnessedFile(file, witness, FileChunks{"second"}, 1024); });
    ::_exit(failure.find("another program changed it") != std::string::npos ? 3 : failure.empty() ? 0 : 1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int status = -1;
  EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the second writer did not wait for the lock";
  // The holder's own check and rename, as a writer under the lock makes them.
  writeFileAtomically(file, "first");
  ::close(held);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "the second writer did not refuse";
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "first");
  EXPECT_TRUE(std::filesystem::exists(folder.path / ".portfolio.json.lock"));
}

} // namespace
} // namespace lv
