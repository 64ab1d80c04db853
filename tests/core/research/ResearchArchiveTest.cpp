// The run archive: round trip, summaries, imports, version refusal, the one-time legacy migration, and
// stored runs kept byte for byte and listed without their frozen prices.
#include "core/research/NativeLegacyResearchImporter.hpp"
#include "core/research/NativeResearchService.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

namespace lv {
namespace {

constexpr const char *kRequestJson = R"({"tickers":["AAPL","MSFT"],"startDate":"2024-01-02","endDate":"2024-06-28",
  "llmRuntime":"cloud","useLightpanda":false,"selectedAnalysts":[],"agentOverrides":[],"paperTrade":false,
  "strategyScript":"","benchmarkMode":"sp500"})";

template <class F> std::string archiveErrorText(F &&action) {
  try {
    action();
  } catch (const std::exception &error) {
    return error.what();
  }
  return "no error";
}

RunDetail sampleDetail(std::string runID, std::string createdAt) {
  RunDetail detail;
  detail.runID = std::move(runID);
  detail.createdAt = std::move(createdAt);
  detail.request = decodeJsonText<ResearchRequest>(kRequestJson);
  Recommendation aapl;
  aapl.id = "R1";
  aapl.ticker = "AAPL";
  Recommendation msft;
  msft.id = "R2";
  msft.ticker = "MSFT";
  msft.action = RecommendationAction::buy;
  detail.recommendations = {aapl, msft};
  detail.notes = {"one", "two"};
  detail.llmProvider = "OpenAI direct";
  detail.llmModel = "gpt-4.1-mini";
  detail.portfolioSnapshot = PortfolioSnapshot::notEvaluated(detail.createdAt);
  detail.backtest = notRunBacktestSummary();
  detail.alerts = {AlertItem{"A1", "high", "t", "b", std::nullopt}};
  return detail;
}

// A legacy database made here: the runs table with the given rows (NULL where a value is absent).
void makeLegacyDatabase(const std::filesystem::path &file, bool withAlerts,
                        const std::vector<std::vector<std::optional<std::string>>> &rows) {
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  const std::string create = std::string("CREATE TABLE runs (run_id TEXT, created_at TEXT, request_json TEXT, "
                                         "recommendations_json TEXT, notes_json TEXT, llm_provider TEXT, llm_model TEXT, "
                                         "portfolio_snapshot_json TEXT, backtest_json TEXT") +
                             (withAlerts ? ", alerts_json TEXT)" : ")");
  ASSERT_EQ(sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  const std::string insert = std::string("INSERT INTO runs VALUES (?,?,?,?,?,?,?,?,?") + (withAlerts ? ",?)" : ")");
  for (const auto &row : rows) {
    sqlite3_stmt *statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, insert.c_str(), -1, &statement, nullptr), SQLITE_OK);
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (row[i])
        sqlite3_bind_text(statement, static_cast<int>(i + 1), row[i]->c_str(), -1, SQLITE_TRANSIENT);
      else
        sqlite3_bind_null(statement, static_cast<int>(i + 1));
    }
    ASSERT_EQ(sqlite3_step(statement), SQLITE_DONE);
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
}

std::string legacyRecommendations() {
  Recommendation rec;
  rec.id = "L1";
  rec.ticker = "AAPL";
  rec.action = RecommendationAction::hold;
  return Json::array({encodeJson(rec)}).dump();
}

std::vector<std::optional<std::string>> legacyRow(const std::string &id, const std::string &createdAt, bool withAlerts,
                                                  std::optional<std::string> notes = std::string(R"(["legacy note"])")) {
  std::vector<std::optional<std::string>> row{
      id,     createdAt, kRequestJson,          legacyRecommendations(),
      notes,  "Ollama",  "llama3",              encodeJson(PortfolioSnapshot::notEvaluated(createdAt)).dump(),
      encodeJson(notRunBacktestSummary()).dump()};
  if (withAlerts)
    row.push_back(R"([{"id":"A9","severity":"low","title":"t","body":"b"}])");
  return row;
}

