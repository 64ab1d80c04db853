// The legacy database import: its rows and selections, its refusals, and that it never changes the database.
#include "core/workspace/LegacyWorkspaceImport.hpp"

#include "WorkspaceTestSupport.hpp"
#include "core/foundation/JsonReader.hpp"
#include "core/foundation/Log.hpp"
#include "core/foundation/Clock.hpp"
#include "core/workspace/NativeWorkspaceStore.hpp"
#include "core/workspace/WorkspaceError.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lv {
namespace {

using testing::fileBytes;
using testing::kLegacySchema;
using testing::makeLegacyDatabase;
using testing::ScratchFolder;

// The older row of each pair is inserted first, so insertion order (old, new) is the reverse of
// the expected import order (new, old), and rows returned in insertion order would fail the tests.
// There is no app_settings row; cases that need one append it. The repeated, lower-case tickers of
// w-new and the trailing line feeds of the s-new script are there for the exact-value test.
const std::string kTwoListsAndPresets =
    std::string(kLegacySchema) +
    "INSERT INTO watchlists VALUES ('w-old','Old','[\"SPY\"]','2023-01-01T00:00:00Z','2023-01-05T00:00:00Z');"
    "INSERT INTO watchlists VALUES ('w-new','New','[\"msft\",\"AAPL\",\"msft\"]','2023-02-01T00:00:00Z',"
    "'2023-03-01T00:00:00Z');"
    "INSERT INTO strategy_presets VALUES ('s-old','Old','score = 1','first','2023-01-01T00:00:00Z',"
    "'2023-01-02T00:00:00Z');"
    "INSERT INTO strategy_presets VALUES ('s-new','New','score = 0.5\n\n','','2023-01-01T00:00:00Z',"
    "'2023-04-02T00:00:00Z');";

// The outcome as one comparable text: the error's message, or "ok".
std::string importOutcome(const std::filesystem::path &database, WorkspaceSnapshot *out = nullptr) {
  // An exception of any type not caught here leaves the function and fails the calling test, so a
  // new kind of import error needs its own catch.
  try {
    auto snapshot = importLegacyWorkspace(database);
    // The snapshot is handed over only after a successful import; on a refusal the caller's object
    // keeps what it held before.
    if (out)
      *out = snapshot;
    return "ok";
  } catch (const WorkspaceError &error) {
    return error.what();
  } catch (const JsonDecodeError &error) {
    // The prefix keeps a decoding failure apart from a WorkspaceError with a similar message.
    return std::string("decode: ") + error.what();
  } catch (const JsonSyntaxError &) {
    // The parser's own wording is dropped, so the cases do not depend on how it describes a syntax
    // error.
    return "syntax";
  }
}

// Each list gets its selection separately: the entry named by app_state if it was imported, else
// the first row, else none when the list is empty. For example, w-gone is not among the imported
// ids, so the selection falls back to w-new, the list updated on 2023-03-01.
TEST(LegacyWorkspaceImport, ReadsRowsAndChoosesSelections) {
  struct Case {
    const char *description;
    std::string sql;
    std::vector<std::string> watchlistIDs;
    std::vector<std::string> strategyIDs;
    std::optional<std::string> selectedWatchlist;
    std::optional<std::string> selectedStrategy;
  };
  // The case that names imported entries picks the older ones, which a fallback to the first row
  // could not produce. The theme row holds text that is no JSON, so an import that parsed every
  // settings row would end in "syntax" instead of "ok".
  const Case cases[] = {
      {"all three tables empty", kLegacySchema, {}, {}, std::nullopt, std::nullopt},
      {"no app state: first rows (most recently updated)", kTwoListsAndPresets, {"w-new", "w-old"},
       {"s-new", "s-old"}, "w-new", "s-new"},
      {"app state names imported entries", kTwoListsAndPresets +
           "INSERT INTO app_settings VALUES ('app_state','{\"openAIAPIKeyPresent\":false,"
           "\"lastSelectedWatchlistID\":\"w-old\",\"lastSelectedStrategyID\":\"s-old\"}');",
       {"w-new", "w-old"}, {"s-new", "s-old"}, "w-old", "s-old"},
      {"app state names an unknown list and no strategy", kTwoListsAndPresets +
           "INSERT INTO app_settings VALUES ('app_state','{\"openAIAPIKeyPresent\":true,"
           "\"lastSelectedWatchlistID\":\"w-gone\"}');",
       {"w-new", "w-old"}, {"s-new", "s-old"}, "w-new", "s-new"},
      {"other settings rows are not read", kTwoListsAndPresets +
           "INSERT INTO app_settings VALUES ('theme','not json at all');",
       {"w-new", "w-old"}, {"s-new", "s-old"}, "w-new", "s-new"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    // Every case gets a folder of its own, so no database from an earlier case is in the way.
    ScratchFolder folder;
    const auto database = folder / "legacy.sqlite3";
    makeLegacyDatabase(database, c.sql);
    WorkspaceSnapshot snapshot;
    // A fatal check leaves the whole test, so the cases after a failing one do not run; the checks
    // below would only compare an empty snapshot.
    ASSERT_EQ(importOutcome(database, &snapshot), "ok");
    // The version is the same for an import of empty tables as for a full one.
    EXPECT_EQ(snapshot.schemaVersion, 2);
    std::vector<std::string> lists, presets;
    for (const auto &list : snapshot.watchlists)
      lists.push_back(list.id);
    for (const auto &preset : snapshot.strategies)
      presets.push_back(preset.id);
    // The vectors are compared in order, so this checks the sorting as well as the set of rows.
    EXPECT_EQ(lists, c.watchlistIDs);
    EXPECT_EQ(presets, c.strategyIDs);
    EXPECT_EQ(snapshot.selectedWatchlistID, c.selectedWatchlist);
    EXPECT_EQ(snapshot.selectedStrategyID, c.selectedStrategy);
  }
}

// The added row w-num has the updated_at text '2022', which is below both other timestamps, so it
// comes last, at index 2. Its created_at is the number 5 and must arrive as the text "5".
TEST(LegacyWorkspaceImport, CarriesValuesOverExactlyAsStored) {
  ScratchFolder folder;
  const auto database = folder / "legacy.sqlite3";
  makeLegacyDatabase(database, kTwoListsAndPresets +
                                   "INSERT INTO watchlists VALUES ('w-num','  Padded ','[\" x \"]',5,'2022');");
  WorkspaceSnapshot snapshot;
  ASSERT_EQ(importOutcome(database, &snapshot), "ok");
  // This has to be fatal, because indexing a shorter vector below would be undefined behaviour.
  ASSERT_EQ(snapshot.watchlists.size(), 3u);
  // Repeats, case and blanks stay; the workspace file's own decoding drops repeats later.
  EXPECT_EQ(snapshot.watchlists[0],
            (Watchlist{"w-new", "New", {"msft", "AAPL", "msft"}, "2023-02-01T00:00:00Z", "2023-03-01T00:00:00Z"}));
  // Numbers come back as SQLite's text for them; timestamps are not reparsed.
  EXPECT_EQ(snapshot.watchlists[2], (Watchlist{"w-num", "  Padded ", {" x "}, "5", "2022"}));
  // Both trailing line feeds of the script survive, and an empty description is a value like any
  // other; only NULL makes a row incomplete.
  EXPECT_EQ(snapshot.strategies[0],
            (StrategyPreset{"s-new", "New", "score = 0.5\n\n", "", "2023-01-01T00:00:00Z", "2023-04-02T00:00:00Z"}));
}

// The whole message is compared, including the part that comes from SQLite, so a change of wording
// on either side shows up here. Each case also checks that a refused import left the database
// bytes as they were.
TEST(LegacyWorkspaceImport, RefusesWhatItCannotRead) {
  struct Case {
    const char *description;
    std::string sql;
    std::string outcome;
  };
  const std::string schema = kLegacySchema;
  // In the missing-column case only the watchlists table exists, yet the error names tickers_json
  // and not a missing table: watchlists are queried before the other two. In the last case
  // app_state lacks a required key, which refuses the whole import, unlike an unknown id, which
  // merely falls back to the first row.
  const Case cases[] = {
      {"missing presets table",
       "CREATE TABLE watchlists (id, name, tickers_json, created_at, updated_at);"
       "CREATE TABLE app_settings (key, value_json);",
       "Invalid watchlist: legacy database query failed: no such table: strategy_presets"},
      {"missing column",
       "CREATE TABLE watchlists (id, name, created_at, updated_at);",
       "Invalid watchlist: legacy database query failed: no such column: tickers_json"},
      {"watchlist with a NULL name", schema + "INSERT INTO watchlists VALUES ('w', NULL, '[]', 'c', 'u');",
       "Invalid watchlist: legacy watchlist row is incomplete"},
      {"preset with a NULL script",
       schema + "INSERT INTO strategy_presets VALUES ('s', 'n', NULL, 'd', 'c', 'u');",
       "Invalid watchlist: legacy strategy row is incomplete"},
      {"app state with a NULL value", schema + "INSERT INTO app_settings VALUES ('app_state', NULL);",
       "Invalid watchlist: legacy settings row is incomplete"},
      {"tickers that are not a list",
       schema + "INSERT INTO watchlists VALUES ('w', 'n', '{\"a\":1}', 'c', 'u');", "decode: expected array at the top level"},
      {"tickers that are not JSON", schema + "INSERT INTO watchlists VALUES ('w', 'n', '[AAPL', 'c', 'u');", "syntax"},
      {"app state that is not JSON", schema + "INSERT INTO app_settings VALUES ('app_state', '{oops');", "syntax"},
      {"app state without the required key",
       schema + "INSERT INTO app_settings VALUES ('app_state', '{\"lastSelectedWatchlistID\":\"w\"}');",
       "decode: expected value at openAIAPIKeyPresent"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    ScratchFolder folder;
    const auto database = folder / "legacy.sqlite3";
    makeLegacyDatabase(database, c.sql);
    // Taken after the database is built and before the import, so any difference later comes from
    // the import itself.
    const auto before = fileBytes(database);
    EXPECT_EQ(importOutcome(database), c.outcome);
    EXPECT_EQ(fileBytes(database), before);
  }
}

TEST(LegacyWorkspaceImport, RefusesFilesThatAreNoDatabase) {
  struct Case {
    const char *description;
    std::optional<std::string> bytes; // none: no file at all
    std::string outcome;
  };
  // The text file gets past opening and fails as a query, because SQLite does not read a file's
  // header until the first access that needs it.
  const Case cases[] = {
      {"no file", std::nullopt, "Invalid watchlist: existing legacy database could not be read"},
      {"text file", std::string(4096, 'x'), "Invalid watchlist: legacy database query failed: file is not a database"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    ScratchFolder folder;
    const auto database = folder / "legacy.sqlite3";
    if (c.bytes)
      testing::writeBytes(database, *c.bytes);
    EXPECT_EQ(importOutcome(database), c.outcome);
    // For the missing file both sides must be without a value, so the import may not leave a new,
    // empty database where there was none.
    EXPECT_EQ(fileBytes(database), c.bytes);
  }
}

TEST(LegacyWorkspaceImport, LeavesTheDatabaseAndItsFolderAlone) {
  // A folder name with URI marks must not change what is opened, nor pick up URI parameters.
  ScratchFolder folder;
  // In an SQLite URI the ? starts the parameters, the # starts the fragment and %41 stands for A.
  // The import has to reach this folder by its literal name.
  const auto database = folder / "odd ?mode=rwc#%41 name" / "legacy.sqlite3";
  makeLegacyDatabase(database, kTwoListsAndPresets);
  const auto before = fileBytes(database);
  // The default-constructed iterator is the end of the listing, so this counts the entries beside
  // the database before the import.
  const auto entriesBefore = std::distance(std::filesystem::directory_iterator(database.parent_path()), {});
  WorkspaceSnapshot snapshot;
  ASSERT_EQ(importOutcome(database, &snapshot), "ok");
  EXPECT_EQ(snapshot.watchlists.size(), 2u);
  EXPECT_EQ(fileBytes(database), before);
  // No journal, WAL or shared-memory file appears beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(database.parent_path()), {}), entriesBefore);
  // If the ? were taken as a URI mark, the path would end at "odd " and mode=rwc would permit
  // creating a file there.
  EXPECT_FALSE(std::filesystem::exists(folder / "odd "));
}

TEST(LegacyWorkspaceImport, TextThatIsNotUtf8IsRepairedAndTheRowLogged) {
  ScratchFolder folder;
  const auto database = folder / "home/.quillmerek/quillmerek.sqlite3";
  // "Caf\xE9" as the old program stored it: Latin-1 bytes in a text column.
  makeLegacyDatabase(database, std::string(kLegacySchema) +
                                   "INSERT INTO watchlists VALUES ('w-cafe',CAST(X'436166E9' AS TEXT),"
                                   "'[\"AAPL\"]','c','u');"
                                   "INSERT INTO watchlists VALUES ('w-ok','Fine','[\"SPY\"]','c','t');"
                                   "INSERT INTO strategy_presets VALUES ('s-cafe','S',CAST(X'73636F7265203D2031202320E9' "
                                   "AS TEXT),'','c','u');");
  std::vector<std::string> logged;
  // The sink holds a reference to the local vector, so it must not stay installed after this test.
  // setLogSink returns the sink it replaces, which is kept to be put back.
  const LogSink previous = setLogSink([&](const std::string &, LogLevel, const std::string &message) { logged.push_back(message); });
  WorkspaceSnapshot snapshot;
  const std::string outcome = importOutcome(database, &snapshot);
  // The sink is restored before the first fatal check: an ASSERT that returned earlier would leave
  // the log writing into a destroyed vector.
  setLogSink(previous);
  ASSERT_EQ(outcome, "ok");
  ASSERT_EQ(snapshot.watchlists.size(), 2u);
  // The rows are ordered by updated_at, and 'u' comes after 't', so w-cafe is first. The lone byte
  // E9 is no complete UTF-8 sequence and becomes U+FFFD, whose bytes are EF BF BD; the three
  // letters before it stay.
  EXPECT_EQ(snapshot.watchlists[0].name, "Caf\xEF\xBF\xBD");
  EXPECT_EQ(snapshot.watchlists[1].name, "Fine");
  EXPECT_EQ(snapshot.strategies[0].script, "score = 1 # \xEF\xBF\xBD");
  // One message for each repaired row, watchlists before strategies; the clean row w-ok adds none.
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_NE(logged[0].find("legacy watchlist w-cafe held text that is not UTF-8"), std::string::npos) << logged[0];
  EXPECT_NE(logged[1].find("legacy strategy s-cafe"), std::string::npos) << logged[1];

  // The store writes what it imported, and the next start reads it back.
  ManualClock clock;
  const auto file = folder / "support/workspace.json";
  EXPECT_EQ(NativeWorkspaceStore(file, database, clock).load().watchlists[0].name, "Caf\xEF\xBF\xBD");
  EXPECT_EQ(NativeWorkspaceStore(file, database, clock).load().watchlists.size(), 2u);
}

TEST(LegacyWorkspaceImport, ReadsRowsCommittedOnlyToTheLogOfARunningProgram) {
  ScratchFolder folder;
  const auto database = folder / "legacy.sqlite3";
  makeLegacyDatabase(database, kLegacySchema);
  // The old program, still running: WAL mode, no checkpoint, so its last commit lives in the -wal alone.
  sqlite3 *writer = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &writer), SQLITE_OK);
  // With automatic checkpoints off, the inserted row stays in the log. The connection must also
  // stay open, because SQLite checkpoints and removes the log when the last connection closes.
  ASSERT_EQ(sqlite3_exec(writer,
                         "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                         "INSERT INTO watchlists VALUES ('w-wal','In the log','[\"SPY\"]','c','u');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  std::filesystem::path wal = database;
  // Appending with += adds no separator, which gives legacy.sqlite3-wal beside the database; the /
  // operator would make it a child path.
  wal += "-wal";
  std::filesystem::path shm = database;
  shm += "-shm";
  // The precondition of the test: with an empty log the row would be in the main file, and reading
  // it would prove nothing.
  ASSERT_GT(std::filesystem::file_size(wal), 0u);
  const auto databaseBefore = fileBytes(database);
  const auto walBefore = fileBytes(wal);
  // An ordinary reader of a WAL database may write its read mark into the shared-memory file, so
  // this file is compared too.
  const auto shmBefore = fileBytes(shm);

  WorkspaceSnapshot snapshot;
  EXPECT_EQ(importOutcome(database, &snapshot), "ok");
  ASSERT_EQ(snapshot.watchlists.size(), 1u);
  EXPECT_EQ(snapshot.watchlists[0].name, "In the log");
  EXPECT_EQ(fileBytes(database), databaseBefore);
  EXPECT_EQ(fileBytes(wal), walBefore);
  EXPECT_EQ(fileBytes(shm), shmBefore);

  // The same when the program was killed: its three files stay behind with no one holding them.
  const auto killed = folder / "killed";
  std::filesystem::create_directories(killed);
  // The copies have to be made while the writer is open; closing it first would fold the log into
  // the database and delete it.
  for (const auto &file : {database, wal, shm})
    std::filesystem::copy_file(file, killed / file.filename());
  sqlite3_close(writer);
  EXPECT_EQ(importOutcome(killed / "legacy.sqlite3", &snapshot), "ok");
  ASSERT_EQ(snapshot.watchlists.size(), 1u);
  // Closing an ordinary last connection would checkpoint this log and remove it, so unchanged
  // bytes show that the import did neither.
  EXPECT_EQ(fileBytes(killed / "legacy.sqlite3-wal"), walBefore);
}

} // namespace
} // namespace lv
