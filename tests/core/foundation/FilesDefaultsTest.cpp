// Atomic files, import caps, typed defaults, identifiers and log escaping.
#include "core/foundation/Base64.hpp"
#include "core/foundation/FileChunks.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Log.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "tests/support/DataFileHazards.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <thread>

namespace lv {
namespace {

namespace fs = std::filesystem;

class TempFolder {
public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "lv-test-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

TEST(Files, AtomicWriteReplacesWholeAndLeavesNoTemp) {
  TempFolder folder;
  const auto file = folder.path / "sub" / "state.json";
  writeFileAtomically(file, "first", true);
  writeFileAtomically(file, "second version", true);
  EXPECT_EQ(readFile(file), "second version");
  EXPECT_EQ(readFileIfExists(folder.path / "missing.json"), std::nullopt);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator(file.parent_path()))
    ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(Files, StartUpSweepRemovesOnlyOurStaleWriteTemporaries) {
  TempFolder folder;
  const auto sub = folder.path / "ledgers" / "paper";
  fs::create_directories(sub);
  const auto make = [](const fs::path &path) { std::ofstream(path) << "partial bytes"; };
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  struct Entry {
    const char *description;
    fs::path path;
    bool stale; // changed before the cut-off
    bool removed;
  };
  const Entry entries[] = {
      {"temporary of workspace.json", folder.path / ".workspace.json.aB3xY9", true, true},
      {"temporary in a subfolder", sub / ".ledger.json.Q1w2E3", true, true},
      {"written after the cut-off", folder.path / ".alerts.json.zzzzzz", false, false},
      {"model download in progress", folder.path / ".model.safetensors.partial-Ab12Cd", true, false},
      {"the file itself", folder.path / "workspace.json", true, false},
      {"suffix too short", folder.path / ".workspace.json.ab12", true, false},
      {"suffix not from mkstemp", folder.path / ".workspace.json.ab-12c", true, false},
      {"a hidden file of the user", folder.path / ".notes", true, false},
      {"the lock file of a store's commits", folder.path / ".alerts.json.lock", true, false},
  };
  for (const auto &entry : entries) {
    make(entry.path);
    if (entry.stale)
      fs::last_write_time(entry.path, old);
  }
  // A writer that still lives holds its temporary locked.
  const auto held = folder.path / ".defaults.json.Lk9Pq0";
  make(held);
  fs::last_write_time(held, old);
  const int holder = ::open(held.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  EXPECT_EQ(removeStaleWriteTemporaries(folder.path, fs::file_time_type::clock::now() - std::chrono::minutes(1)), 2u);
  for (const auto &entry : entries)
    EXPECT_EQ(fs::exists(entry.path), !entry.removed) << entry.description;
  EXPECT_TRUE(fs::exists(held));
  ::close(holder);
  EXPECT_EQ(removeStaleWriteTemporaries(folder.path, fs::file_time_type::clock::now() - std::chrono::minutes(1)), 1u);
  EXPECT_EQ(removeStaleWriteTemporaries(folder.path / "absent", fs::file_time_type::clock::now()), 0u);
}

TEST(Files, WritesKilledMidwayLeaveOnlyWhatTheSweepRemoves) {
  TempFolder folder;
  const auto file = folder.path / "workspace.json";
  const std::string payload(4 << 20, 'x');
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    for (int round = 0;; ++round) {
      writeFileAtomically(file, payload);
      if (round == 2)
        (void)!::write(ready[1], "r", 1);
    }
  }
  char signal = 0;
  ASSERT_EQ(::read(ready[0], &signal, 1), 1);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);

  removeStaleWriteTemporaries(folder.path, fs::file_time_type::clock::now() + std::chrono::seconds(1));
  std::vector<std::string> left;
  for (const auto &entry : fs::directory_iterator(folder.path))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"workspace.json"});
  EXPECT_EQ(readFile(file), payload);
}

