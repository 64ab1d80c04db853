// Valid JSON samples of the backtest records. Integer fields hold whole numbers, number fields
// hold fractions, so the shape harness can tell them apart.
#include "tests/core/backtest/BacktestSamples.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv::test {

Json pointSample() {
  return parseJson(R"({"id":"native-2025-01-02","date":"2025-01-02","equity":100250.5,"benchmarkEquity":100100.25,
    "drawdown":0.5,"dailyReturn":0.25,"rollingVolatility":12.5})");
}

Json contributionSample() {
  return parseJson(R"({"id":"allocation-AAPL","ticker":"AAPL","assetClass":"market","weight":0.6,
    "contributionReturn":3.25,"confidence":0,"action":"hold"})");
}

Json agentContributionSample() {
  return parseJson(R"({"agentID":"value-agent","coverage":4,"averageConfidence":61.5,"influenceScore":0.75})");
}

Json tradeSample() {
  return parseJson(R"({"id":"trade-1","ticker":"MSFT","side":"long","quantity":10.5,"entryDate":"2024-02-01",
    "entryPrice":401.25,"exitDate":"2024-03-01","exitPrice":415.5,"pnl":149.625,"returnPct":3.55,
    "commission":0.5,"slippageCost":0.25,"status":"closed"})");
}

Json metricsSample() {
  return parseJson(R"({"sharpe":1.25,"sortino":1.5,"maxDrawdown":8.5,"winRate":55.5,"profitFactor":1.75,
    "avgTrade":12.5,"totalTrades":42})");
}

Json rollingPointSample() { return parseJson(R"({"date":"2025-01-31","value":0.85})"); }

Json candleSample() {
  return parseJson(R"({"date":"2025-01-02T14:30:00Z","open":185.5,"high":187.25,"low":184.5,"close":186.75,
    "volume":1200300,"adjustedClose":186.5})");
}

Json provenanceSample() {
  return parseJson(R"({"provider":"Yahoo Finance chart API","status":"observed","fetchedAt":"2025-01-03T10:00:00Z",
    "observedAt":"2025-01-02T14:30:00Z","warning":""})");
}

Json frozenSeriesSample() {
  Json series = parseJson(R"({"ticker":"AAPL","interval":"1d","source":"Yahoo Finance direct",
    "warning":"delayed","currency":"USD","exchange":"NMS","instrumentType":"EQUITY"})");
  series["candles"] = Json::array({candleSample()});
  series["provenance"] = provenanceSample();
  return series;
}

Json frozenSnapshotSample() {
  Json snapshot = parseJson(R"({"schemaVersion":1,"capturedAt":"2025-01-03T10:00:00Z",
    "requestedStartDate":"2025-01-01","requestedEndDate":"2025-01-31",
    "contentSHA256":"0000000000000000000000000000000000000000000000000000000000000000"})");
  snapshot["series"] = Json::array({frozenSeriesSample()});
  return snapshot;
}

Json foldSample() {
  return parseJson(R"({"id":"fold-1","trainStart":"2024-01-02","trainEnd":"2024-06-28","testStart":"2024-07-01",
    "testEnd":"2024-09-30","testSessions":63,"totalReturn":4.5,"benchmarkReturn":3.25,"alpha":1.25,
    "sharpe":1.1,"maxDrawdown":3.5,"stressedReturn":4.25,"stressedAlpha":1.05})");
}

Json walkForwardReportSample() {
  Json report = parseJson(R"({"version":1,"generatedAt":"2025-01-03T10:00:00Z",
    "strategyHash":"aa","dataHash":"bb","method":"Expanding-window evaluation","initialCapital":100000.5,
    "commissionRate":0.001,"slippageBps":5.5,"costStressMultiplier":2.5,"medianAlpha":1.25,"medianSharpe":1.1,
    "worstDrawdown":3.5,"worstStressedAlpha":1.05,"positiveAlphaFolds":1,"coverageStatus":"FAIL",
    "lookAheadStatus":"PASS","pointInTimeStatus":"NOT TESTED","performanceRubric":"rubric",
    "performanceStatus":"FAIL","conclusion":"did not pass"})");
  report["folds"] = Json::array({foldSample()});
  return report;
}