class ArchiveFixture : public ::testing::Test {
protected:
  ArchiveFixture() {
    folder = std::filesystem::temp_directory_path() /
             ("lv-runs-archive-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "legacy");
  }
  ~ArchiveFixture() override { std::filesystem::remove_all(folder); }
  std::filesystem::path archive() const { return folder / "data" / "research-runs.json"; }
  std::filesystem::path legacy() const { return folder / "legacy" / "quill merek?#%.sqlite3"; }
  NativeResearchService makeService() { return NativeResearchService(http, clock, nullptr, folder / "data", legacy()); }

  std::filesystem::path folder;
  FakeHttpClient http;
  ManualClock clock;
};

TEST_F(ArchiveFixture, FreshMachineListsNothingAndWritesNothing) {
  NativeResearchService service = makeService();
  EXPECT_TRUE(service.runs().empty());
  EXPECT_EQ(archiveErrorText([&] { service.detail("ABC"); }), "Research run ABC was not found in native history.");
  EXPECT_FALSE(std::filesystem::exists(archive()));
}

TEST_F(ArchiveFixture, ImportsListNewestFirstAndReopenWhole) {
  NativeResearchService service = makeService();
  service.importRuns({sampleDetail("JAN", "2024-01-02T10:00:00Z"), sampleDetail("MAR", "2024-03-01T09:00:00Z"),
                      sampleDetail("JAN", "2024-09-09T00:00:00Z")});
  const std::vector<RunSummary> summaries = service.nativeRuns();
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0].runID, "MAR");
  EXPECT_EQ(summaries[1].runID, "JAN");
  EXPECT_EQ(summaries[1].createdAt, "2024-01-02T10:00:00Z");
  EXPECT_EQ(summaries[0].topActions, (std::vector<std::string>{"AAPL: OBSERVATION", "MSFT: BUY"}));
  EXPECT_EQ(summaries[0].noteCount, 2);
  EXPECT_EQ(summaries[0].alertCount, 1);

  const RunDetail reopened = makeService().detail("MAR");
  const RunDetail original = sampleDetail("MAR", "2024-03-01T09:00:00Z");
  EXPECT_EQ(toJson(reopened), toJson(original));

  const std::string before = readFile(archive());
  service.importRuns({sampleDetail("MAR", "2025-01-01T00:00:00Z")});
  EXPECT_EQ(readFile(archive()), before);
  EXPECT_EQ(parseJson(before).at("version"), 1);
}

TEST_F(ArchiveFixture, RefusesArchivesItCannotRead) {
  struct Case {
    const char *description;
    std::string content;
    std::string error;
  };
  const Case cases[] = {
      {"newer version", R"({"version":2,"runs":[]})",
       "Unsupported research archive version 2 has not yet been migrated to the native research pipeline."},
      {"not JSON", "{\"version\":1,", ""},
      {"runs missing", R"({"version":1})", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    std::filesystem::create_directories(archive().parent_path());
    writeFileAtomically(archive(), c.content);
    NativeResearchService service = makeService();
    const std::string runsError = archiveErrorText([&] { service.runs(); });
    if (!c.error.empty()) {
      EXPECT_TRUE(runsError.starts_with(c.error)) << runsError;
    }
    EXPECT_NE(runsError, "no error");
    EXPECT_NE(archiveErrorText([&] { service.nativeRuns(); }), "no error");
    EXPECT_NE(archiveErrorText([&] { service.detail("X"); }), "no error");
    EXPECT_NE(archiveErrorText([&] { service.importRuns({sampleDetail("X", "2024-01-01T00:00:00Z")}); }), "no error");
    EXPECT_EQ(readFile(archive()), c.content);
  }
}

TEST_F(ArchiveFixture, MigratesLegacyRunsOnceAndSkipsBadRows) {
  makeLegacyDatabase(legacy(), false,
                     {legacyRow("LATE", "2023-05-02T00:00:00Z", false), legacyRow("EARLY", "2023-01-02T00:00:00Z", false),
                      legacyRow("BROKEN", "2023-03-03T00:00:00Z", false, std::nullopt)});
  const auto bytesBefore = readFile(legacy());
  NativeResearchService service = makeService();
  // Found through the migration on the first lookup.
  const RunDetail early = service.detail("EARLY");
  EXPECT_EQ(early.alerts.size(), 0u);
  EXPECT_EQ(early.notes, (std::vector<std::string>{"legacy note"}));
  EXPECT_EQ(early.frozenMarketSnapshot, std::nullopt);
  EXPECT_EQ(early.recommendations.at(0).action, RecommendationAction::hold);
  ASSERT_EQ(service.skippedLegacyRows().size(), 1u);
  EXPECT_TRUE(service.skippedLegacyRows()[0].starts_with("Legacy research run BROKEN could not be imported: "));

  const auto summaries = makeService().runs();
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0].runID, "LATE");
  EXPECT_EQ(readFile(legacy()), bytesBefore);
}