TEST(Files, LinksAreFollowedButADanglingOneIsNeverTakenForNoFile) {
  TempFolder folder;
  const fs::path target = folder.path / "real" / "alerts.json";
  writeFileAtomically(target, "held");
  fs::create_symlink(target, folder.path / "linked.json");
  fs::create_symlink(folder.path / "away" / "alerts.json", folder.path / "dangling.json");
  fs::create_symlink(folder.path / "away", folder.path / "volume");
  fs::create_symlink(folder.path / "real", folder.path / "mounted");
  struct Case {
    const char *description;
    fs::path path;
    std::string expected; // the text read, "(none)" for no file, else the error
  };
  const Case cases[] = {
      {"a plain file", target, "held"},
      {"a link to an existing file", folder.path / "linked.json", "held"},
      {"a file behind a folder link", folder.path / "mounted" / "alerts.json", "held"},
      {"nothing at all", folder.path / "missing.json", "(none)"},
      {"nothing in a missing folder", folder.path / "gone" / "alerts.json", "(none)"},
      {"a missing file behind a folder link that works", folder.path / "mounted" / "other.json", "(none)"},
      {"a link whose target is gone", folder.path / "dangling.json", "Could not read dangling.json."},
      {"a file behind a folder link whose target is gone", folder.path / "volume" / "alerts.json",
       "Could not read alerts.json."},
      {"a folder", folder.path / "real", "Could not read real: it is not a regular file."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    std::string outcome;
    try {
      outcome = readFileIfExists(c.path).value_or("(none)");
    } catch (const FileError &error) {
      outcome = error.what();
    }
    EXPECT_EQ(outcome, c.expected);
  }
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder.path / "dangling.json")));
}

TEST(Files, PiecesAreWrittenInOrderAndCompareOnlyWithTheWholeSameFile) {
  TempFolder folder;
  const fs::path file = folder.path / "workbench.json";
  const std::string large(3u << 20, 'x'); // longer than one read chunk
  writeFileAtomically(file, FileChunks{"{", large, "", "}"});
  EXPECT_EQ(readFile(file), "{" + large + "}");
  struct Case {
    const char *description;
    FileChunks pieces;
    bool holds;
  };
  const std::string changed = large.substr(0, large.size() - 1) + "y";
  const std::string head = "{" + large.substr(0, 10);
  const std::string tail = large.substr(10) + "}";
  const Case cases[] = {
      {"the same bytes in other pieces", {head, tail}, true},
      {"one byte fewer", {"{", large}, false},
      {"one byte more", {"{", large, "}}"}, false},
      {"a byte changed at the end of a chunk", {"{", changed, "}"}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(fileHolds(file, c.pieces), c.holds);
  }
  EXPECT_FALSE(fileHolds(folder.path / "missing.json", {}));
  EXPECT_FALSE(fileHolds(folder.path, {}));
}

TEST(Files, AWriteThroughALinkReplacesTheFileItNamesAndKeepsTheLink) {
  TempFolder folder;
  const fs::path target = folder.path / "volume" / "alerts.json";
  writeFileAtomically(target, "old");
  const fs::path link = folder.path / "alerts.json";
  fs::create_symlink(target, link);
  writeFileAtomically(link, "new", true);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ(readFile(target), "new");

  const fs::path dangling = folder.path / "dangling.json";
  fs::create_symlink(folder.path / "away" / "alerts.json", dangling);
  try {
    writeFileAtomically(dangling, "lost");
    ADD_FAILURE() << "written";
  } catch (const FileError &error) {
    EXPECT_EQ(std::string(error.what()), "Could not write dangling.json: the file its link names is missing.");
  }
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dangling)));
  EXPECT_FALSE(fs::exists(folder.path / "away"));
}

TEST(Files, ImportsOverTwoMegabytesAreRefused) {
  TempFolder folder;
  const auto exact = folder.path / "exact.json";
  const auto over = folder.path / "over.json";
  writeFileAtomically(exact, std::string(kImportByteLimit, 'x'));
  writeFileAtomically(over, std::string(kImportByteLimit + 1, 'x'));
  EXPECT_EQ(readImportFile(exact).size(), kImportByteLimit);
  try {
    readImportFile(over);
    ADD_FAILURE() << "read an oversized import";
  } catch (const ImportTooLargeError &error) {
    EXPECT_STREQ(error.what(), "Import exceeds two megabytes.");
  }
  EXPECT_THROW(readImportFile(folder.path / "none.json"), FileError);
}

TEST(Files, FoldersFollowXdgVariables) {
  TempFolder folder;
  const char *previous = std::getenv("XDG_DATA_HOME");
  const std::string saved = previous ? previous : "";
  ::setenv("XDG_DATA_HOME", folder.path.c_str(), 1);
  EXPECT_EQ(applicationSupportDirectory(), folder.path / "Lumbrevault");
  EXPECT_TRUE(fs::is_directory(folder.path / "Lumbrevault"));
  ::setenv("XDG_DATA_HOME", "relative/path", 1);  // relative values are ignored, as XDG says
  EXPECT_NE(applicationSupportDirectory(), fs::path("relative/path/Lumbrevault"));
  if (previous)
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
}

