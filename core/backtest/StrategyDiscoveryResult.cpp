// JSON forms of the strategy discovery result records.
#include "core/backtest/StrategyDiscoveryResult.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

Json toJson(const BacktestDiscoveryTimeframe &value) {
  return JsonObjectWriter()
      .field("label", value.label)
      .field("startDate", value.startDate)
      .field("endDate", value.endDate)
      .done();
}

Json toJson(const BacktestDiscoveryTimeframeResult &value) {
  return JsonObjectWriter()
      .field("label", value.label)
      .field("startDate", value.startDate)
      .field("endDate", value.endDate)
      .field("summary", value.summary)
      .done();
}

Json toJson(const StrategyValidationGateResult &value) {
  return JsonObjectWriter()
      .field("name", value.name)
      .field("status", value.status)
      .field("message", value.message)
      .field("score", value.score)
      .done();
}

Json toJson(const StrategyRobustnessReport &value) {
  return JsonObjectWriter()
      .field("robustnessScore", value.robustnessScore)
      .field("outOfSampleSharpeScore", value.outOfSampleSharpeScore)
      .field("medianWindowAlphaScore", value.medianWindowAlphaScore)
      .field("drawdownControlScore", value.drawdownControlScore)
      .field("deflatedSharpe", value.deflatedSharpe)
      .field("deflatedSharpeScore", value.deflatedSharpeScore)
      .field("dsrObservedSharpe", value.dsrObservedSharpe)
      .field("dsrBenchmarkSharpe", value.dsrBenchmarkSharpe)
      .field("dsrSelectionBiasPenalty", value.dsrSelectionBiasPenalty)
      .field("dsrTrials", value.dsrTrials)
      .field("dsrSampleSize", value.dsrSampleSize)
      .field("dsrTrialSharpeMean", value.dsrTrialSharpeMean)
      .field("dsrTrialSharpeStd", value.dsrTrialSharpeStd)
      .field("dsrObservedPercentile", value.dsrObservedPercentile)
      .field("dsrDistributionCount", value.dsrDistributionCount)
      .field("dsrDistributionMode", value.dsrDistributionMode)
      .field("pboEstimate", value.pboEstimate)
      .field("pboTrialCount", value.pboTrialCount)
      .field("pboSelectedTrialCount", value.pboSelectedTrialCount)
      .field("pboOOSRankMean", value.pboOOSRankMean)
      .field("pboLogitMean", value.pboLogitMean)
      .field("pboDistributionMode", value.pboDistributionMode)
      .field("costStressScore", value.costStressScore)
      .field("sensitivityScore", value.sensitivityScore)
      .field("regimeConsistencyScore", value.regimeConsistencyScore)
      .field("simplicityScore", value.simplicityScore)
      .field("overfitPenalty", value.overfitPenalty)
      .field("dataQualityPenalty", value.dataQualityPenalty)
      .field("forwardValidationStatus", value.forwardValidationStatus)
      .field("forwardValidationMessage", value.forwardValidationMessage)
      .field("externalValidationStatus", value.externalValidationStatus)
      .field("externalValidationMessage", value.externalValidationMessage)
      .field("recommendation", value.recommendation)
      .done();
}

Json toJson(const BacktestDiscoveryStrategy &value) {
  return JsonObjectWriter()
      .field("rank", value.rank)
      .field("id", value.id)
      .field("name", value.name)
      .field("source", value.source)
      .field("technique", value.technique)
      .field("description", value.description)
      .field("rationale", value.rationale)
      .field("script", value.script)
      .field("averageReturn", value.averageReturn)
      .field("combinedReturn", value.combinedReturn)
      .field("bestTimeframeReturn", value.bestTimeframeReturn)
      .field("worstTimeframeReturn", value.worstTimeframeReturn)
      .field("averageAlpha", value.averageAlpha)
      .field("timeframeResults", value.timeframeResults)
      .field("warnings", value.warnings)
      .field("robustnessScore", value.robustnessScore)
      .field("validationGates", value.validationGates)
      .field("robustnessReport", value.robustnessReport)
      .done();
}

Json toJson(const BacktestDiscoveryRejectedCandidate &value) {
  return JsonObjectWriter()
      .field("id", value.id)
      .field("name", value.name)
      .field("source", value.source)
      .field("reason", value.reason)
      .done();
}

Json toJson(const BacktestDiscoveryResponse &value) {
  return JsonObjectWriter()
      .field("generatedAt", value.generatedAt)
      .field("tickers", value.tickers)
      .field("rankingMetric", value.rankingMetric)
      .field("testedCount", value.testedCount)
      .field("rejectedCount", value.rejectedCount)
      .field("timeframes", value.timeframes)
      .field("strategies", value.strategies)
      .field("rejectedCandidates", value.rejectedCandidates)
      .field("warnings", value.warnings)
      .done();
}

void fromJson(const JsonReader &reader, BacktestDiscoveryTimeframe &out) {
  out.label = reader.required<std::string>("label");
  out.startDate = reader.required<std::string>("startDate");
  out.endDate = reader.required<std::string>("endDate");
}

void fromJson(const JsonReader &reader, BacktestDiscoveryTimeframeResult &out) {
  out.label = reader.required<std::string>("label");
  out.startDate = reader.required<std::string>("startDate");
  out.endDate = reader.required<std::string>("endDate");
  out.summary = reader.required<BacktestSummary>("summary");
}