Json summarySample() {
  Json summary = parseJson(R"json({"runID":"native-bt-1","createdAt":"2025-01-03T10:00:00Z","tickers":["AAPL","MSFT"],
    "initialCapital":100000.5,"commissionRate":0.001,"slippageBps":5.5,"totalReturn":4.5,"maxDrawdown":2.5,
    "maxDrawdownDate":"2025-01-15","hitRate":55.5,"strategyName":"Native daily rule","summaryNote":"note",
    "benchmarkReturn":3.5,"benchmarkName":"Daily equal-weight basket (before costs)","alpha":1.0000001,
    "volatility":14.5,"sharpeRatio":1.2,"sortinoRatio":0.5,"grossExposure":0.5,"netExposure":0.5,
    "riskFiguresMeasured":true})json");
  summary["points"] = Json::array({pointSample()});
  summary["contributions"] = Json::array({contributionSample()});
  summary["agentContributions"] = Json::array({agentContributionSample()});
  summary["tradeLog"] = Json::array({tradeSample()});
  summary["rollingSharpe"] = Json::array({rollingPointSample()});
  summary["metrics"] = metricsSample();
  summary["walkForwardValidation"] = walkForwardReportSample();
  summary["frozenMarketSnapshot"] = frozenSnapshotSample();
  return summary;
}

Json runRequestSample() {
  return parseJson(R"({"strategyScript":"score = 1","tickers":["AAPL","MSFT"],"startDate":"2024-01-02",
    "endDate":"2024-12-31","initialCapital":100000.5,"commissionRate":0.001,"slippageBps":5.5,
    "targetWeights":{"AAPL":0.6,"MSFT":0.4},"rebalanceFrequency":"quarterly"})");
}

Json strategyValidationSample() {
  return parseJson(R"({"isValid":true,"normalizedScript":"score = 1","errors":["e"],"warnings":["w"],
    "previewScore":1.5})");
}

Json comparisonRowSample() {
  return parseJson(R"({"ticker":"AAPL","leftAction":"buy","rightAction":"hold","confidenceDelta":-15,
    "leftConfidence":60,"rightConfidence":75,"leftReasoning":"left","rightReasoning":"right"})");
}

Json runComparisonSample() {
  Json comparison = parseJson(R"({"leftRunID":"run-a","rightRunID":"run-b"})");
  comparison["rows"] = Json::array({comparisonRowSample()});
  return comparison;
}

Json timeframeSample() { return parseJson(R"({"label":"2024","startDate":"2024-01-02","endDate":"2024-12-31"})"); }

Json timeframeResultSample() {
  Json result = timeframeSample();
  result["summary"] = summarySample();
  return result;
}

Json gateSample() { return parseJson(R"({"name":"walk-forward","status":"pass","message":"ok","score":0.75})"); }

Json robustnessReportSample() {
  return parseJson(R"({"robustnessScore":71.5,"outOfSampleSharpeScore":0.5,"medianWindowAlphaScore":0.25,
    "drawdownControlScore":0.75,"deflatedSharpe":0.95,"deflatedSharpeScore":0.5,"dsrObservedSharpe":1.25,
    "dsrBenchmarkSharpe":0.5,"dsrSelectionBiasPenalty":0.25,"dsrTrials":40,"dsrSampleSize":756,
    "dsrTrialSharpeMean":0.5,"dsrTrialSharpeStd":0.25,"dsrObservedPercentile":92.5,"dsrDistributionCount":40,
    "dsrDistributionMode":"empirical","pboEstimate":0.25,"pboTrialCount":16,"pboSelectedTrialCount":4,
    "pboOOSRankMean":0.6,"pboLogitMean":0.4,"pboDistributionMode":"cscv","costStressScore":0.5,
    "sensitivityScore":0.5,"regimeConsistencyScore":0.5,"simplicityScore":0.5,"overfitPenalty":0.1,
    "dataQualityPenalty":0.2,"forwardValidationStatus":"pending","forwardValidationMessage":"not run",
    "externalValidationStatus":"pending","externalValidationMessage":"not run","recommendation":"paper-test"})");
}