TEST(UserDefaults, KindsArePreservedAcrossReload) {
  TempFolder folder;
  const auto file = folder.path / "defaults.json";
  {
    UserDefaults defaults(file);
    defaults.set("flag", true);
    defaults.set("count", std::int64_t{3});
    defaults.set("ratio", 0.25);
    defaults.set("name", std::string("glass"));
    defaults.set("recents", std::vector<std::string>{"a", "b"});
    defaults.set("blob", DefaultsBytes{std::string("\0\x01\xff", 3)});
  }
  UserDefaults reloaded(file);
  EXPECT_EQ(reloaded.boolValue("flag"), true);
  EXPECT_EQ(reloaded.integerValue("count"), 3);
  EXPECT_EQ(reloaded.doubleValue("count"), std::nullopt) << "an integer is not a double";
  EXPECT_EQ(reloaded.doubleValue("ratio"), 0.25);
  EXPECT_EQ(reloaded.textValue("name"), "glass");
  EXPECT_EQ(reloaded.textValue("flag"), std::nullopt);
  EXPECT_EQ(reloaded.textListValue("recents"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(reloaded.bytesValue("blob"), std::string("\0\x01\xff", 3));
  reloaded.remove("flag");
  EXPECT_EQ(reloaded.flush(), std::nullopt);
  EXPECT_FALSE(UserDefaults(file).contains("flag"));
  EXPECT_THROW(reloaded.set("bad", std::numeric_limits<double>::quiet_NaN()), std::exception);
}

TEST(UserDefaults, BatchWriteStoresAllOrNothing) {
  using Batch = std::vector<std::pair<std::string, DefaultsValue>>;
  struct Case {
    const char *description;
    Batch batch;
    bool throws;
    std::optional<std::string> name;   // "name" after the batch, read back from the file
    std::optional<std::int64_t> count; // "count" after the batch
  };
  const Case cases[] = {
      {"every pair lands in one write", {{"name", std::string("flat")}, {"count", std::int64_t{7}}}, false, "flat", 7},
      {"a key given twice keeps its last value",
       {{"name", std::string("first")}, {"name", std::string("second")}},
       false,
       "second",
       1},
      {"a non-finite double refuses the whole batch",
       {{"name", std::string("lost")}, {"ratio", std::numeric_limits<double>::infinity()}},
       true,
       "glass",
       1},
      {"an empty batch changes nothing", {}, false, "glass", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    TempFolder folder;
    const auto file = folder.path / "defaults.json";
    UserDefaults defaults(file);
    defaults.set("name", std::string("glass"));
    defaults.set("count", std::int64_t{1});
    if (c.throws)
      EXPECT_THROW(defaults.setValues(c.batch), JsonEncodeError);
    else
      defaults.setValues(c.batch);
    EXPECT_EQ(defaults.flush(), std::nullopt);
    UserDefaults reloaded(file);
    EXPECT_EQ(reloaded.textValue("name"), c.name);
    EXPECT_EQ(reloaded.integerValue("count"), c.count);
    EXPECT_EQ(defaults.textValue("name"), c.name) << "memory and file agree";
    EXPECT_FALSE(reloaded.contains("ratio"));
  }
}

TEST(UserDefaults, UnreadableFileIsKeptAsideNotOverwritten) {
  TempFolder folder;
  const auto file = folder.path / "defaults.json";
  writeFileAtomically(file, "{not json");
  UserDefaults defaults(file);
  EXPECT_TRUE(defaults.keys().empty());
  defaults.set("x", true);
  bool keptAside = false;
  for (const auto &entry : fs::directory_iterator(folder.path))
    if (entry.path().filename().string().starts_with("defaults.json.unreadable-"))
      keptAside = readFile(entry.path()) == "{not json";
  EXPECT_TRUE(keptAside);
}

TEST(UserDefaults, AHandEditThatDoesNotReadDuringTheSessionIsKeptAsideAndTold) {
  struct Case {
    const char *description;
    std::string edit;
  };
  const Case cases[] = {
      {"not JSON", "{\"a\": {\"kind\": \"integer\", "},
      {"JSON of another shape", R"({"a": 5})"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    TempFolder folder;
    const auto file = folder.path / "defaults.json";
    UserDefaults defaults(file);
    int told = 0;
    defaults.setLoadFailureListener([&] { ++told; });
    defaults.set("kept", true);
    ASSERT_FALSE(defaults.flush());
    writeFileAtomically(file, c.edit);
    defaults.set("next", true);
    EXPECT_FALSE(defaults.flush());

    std::optional<fs::path> aside;
    for (const auto &entry : fs::directory_iterator(folder.path))
      if (entry.path().filename().string().starts_with("defaults.json.unreadable-"))
        aside = entry.path();
    ASSERT_TRUE(aside) << "the edit was written over with no copy kept";
    EXPECT_EQ(readFile(*aside), c.edit);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(defaults.takeLoadFailure(),
              "The settings file " + file.string() + " was changed by another program and could not be read; it was kept as " +
                  aside->string() + " and the settings in use were saved in its place.");
    const UserDefaults reader(file);
    EXPECT_TRUE(reader.contains("kept") && reader.contains("next"));
  }
}

// Runs `body` in a child that cannot read `file` (mode 000; as nobody when the tests run as root,
// since root reads any file); true when it exited with status 0.
bool inProcessDeniedReading(const fs::path &file, const std::function<bool()> &body) {
  fs::permissions(file, fs::perms::none);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(2);
    ::_exit(body() ? 0 : 1);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(UserDefaults, FileThatCannotBeReadIsNeverWrittenOver) {
  TempFolder folder;
  const auto file = folder.path / "defaults.json";
  const std::string held = R"({"hasCompletedOnboarding":{"kind":"bool","value":true}})";
  writeFileAtomically(file, held);
  EXPECT_TRUE(inProcessDeniedReading(file, [&] {
    UserDefaults defaults(file);
    const bool startedEmpty = defaults.keys().empty();
    defaults.set("x", true);
    const auto refused = defaults.flush();
    const auto failure = defaults.takeLoadFailure();
    return startedEmpty && defaults.boolValue("x") == true && refused && failure &&
           failure->find("could not be read. Lumbrevault started with default settings") != std::string::npos &&
           !defaults.takeLoadFailure();
  }));
  EXPECT_EQ(readFile(file), held);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), {}), 1);
  EXPECT_EQ(UserDefaults(file).boolValue("hasCompletedOnboarding"), true);
  EXPECT_FALSE(UserDefaults(file).takeLoadFailure());
}

TEST(Files, HomeFolderComesFromThePasswordDatabaseWithoutHome) {
  const char *previous = std::getenv("HOME");
  const std::string saved = previous ? previous : "";
  const passwd *entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  for (const char *value : {static_cast<const char *>(nullptr), "", "relative/home"}) {
    SCOPED_TRACE(value ? value : "unset");
    if (value)
      ::setenv("HOME", value, 1);
    else
      ::unsetenv("HOME");
    EXPECT_EQ(homeDirectory(), fs::path(entry->pw_dir));
  }
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(homeDirectory(), fs::path("/home/someone"));
  if (previous)
    ::setenv("HOME", saved.c_str(), 1);
  else
    ::unsetenv("HOME");
}

TEST(UserDefaults, ConcurrentWritersKeepEveryKey) {
  TempFolder folder;
  const auto file = folder.path / "defaults.json";
  UserDefaults defaults(file);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&defaults, t] {
      for (int i = 0; i < 25; ++i)
        defaults.set("k" + std::to_string(t) + "-" + std::to_string(i), std::int64_t{i});
    });
  for (auto &thread : threads)
    thread.join();
  EXPECT_EQ(defaults.flush(), std::nullopt);
  EXPECT_EQ(UserDefaults(file).keys().size(), 100u);
}