TEST_F(ArchiveFixture, LegacyTextThatIsNotUtf8IsRepairedAndTheHistoryStillLoads) {
  auto provider = legacyRow("CAFE", "2023-01-02T00:00:00Z", false);
  provider[5] = "Caf\xE9";
  auto model = legacyRow("MODEL", "2023-01-03T00:00:00Z", false);
  model[6] = "llama\xFF";
  makeLegacyDatabase(legacy(), false, {provider, model, legacyRow("PLAIN", "2023-01-04T00:00:00Z", false)});
  const LegacyResearchImport imported = NativeLegacyResearchImporter::load(legacy(), {});
  ASSERT_EQ(imported.runs.size(), 3u);
  EXPECT_EQ(imported.repairedRows,
            (std::vector<std::string>{
                "Legacy research run CAFE held text that is not UTF-8; its broken bytes were replaced with U+FFFD",
                "Legacy research run MODEL held text that is not UTF-8; its broken bytes were replaced with U+FFFD"}));

  EXPECT_EQ(makeService().runs().size(), 3u);
  // The archive was written, and the next start reads it (no migration left to do).
  EXPECT_EQ(makeService().nativeRuns().size(), 3u);
  EXPECT_EQ(makeService().detail("CAFE").llmProvider, "Caf\xEF\xBF\xBD");
  EXPECT_EQ(makeService().detail("MODEL").llmModel, "llama\xEF\xBF\xBD");
}

