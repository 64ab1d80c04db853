// Every store that rewrites a whole file, with another writer (a sync tool, a restore, a second copy
// of the program) changing the file between two of the program's own writes, or in the gaps of one
// of them: the other writer's change is still in the file afterwards, and the program's own change is
// either kept too or refused with a sentence and kept on the next try.
#include "tests/core/verify/OtherWritersRig.hpp"

#include "core/foundation/FileStamp.hpp"
#include "core/foundation/Files.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

// Named apart from the other sweeps, which share a unity build with this one.
namespace lv::other_writers_test {
namespace {

TEST(OtherWriters, EveryWholeFileStoreKeepsAChangeAnotherWriterMadeBetweenTwoOfItsWrites) {
  Rig rig;
  for (const Store &store : rig.stores) {
    SCOPED_TRACE(store.name);
    ASSERT_NO_THROW(store.ownFirst());
    ASSERT_NO_THROW(store.other());
    try {
      store.ownNext();
    } catch (const std::exception &error) {
      // Refused for the other writer's change, said so, and kept when made again.
      EXPECT_NE(std::string(error.what()).find("another program changed it"), std::string::npos) << error.what();
      EXPECT_NO_THROW(store.ownNext());
    }
    EXPECT_TRUE(store.otherSurvives()) << "the other writer's change was written over";
    EXPECT_TRUE(store.ownKept()) << "the program's own change is not in the file";
  }
}

// Makes the store's other change in a second process, as another writer (a sync tool, a second
// machine, a script) would, and waits for it; true when it was made.
bool inAnotherProcess(const Rig &rig, const Store &store) {
  const std::string folder = rig.root.string();
  char *const arguments[] = {const_cast<char *>(LV_OTHER_WRITER), const_cast<char *>(folder.c_str()),
                             const_cast<char *>(store.name), nullptr};
  const pid_t child = ::fork();
  if (child == 0) {
    ::execv(LV_OTHER_WRITER, arguments);
    ::_exit(127);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool refusedForAnotherWriter(const std::exception &error) {
  return std::string(error.what()).find("another program changed it") != std::string::npos;
}

TEST(OtherWriters, EveryWholeFileStoreKeepsAChangeAnotherProcessMadeInTheGapsOfItsCommit) {
  struct Window {
    const char *description;
    WitnessedWriteMoment moment;
    bool inFirstWrite; // the gap opens in the program's first write, else in its next one
  };
  const Window windows[] = {
      {"between the check and the rename of the next write", WitnessedWriteMoment::checked, false},
      {"right after the rename of the first write", WitnessedWriteMoment::renamed, true},
  };
  for (const Window &window : windows) {
    Rig rig;
    for (const Store &store : rig.stores) {
      SCOPED_TRACE(std::string(store.name) + ", " + window.description);
      const pid_t self = ::getpid();
      std::atomic<bool> opened = false;
      bool otherWrote = false;
      // The gap opens once, in this process's own write, and the other process writes its change there.
      const auto openingTheGap = [&](const std::function<void()> &write) {
        const ScopedWitnessedWriteHook hook([&](WitnessedWriteMoment moment, const fs::path &) {
          if (moment == window.moment && ::getpid() == self && !opened.exchange(true))
            otherWrote = inAnotherProcess(rig, store);
        });
        write();
      };
      const auto ownWrite = [&](const std::function<void()> &write, bool gap) {
        try {
          gap ? openingTheGap(write) : write();
        } catch (const std::exception &error) {
          // Refused for the other writer's change, said so, and kept when made again.
          EXPECT_TRUE(refusedForAnotherWriter(error)) << error.what();
          EXPECT_NO_THROW(write());
        }
      };
      ownWrite(store.ownFirst, window.inFirstWrite);
      ownWrite(store.ownNext, !window.inFirstWrite);
      ASSERT_TRUE(opened) << "the gap never opened";
      EXPECT_TRUE(otherWrote);
      EXPECT_TRUE(store.otherSurvives()) << "the other writer's change was written over";
      EXPECT_TRUE(store.ownKept()) << "the program's own change is not in the file";
    }
  }
}

// What one process acknowledged to its user: rules made and rules removed, by note, and the refusals
// it told of.
struct Acknowledged {
  std::vector<std::string> made;
  std::vector<std::string> removed;
  int refused = 0;
};

// Makes and removes rules of its own in `file` until `until`, with one service for the whole time as
// a running program keeps it; twenty rules at most at once, the oldest removed first.
Acknowledged writeRulesUntil(const fs::path &file, const std::string &tag, std::chrono::steady_clock::time_point until) {
  auto clock = std::make_shared<ManualClock>(dateFromUnixSeconds(1'767'225'600));
  NativeAlertService service(file, [clock](const std::string &, const std::string &, const std::string &,
                                           const CancelToken *) { return AlertObservation{50, clock->now(), "Scripted"}; },
                             clock);
  Acknowledged done;
  std::vector<std::pair<std::string, std::string>> live; // note, id
  for (int step = 0; std::chrono::steady_clock::now() < until; ++step) {
    try {
      if (live.size() >= 20) {
        const auto oldest = live.front();
        live.erase(live.begin());
        try {
          service.remove(oldest.second);
        } catch (const NativeAlertError &) {
          continue; // gone already: a rule acknowledged and lost, which the count at the end finds
        }
        done.removed.push_back(oldest.first);
      } else {
        const std::string note = tag + "-" + std::to_string(step);
        live.emplace_back(note, service.create("AAPL", "price", "above", 100, "1d", note).id);
        done.made.push_back(note);
      }
    } catch (const FileError &error) {
      if (!refusedForAnotherWriter(error))
        throw;
      ++done.refused;
    } catch (const NativeAlertError &) {
      break; // the file is at its rule cap: removals that came back filled it
    }
  }
  return done;
}

// Two processes writing one store at once, as a sync tool or a second machine on a shared home would
// with the program: every change either side acknowledged is in the file afterwards, and no
// acknowledged removal comes back. LV_OTHER_WRITERS_SECONDS sets how long they write (1.5 s).
TEST(OtherWriters, TwoProcessesWritingOneAlertFileLoseNothingEitherAcknowledged) {
  Folder folder;
  const fs::path file = folder.path / "alerts.json";
  const char *seconds = std::getenv("LV_OTHER_WRITERS_SECONDS");
  const auto duration = std::chrono::duration<double>(seconds ? std::atof(seconds) : 1.5);
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    std::ostringstream lines;
    try {
      const Acknowledged theirs = writeRulesUntil(file, "second", until);
      for (const std::string &note : theirs.made)
        lines << "made " << note << "\n";
      for (const std::string &note : theirs.removed)
        lines << "removed " << note << "\n";
      lines << "refused " << theirs.refused << "\n";
    } catch (const std::exception &error) {
      lines << "failed " << error.what() << "\n";
    }
    const std::string text = lines.str();
    for (std::size_t sent = 0; sent < text.size();) {
      const ssize_t n = ::write(report[1], text.data() + sent, text.size() - sent);
      if (n <= 0)
        break;
      sent += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(report[1]);
  Acknowledged all = writeRulesUntil(file, "first", until);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(report[0]);
  ::waitpid(child, nullptr, 0);
  std::istringstream lines(text);
  for (std::string kind, rest; lines >> kind && std::getline(lines >> std::ws, rest);) {
    ASSERT_NE(kind, "failed") << rest;
    if (kind == "made")
      all.made.push_back(rest);
    else if (kind == "removed")
      all.removed.push_back(rest);
    else if (kind == "refused")
      all.refused += std::stoi(rest);
  }

  auto clock = std::make_shared<ManualClock>(dateFromUnixSeconds(1'767'225'600));
  NativeAlertService reader(file, [clock](const std::string &, const std::string &, const std::string &,
                                          const CancelToken *) { return AlertObservation{50, clock->now(), "Scripted"}; },
                            clock);
  std::map<std::string, int> inFile;
  for (const PriceAlert &rule : reader.snapshot().alerts)
    ++inFile[rule.note];
  int lost = 0;
  int cameBack = 0;
  std::set<std::string> removed(all.removed.begin(), all.removed.end());
  for (const std::string &note : all.made)
    lost += !removed.contains(note) && !inFile.contains(note);
  for (const std::string &note : all.removed)
    cameBack += inFile.contains(note);
  std::printf("two writers for %.1f s: %zu rules made and %zu removed, %d refusals told; %d lost, %d came back\n",
              duration.count(), all.made.size(), all.removed.size(), all.refused, lost, cameBack);
  EXPECT_GT(all.made.size(), 40u) << "too few writes to tell";
  EXPECT_EQ(lost, 0) << "acknowledged rules that are not in the file";
  EXPECT_EQ(cameBack, 0) << "acknowledged removals that came back";
}

} // namespace
} // namespace lv::other_writers_test