TEST(UserDefaults, WritesGoBehindTheCallerAndTheLastValueWins) {
  TempFolder folder;
  const auto file = folder.path / "defaults.json";
  {
    UserDefaults defaults(file);
    for (std::int64_t value = 0; value <= 500; ++value) {
      defaults.set("draft.count", value);
      ASSERT_EQ(defaults.integerValue("draft.count"), value) << "a read after a write sees it at once";
    }
    EXPECT_EQ(defaults.flush(), std::nullopt);
    EXPECT_EQ(UserDefaults(file).integerValue("draft.count"), 500);
    defaults.set("draft.count", std::int64_t{-1});
    defaults.remove("missing");
  }
  EXPECT_EQ(UserDefaults(file).integerValue("draft.count"), -1) << "destruction writes what is pending";
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator(folder.path))
    EXPECT_TRUE(entry.path().filename() == "defaults.json" || entry.path().filename() == ".defaults.json.lock")
        << "no temporary left behind: " << entry.path().filename();
}

TEST(UserDefaults, AFailedWriteKeepsTheValueAndIsReportedByFlush) {
  struct Case {
    const char *description;
    const char *fileName;   // inside the test folder
    const char *blocker;    // what stands in the way, inside the test folder
    bool blockerIsFolder;
  };
  const Case cases[] = {
      {"a folder, not empty, at the file's path", "defaults.json", "defaults.json", true},
      {"a plain file where its folder should be", "settings/defaults.json", "settings", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    TempFolder folder;
    const auto file = folder.path / c.fileName;
    UserDefaults defaults(file);
    if (c.blockerIsFolder)
      fs::create_directories(folder.path / c.blocker / "child");
    else
      writeFileAtomically(folder.path / c.blocker, "x");
    EXPECT_NO_THROW(defaults.set("chart.renderer", std::string("native")));
    EXPECT_EQ(defaults.textValue("chart.renderer"), "native") << "kept in memory";
    const auto failure = defaults.flush();
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->empty());
    fs::remove_all(folder.path / c.blocker);
    defaults.set("chart.renderer", std::string("interactive"));
    EXPECT_EQ(defaults.flush(), std::nullopt) << "a later good write clears the failure";
    EXPECT_EQ(UserDefaults(file).textValue("chart.renderer"), "interactive");
  }
}