Json discoveryStrategySample() {
  Json strategy = parseJson(R"({"rank":1,"id":"cand-1","name":"Momentum","source":"builtIn","technique":"momentum",
    "description":"d","rationale":"r","script":"score = 1","averageReturn":4.5,"combinedReturn":9.5,
    "bestTimeframeReturn":6.5,"worstTimeframeReturn":2.5,"averageAlpha":1.5,"warnings":["thin sample"],
    "robustnessScore":71.5})");
  strategy["timeframeResults"] = Json::array({timeframeResultSample()});
  strategy["validationGates"] = Json::array({gateSample()});
  strategy["robustnessReport"] = robustnessReportSample();
  return strategy;
}

Json rejectedCandidateSample() {
  return parseJson(R"({"id":"cand-2","name":"Mean reversion","source":"mutation","reason":"too few trades"})");
}

Json discoveryResponseSample() {
  Json response = parseJson(R"({"generatedAt":"2025-01-03T10:00:00Z","tickers":["AAPL"],"rankingMetric":"averageAlpha",
    "testedCount":12,"rejectedCount":11,"warnings":["budget reached"]})");
  response["timeframes"] = Json::array({timeframeSample()});
  response["strategies"] = Json::array({discoveryStrategySample()});
  response["rejectedCandidates"] = Json::array({rejectedCandidateSample()});
  return response;
}

Json budgetSample() {
  return parseJson(R"({"maxRuntimeMinutes":30,"maxCandidates":50,"maxFullBacktests":10,"cpuLimit":0.5})");
}

Json generationConfigSample() {
  return parseJson(R"({"includeSavedStrategies":true,"includeBuiltIns":true,"includeMutations":false,
    "includeLocalLLM":false,"allowDegradedWithoutLLM":true,"llmRuntime":"localMLX","preScreenAdapter":"heuristic",
    "allowDegradedPreScreenAdapter":false})");
}

Json validationConfigSample() {
  return parseJson(R"({"walkForwardSplits":3,"holdoutRatio":0.2,"costStressMultipliers":[1.5,2.5],"minTrades":5,
    "maxPbo":0.5,"minDeflatedSharpe":0.25})");
}

Json jobRequestSample() {
  Json request = parseJson(R"({"tickers":["AAPL","MSFT"],"initialCapital":100000.5,"commissionRate":0.001,
    "slippageBps":5.5,"topN":5})");
  request["timeframes"] = Json::array({timeframeSample()});
  request["budget"] = budgetSample();
  request["generation"] = generationConfigSample();
  request["validation"] = validationConfigSample();
  return request;
}

Json jobStatusSample() {
  Json status = parseJson(R"({"jobID":"job-1","status":"completed","phase":"ranking","progressPct":100.5,
    "createdAt":"2025-01-03T10:00:00Z","updatedAt":"2025-01-03T10:05:00Z","completedAt":"2025-01-03T10:05:00Z",
    "error":"none","testedCount":12,"rejectedCount":11})");
  status["request"] = jobRequestSample();
  status["result"] = discoveryResponseSample();
  return status;
}

Json dossierSample() {
  Json dossier = parseJson(R"({"jobID":"job-1","strategyID":"cand-1","generatedAt":"2025-01-03T10:06:00Z",
    "markdown":"# Momentum"})");
  dossier["strategy"] = discoveryStrategySample();
  return dossier;
}

Json forwardScheduleSample() {
  return parseJson(R"({"id":"fwd-1","jobID":"job-1","strategyID":"cand-1","intervalMinutes":1440,
    "benchmarkReturn":2.5,"evidenceRefs":["ev-1"],"notes":["paper only"],"enabled":true,"status":"scheduled",
    "startAt":"2025-01-04","endAt":"2025-03-04","maxRuns":60,"runCount":0,"lastRunAt":"2025-01-04T10:00:00Z",
    "nextRunAt":"2025-01-05T10:00:00Z","lastError":"","consecutiveFailures":0,"createdAt":"2025-01-03T10:06:00Z",
    "updatedAt":"2025-01-03T10:06:00Z"})");
}

} // namespace lv::test
