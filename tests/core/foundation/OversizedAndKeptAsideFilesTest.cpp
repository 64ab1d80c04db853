// Data files larger than their reader takes, settings files kept aside, and what a change of a setting
// costs the caller while the file cannot be written.
#include "core/foundation/Files.hpp"
#include "core/foundation/LoadedFile.hpp"
#include "core/foundation/UserDefaults.hpp"

#include "tests/support/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <string>

namespace {

// Bytes handed out by operator new on the calling thread, so a test can see what one call costs the
// thread that makes it, apart from what a writer thread does beside it.
thread_local std::uint64_t allocatedOnThisThread = 0;

} // namespace

void *operator new(std::size_t size) {
  allocatedOnThisThread += size;
  if (void *block = std::malloc(size == 0 ? 1 : size))
    return block;
  throw std::bad_alloc();
}
void operator delete(void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }

namespace lv {
namespace {

namespace fs = std::filesystem;

struct Folder : testing::ScratchFolder {
  Folder() : ScratchFolder("lv-oversize") {}
};

constexpr std::uintmax_t kTerabyte = std::uintmax_t{1} << 40;

// A file of `size` bytes that takes no room on disk (holes only), as `truncate -s` makes one.
void makeSparse(const fs::path &file, std::uintmax_t size) {
  writeFileAtomically(file, "");
  fs::resize_file(file, size);
}

std::map<std::string, std::string> keptAside(const fs::path &folder) {
  std::map<std::string, std::string> kept;
  for (const auto &entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("defaults.json.unreadable-"))
      kept.emplace(entry.path().filename().string(), entry.file_size() > kSmallFileByteLimit ? "(large)" : readFile(entry.path()));
  return kept;
}

TEST(OversizedFiles, AFileLargerThanItsReaderTakesIsRefusedWithItsNameAndSize) {
  struct Case {
    const char *description;
    std::uintmax_t size;
    std::size_t limit;
    bool refused;
  };
  const Case cases[] = {
      {"a sparse terabyte under the settings cap", kTerabyte, kSmallFileByteLimit, true},
      {"a sparse terabyte under the archive cap", kTerabyte, kArchiveFileByteLimit, true},
      {"exactly the cap", 4096, 4096, false},
      {"one byte past the cap", 4097, 4096, true},
      {"an empty file", 0, 1, false},
  };
  const std::function<std::size_t(const fs::path &, std::size_t)> readers[] = {
      [](const fs::path &file, std::size_t limit) { return readFileIfExists(file, limit)->size(); },
      [](const fs::path &file, std::size_t limit) { return readFile(file, limit).size(); },
      [](const fs::path &file, std::size_t limit) { return LoadedFile::openIfExists(file, limit)->text().size(); },
      [](const fs::path &file, std::size_t limit) { return LoadedFile::open(file, limit).text().size(); },
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    Folder folder;
    const fs::path file = folder.path / "alerts.json";
    makeSparse(file, c.size);
    for (const auto &read : readers) {
      if (!c.refused) {
        EXPECT_EQ(read(file, c.limit), c.size);
        continue;
      }
      try {
        read(file, c.limit);
        ADD_FAILURE() << "read a file past its cap";
      } catch (const FileTooLargeError &error) {
        EXPECT_EQ(error.path, file);
        EXPECT_EQ(error.size, c.size);
        const std::string text = error.what();
        EXPECT_NE(text.find("alerts.json"), std::string::npos) << text;
        EXPECT_NE(text.find(std::to_string(c.size)), std::string::npos) << text;
      }
    }
  }
  Folder folder;
  makeSparse(folder.path / "notebook.json", kTerabyte);
  EXPECT_THROW(readFile(folder.path / "notebook.json"), FileTooLargeError) << "a read that names no cap has one too";
}

TEST(OversizedFiles, SettingsLargerThanMemoryStartOnTheDefaultsAndAreKeptAside) {
  Folder folder;
  const fs::path file = folder.path / "defaults.json";
  makeSparse(file, kTerabyte);
  std::optional<UserDefaults> defaults;
  ASSERT_NO_THROW(defaults.emplace(file));
  EXPECT_TRUE(defaults->keys().empty());
  const std::optional<std::string> told = defaults->takeLoadFailure();
  ASSERT_TRUE(told) << "kept aside without a word to the user";
  EXPECT_NE(told->find(file.string()), std::string::npos) << *told;
  EXPECT_NE(told->find("defaults.json.unreadable-"), std::string::npos) << "where it was kept: " << *told;
  EXPECT_NE(told->find("default settings"), std::string::npos) << "what was reset: " << *told;
  defaults->set("hasCompletedOnboarding", true);
  EXPECT_EQ(defaults->flush(), std::nullopt);
  EXPECT_EQ(UserDefaults(file).boolValue("hasCompletedOnboarding"), true);
  const auto kept = keptAside(folder.path);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(fs::file_size(folder.path / kept.begin()->first), kTerabyte) << "kept whole";
}

// A write held to its reader's cap: more is refused before a byte reaches the disk, so the file there
// stays one its reader takes; up to the cap it is written and read back.
TEST(CappedFiles, AWriteItsReaderWouldRefuseIsNotMade) {
  constexpr std::size_t kLimit = 4096;
  struct Case {
    const char *description;
    std::size_t size;
    bool written;
  };
  const Case cases[] = {
      {"exactly the cap", kLimit, true},
      {"one byte past the cap", kLimit + 1, false},
      {"far past the cap", 64 * kLimit, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    Folder folder;
    const fs::path file = folder.path / "workspace.json";
    writeFileAtomically(file, std::string("before"), kLimit);
    const std::string bytes(c.size, 'x');
    if (c.written) {
      writeFileAtomically(file, bytes, kLimit);
      EXPECT_EQ(readFile(file, kLimit), bytes);
      continue;
    }
    try {
      writeFileAtomically(file, bytes, kLimit);
      ADD_FAILURE() << "wrote a file its reader refuses";
    } catch (const FileLimitError &error) {
      EXPECT_EQ(error.size, c.size);
      EXPECT_EQ(error.limit, kLimit);
      EXPECT_NE(std::string(error.what()).find("workspace.json"), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find("4 KiB"), std::string::npos) << error.what();
    }
    EXPECT_EQ(readFile(file, kLimit), "before");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), {}), 1) << "nothing left beside it";
  }
}