TEST(Ids, UuidsAndFallbackIdentifiers) {
  const auto lower = uuidLower();
  const auto upper = uuidUpper();
  EXPECT_TRUE(isUuidText(lower));
  EXPECT_TRUE(isUuidText(upper));
  EXPECT_EQ(lower[14], '4');
  EXPECT_NE(std::string("89ab").find(lower[19]), std::string::npos);
  EXPECT_EQ(upper.find_first_of("abcdef"), std::string::npos);
  EXPECT_TRUE(prefixedId("ord-").starts_with("ord-"));
  EXPECT_EQ(prefixedId("ord-").size(), 40u);
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i)
    seen.insert(uuidLower());
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_FALSE(isUuidText("not-a-uuid"));

  struct Case {
    const char *description;
    std::vector<std::string> parts;
    const char *expected;
  };
  const Case cases[] = {
      {"pipes and blanks", {"backtest-point", " 2024-01-02 ", "a|b"}, "backtest-point|2024-01-02|a/b"},
      {"empty middle part", {"x", "", "y"}, "x||y"},
      {"no parts", {}, ""},
      {"one part", {"\t solo\n"}, "solo"},
      {"unicode space", {"\u00a0wide\u2003"}, "wide"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(StableFallbackID::make(std::span<const std::string>(c.parts)), c.expected);
  }
  EXPECT_EQ(StableFallbackID::make({"a|b", "c"}), "a/b|c");
}

TEST(Base64, RoundTripAndRejects) {
  // RFC 4648's vectors, then bytes above 127 and zero bytes, which a signed char would sign-extend.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},      {"fo", "Zm8="},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
      {"\xfb\xff", "+/8="}, {std::string(1, '\0'), "AA=="}, {std::string("\0\x80\0", 3), "AIAA"}};
  for (const auto &[plain, encoded] : cases) {
    EXPECT_EQ(base64Encode(plain), encoded);
    EXPECT_EQ(base64Decode(encoded), plain);
  }
  EXPECT_EQ(base64Decode("Zm9"), std::nullopt);
  EXPECT_EQ(base64Decode("Zm=v"), std::nullopt);
  EXPECT_EQ(base64Decode("Z!9v"), std::nullopt);
}

TEST(Log, ControlCharactersAreEscapedAndSinkCaptures) {
  EXPECT_EQ(escapeForLog("a\nb\rc\td\x01" "e\x7f"), "a\\nb\\rc\\td\\u{01}e\\u{7f}");
  EXPECT_EQ(escapeForLog("plain é"), "plain é");
  std::vector<std::string> lines;
  auto previous = setLogSink([&](const std::string &category, LogLevel, const std::string &message) {
    lines.push_back(category + ":" + message);
  });
  Logger("NotificationManager").info("hello");
  setLogSink(previous);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "NotificationManager:hello");
}

TEST(UserDefaults, SomethingElseInTheFilesPlaceIsReportedAndNeverWrittenOver) {
  for (const hazard::Case &c : hazard::kCases) {
    SCOPED_TRACE(c.description);
    TempFolder folder;
    const auto file = folder.path / "defaults.json";
    hazard::place(c.kind, file);
    std::optional<std::string> failure;
    EXPECT_EQ(hazard::outcomeOf(file,
                                [&] {
                                  UserDefaults defaults(file);
                                  defaults.set("hasCompletedOnboarding", true);
                                  failure = defaults.takeLoadFailure();
                                }),
              "(no error)");
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("could not be read"), std::string::npos) << *failure;
    EXPECT_TRUE(hazard::stillThere(c.kind, file));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), {}), 1) << "nothing kept aside or written beside it";
  }
}

} // namespace
} // namespace lv
