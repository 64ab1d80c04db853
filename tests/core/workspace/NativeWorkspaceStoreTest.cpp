// The workspace file: creation, upgrade, refusals that leave the file alone, and each operation's change.
#include "core/workspace/NativeWorkspaceStore.hpp"

#include "WorkspaceTestSupport.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Text.hpp"
#include "tests/support/DataFileHazards.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace lv {
namespace {

using testing::fileBytes;
using testing::kLegacySchema;
using testing::makeLegacyDatabase;
using testing::ScratchFolder;
using testing::writeBytes;

// ManualClock's default start, as the store writes it.
constexpr const char *kStartStamp = "2023-11-14T22:13:20Z";

// Reduces an operation to one string, so that success and the different failures fit one table
// column. Workspace errors keep their text, decode errors get a "decode: " prefix, and syntax
// errors become plain "syntax" because the parser's wording is not under test. Other exceptions
// pass through and fail the test.
std::string outcome(const std::function<void()> &operation) {
  try {
    operation();
    return "ok";
  } catch (const WorkspaceError &error) {
    return error.what();
  } catch (const JsonDecodeError &error) {
    return std::string("decode: ") + error.what();
  } catch (const JsonSyntaxError &) {
    return "syntax";
  }
}

// Keeps the stored order, so comparing the result checks the order of the lists as well as which
// ones are there.
std::vector<std::string> ids(const std::vector<Watchlist> &lists) {
  std::vector<std::string> result;
  for (const auto &list : lists)
    result.push_back(list.id);
  return result;
}

// One scratch folder with a store on it. The order of the members matters: the paths are built
// from folder, and store is built from the paths and the clock. The store keeps following this
// clock, since tests advance it after construction and see the new time in the stamps, so the
// clock must be declared before the store and outlive it. Neither file exists until a test or the
// store writes it.
struct Workspace {
  ScratchFolder folder;
  ManualClock clock;
  std::filesystem::path file = folder / "support/Lumbrevault/workspace.json";
  std::filesystem::path legacy = folder / "home/.quillmerek/quillmerek.sqlite3";
  NativeWorkspaceStore store{file, legacy, clock};