TEST_F(ArchiveFixture, LegacyImporterReadsColumnsAndExclusions) {
  makeLegacyDatabase(legacy(), true,
                     {legacyRow("B", "2023-02-01T00:00:00Z", true), legacyRow("A", "2023-01-01T00:00:00Z", true),
                      {"SKIP", "2023-03-01T00:00:00Z", "{broken", "", "", "", "", "", "", ""}});
  const LegacyResearchImport imported = NativeLegacyResearchImporter::load(legacy(), {"SKIP"});
  ASSERT_EQ(imported.runs.size(), 2u);
  EXPECT_EQ(imported.runs[0].runID, "A");
  EXPECT_EQ(imported.runs[0].alerts.at(0).id, "A9");
  EXPECT_EQ(imported.runs[1].llmProvider, "Ollama");
  EXPECT_TRUE(imported.skippedRows.empty());

  EXPECT_TRUE(NativeLegacyResearchImporter::load(folder / "legacy" / "absent.sqlite3", {}).runs.empty());
  const auto noTable = folder / "legacy" / "empty.sqlite3";
  sqlite3 *db = nullptr;
  sqlite3_open(noTable.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE other (x TEXT)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_TRUE(NativeLegacyResearchImporter::load(noTable, {}).runs.empty());

  const auto garbage = folder / "legacy" / "garbage.sqlite3";
  writeFileAtomically(garbage, std::string(4096, 'x'));
  EXPECT_TRUE(archiveErrorText([&] { NativeLegacyResearchImporter::load(garbage, {}); }).starts_with("Legacy research "));
  EXPECT_EQ(NativeLegacyResearchImporter::readOnlyDatabaseURI("/a b/q?#%.db"), "file:/a%20b/q%3F%23%25.db?mode=ro");
}

TEST_F(ArchiveFixture, FailingLegacyImportIsRetriedNextTime) {
  writeFileAtomically(legacy(), std::string(4096, 'x'));
  NativeResearchService service = makeService();
  EXPECT_NE(archiveErrorText([&] { service.runs(); }), "no error");
  std::filesystem::remove(legacy());
  makeLegacyDatabase(legacy(), false, {legacyRow("ONLY", "2023-01-02T00:00:00Z", false)});
  EXPECT_EQ(service.runs().size(), 1u);
}

// One archived run as the archive writes it.
std::string storedRunText(const RunDetail &detail) {
  Json response = toJson(detail);
  response.erase("request");
  return writeJsonCompact(Json{{"request", toJson(detail.request)}, {"response", response}});
}

TEST_F(ArchiveFixture, AddedRunsGoInBeforeTheListClosesAndStoredBytesStay) {
  // Another program's layout: version first, spaces and line breaks, a member this one does not know.
  const std::string head = "{ \"version\": 1,\n  \"runs\": [ " + writeJsonPretty(parseJson(storedRunText(sampleDetail("OLD", "2024-01-02T10:00:00Z")))) + "\n  ";
  const std::string tail = "] , \"comment\": \"kept\" }\n";
  std::filesystem::create_directories(archive().parent_path());
  writeFileAtomically(archive(), head + tail);

  NativeResearchService service = makeService();
  const RunDetail added = sampleDetail("NEW", "2024-03-01T09:00:00Z");
  service.importRuns({added});
  EXPECT_EQ(readFile(archive()), head + "," + storedRunText(added) + tail);
  EXPECT_EQ(service.nativeRuns().size(), 2u);
  EXPECT_EQ(toJson(makeService().detail("OLD")), toJson(sampleDetail("OLD", "2024-01-02T10:00:00Z")));

  // A file another program put in its place is read again: its runs are kept, not this service's.
  const std::string replaced = writeJsonCompact(Json{{"version", 1}, {"runs", Json::array({parseJson(storedRunText(sampleDetail("THEIRS", "2024-05-01T00:00:00Z")))})}});
  writeFileAtomically(archive(), replaced);
  service.importRuns({sampleDetail("LAST", "2024-06-01T00:00:00Z")});
  EXPECT_EQ(readFile(archive()), replaced.substr(0, replaced.size() - 14) + "," +
                                     storedRunText(sampleDetail("LAST", "2024-06-01T00:00:00Z")) + "],\"version\":1}");
}

TEST_F(ArchiveFixture, ListingLeavesFrozenPricesUndecodedUntilTheRunIsOpened) {
  Json broken = parseJson(storedRunText(sampleDetail("BROKEN", "2024-03-01T09:00:00Z")));
  broken["response"]["frozenMarketSnapshot"] = Json{{"series", 5}};
  const std::string sound = storedRunText(sampleDetail("SOUND", "2024-01-02T10:00:00Z"));
  std::filesystem::create_directories(archive().parent_path());
  writeFileAtomically(archive(), "{\"runs\":[" + sound + "," + writeJsonCompact(broken) + "],\"version\":1}");

  NativeResearchService service = makeService();
  const std::vector<RunSummary> summaries = service.nativeRuns();
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0].runID, "BROKEN");
  EXPECT_EQ(summaries[0].topActions, (std::vector<std::string>{"AAPL: OBSERVATION", "MSFT: BUY"}));
  EXPECT_EQ(service.detail("SOUND").notes, (std::vector<std::string>{"one", "two"}));
  EXPECT_NE(archiveErrorText([&] { service.detail("BROKEN"); }), "no error");
}

} // namespace
} // namespace lv
