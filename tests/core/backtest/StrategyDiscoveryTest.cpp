// The strategy discovery records: shapes, optional-versus-empty lists and spreading failures.
#include "core/backtest/StrategyDiscoveryJob.hpp"

#include "tests/core/backtest/BacktestSamples.hpp"
#include "tests/support/RecordShapeHarness.hpp"

#include <gtest/gtest.h>

namespace lv {
namespace {

TEST(StrategyDiscovery, ResultShapes) {
  test::checkRecordShape<BacktestDiscoveryTimeframe>(
      {"timeframe", test::timeframeSample(), {"label", "startDate", "endDate"}, {}});
  test::checkRecordShape<BacktestDiscoveryTimeframeResult>(
      {"timeframe result", test::timeframeResultSample(), {"label", "startDate", "endDate", "summary"}, {}});
  test::checkRecordShape<StrategyValidationGateResult>(
      {"gate", test::gateSample(), {"name", "status", "message"}, {"score"}});
  test::checkRecordShape<StrategyRobustnessReport>(
      {"robustness report",
       test::robustnessReportSample(),
       {"robustnessScore", "outOfSampleSharpeScore", "medianWindowAlphaScore", "drawdownControlScore",
        "costStressScore", "sensitivityScore", "regimeConsistencyScore", "simplicityScore", "overfitPenalty",
        "dataQualityPenalty", "recommendation"},
       {"deflatedSharpe",
        "deflatedSharpeScore",
        "dsrObservedSharpe",
        "dsrBenchmarkSharpe",
        "dsrSelectionBiasPenalty",
        "dsrTrials",
        "dsrSampleSize",
        "dsrTrialSharpeMean",
        "dsrTrialSharpeStd",
        "dsrObservedPercentile",
        "dsrDistributionCount",
        "dsrDistributionMode",
        "pboEstimate",
        "pboTrialCount",
        "pboSelectedTrialCount",
        "pboOOSRankMean",
        "pboLogitMean",
        "pboDistributionMode",
        "forwardValidationStatus",
        "forwardValidationMessage",
        "externalValidationStatus",
        "externalValidationMessage"}});
  test::checkRecordShape<BacktestDiscoveryStrategy>(
      {"strategy",
       test::discoveryStrategySample(),
       {"rank", "id", "name", "source", "technique", "description", "rationale", "script", "averageReturn",
        "combinedReturn", "bestTimeframeReturn", "worstTimeframeReturn", "averageAlpha", "timeframeResults",
        "warnings"},
       {"robustnessScore", "validationGates", "robustnessReport"}});
  test::checkRecordShape<BacktestDiscoveryRejectedCandidate>(
      {"rejected candidate", test::rejectedCandidateSample(), {"id", "name", "source", "reason"}, {}});
  test::checkRecordShape<BacktestDiscoveryResponse>(
      {"response",
       test::discoveryResponseSample(),
       {"generatedAt", "tickers", "rankingMetric", "testedCount", "rejectedCount", "timeframes", "strategies",
        "rejectedCandidates", "warnings"},
       {}});
}

TEST(StrategyDiscovery, JobShapes) {
  test::checkRecordShape<StrategyDiscoveryBudget>(
      {"budget", test::budgetSample(), {"maxRuntimeMinutes", "maxCandidates", "maxFullBacktests", "cpuLimit"}, {}});
  test::checkRecordShape<StrategyDiscoveryGenerationConfig>(
      {"generation config",
       test::generationConfigSample(),
       {"includeSavedStrategies", "includeBuiltIns", "includeMutations", "includeLocalLLM", "allowDegradedWithoutLLM",
        "preScreenAdapter", "allowDegradedPreScreenAdapter"},
       {"llmRuntime"}});
  test::checkRecordShape<StrategyDiscoveryValidationConfig>(
      {"validation config",
       test::validationConfigSample(),
       {"walkForwardSplits", "holdoutRatio", "costStressMultipliers", "minTrades"},
       {"maxPbo", "minDeflatedSharpe"}});
  test::checkRecordShape<StrategyDiscoveryJobRequest>({"job request",
                                                       test::jobRequestSample(),
                                                       {"tickers", "timeframes", "initialCapital", "commissionRate",
                                                        "slippageBps", "topN", "budget", "generation", "validation"},
                                                       {}});
  test::checkRecordShape<StrategyDiscoveryJobStatus>(
      {"job status",
       test::jobStatusSample(),
       {"jobID", "status", "phase", "progressPct", "createdAt", "updatedAt", "request", "testedCount", "rejectedCount"},
       {"completedAt", "error", "result"}});
  test::checkRecordShape<StrategyDiscoveryDossier>(
      {"dossier", test::dossierSample(), {"jobID", "strategyID", "generatedAt", "markdown", "strategy"}, {}});
  test::checkRecordShape<StrategyDiscoveryForwardScheduleArtifact>(
      {"forward schedule",
       test::forwardScheduleSample(),
       {"id", "jobID", "strategyID", "intervalMinutes", "evidenceRefs", "notes", "enabled", "status", "runCount",
        "lastError", "consecutiveFailures", "createdAt", "updatedAt"},
       {"benchmarkReturn", "startAt", "endAt", "maxRuns", "lastRunAt", "nextRunAt"}});
}

TEST(StrategyDiscovery, NoGatesAndAnEmptyGateListStayDistinct) {
  Json empty = test::discoveryStrategySample();
  empty["validationGates"] = Json::array();
  Json none = test::discoveryStrategySample();
  none.erase("validationGates");
  const auto withEmpty = test::decodeRecord<BacktestDiscoveryStrategy>(empty);
  const auto withNone = test::decodeRecord<BacktestDiscoveryStrategy>(none);
  ASSERT_TRUE(withEmpty.validationGates.has_value());
  EXPECT_TRUE(withEmpty.validationGates->empty());
  EXPECT_FALSE(withNone.validationGates.has_value());
  EXPECT_NE(withEmpty, withNone);
  EXPECT_EQ(encodeJson(withEmpty).at("validationGates"), Json::array());
  EXPECT_FALSE(encodeJson(withNone).contains("validationGates"));
}

TEST(StrategyDiscovery, OneBadNestedRecordFailsEverythingAroundIt) {
  struct Case {
    const char *description;
    std::function<void(Json &)> spoil;
    const char *path;
  };
  const Case cases[] = {
      {"report without recommendation",
       [](Json &j) { j["result"]["strategies"][0]["robustnessReport"].erase("recommendation"); },
       "result.strategies[0].robustnessReport.recommendation"},
      {"rejected candidate without reason", [](Json &j) { j["result"]["rejectedCandidates"][0].erase("reason"); },
       "result.rejectedCandidates[0].reason"},
      {"timeframe result without summary",
       [](Json &j) { j["result"]["strategies"][0]["timeframeResults"][0].erase("summary"); },
       "result.strategies[0].timeframeResults[0].summary"},
      {"summary inside a timeframe result missing a list",
       [](Json &j) { j["result"]["strategies"][0]["timeframeResults"][0]["summary"].erase("tradeLog"); },
       "result.strategies[0].timeframeResults[0].summary.tradeLog"},
      {"gate score as text", [](Json &j) { j["result"]["strategies"][0]["validationGates"][0]["score"] = "0.7"; },
       "result.strategies[0].validationGates[0].score"},
      {"fractional rank", [](Json &j) { j["result"]["strategies"][0]["rank"] = 1.5; }, "result.strategies[0].rank"},
      {"boolean given as number", [](Json &j) { j["request"]["generation"]["includeMutations"] = 1; },
       "request.generation.includeMutations"},
      {"runtime in another case", [](Json &j) { j["request"]["generation"]["llmRuntime"] = "localmlx"; },
       "request.generation.llmRuntime"},
      {"runtime padded with a blank", [](Json &j) { j["request"]["generation"]["llmRuntime"] = "cloud "; },
       "request.generation.llmRuntime"},
      {"validation without multipliers", [](Json &j) { j["request"]["validation"].erase("costStressMultipliers"); },
       "request.validation.costStressMultipliers"},
      {"fractional topN", [](Json &j) { j["request"]["topN"] = 5.5; }, "request.topN"},
      {"key spelled jobId",
       [](Json &j) {
         j["jobId"] = j["jobID"];
         j.erase("jobID");
       },
       "jobID"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Json status = test::jobStatusSample();
    c.spoil(status);
    test::expectFailsAt<StrategyDiscoveryJobStatus>(status, c.path);
  }
}

TEST(StrategyDiscovery, EmptyListsAndWholeNumbersDecode) {
  Json response = test::discoveryResponseSample();
  for (const char *list : {"strategies", "rejectedCandidates", "warnings", "timeframes", "tickers"})
    response[list] = Json::array();
  const auto decoded = test::decodeRecord<BacktestDiscoveryResponse>(response);
  EXPECT_TRUE(decoded.strategies.empty());
  EXPECT_EQ(decoded.testedCount, 12) << "counts are stored as given";

  Json request = test::jobRequestSample();
  request["initialCapital"] = 250;
  request["validation"]["costStressMultipliers"] = Json::array();
  const auto jobRequest = test::decodeRecord<StrategyDiscoveryJobRequest>(request);
  EXPECT_EQ(jobRequest.initialCapital, 250.0);
  EXPECT_TRUE(jobRequest.validation.costStressMultipliers.empty());
}

TEST(StrategyDiscovery, DatesAreCarriedUnread) {
  Json status = test::jobStatusSample();
  status["createdAt"] = "yesterday";
  status["request"]["timeframes"][0]["startDate"] = "not a date";
  const auto decoded = test::decodeRecord<StrategyDiscoveryJobStatus>(status);
  EXPECT_EQ(decoded.createdAt, "yesterday");
  EXPECT_EQ(decoded.request.timeframes[0].startDate, "not a date");
}

TEST(StrategyDiscovery, SameIdentityStillComparesEveryField) {
  const auto status = test::decodeRecord<StrategyDiscoveryJobStatus>(test::jobStatusSample());
  auto progressed = status;
  progressed.progressPct = 50;
  EXPECT_EQ(progressed.jobID, status.jobID);
  EXPECT_NE(progressed, status);

  const auto strategy = test::decodeRecord<BacktestDiscoveryStrategy>(test::discoveryStrategySample());
  auto warned = strategy;
  warned.warnings.push_back("another");
  EXPECT_NE(warned, strategy);
}

} // namespace
} // namespace lv