// The user's share of a file the program also writes: a write past it that grows the file is refused
// with the share in its sentence; one that shrinks the file or keeps its size still goes through,
// so a removal or an edit in place works in a file the program filled past the share.
TEST(CappedFiles, AUsersWritePastItsShareIsRefusedOnlyWhenItGrowsTheFile) {
  constexpr std::size_t kLimit = 8192;
  const std::size_t share = userShareOf(kLimit);
  ASSERT_EQ(share, 7168u);
  struct Case {
    const char *description;
    std::size_t onDisk;   // 0: no file
    std::size_t written;
    bool refused;
    std::size_t programs = 0; // of the bytes written, the program's own history
  };
  const Case cases[] = {
      {"a new file up to the share", 0, share, false},
      {"a new file past the share", 0, share + 1, true},
      {"growth up to the share", 100, share, false},
      {"growth past the share", share, share + 1, true},
      {"growth inside the program's room", share + 500, share + 501, true},
      {"a removal inside the program's room", share + 500, share + 200, false},
      {"an edit in place inside the program's room", share + 500, share + 500, false},
      {"growth past the share that the program's history filled", share + 500, share + 501, false, 1000},
      {"growth of the user's own part past the share", share + 500, share + 501, true, 400},
      {"growth past the cap, whoever filled it", kLimit, kLimit + 1, true, kLimit},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    Folder folder;
    const fs::path file = folder.path / "portfolio.json";
    if (c.onDisk > 0)
      writeFileAtomically(file, std::string(c.onDisk, 'x'), kLimit);
    std::string said;
    try {
      refuseUserGrowthPastShare(file, c.written, kLimit, FileFill{"price refreshes", c.programs, "Start afresh."});
    } catch (const FileLimitError &error) {
      said = error.what();
      EXPECT_EQ(error.limit, c.written > kLimit ? kLimit : share);
    }
    EXPECT_EQ(!said.empty(), c.refused) << said;
    if (c.refused) {
      EXPECT_NE(said.find("portfolio.json was not saved"), std::string::npos) << said;
      EXPECT_NE(said.find(c.programs ? "of it price refreshes" : "your own entries fill it"), std::string::npos) << said;
      EXPECT_NE(said.find("Start afresh."), std::string::npos) << said;
    }
  }
}