void fromJson(const JsonReader &reader, StrategyValidationGateResult &out) {
  out.name = reader.required<std::string>("name");
  out.status = reader.required<std::string>("status");
  out.message = reader.required<std::string>("message");
  out.score = reader.optional<double>("score");
}

void fromJson(const JsonReader &reader, StrategyRobustnessReport &out) {
  out.robustnessScore = reader.required<double>("robustnessScore");
  out.outOfSampleSharpeScore = reader.required<double>("outOfSampleSharpeScore");
  out.medianWindowAlphaScore = reader.required<double>("medianWindowAlphaScore");
  out.drawdownControlScore = reader.required<double>("drawdownControlScore");
  out.deflatedSharpe = reader.optional<double>("deflatedSharpe");
  out.deflatedSharpeScore = reader.optional<double>("deflatedSharpeScore");
  out.dsrObservedSharpe = reader.optional<double>("dsrObservedSharpe");
  out.dsrBenchmarkSharpe = reader.optional<double>("dsrBenchmarkSharpe");
  out.dsrSelectionBiasPenalty = reader.optional<double>("dsrSelectionBiasPenalty");
  out.dsrTrials = reader.optional<std::int64_t>("dsrTrials");
  out.dsrSampleSize = reader.optional<std::int64_t>("dsrSampleSize");
  out.dsrTrialSharpeMean = reader.optional<double>("dsrTrialSharpeMean");
  out.dsrTrialSharpeStd = reader.optional<double>("dsrTrialSharpeStd");
  out.dsrObservedPercentile = reader.optional<double>("dsrObservedPercentile");
  out.dsrDistributionCount = reader.optional<std::int64_t>("dsrDistributionCount");
  out.dsrDistributionMode = reader.optional<std::string>("dsrDistributionMode");
  out.pboEstimate = reader.optional<double>("pboEstimate");
  out.pboTrialCount = reader.optional<std::int64_t>("pboTrialCount");
  out.pboSelectedTrialCount = reader.optional<std::int64_t>("pboSelectedTrialCount");
  out.pboOOSRankMean = reader.optional<double>("pboOOSRankMean");
  out.pboLogitMean = reader.optional<double>("pboLogitMean");
  out.pboDistributionMode = reader.optional<std::string>("pboDistributionMode");
  out.costStressScore = reader.required<double>("costStressScore");
  out.sensitivityScore = reader.required<double>("sensitivityScore");
  out.regimeConsistencyScore = reader.required<double>("regimeConsistencyScore");
  out.simplicityScore = reader.required<double>("simplicityScore");
  out.overfitPenalty = reader.required<double>("overfitPenalty");
  out.dataQualityPenalty = reader.required<double>("dataQualityPenalty");
  out.forwardValidationStatus = reader.optional<std::string>("forwardValidationStatus");
  out.forwardValidationMessage = reader.optional<std::string>("forwardValidationMessage");
  out.externalValidationStatus = reader.optional<std::string>("externalValidationStatus");
  out.externalValidationMessage = reader.optional<std::string>("externalValidationMessage");
  out.recommendation = reader.required<std::string>("recommendation");
}

void fromJson(const JsonReader &reader, BacktestDiscoveryStrategy &out) {
  out.rank = reader.required<std::int64_t>("rank");
  out.id = reader.required<std::string>("id");
  out.name = reader.required<std::string>("name");
  out.source = reader.required<std::string>("source");
  out.technique = reader.required<std::string>("technique");
  out.description = reader.required<std::string>("description");
  out.rationale = reader.required<std::string>("rationale");
  out.script = reader.required<std::string>("script");
  out.averageReturn = reader.required<double>("averageReturn");
  out.combinedReturn = reader.required<double>("combinedReturn");
  out.bestTimeframeReturn = reader.required<double>("bestTimeframeReturn");
  out.worstTimeframeReturn = reader.required<double>("worstTimeframeReturn");
  out.averageAlpha = reader.required<double>("averageAlpha");
  out.timeframeResults = reader.required<std::vector<BacktestDiscoveryTimeframeResult>>("timeframeResults");
  out.warnings = reader.required<std::vector<std::string>>("warnings");
  out.robustnessScore = reader.optional<double>("robustnessScore");
  out.validationGates = reader.optional<std::vector<StrategyValidationGateResult>>("validationGates");
  out.robustnessReport = reader.optional<StrategyRobustnessReport>("robustnessReport");
}

void fromJson(const JsonReader &reader, BacktestDiscoveryRejectedCandidate &out) {
  out.id = reader.required<std::string>("id");
  out.name = reader.required<std::string>("name");
  out.source = reader.required<std::string>("source");
  out.reason = reader.required<std::string>("reason");
}

void fromJson(const JsonReader &reader, BacktestDiscoveryResponse &out) {
  out.generatedAt = reader.required<std::string>("generatedAt");
  out.tickers = reader.required<std::vector<std::string>>("tickers");
  out.rankingMetric = reader.required<std::string>("rankingMetric");
  out.testedCount = reader.required<std::int64_t>("testedCount");
  out.rejectedCount = reader.required<std::int64_t>("rejectedCount");
  out.timeframes = reader.required<std::vector<BacktestDiscoveryTimeframe>>("timeframes");
  out.strategies = reader.required<std::vector<BacktestDiscoveryStrategy>>("strategies");
  out.rejectedCandidates = reader.required<std::vector<BacktestDiscoveryRejectedCandidate>>("rejectedCandidates");
  out.warnings = reader.required<std::vector<std::string>>("warnings");
}

} // namespace lv
