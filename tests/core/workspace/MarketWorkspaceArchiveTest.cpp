// The market workspace archive on real files in a scratch data folder.
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/strategy/NativeStrategyError.hpp"
#include "core/workspace/MarketWorkspaceArchive.hpp"
#include "tests/core/workspace/MarketWorkspaceTestSupport.hpp"
#include "tests/core/workspace/WorkspaceTestSupport.hpp"
#include "tests/support/DataFileHazards.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lv {
namespace {

using testing::fileBytes;
using testing::sampleWorkspace;
using testing::ScratchFolder;
using testing::writeBytes;

// Gives a workspace of four panes with upper-case tickers, which the archive accepts. Two results
// differ only in id and name, so a test can change one thing and know that it is the cause of a
// refusal.
MarketWorkspaceConfiguration namedWorkspace(std::string id, std::string name) {
  auto workspace = sampleWorkspace({"AAPL", "MSFT", "NVDA", "SPY"});
  workspace.id = std::move(id);
  workspace.name = std::move(name);
  return workspace;
}

// The exact bytes the file must hold for these workspaces, in this order. Comparing against them
// pins the encoding and the order of the entries, which a comparison of loaded values would only
// partly do.
std::string canonicalBytes(const std::vector<MarketWorkspaceConfiguration> &workspaces) {
  return SelectionHash::data(encodeJson(workspaces));
}

// Keeps the order, so comparing the result also checks the position of each workspace.
std::vector<std::string> ids(const std::vector<MarketWorkspaceConfiguration> &workspaces) {
  std::vector<std::string> out;
  for (const auto &workspace : workspaces)
    out.push_back(workspace.id);
  return out;
}

TEST(MarketWorkspaceArchiveTest, SavesCreateTheFileAppendAndReplaceInPlace) {
  ScratchFolder scratch;
  const auto file = scratch / "data/Lumbrevault/market-workspaces.json";
  const MarketWorkspaceArchive archive(file);
  // A missing file loads as an empty list, and loading creates nothing: the parent folders appear
  // only with the first save.
  EXPECT_TRUE(archive.load().empty());
  EXPECT_FALSE(std::filesystem::exists(file.parent_path()));

  const auto first = namedWorkspace("W1", "First");
  archive.save(first);
  EXPECT_EQ(fileBytes(file), canonicalBytes({first}));
  // Even a single workspace is stored inside an array, the only top-level form that loads.
  EXPECT_TRUE(parseJson(*fileBytes(file)).is_array());

  const auto second = namedWorkspace("W2", "Second");
  const auto third = namedWorkspace("W3", "Third");
  archive.save(second);
  archive.save(third);
  EXPECT_EQ(ids(archive.load()), (std::vector<std::string>{"W1", "W2", "W3"}));

  // The id W2 is already stored, so this save replaces the entry at index 1 instead of appending.
  // The line feed in the name needs escaping in JSON, and the link group, study and drawing check
  // that nested values survive the round trip.
  auto renamed = namedWorkspace("W2", "Second, renamed\nwith a line feed");
  renamed.linkGroup = "ALPHA";
  renamed.panes[0].studies = {testing::sampleStudy("S1")};
  renamed.panes[1].drawings = {testing::sampleDrawing("D1", ChartDrawingSyncScope::workspace)};
  archive.save(renamed);
  EXPECT_EQ(archive.load(), (std::vector{first, renamed, third}));
  EXPECT_EQ(fileBytes(file), canonicalBytes({first, renamed, third}));

  // Another writer's bytes are read again, never taken for the ones this archive wrote.
  auto broken = third;
  // The ticker in lower case makes the stored list invalid, so the load must throw; returning the
  // list kept from the last save would succeed and hide the change.
  broken.panes[0].ticker = "aapl";
  writeBytes(file, canonicalBytes({first, renamed, broken}));
  EXPECT_THROW((void)archive.load(), NativeStrategyError);
  // The file now holds W3 and W1, without W2. The save must start from these entries and append
  // W2, giving W3, W1, W2; starting from the kept list would give W1, W2, W3.
  writeBytes(file, canonicalBytes({third, first}));
  archive.save(renamed);
  EXPECT_EQ(fileBytes(file), canonicalBytes({third, first, renamed}));
}

// The archive keeps what it last read or wrote and skips decoding a file that still holds it: a file
// that holds those bytes and more, or loses its last one, or changes one in the middle, is read again.
TEST(MarketWorkspaceArchiveTest, AFileThatDiffersFromTheKeptBytesInAnyWayIsReadAgain) {
  const auto first = namedWorkspace("W1", "First");
  const auto second = namedWorkspace("W2", "Second");
  const std::string kept = canonicalBytes({first, second});
  std::string changedInside = kept;
  // One letter is replaced, so the length stays the same and the JSON stays valid. Only a
  // comparison of the content can notice it; a check of the file size would return the old name.
  changedInside[kept.find("Second")] = 'Z';
  struct Case {
    const char *description;
    std::string replacement;
    bool loads; // false: the replacement fails to decode
  };
  // The first replacement begins with all the kept bytes and the second is itself a beginning of
  // them, so comparing only the shorter length would take either for unchanged.
  const std::vector<Case> cases = {
      {"the same bytes and one more", kept + "x", false},
      {"the last byte missing", kept.substr(0, kept.size() - 1), false},
      {"one byte changed inside a name", changedInside, true},
  };
  // The kept bytes can come from a save or from a load, so every replacement is tried after both.
  for (const bool afterSave : {true, false}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.description) + (afterSave ? ", kept from a save" : ", kept from a load"));
      ScratchFolder scratch;
      const auto file = scratch / "market-workspaces.json";
      // The same archive object has to fill its kept bytes and then meet the replacement; a new
      // object would have nothing kept and would read the file anyway.
      const MarketWorkspaceArchive archive(file);
      if (afterSave) {
        archive.save(first);
        archive.save(second);
      } else {
        writeBytes(file, kept);
        ASSERT_EQ(archive.load(), (std::vector{first, second}));
      }
      // Confirms that both ways of filling the archive leave identical bytes, so the replacements
      // differ from them exactly as described.
      ASSERT_EQ(fileBytes(file), kept);
      writeBytes(file, c.replacement);
      if (!c.loads) {
        EXPECT_ANY_THROW((void)archive.load());
        continue;
      }
      const auto loaded = archive.load();
      ASSERT_EQ(loaded.size(), 2u);
      EXPECT_EQ(loaded[1].name, "Zecond");
    }
  }
}