// A setting that would take the file past its cap (a draft of megabytes) is refused where it is set,
// and is not kept in what is written: the settings set after it still save, and the next start reads
// them from a file that fits, instead of keeping it aside and starting on the defaults.
TEST(CappedFiles, SettingsPastTheirCapKeepTheLastFileThatReadsBack) {
  Folder folder;
  const fs::path file = folder.path / "defaults.json";
  {
    UserDefaults defaults(file);
    defaults.set("hasCompletedOnboarding", true);
    ASSERT_EQ(defaults.flush(), std::nullopt);
    defaults.set("draft.strategyScript", "a draft that fits");
    const std::optional<std::string> refused =
        defaults.set("draft.strategyScript", std::string(kSmallFileByteLimit + 1, 's'));
    ASSERT_TRUE(refused) << "a settings file its reader refuses would be written";
    EXPECT_NE(refused->find("8 MiB"), std::string::npos) << *refused;
    EXPECT_EQ(defaults.textValue("draft.strategyScript"), "a draft that fits") << "the refused value is not kept";
    EXPECT_EQ(defaults.set("window.width", std::int64_t{1280}), std::nullopt);
    EXPECT_EQ(defaults.flush(), std::nullopt) << "a later change is refused for the earlier one";
  }
  UserDefaults next(file);
  EXPECT_EQ(next.takeLoadFailure(), std::nullopt);
  EXPECT_EQ(next.boolValue("hasCompletedOnboarding"), true);
  EXPECT_EQ(next.integerValue("window.width"), 1280);
  EXPECT_EQ(next.textValue("draft.strategyScript"), "a draft that fits");
  EXPECT_TRUE(keptAside(folder.path).empty());
}

// The cap is counted as the file is written: a settings file filled to its last byte is accepted and
// holds exactly the cap, and one byte more is refused, for every kind of value beside it.
TEST(CappedFiles, SettingsAreRefusedAtTheirCapToTheByte) {
  const ScopedFileByteLimits limits(4096, 1u << 20);
  Folder folder;
  const fs::path file = folder.path / "defaults.json";
  UserDefaults defaults(file);
  ASSERT_EQ(defaults.setValues({{"flag", true},
                                {"count", std::int64_t{-42}},
                                {"ratio", 0.1},
                                {"quoted \"name\"\n", std::string("tab\there \u00e9 \x01")},
                                {"list", std::vector<std::string>{"a", "b\\c"}},
                                {"empty list", std::vector<std::string>{}},
                                {"bytes", DefaultsBytes{"\x00\x01\x02\x03"}}}),
            std::nullopt);
  std::size_t length = 0;
  while (!defaults.set("filler", std::string(length + 1, 'f')))
    ++length;
  ASSERT_EQ(defaults.flush(), std::nullopt);
  EXPECT_EQ(fs::file_size(file), 4096u) << "the largest accepted value fills the file to its cap";
  EXPECT_EQ(UserDefaults(file).textValue("filler"), std::string(length, 'f'));
}

