// Research run results, details, list entries and archived runs: keys, identity and forming.
#include "core/research/ResearchRunRecords.hpp"

#include "tests/support/RecordShapeHarness.hpp"
#include "tests/core/research/ResearchSamples.hpp"

#include <unordered_set>

namespace lv {
namespace {

using test::sampleResponseJson;

const std::vector<std::string> kResponseRequired = {"runID",       "createdAt", "recommendations",   "notes",
                                                    "llmProvider", "llmModel",  "portfolioSnapshot", "backtest",
                                                    "alerts"};

Json sampleDetailJson() {
  Json detail = sampleResponseJson();
  detail["request"] = parseJson(test::kSampleRequest);
  return detail;
}

TEST(ResearchRunRecords, ResponseKeys) {
  test::checkRecordShape<ResearchResponse>({
      .sample = sampleResponseJson(),
      .required = kResponseRequired,
      .optional = {"frozenMarketSnapshot"},
      .wrongValues =
          {
              {"recommendation confidence as text", "/recommendations/0/confidence", "\"70\"",
               "expected integer at recommendations[0].confidence"},
              {"alert ticker as number", "/alerts/0/ticker", "5", "expected string at alerts[0].ticker"},
              {"snapshot version as text", "/frozenMarketSnapshot/schemaVersion", "\"1\"",
               "expected integer at frozenMarketSnapshot.schemaVersion"},
              {"snapshot without hash", "/frozenMarketSnapshot/contentSHA256", "null",
               "expected value at frozenMarketSnapshot.contentSHA256"},
              {"portfolio as list", "/portfolioSnapshot", "[]", "expected object at portfolioSnapshot"},
          },
  });
  Json empties = sampleResponseJson();
  empties["recommendations"] = Json::array();
  empties["notes"] = Json::array();
  empties["alerts"] = Json::array();
  EXPECT_EQ(test::roundTrip<ResearchResponse>(empties), empties);
}

TEST(ResearchRunRecords, ResponseIdentityIsTheRunID) {
  test::expectIdentity<ResearchResponse>(sampleResponseJson(), {"/runID"});
  const auto a = JsonReader(sampleResponseJson()).as<ResearchResponse>();
  auto sameRun = a;
  sameRun.notes.push_back("another note");
  sameRun.recommendations.clear();
  auto otherRun = a;
  otherRun.runID = "RUN-B";
  const std::unordered_set<ResearchResponse> set = {a, sameRun, otherRun};
  EXPECT_EQ(set.size(), 2u);
}

TEST(ResearchRunRecords, DetailKeys) {
  std::vector<std::string> required = kResponseRequired;
  required.push_back("request");
  test::checkRecordShape<RunDetail>({
      .sample = sampleDetailJson(),
      .required = required,
      .optional = {"frozenMarketSnapshot"},
      .wrongValues =
          {
              {"request runtime in other case", "/request/llmRuntime", "\"Cloud\"",
               R"(expected one of the known values, not "Cloud" at request.llmRuntime)"},
              {"request without analysts", "/request/selectedAnalysts", "null", "expected value at request.selectedAnalysts"},
          },
  });
  // The request sits after "createdAt": with it and the recommendations both missing, it is the one reported.
  Json twoMissing = test::withoutKey(test::withoutKey(sampleDetailJson(), "recommendations"), "request");
  EXPECT_EQ(test::decodeFailure<RunDetail>(twoMissing), "expected value at request");
}

TEST(ResearchRunRecords, SummaryKeysAndIdentity) {
  constexpr const char *sample = R"({"runID":"RUN-A","createdAt":"2024-06-28T20:00:00Z","tickers":["AAPL"],
    "llmProvider":"p","llmModel":"m","noteCount":3,"topActions":["AAPL: BUY"],"alertCount":1})";
  test::checkRecordShape<RunSummary>({
      .sample = parseJson(sample),
      .required = {"runID", "createdAt", "tickers", "llmProvider", "llmModel", "noteCount", "topActions", "alertCount"},
      .wrongValues = {{"note count as text", "/noteCount", "\"3\"", "expected integer at noteCount"},
                      {"action label not text", "/topActions/0", "1", "expected string at topActions[0]"}},
  });
  test::expectIdentity<RunSummary>(parseJson(sample));
}

TEST(ResearchRunRecords, StoredRunKeys) {
  const Json stored = {{"request", parseJson(test::kSampleRequest)}, {"response", sampleResponseJson()}};
  test::checkRecordShape<StoredResearchRun>({
      .sample = stored,
      .required = {"request", "response"},
      .wrongValues =
          {
              {"unknown runtime fails the run", "/request/llmRuntime", "\"ollama\"",
               R"(expected one of the known values, not "ollama" at request.llmRuntime)"},
              {"response without alerts", "/response/alerts", "null", "expected value at response.alerts"},
          },
  });
  // An unknown action inside a stored run is coerced, never a failure of the run.
  test::CapturedLog log;
  const auto run = JsonReader(test::withPointer(stored, "/response/recommendations/1/action", "Accumulate"))
                       .as<StoredResearchRun>();
  EXPECT_EQ(run.response.recommendations.at(1).action, RecommendationAction::none);
  EXPECT_EQ(run.response.recommendations.at(1).decodedActionFallback, "Accumulate");
  EXPECT_EQ(log.lines.size(), 1u);
}

TEST(ResearchRunRecords, FormingDetailAndSummary) {
  struct Case {
    const char *description;
    std::vector<Recommendation> recommendations;
    std::vector<std::string> notes;
    std::size_t alertCount;
    std::vector<std::string> topActions;
  };
  const Case cases[] = {
      {"one label per recommendation in order",
       {test::sampleRecommendation("AAPL", RecommendationAction::none),
        test::sampleRecommendation("MSFT", RecommendationAction::buy),
        test::sampleRecommendation("TSLA", RecommendationAction::short_)},
       {"a", "b"},
       1,
       {"AAPL: OBSERVATION", "MSFT: BUY", "TSLA: SHORT"}},
      {"no recommendations, notes or alerts", {}, {}, 0, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    StoredResearchRun run{JsonReader(parseJson(test::kSampleRequest)).as<ResearchRequest>(),
                          JsonReader(sampleResponseJson()).as<ResearchResponse>()};
    run.response.recommendations = c.recommendations;
    run.response.notes = c.notes;
    run.response.alerts.resize(c.alertCount);
    const RunSummary summary = makeRunSummary(run);
    EXPECT_EQ(summary.runID, "RUN-A");
    EXPECT_EQ(summary.tickers, (std::vector<std::string>{"AAPL", "MSFT"}));
    EXPECT_EQ(summary.noteCount, static_cast<std::int64_t>(c.notes.size()));
    EXPECT_EQ(summary.alertCount, static_cast<std::int64_t>(c.alertCount));
    EXPECT_EQ(summary.topActions, c.topActions);

    // The detail is the stored response with its request, field for field.
    Json expected = encodeJson(run.response);
    expected["request"] = encodeJson(run.request);
    EXPECT_EQ(encodeJson(makeRunDetail(run)), expected);
  }
}

} // namespace
} // namespace lv
