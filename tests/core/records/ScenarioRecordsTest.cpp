// Scenario simulation records: JSON forms, nested failures and map equality.
#include "core/records/ScenarioRecords.hpp"

#include "tests/support/RecordShapeHarness.hpp"

namespace lv {
namespace {

const char *kPoint = R"({"step":2,"averageSentiment":0.25,"bullCount":7,"bearCount":3,"neutralCount":5})";
const char *kArchetype =
    R"({"archetype":"momentum","finalAction":"buy","averageSentiment":0.6,"keyReasoning":"trend intact"})";
const char *kImpact = R"({"ticker":"XOM","predictedDirection":"up","confidence":0.7,"sentimentScore":0.35})";
const char *kExchange = R"({"agentId":"a-3","agentName":"Value Vera","archetype":"value","question":"Why?",
  "answer":"Cheap on cash flow.","sentiment":-0.1})";

std::string report() {
  return std::string(R"({"consensusDirection":"bullish","consensusStrength":0.62,"sentimentTimeline":[)") + kPoint +
         R"(],"archetypeBreakdown":{"momentum":)" + kArchetype + R"(},"tickerImpacts":{"XOM":)" + kImpact +
         R"(},"focusGroups":[)" + kExchange + "]}";
}

std::string run(const std::string &reportText) {
  return R"({"id":"scn-1","title":"Oil shock","inputText":"Strait closes","inputType":"headline",
    "tickers":["XOM","CVX"],"agentCount":15,"status":"completed","errorMessage":"none","createdAt":"2024-05-01T00:00:00Z",
    "completedAt":"2024-05-01T00:05:00Z","report":)" +
         reportText + "}";
}

TEST(ScenarioRecords, JsonShapes) {
  test::checkShapes({
      {{"sentiment point", parseJson(kPoint), {"step", "averageSentiment", "bullCount", "bearCount", "neutralCount"}, {}},
       &test::checkRecordShape<SentimentPoint>},
      {{"archetype result", parseJson(kArchetype), {"archetype", "finalAction", "averageSentiment", "keyReasoning"}, {}},
       &test::checkRecordShape<ArchetypeResult>},
      {{"ticker impact", parseJson(kImpact), {"ticker", "predictedDirection", "confidence", "sentimentScore"}, {}},
       &test::checkRecordShape<TickerImpactScenario>},
      {{"focus group exchange", parseJson(kExchange), {"agentId", "agentName", "archetype", "question", "answer", "sentiment"}, {}},
       &test::checkRecordShape<FocusGroupExchange>},
      {{"report", parseJson(report()),
        {"consensusDirection", "consensusStrength", "sentimentTimeline", "archetypeBreakdown", "tickerImpacts"},
        {"focusGroups"}},
       &test::checkRecordShape<ScenarioReport>},
      {{"run", parseJson(run(report())), {"id", "title", "inputText", "inputType", "tickers", "agentCount", "status", "createdAt"},
        {"errorMessage", "completedAt", "report"}},
       &test::checkRecordShape<ScenarioRun>},
  });
}

TEST(ScenarioRecords, NestedFailuresFailTheRun) {
  Json brokenReport = parseJson(report());
  brokenReport.erase("consensusStrength");
  Json brokenImpact = parseJson(report());
  brokenImpact["tickerImpacts"]["XOM"]["confidence"] = "high";
  Json fractionalStep = parseJson(report());
  fractionalStep["sentimentTimeline"][0]["step"] = 2.5;
  test::checkMalformed({
      {"report without consensusStrength", parseJson(run(brokenReport.dump())), &test::decodeFailure<ScenarioRun>,
       "expected value at report.consensusStrength"},
      {"impact with a text confidence", parseJson(run(brokenImpact.dump())), &test::decodeFailure<ScenarioRun>,
       "expected number at report.tickerImpacts.XOM.confidence"},
      {"fractional step", parseJson(run(fractionalStep.dump())), &test::decodeFailure<ScenarioRun>,
       "expected integer at report.sentimentTimeline[0].step"},
  });
}

TEST(ScenarioRecords, FocusGroupsAndMapsCompareAsValues) {
  const std::string head = R"({"consensusDirection":"flat","consensusStrength":0,"sentimentTimeline":[],)";
  const auto none = decodeJsonText<ScenarioReport>(head + R"("archetypeBreakdown":{},"tickerImpacts":{}})");
  const auto empty = decodeJsonText<ScenarioReport>(head + R"("archetypeBreakdown":{},"tickerImpacts":{},"focusGroups":[]})");
  EXPECT_FALSE(none.focusGroups.has_value());
  ASSERT_TRUE(empty.focusGroups.has_value());
  EXPECT_TRUE(empty.focusGroups->empty());
  EXPECT_FALSE(none == empty);
  EXPECT_EQ(encodeJson(empty).at("focusGroups"), Json::array());

  const std::string a = std::string(R"("archetypeBreakdown":{"momentum":)") + kArchetype + R"(,"value":)" + kArchetype + "}";
  const std::string b = std::string(R"("archetypeBreakdown":{"value":)") + kArchetype + R"(,"momentum":)" + kArchetype + "}";
  EXPECT_TRUE(decodeJsonText<ScenarioReport>(head + a + R"(,"tickerImpacts":{}})") ==
              decodeJsonText<ScenarioReport>(head + b + R"(,"tickerImpacts":{}})"));
}

TEST(ScenarioRecords, RunWithoutOptionalsRoundTrips) {
  const ScenarioRun bare{.id = "scn-2", .title = "t", .inputText = "i", .inputType = "text", .tickers = {"SPY"},
                         .agentCount = 15, .status = "queued", .createdAt = "2024-05-01T00:00:00Z"};
  const Json written = encodeJson(bare);
  EXPECT_FALSE(written.contains("errorMessage") || written.contains("completedAt") || written.contains("report"));
  EXPECT_TRUE(JsonReader(written).as<ScenarioRun>() == bare);
}

} // namespace
} // namespace lv
