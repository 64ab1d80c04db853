// Research jobs, checkpoints, operational alerts and run diagnostics: keys, identity and resumption.
#include "core/research/ResearchJobRecords.hpp"

#include "tests/support/RecordShapeHarness.hpp"
#include "tests/core/research/ResearchSamples.hpp"

namespace lv {
namespace {

constexpr const char *kCheckpoint = R"({"sequence":3,"status":"running","phase":"fetch","createdAt":"c","message":"m"})";

constexpr const char *kJobSecrets = R"({"openAIAPIKeyPresent":true,"financialDatasetsAPIKeyPresent":false,
  "whaleAlertAPIKeyPresent":false,"infuraAPIKeyPresent":false,"fredAPIKeyPresent":true,"openAIAPIKeyValidated":false,
  "financialDatasetsAPIKeyValidated":false,"whaleAlertAPIKeyValidated":false,"infuraAPIKeyValidated":false,
  "fredAPIKeyValidated":true,"validationMessages":{}})";

Json sampleJob() {
  return Json{{"jobID", "job-1"},
              {"status", "interrupted"},
              {"phase", "model"},
              {"createdAt", "2024-06-28T20:00:00Z"},
              {"updatedAt", "2024-06-28T20:05:00Z"},
              {"runID", "RUN-A"},
              {"error", "model timed out"},
              {"resumable", true},
              {"request", parseJson(test::kSampleRequest)},
              {"checkpoints", Json::array({parseJson(kCheckpoint)})},
              {"response", test::sampleResponseJson()}};
}

TEST(ResearchJobRecords, CheckpointKeysAndIdentity) {
  test::checkRecordShape<ResearchCheckpoint>({
      .sample = parseJson(kCheckpoint),
      .required = {"sequence", "status", "phase", "createdAt", "message"},
      .wrongValues = {{"fractional sequence", "/sequence", "2.5", "expected integer at sequence"},
                      {"sequence as text", "/sequence", "\"2\"", "expected integer at sequence"}},
  });
  test::expectIdentity<ResearchCheckpoint>(parseJson(kCheckpoint));
  const auto first = decodeJsonText<ResearchCheckpoint>(kCheckpoint);
  auto second = first;
  second.message = "another step";
  EXPECT_EQ(first.id(), second.id());
  EXPECT_NE(first, second);
}

TEST(ResearchJobRecords, JobKeys) {
  test::checkRecordShape<ResearchJobStatus>({
      .sample = sampleJob(),
      .required = {"jobID", "status", "phase", "createdAt", "updatedAt"},
      .optional = {"runID", "error", "resumable", "request", "checkpoints", "response"},
      .wrongValues =
          {
              {"checkpoint without message", "/checkpoints/0/message", "null", "expected value at checkpoints[0].message"},
              {"checkpoint sequence fractional", "/checkpoints/0/sequence", "2.5",
               "expected integer at checkpoints[0].sequence"},
              {"invalid response", "/response/alerts", "null", "expected value at response.alerts"},
              {"flag as text", "/resumable", "\"true\"", "expected boolean at resumable"},
              {"request with unknown benchmark", "/request/benchmarkMode", "\"dow\"",
               R"(expected one of the known values, not "dow" at request.benchmarkMode)"},
          },
  });
}

TEST(ResearchJobRecords, MinimalJobAndCheckpointLists) {
  const Json minimal = parseJson(R"({"jobID":"j","status":"queued","phase":"p","createdAt":"c","updatedAt":"u"})");
  EXPECT_EQ(test::roundTrip<ResearchJobStatus>(minimal), minimal);
  Json emptyList = minimal;
  emptyList["checkpoints"] = Json::array();
  const auto job = JsonReader(emptyList).as<ResearchJobStatus>();
  ASSERT_TRUE(job.checkpoints.has_value());
  EXPECT_TRUE(job.checkpoints->empty());
  EXPECT_EQ(encodeJson(job), emptyList);
}

TEST(ResearchJobRecords, ResumptionOffer) {
  struct Case {
    const char *description;
    const char *status;
    std::optional<bool> resumable;
    bool offered;
  };
  const Case cases[] = {
      {"interrupted and resumable", "interrupted", true, true},
      {"interrupted without the flag", "interrupted", std::nullopt, false},
      {"interrupted, not resumable", "interrupted", false, false},
      {"resumable but completed", "completed", true, false},
      {"status case counts", "Interrupted", true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    ResearchJobStatus job;
    job.status = c.status;
    job.resumable = c.resumable;
    EXPECT_EQ(job.isOfferedForResumption(), c.offered);
  }
}

TEST(ResearchJobRecords, OperationalAlertKeysAndIdentity) {
  constexpr const char *sample = R"({"id":"op-1","severity":"warning","source":"market","title":"t","body":"b",
    "status":"open","runID":"RUN-A","ticker":"AAPL","createdAt":"c","updatedAt":"u"})";
  test::checkRecordShape<OperationalAlert>({
      .sample = parseJson(sample),
      .required = {"id", "severity", "source", "title", "body", "status", "createdAt", "updatedAt"},
      .optional = {"runID", "ticker"},
      .wrongValues = {{"ticker as number", "/ticker", "1", "expected string at ticker"}},
  });
  test::expectIdentity<OperationalAlert>(parseJson(sample));
}

TEST(ResearchJobRecords, DiagnosticsKeysAndIdentity) {
  Json sample = {{"runID", "RUN-A"},
                 {"createdAt", "c"},
                 {"appName", "Lumbrevault"},
                 {"backendVersion", "1.0"},
                 {"provider", "p"},
                 {"model", "m"},
                 {"tickers", {"AAPL"}},
                 {"runtimePhases", {"fetch", "model"}},
                 {"dataSources", {"chart"}},
                 {"degradedWarnings", {"stale"}},
                 {"validationStatus", parseJson(kJobSecrets)},
                 {"exceptionSummaries", {"timeout"}}};
  test::checkRecordShape<RunDiagnostics>({
      .sample = sample,
      .required = {"runID", "createdAt", "appName", "backendVersion", "provider", "model", "tickers", "runtimePhases",
                   "dataSources", "degradedWarnings", "validationStatus", "exceptionSummaries"},
      .wrongValues = {{"status flag missing", "/validationStatus/fredAPIKeyValidated", "null",
                       "expected value at validationStatus.fredAPIKeyValidated"},
                      {"phase not text", "/runtimePhases/1", "2", "expected string at runtimePhases[1]"}},
  });
  test::expectIdentity<RunDiagnostics>(sample);
  for (const char *key : {"tickers", "runtimePhases", "dataSources", "degradedWarnings", "exceptionSummaries"})
    sample[key] = Json::array();
  EXPECT_EQ(test::roundTrip<RunDiagnostics>(sample), sample);
}

} // namespace
} // namespace lv