// Turns an operation into comparable text: the exception's message, or "succeeded" when nothing
// was thrown. An exception not derived from std::exception passes through and fails the test.
std::string failureOf(const std::function<void()> &operation) {
  try {
    operation();
  } catch (const std::exception &error) {
    return error.what();
  }
  return "succeeded";
}

// A save reads and checks the stored list before writing, so a bad stored file refuses even a
// valid new workspace with the same message as a load. In each case the bytes must be the same
// after both attempts.
TEST(MarketWorkspaceArchiveTest, RefusalsLeaveTheFileUntouched) {
  const std::string pane = "Invalid strategy: " + std::string(kInvalidPaneMessage);
  const std::string grid = "Invalid strategy: " + std::string(kInvalidWorkspaceGridMessage);
  auto lowerCase = namedWorkspace("W2", "Second");
  // The fault sits in the second pane of the second workspace, so a check that stopped at the
  // first of either would miss it.
  lowerCase.panes[1].ticker = "msft";
  // The two entries have different names and share only the id, which is what makes them
  // duplicates. They are encoded directly because saving both would replace one with the other.
  Json duplicate = encodeJson(std::vector{namedWorkspace("W1", "A"), namedWorkspace("W1", "B")});
  struct Case {
    const char *description;
    std::optional<std::string> stored; // file bytes before; absent: a valid one-workspace file
    std::function<void(MarketWorkspaceConfiguration &)> edit;
    std::string loadFailure;
    std::string saveFailure;
  };
  // Only the first case has a good file and a bad workspace, 4 panes less 2, so its load succeeds
  // and its save fails. The others put the fault in the file and save an unedited W9.
  const std::vector<Case> cases = {
      {"a configuration of 2 panes", std::nullopt, [](auto &w) { w.panes.pop_back(), w.panes.pop_back(); },
       "succeeded", grid},
      {"a lower-case ticker in the second stored workspace",
       canonicalBytes({namedWorkspace("W1", "First"), lowerCase}), {}, pane, pane},
      {"two stored workspaces with one id", SelectionHash::data(duplicate), {},
       "Invalid strategy: Duplicate workspace IDs.", "Invalid strategy: Duplicate workspace IDs."},
      {"text that is not JSON", canonicalBytes({namedWorkspace("W1", "First")}).substr(4), {}, "", ""},
      {"an object, not an array", SelectionHash::data(encodeJson(namedWorkspace("W1", "First"))), {},
       "expected array at the top level", "expected array at the top level"},
      {"an element that is not a workspace", "[{\"id\":\"W1\"}]", {}, "expected value at [0].version",
       "expected value at [0].version"},
  };
  for (const auto &c : cases) {
    ScratchFolder scratch;
    const auto file = scratch / "market-workspaces.json";
    const std::string before = c.stored.value_or(canonicalBytes({namedWorkspace("W1", "First")}));
    writeBytes(file, before);
    const MarketWorkspaceArchive archive(file);
    auto saved = namedWorkspace("W9", "New");
    // Calling an empty std::function throws, so the cases without an edit are skipped here.
    if (c.edit)
      c.edit(saved);
    const std::string loadFailure = failureOf([&] { (void)archive.load(); });
    const std::string saveFailure = failureOf([&] { archive.save(saved); });
    // An empty expected text means that any failure will do, because the parser's message is not
    // fixed by this test.
    if (c.loadFailure.empty()) {
      EXPECT_NE(loadFailure, "succeeded") << c.description;
      EXPECT_NE(saveFailure, "succeeded") << c.description;
    } else {
      EXPECT_EQ(loadFailure, c.loadFailure) << c.description;
      EXPECT_EQ(saveFailure, c.saveFailure) << c.description;
    }
    EXPECT_EQ(fileBytes(file), before) << c.description;
  }
}