// An import of any size meets memory as its limit: running out is said in words, with the size.
TEST(ImportsOfAnySize, AnImportLargerThanMemoryIsToldWithItsSize) {
  Folder folder;
  const fs::path file = folder.path / "events.json";
  makeSparse(file, kTerabyte);
  const std::function<void()> imports[] = {
      [&] { readFile(file, kAnyFileSize); },
      [&] { decodeImportOfAnySize(file, [](const std::string &bytes) { return bytes.size(); }); },
  };
  for (const auto &import : imports) {
    try {
      import();
      ADD_FAILURE() << "a terabyte was read into memory";
    } catch (const FileError &error) {
      const std::string text = error.what();
      EXPECT_NE(text.find("events.json"), std::string::npos) << text;
      EXPECT_NE(text.find("1 TiB"), std::string::npos) << text;
      EXPECT_NE(text.find("memory"), std::string::npos) << text;
    } catch (const std::bad_alloc &) {
      ADD_FAILURE() << "the user is shown std::bad_alloc";
    }
  }
  fs::resize_file(file, 100);
  try {
    decodeImportOfAnySize(file, [](const std::string &) -> int { throw std::bad_alloc(); });
    ADD_FAILURE() << "the decoding's failure was lost";
  } catch (const FileError &error) {
    EXPECT_NE(std::string(error.what()).find("at 100 bytes it is larger than the memory"), std::string::npos) << error.what();
  }
}

// Files kept aside earlier, under the names this second and the next ones would give, and several
// undecodable files in a row: every one stays, each under its own name.
TEST(KeptAsideSettings, EachUnreadableFileKeepsANameOfItsOwn) {
  Folder folder;
  const fs::path file = folder.path / "defaults.json";
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::set<std::string> expected;
  for (auto second = now - 1; second <= now + 3; ++second) {
    const std::string earlier = "earlier " + std::to_string(second);
    writeFileAtomically(folder.path / ("defaults.json.unreadable-" + std::to_string(second)), earlier);
    expected.insert(earlier);
  }
  const char *const corrupt[] = {"{not json", "[1, 2", R"({"x": {"kind": "bool"}})"};
  for (const char *bytes : corrupt) {
    SCOPED_TRACE(bytes);
    writeFileAtomically(file, bytes);
    UserDefaults defaults(file);
    EXPECT_TRUE(defaults.keys().empty());
    EXPECT_FALSE(fs::exists(file)) << "set aside";
    expected.insert(bytes);
  }
  std::set<std::string> found;
  for (const auto &[name, bytes] : keptAside(folder.path))
    found.insert(bytes);
  EXPECT_EQ(found, expected);
}

// A change while every write fails (a full disk, a folder in the file's place) costs the caller what
// the change itself holds, never a copy of every setting: a burst of changes must not pile up copies.
TEST(WriteBehindSettings, AChangeNeverCopiesEverySettingOnTheCallersThread) {
  Folder folder;
  const fs::path file = folder.path / "defaults.json";
  UserDefaults defaults(file);
  constexpr int kSettings = 2000;
  const std::string large(1024, 'v');
  std::vector<std::pair<std::string, DefaultsValue>> values;
  for (int i = 0; i < kSettings; ++i)
    values.emplace_back("layout." + std::to_string(i), large);
  defaults.setValues(std::move(values));
  ASSERT_EQ(defaults.flush(), std::nullopt);
  fs::remove(file);
  fs::create_directories(file / "blocker");
  constexpr int kChanges = 300;
  const std::uint64_t before = allocatedOnThisThread;
  for (std::int64_t i = 0; i < kChanges; ++i)
    defaults.set("window.width", i);
  const std::uint64_t perChange = (allocatedOnThisThread - before) / kChanges;
  EXPECT_LT(perChange, 1024u) << "bytes allocated per change, with " << kSettings << " settings of 1 KB held";
  EXPECT_TRUE(defaults.flush().has_value()) << "the writes fail";
  fs::remove_all(file);
  defaults.set("window.width", std::int64_t{kChanges});
  EXPECT_EQ(defaults.flush(), std::nullopt);
  const UserDefaults reloaded(file);
  EXPECT_EQ(reloaded.integerValue("window.width"), kChanges);
  EXPECT_EQ(reloaded.keys().size(), static_cast<std::size_t>(kSettings) + 1);
}

} // namespace
} // namespace lv