  Json fileJson() const { return parseJson(fileBytes(file).value()); }
};

// Version-2 text written by hand, compact, so that any rewrite by the store would change the bytes.
std::string versionTwoText(const std::string &watchlists, const std::string &extra = "") {
  // The extra text is pasted in after the watchlists, so it has to begin with its own comma.
  return R"({"schemaVersion":2,"watchlists":)" + watchlists + extra + "}";
}

// The id doubles as the name, which lets a test tell this list from a legacy one with the same id.
// The tickers are raw JSON text, brackets included.
std::string listText(const std::string &id, const std::string &tickers) {
  return R"({"id":")" + id + R"(","name":")" + id + R"(","tickers":)" + tickers +
         R"(,"createdAt":"2024-01-01T00:00:00Z","updatedAt":"2024-01-01T00:00:00Z"})";
}

TEST(NativeWorkspaceStore, FirstLoadWritesTheDefault) {
  Workspace w;
  const auto snapshot = w.store.load();
  // The clock has not moved, so a default built here carries the same stamps as the one the store
  // made.
  EXPECT_EQ(snapshot, NativeWorkspaceStore::defaultSnapshot(w.clock.now()));
  EXPECT_EQ(snapshot.watchlists.at(0),
            (Watchlist{"watchlist-default", "Core Watchlist", {"AAPL", "MSFT", "NVDA"}, kStartStamp, kStartStamp}));
  const std::string text = fileBytes(w.file).value();
  const Json json = parseJson(text);
  EXPECT_EQ(json.at("schemaVersion"), 2);
  EXPECT_EQ(json.at("selectedWatchlistID"), "watchlist-default");
  EXPECT_EQ(json.at("strategies"), Json::array());
  // An unset selection is left out of the file, while an empty list of strategies is still written
  // as an array.
  EXPECT_FALSE(json.contains("selectedStrategyID"));
  // Pretty printed with sorted keys.
  EXPECT_LT(text.find("\"schemaVersion\""), text.find("\"selectedWatchlistID\""));
  EXPECT_LT(text.find("\"selectedWatchlistID\""), text.find("\"strategies\""));
  EXPECT_LT(text.find("\"strategies\""), text.find("\"watchlists\""));
  EXPECT_NE(text.find('\n'), std::string::npos);
  // A second load reads the file back unchanged.
  w.clock.advance(std::chrono::hours(1));
  // The clock is an hour further on, so a store that built the default again would return other
  // stamps.
  EXPECT_EQ(w.store.load(), snapshot);
  EXPECT_EQ(fileBytes(w.file), text);
}

TEST(NativeWorkspaceStore, VersionTwoIsReturnedAsReadAndNotRewritten) {
  Workspace w;
  // The text holds three things a store might be tempted to tidy: lower-case and repeated tickers,
  // a selection that names no list, and a null in place of the strategies.
  const std::string text = versionTwoText("[" + listText("w1", R"(["aapl","MSFT","aapl"])") + "]",
                                          R"(,"selectedWatchlistID":"nowhere","strategies":null)");
  writeBytes(w.file, text);
  const auto snapshot = w.store.load();
  ASSERT_EQ(snapshot.watchlists.size(), 1u);
  // Reading drops the repeated ticker but does not change case; upper-casing belongs to create and
  // update. The file itself still holds the repeat, as the byte comparison below shows.
  EXPECT_EQ(snapshot.watchlists[0].tickers, (std::vector<std::string>{"aapl", "MSFT"}));
  EXPECT_EQ(snapshot.selectedWatchlistID, "nowhere");
  EXPECT_TRUE(snapshot.strategies.empty());
  EXPECT_FALSE(snapshot.selectedStrategyID);
  EXPECT_EQ(fileBytes(w.file), text);
}

TEST(NativeWorkspaceStore, RoundTripsEveryField) {
  Workspace w;
  WorkspaceSnapshot snapshot;
  snapshot.schemaVersion = 2;
  // The second list has no tickers and the stamps "c" and "u". Both must load, because reading
  // applies neither the rule that a list needs a ticker nor a date format.
  snapshot.watchlists = {{"w1", "Tech ✓", {"AAPL", "BRK.B"}, "2024-01-01T00:00:00Z", "2024-01-02T00:00:00Z"},
                         {"w2", "Empty", {}, "c", "u"}};
  // The trailing line breaks of the script and the blanks around the description must come back
  // exactly as they were.
  snapshot.strategies = {{"s1", "Trend", "score = 1\n\n", "  spaced  ", "2024-01-03T00:00:00Z", "2024-01-04T00:00:00Z"}};
  snapshot.selectedStrategyID = "s1";
  writeBytes(w.file, encodeJsonPrettyText(snapshot));
  EXPECT_EQ(w.store.load(), snapshot);
  // The file had no selected watchlist until now. Changing the selection rewrites the whole file,
  // so the comparison below also proves that the untouched fields survive a save.
  w.store.updateSelections(std::string("w2"), std::string("s1"));
  snapshot.selectedWatchlistID = "w2";
  // A second store on the same paths has to read from disk, so nothing remembered by the first one
  // can hide a field that was not written.
  EXPECT_EQ(NativeWorkspaceStore(w.file, w.legacy, w.clock).load(), snapshot);
}

TEST(NativeWorkspaceStore, RefusalsLeaveTheFileUntouched) {
  struct FileCase {
    const char *description;
    std::string text;
    std::string outcome;
  };
  // In the text {"schemaVersion":2 the digit stands at index 17, so replace(17, 1, "3") changes
  // the version and nothing else. A change to the start of versionTwoText() would move it.
  const FileCase files[] = {
      {"schema version 3", versionTwoText("[]").replace(17, 1, "3"),
       "This workspace uses unsupported schema version 3."},
      {"schema version 0", versionTwoText("[]").replace(17, 1, "0"),
       "This workspace uses unsupported schema version 0."},
      {"not JSON", "{\"schemaVersion\":2,\"watchlists\":[", "syntax"},
      {"empty file", "", "syntax"},
      {"watchlists missing", R"({"schemaVersion":2})", "decode: expected value at watchlists"},
      {"version is text", R"({"schemaVersion":"2","watchlists":[]})",
       "decode: expected integer at schemaVersion"},
      {"a list without tickers", versionTwoText(R"([{"id":"w","name":"n","createdAt":"c","updatedAt":"u"}])"),
       "decode: expected value at watchlists[0].tickers"},
      {"a preset without a script",
       versionTwoText("[]", R"(,"strategies":[{"id":"s","name":"n","description":"","createdAt":"c","updatedAt":"u"}])"),
       "decode: expected value at strategies[0].script"},
  };
  struct Operation {
    const char *name;
    std::function<void(NativeWorkspaceStore &)> run;
  };
  // Every operation has to read the file before it can do its work, so all of them must report the
  // fault in the file. Update and delete, for instance, may not answer that "w" was not found.
  const Operation operations[] = {
      {"load", [](NativeWorkspaceStore &s) { s.load(); }},
      {"create", [](NativeWorkspaceStore &s) { s.createWatchlist("Tech", {"AAPL"}); }},
      {"update", [](NativeWorkspaceStore &s) { s.updateWatchlist("w", "Tech", {"AAPL"}); }},
      {"delete", [](NativeWorkspaceStore &s) { s.deleteWatchlist("w"); }},
      {"selections", [](NativeWorkspaceStore &s) { s.updateSelections(std::nullopt, std::nullopt); }},
      {"save strategy", [](NativeWorkspaceStore &s) { s.saveStrategy("Trend", "score = 1", ""); }},
  };
  for (const auto &file : files) {
    // Eight files and six operations give 48 combinations, each with its own folder, so no
    // operation sees what another one left behind.
    for (const auto &operation : operations) {
      SCOPED_TRACE(std::string(file.description) + " / " + operation.name);
      Workspace w;
      // A legacy database must not be imported over a file that exists but cannot be read.
      makeLegacyDatabase(w.legacy, kLegacySchema);
      writeBytes(w.file, file.text);
      EXPECT_EQ(outcome([&] { operation.run(w.store); }), file.outcome);
      EXPECT_EQ(fileBytes(w.file), file.text);
      // The workspace file must be the only entry in its folder, so a refused operation leaves no
      // temporary or backup file next to it.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(w.file.parent_path()), {}), 1);
      EXPECT_FALSE(w.store.takeLegacyImportFailure());
    }
  }
}

TEST(NativeWorkspaceStore, AFullWorkspaceNamesWhatFillsIt) {
  struct Case {
    const char *description;
    std::function<void(NativeWorkspaceStore &, int)> add;
    std::string refusal;
  };
  // Eight symbols per list make the lists large enough to reach the limit quickly.
  const std::string tickers[] = {"AAPL", "MSFT", "NVDA", "AMZN", "GOOG", "META", "TSLA", "AVGO"};
  const Case cases[] = {
      {"filled by watchlists",
       [&](NativeWorkspaceStore &s, int n) {
         s.createWatchlist("Watchlist number " + std::to_string(n), std::vector<std::string>(std::begin(tickers), std::end(tickers)));
       },
       "The workspace would pass its 16 KiB limit; its watchlists fill most of it: shorten or delete a watchlist."},
      {"filled by strategy presets",
       [](NativeWorkspaceStore &s, int n) { s.saveStrategy("Preset " + std::to_string(n), "score = 1 # " + std::string(400, 'x'), ""); },
       "The workspace would pass its 16 KiB limit; its strategy presets fill most of it: shorten or delete a strategy preset."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // Lowers the limit to 16,384 bytes so that a few dozen additions are enough. It stands before
    // the workspace so that it already applies to the first write.
    const ScopedFileByteLimits limits(16 * 1024, kArchiveFileByteLimit);
    Workspace w;
    std::string refused = "ok";
    // Adds entries until the first refusal. A preset's script alone is 412 bytes, so fewer than 40
    // presets can fit. The bound of 1000 ends the loop if the limit is never enforced, and the
    // comparison then fails on "ok".
    for (int n = 0; n < 1000 && refused == "ok"; ++n)
      refused = outcome([&] { c.add(w.store, n); });
    EXPECT_EQ(refused, c.refusal);
  }
}

TEST(NativeWorkspaceStore, UpgradesVersionOne) {
  // B is in the file and also in the legacy rows below, under another name and with another
  // ticker, so the test can see which of the two is kept.
  const std::string fileLists = "[" + listText("A", R"(["AAPL"])") + "," + listText("B", R"(["MSFT"])") + "]";
  const std::string legacyRows =
      std::string(kLegacySchema) +
      "INSERT INTO watchlists VALUES ('C','C legacy','[\"SPY\"]','2024-01-01T00:00:00Z','2024-02-01T00:00:00Z');"
      "INSERT INTO watchlists VALUES ('B','B legacy','[\"QQQ\"]','2024-01-01T00:00:00Z','2024-03-01T00:00:00Z');"
      "INSERT INTO strategy_presets VALUES ('s-legacy','L','score = 1','','c','u');";
  struct Case {
    const char *description;
    std::string file;
    // Without a value no legacy database is created at all, which differs from one that has no
    // rows.
    std::optional<std::string> legacy;
    std::vector<std::string> watchlists;
    std::vector<std::string> strategies;
    std::optional<std::string> selectedWatchlist;
    std::optional<std::string> selectedStrategy;
  };
  // Lists are merged by id: A and B from the file and B and C from the database give A, B, C.
  // Presets are not merged; the imported ones take the place of the file's. The strategy selection
  // comes from the file if it has one and falls back to the imported preset otherwise, so the last
  // row keeps "s-file" selected although only "s-legacy" is stored.
  const Case cases[] = {
      {"no legacy database, no strategies key", R"({"schemaVersion":1,"watchlists":)" + fileLists +
           R"(,"selectedWatchlistID":"B"})",
       std::nullopt, {"A", "B"}, {}, "B", std::nullopt},
      {"legacy lists appended unless the file has them", R"({"schemaVersion":1,"watchlists":)" + fileLists + "}",
       legacyRows, {"A", "B", "C"}, {"s-legacy"}, std::nullopt, "s-legacy"},
      {"the file's strategy selection wins, its presets are replaced",
       R"({"schemaVersion":1,"watchlists":)" + fileLists +
           R"(,"selectedStrategyID":"s-file","strategies":[{"id":"s-file","name":"F","script":"x","description":"",)"
           R"("createdAt":"c","updatedAt":"u"}]})",
       legacyRows, {"A", "B", "C"}, {"s-legacy"}, std::nullopt, "s-file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Workspace w;
    writeBytes(w.file, c.file);
    if (c.legacy)
      makeLegacyDatabase(w.legacy, *c.legacy);
    // Taken before the load and compared at the end, because the import may read the database but
    // must not change it.
    const auto legacyBefore = fileBytes(w.legacy);
    const auto snapshot = w.store.load();
    EXPECT_EQ(snapshot.schemaVersion, 2);
    EXPECT_EQ(ids(snapshot.watchlists), c.watchlists);
    std::vector<std::string> presets;
    for (const auto &preset : snapshot.strategies)
      presets.push_back(preset.id);
    EXPECT_EQ(presets, c.strategies);
    EXPECT_EQ(snapshot.selectedWatchlistID, c.selectedWatchlist);
    EXPECT_EQ(snapshot.selectedStrategyID, c.selectedStrategy);
    // Stops the test before the index 1 below is used on a list that is too short.
    ASSERT_GE(snapshot.watchlists.size(), 2u);
    EXPECT_EQ(snapshot.watchlists[1].name, "B"); // the file's B, not the legacy one
    // The upgrade is written, and what is written reads back as what load returned.
    EXPECT_EQ(w.fileJson().at("schemaVersion"), 2);
    EXPECT_EQ(w.fileJson().at("strategies").size(), c.strategies.size());
    // The file is now version 2, so a new store takes it as it is and does not merge the legacy
    // rows a second time.
    EXPECT_EQ(NativeWorkspaceStore(w.file, w.legacy, w.clock).load(), snapshot);
    EXPECT_EQ(fileBytes(w.legacy), legacyBefore);
  }
}

TEST(NativeWorkspaceStore, CreatesTheFileFromTheLegacyDatabase) {
  Workspace w;
  // The list "new" is inserted last but has the later update time, and it comes first after the
  // import. The repeated SPY shows what the import does with tickers, and the settings row
  // supplies the selection.
  makeLegacyDatabase(w.legacy, std::string(kLegacySchema) +
                                   "INSERT INTO watchlists VALUES ('old','Old','[\"SPY\",\"SPY\"]','c','2024-01-01');"
                                   "INSERT INTO watchlists VALUES ('new','New','[\"QQQ\"]','c','2024-06-01');"
                                   "INSERT INTO app_settings VALUES ('app_state',"
                                   "'{\"openAIAPIKeyPresent\":false,\"lastSelectedWatchlistID\":\"old\"}');");
  const auto legacyBefore = fileBytes(w.legacy);
  const auto snapshot = w.store.load();
  EXPECT_EQ(ids(snapshot.watchlists), (std::vector<std::string>{"new", "old"}));
  // Taken from lastSelectedWatchlistID in the app_state settings. There are no presets to import,
  // so no strategy is selected.
  EXPECT_EQ(snapshot.selectedWatchlistID, "old");
  EXPECT_FALSE(snapshot.selectedStrategyID);
  // The result of the first load is what the import produced, before the reader that drops repeats
  // has seen it.
  EXPECT_EQ(snapshot.watchlists[1].tickers, (std::vector<std::string>{"SPY", "SPY"}));
  // The repeat kept by the import is dropped when the written file is read again.
  EXPECT_EQ(w.store.load().watchlists[1].tickers, (std::vector<std::string>{"SPY"}));
  EXPECT_EQ(fileBytes(w.legacy), legacyBefore);
  EXPECT_FALSE(w.store.takeLegacyImportFailure());
}

// A legacy database that cannot be read must not stop the load. The store carries on without it,
// keeps the message for one call of takeLegacyImportFailure(), and writes a version 2 file, which
// is why the import is not tried again.
TEST(NativeWorkspaceStore, AFailedLegacyImportIsReportedOnceAndNotRetried) {
  struct Case {
    const char *description;
    std::optional<std::string> file;
    std::vector<std::string> watchlists;
  };
  const Case cases[] = {
      {"no workspace file: the default", std::nullopt, {"watchlist-default"}},
      {"version 1: upgraded without the legacy data",
       R"({"schemaVersion":1,"watchlists":[)" + listText("A", R"(["AAPL"])") + "]}", {"A"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Workspace w;
    // Only the watchlists table exists, so the import fails when it asks for the presets.
    makeLegacyDatabase(w.legacy, "CREATE TABLE watchlists (id, name, tickers_json, created_at, updated_at);");
    if (c.file)
      writeBytes(w.file, *c.file);
    const auto snapshot = w.store.load();
    EXPECT_EQ(snapshot.schemaVersion, 2);
    EXPECT_EQ(ids(snapshot.watchlists), c.watchlists);
    // The file is written even though the import failed.
    EXPECT_EQ(w.fileJson().at("schemaVersion"), 2);
    EXPECT_EQ(w.store.takeLegacyImportFailure(),
              "The legacy workspace could not be imported: Invalid watchlist: legacy database query failed: "
              "no such table: strategy_presets");
    // Taking the message clears it, so a second call finds nothing.
    EXPECT_FALSE(w.store.takeLegacyImportFailure());
    // Later operations work on the written file and raise nothing more.
    EXPECT_EQ(outcome([&] { w.store.createWatchlist("Tech", {"AAPL"}); }), "ok");
    EXPECT_FALSE(w.store.takeLegacyImportFailure());
    NativeWorkspaceStore again(w.file, w.legacy, w.clock);
    // The one additional list is the "Tech" list created above. The new store finds a version 2
    // file and so has no reason to open the database, which is still broken.
    EXPECT_EQ(again.load().watchlists.size(), c.watchlists.size() + 1);
    EXPECT_FALSE(again.takeLegacyImportFailure());
  }
}

TEST(NativeWorkspaceStore, CreateNormalisesTheInput) {
  Workspace w;
  // 90 seconds after the start at 22:13:20 is 22:14:50, the stamp expected below.
  w.clock.advance(std::chrono::seconds(90));
  // Tickers are trimmed and upper-cased, then blanks and repeats are dropped. "aapl" and " AAPL "
  // both become AAPL and count once, so five inputs leave three tickers in the order they first
  // appeared.
  const auto list = w.store.createWatchlist("  Tech\n", {"aapl", " AAPL ", "", "\tmsft", "brk.b"});
  EXPECT_EQ(list.name, "Tech");
  EXPECT_EQ(list.tickers, (std::vector<std::string>{"AAPL", "MSFT", "BRK.B"}));
  EXPECT_EQ(list.createdAt, "2023-11-14T22:14:50Z");
  EXPECT_EQ(list.updatedAt, list.createdAt);
  // rfind with position 0 tests for a prefix. It is an ASSERT because the substr(10) below relies
  // on the ten characters of "watchlist-" being there.
  ASSERT_EQ(list.id.rfind("watchlist-", 0), 0u);
  const std::string uuid = list.id.substr(10);
  EXPECT_TRUE(isUuidText(uuid));
  // The UUID part is lower-case, so lower-casing it again must change nothing.
  EXPECT_EQ(uuid, lowerCased(uuid));
  const auto snapshot = w.store.load();
  // The file did not exist before the create, so the store made the default first and put the new
  // list in front of it. The selection stays on the default: creating a list does not select it.
  EXPECT_EQ(ids(snapshot.watchlists), (std::vector<std::string>{list.id, "watchlist-default"}));
  EXPECT_EQ(snapshot.watchlists.front(), list);
  EXPECT_EQ(snapshot.selectedWatchlistID, "watchlist-default");
}

TEST(NativeWorkspaceStore, CreateAndUpdateRefuseBadInput) {
  struct Case {
    const char *description;
    std::string name;
    std::vector<std::string> tickers;
    std::string message;
  };
  // The second row breaks both rules and expects the message about the name, which is therefore
  // checked first. The messages quote tickers in upper case, "BRK B" for "brk b", because the
  // symbols are checked after they have been normalised. Blank tickers are dropped and not
  // reported, so a list of blanks fails for having none left.
  const Case cases[] = {
      {"blank name", " \n ", {"AAPL"}, "Invalid watchlist: a name is required"},
      {"blank name and no tickers", "", {}, "Invalid watchlist: a name is required"},
      {"all tickers blank", "Tech", {" ", "", "\n"}, "Invalid watchlist: at least one ticker is required"},
      {"no tickers", "Tech", {}, "Invalid watchlist: at least one ticker is required"},
      {"a ticker with a space", "Tech", {"AAPL", "brk b"},
       "Invalid watchlist: \"BRK B\" is not a ticker symbol (use up to 16 letters, digits and the marks . ^ = -, "
       "such as AAPL or BRK.B)"},
      {"a ticker with a slash", "Tech", {"../etc"},
       "Invalid watchlist: \"../ETC\" is not a ticker symbol (use up to 16 letters, digits and the marks . ^ = -, "
       "such as AAPL or BRK.B)"},
      {"a ticker of 17 characters", "Tech", {"ABCDEFGHIJKLMNOPQ"},
       "Invalid watchlist: \"ABCDEFGHIJKLMNOPQ\" is not a ticker symbol (use up to 16 letters, digits and the "
       "marks . ^ = -, such as AAPL or BRK.B)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Workspace w;
    // Writes the default, so that there are bytes to compare and a "watchlist-default" for the
    // update to find.
    w.store.load();
    const auto before = fileBytes(w.file);
    EXPECT_EQ(outcome([&] { w.store.createWatchlist(c.name, c.tickers); }), c.message);
    // Update must apply the same rules, with the same messages, as create.
    EXPECT_EQ(outcome([&] { w.store.updateWatchlist("watchlist-default", c.name, c.tickers); }), c.message);
    EXPECT_EQ(fileBytes(w.file), before);
  }
}

TEST(NativeWorkspaceStore, UpdateKeepsIdentityAndPlace) {
  Workspace w;
  // New lists go to the front, so after the next create the order is Second, First, default. The
  // updated list is therefore expected at index 1.
  const auto first = w.store.createWatchlist("First", {"AAPL"});
  w.store.createWatchlist("Second", {"MSFT"});
  w.clock.advance(std::chrono::minutes(5));
  const auto updated = w.store.updateWatchlist(first.id, " Renamed ", {"nvda", "NVDA", "amd"});
  // Five minutes after 22:13:20 is 22:18:20. Only updatedAt moves; the id and createdAt are those
  // of the original list.
  EXPECT_EQ(updated, (Watchlist{first.id, "Renamed", {"NVDA", "AMD"}, first.createdAt, "2023-11-14T22:18:20Z"}));
  const auto snapshot = w.store.load();
  ASSERT_EQ(snapshot.watchlists.size(), 3u);
  EXPECT_EQ(snapshot.watchlists[1], updated);
  EXPECT_EQ(snapshot.watchlists[0].name, "Second");
  // An unknown id is reported before the name is looked at.
  EXPECT_EQ(outcome([&] { w.store.updateWatchlist("nope", "", {}); }), "Watchlist nope was not found.");
  // what() stops at a NUL: an identifier from a URL ("%00") is shown escaped, never cut short.
  EXPECT_EQ(outcome([&] { w.store.updateWatchlist(std::string("a\0b", 3), "", {}); }),
            "Watchlist a\\u{00}b was not found.");
  // A line break is shown as a backslash and an n, so the message stays on one line.
  EXPECT_EQ(outcome([&] { w.store.deleteWatchlist("line\nbreak"); }), "Watchlist line\\nbreak was not found.");
}

TEST(NativeWorkspaceStore, DeleteMovesASelectionThatPointedThere) {
  struct Case {
    const char *description;
    std::vector<std::string> lists; // newest first once created
    std::string selected;
    std::string deleted;
    std::vector<std::string> remaining;
    std::optional<std::string> selection;
  };
  // The selection moves to the first list that remains, not to a neighbour of the deleted one:
  // deleting A from A, B, C selects B, and deleting B selects A. It stays put when another list is
  // deleted. The last list may be deleted too, and then nothing is selected.
  const Case cases[] = {
      {"selected: the first remaining one", {"A", "B", "C"}, "A", "A", {"B", "C"}, "B"},
      {"selected in the middle", {"A", "B", "C"}, "B", "B", {"A", "C"}, "A"},
      {"not selected: selection stays", {"A", "B", "C"}, "C", "A", {"B", "C"}, "C"},
      {"the only list, selected", {"A"}, "A", "A", {}, std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Workspace w;
    // The file is written directly, because lists made by createWatchlist() would have random ids
    // and could not be named in the table.
    WorkspaceSnapshot start;
    start.schemaVersion = 2;
    for (const auto &id : c.lists)
      start.watchlists.push_back({id, id, {"AAPL"}, "c", "u"});
    start.selectedWatchlistID = c.selected;
    // Names no stored preset, and must still survive the deletion of a watchlist.
    start.selectedStrategyID = "s-kept";
    writeBytes(w.file, encodeJsonPrettyText(start));
    w.store.deleteWatchlist(c.deleted);
    const auto snapshot = w.store.load();
    EXPECT_EQ(ids(snapshot.watchlists), c.remaining);
    EXPECT_EQ(snapshot.selectedWatchlistID, c.selection);
    EXPECT_EQ(snapshot.selectedStrategyID, "s-kept");
    // With no list left, the key is absent from the file and not written as null.
    EXPECT_EQ(w.fileJson().contains("selectedWatchlistID"), c.selection.has_value());
  }
  Workspace w;
  w.store.load();
  // An unknown id must leave the bytes as they are, so a refused delete does not rewrite the file.
  const auto before = fileBytes(w.file);
  EXPECT_EQ(outcome([&] { w.store.deleteWatchlist("watchlist-gone"); }), "Watchlist watchlist-gone was not found.");
  EXPECT_EQ(fileBytes(w.file), before);
}

TEST(NativeWorkspaceStore, UpdateSelectionsChecksOnlyTheWatchlist) {
  struct Case {
    const char *description;
    std::optional<std::string> watchlist;
    std::optional<std::string> strategy;
    std::string outcome;
    std::optional<std::string> storedWatchlist;
    std::optional<std::string> storedStrategy;
  };
  // A missing argument clears the stored selection; it does not mean "leave as it is". A strategy
  // id is stored without looking it up, while an unknown watchlist refuses the whole call. In the
  // last row the strategy argument would have cleared the selection, yet "strategy-before" is
  // still there, so neither half is applied.
  const Case cases[] = {
      {"unknown strategy is fine", "watchlist-default", "strategy-unknown", "ok", "watchlist-default",
       "strategy-unknown"},
      {"both cleared", std::nullopt, std::nullopt, "ok", std::nullopt, std::nullopt},
      {"unknown watchlist", "watchlist-nope", std::nullopt, "Watchlist watchlist-nope was not found.",
       "watchlist-default", "strategy-before"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Workspace w;
    w.store.load();
    // Sets both selections to known values first, so that a cleared, a changed and an untouched
    // selection can be told apart afterwards.
    w.store.updateSelections(std::string("watchlist-default"), std::string("strategy-before"));
    EXPECT_EQ(outcome([&] { w.store.updateSelections(c.watchlist, c.strategy); }), c.outcome);
    const auto snapshot = w.store.load();
    EXPECT_EQ(snapshot.selectedWatchlistID, c.storedWatchlist);
    EXPECT_EQ(snapshot.selectedStrategyID, c.storedStrategy);
  }
}

TEST(NativeWorkspaceStore, SaveStrategyAddsAndSelects) {
  Workspace w;
  // A blank name and a blank script are refused with the same message, and a script of nothing but
  // white space counts as blank.
  EXPECT_EQ(outcome([&] { w.store.saveStrategy(" \t", "score = 1", ""); }),
            "Invalid watchlist: strategy name and script are required");
  EXPECT_EQ(outcome([&] { w.store.saveStrategy("Trend", "\n  \n", ""); }),
            "Invalid watchlist: strategy name and script are required");
  const auto first = w.store.saveStrategy(" Trend ", "score = 1\n\n", " as typed ");
  // The name is already taken, which is allowed: saving adds another preset with its own id and
  // does not replace the first.
  const auto second = w.store.saveStrategy("Trend", "score = 0", "");
  EXPECT_EQ(first.name, "Trend");
  // Only the name is trimmed. The script and the description are kept as typed.
  EXPECT_EQ(first.script, "score = 1\n\n");
  EXPECT_EQ(first.description, " as typed ");
  EXPECT_EQ(first.createdAt, kStartStamp);
  EXPECT_EQ(first.updatedAt, kStartStamp);
  EXPECT_EQ(first.id.rfind("strategy-", 0), 0u);
  // The UUID follows the nine characters of "strategy-".
  EXPECT_TRUE(isUuidText(first.id.substr(9)));
  EXPECT_NE(first.id, second.id);
  const auto snapshot = w.store.load();
  ASSERT_EQ(snapshot.strategies.size(), 2u);
  // The newest preset comes first, and each save selects the preset it has just added.
  EXPECT_EQ(snapshot.strategies[0], second);
  EXPECT_EQ(snapshot.strategies[1], first);
  EXPECT_EQ(snapshot.selectedStrategyID, second.id);
  EXPECT_EQ(snapshot.selectedWatchlistID, "watchlist-default");
}

TEST(NativeWorkspaceStore, DefaultLocations) {
  ScratchFolder folder;
  const char *oldHome = std::getenv("HOME");
  const char *oldData = std::getenv("XDG_DATA_HOME");
  // The text is copied before setenv, because the pointers from getenv may no longer show the old
  // value once the variables change.
  const std::string savedHome = oldHome ? oldHome : "";
  const std::string savedData = oldData ? oldData : "";
  ::setenv("HOME", folder.path().c_str(), 1);
  ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  // Built only after both variables point into the scratch folder. Nothing is loaded, so the test
  // compares paths and needs no files.
  const NativeWorkspaceStore store;
  EXPECT_EQ(store.fileURL(), folder / "data/Lumbrevault/workspace.json");
  EXPECT_EQ(store.legacyDatabaseURL(), folder / ".quillmerek/quillmerek.sqlite3");
  // The old pointers serve only to tell an unset variable from an empty one, as both were saved as
  // "". An unset variable is removed again, and the others get their saved text back, so later
  // tests in the process see the environment they expect.
  oldHome ? ::setenv("HOME", savedHome.c_str(), 1) : ::unsetenv("HOME");
  oldData ? ::setenv("XDG_DATA_HOME", savedData.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
}

TEST(NativeWorkspaceStoreHazardTest, SomethingElseInTheFilesPlaceFailsTheLoadAndIsKept) {
  for (const hazard::Case &c : hazard::kCases) {
    SCOPED_TRACE(c.description);
    Workspace workspace;
    // Puts the obstacle at the workspace path before the store first reads it.
    hazard::place(c.kind, workspace.file);
    // Load and create must give the same refusal. In particular the store may not take the
    // obstacle for a missing file and write a default in its place.
    EXPECT_EQ(hazard::outcomeOf(workspace.file, [&] { workspace.store.load(); }), hazard::refusal(c.kind, workspace.file));
    EXPECT_EQ(hazard::outcomeOf(workspace.file, [&] { workspace.store.createWatchlist("Core", {"AAPL"}); }),
              hazard::refusal(c.kind, workspace.file));
    // Checked after both attempts, so neither of them may have removed or replaced what was there.
    EXPECT_TRUE(hazard::stillThere(c.kind, workspace.file));
  }
}

} // namespace
} // namespace lv