// A save rewrites the whole file from what it read, so two overlapping saves could each drop the
// other's entry. Each thread has its own archive, so a lock held inside one object would not be
// enough to pass.
TEST(MarketWorkspaceArchiveTest, ConcurrentSavesFromTwoArchivesKeepEveryWorkspace) {
  ScratchFolder scratch;
  const auto file = scratch / "market-workspaces.json";
  constexpr int kSavesPerThread = 12;
  const auto saveMany = [&](const std::string &prefix) {
    const MarketWorkspaceArchive archive(file); // one per window, on the same file
    for (int i = 0; i < kSavesPerThread; ++i)
      archive.save(namedWorkspace(prefix + std::to_string(i), "Saved by " + prefix));
  };
  std::thread left(saveMany, "L");
  std::thread right(saveMany, "R");
  left.join();
  right.join();
  const auto saved = MarketWorkspaceArchive(file).load();
  // Twelve saves by each of two threads make 24 entries, L0 to L11 and R0 to R11. No id occurs
  // twice, so no save replaces another and a smaller count means a lost one.
  EXPECT_EQ(saved.size(), 2u * kSavesPerThread);
  for (int i = 0; i < kSavesPerThread; ++i)
    for (const std::string prefix : {"L", "R"}) {
      const std::string id = prefix + std::to_string(i);
      EXPECT_TRUE(std::ranges::any_of(saved, [&](const auto &w) { return w.id == id; })) << id;
    }
}

TEST(MarketWorkspaceArchiveTest, TheDefaultFileLivesInTheDataFolder) {
  ScratchFolder scratch;
  const char *previous = std::getenv("XDG_DATA_HOME");
  // The value is copied before setenv runs, because the pointer from getenv may no longer be valid
  // once the variable is changed.
  const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
  ::setenv("XDG_DATA_HOME", scratch.path().c_str(), 1);
  // The path is taken while the variable points to the scratch folder and compared only after it
  // is restored, since the environment is shared by every test in the process.
  const auto url = MarketWorkspaceArchive::defaultURL();
  if (saved)
    ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(url, scratch.path() / "Lumbrevault" / "market-workspaces.json");
}

// For each kind of obstacle, load and save must both give the refusal expected for that kind, and
// the obstacle must still be there afterwards. A save that simply replaced whatever was at the
// path would fail the last check.
TEST(MarketWorkspaceArchiveHazardTest, SomethingElseInTheFilesPlaceIsRefusedAndKept) {
  for (const hazard::Case &c : hazard::kCases) {
    SCOPED_TRACE(c.description);
    testing::ScratchFolder folder;
    const std::filesystem::path file = folder / "market-workspaces.json";
    hazard::place(c.kind, file);
    const MarketWorkspaceArchive archive(file);
    EXPECT_EQ(hazard::outcomeOf(file, [&] { archive.load(); }), hazard::refusal(c.kind, file));
    EXPECT_EQ(hazard::outcomeOf(file, [&] { archive.save(sampleWorkspace({"AAPL"})); }), hazard::refusal(c.kind, file));
    EXPECT_TRUE(hazard::stillThere(c.kind, file));
  }
}

} // namespace
} // namespace lv
