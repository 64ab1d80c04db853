// JSON forms of the strategy discovery job records.
#include "core/backtest/StrategyDiscoveryJob.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

Json toJson(const StrategyDiscoveryBudget &value) {
  return JsonObjectWriter()
      .field("maxRuntimeMinutes", value.maxRuntimeMinutes)
      .field("maxCandidates", value.maxCandidates)
      .field("maxFullBacktests", value.maxFullBacktests)
      .field("cpuLimit", value.cpuLimit)
      .done();
}

Json toJson(const StrategyDiscoveryGenerationConfig &value) {
  return JsonObjectWriter()
      .field("includeSavedStrategies", value.includeSavedStrategies)
      .field("includeBuiltIns", value.includeBuiltIns)
      .field("includeMutations", value.includeMutations)
      .field("includeLocalLLM", value.includeLocalLLM)
      .field("allowDegradedWithoutLLM", value.allowDegradedWithoutLLM)
      .field("llmRuntime", value.llmRuntime)
      .field("preScreenAdapter", value.preScreenAdapter)
      .field("allowDegradedPreScreenAdapter", value.allowDegradedPreScreenAdapter)
      .done();
}

Json toJson(const StrategyDiscoveryValidationConfig &value) {
  return JsonObjectWriter()
      .field("walkForwardSplits", value.walkForwardSplits)
      .field("holdoutRatio", value.holdoutRatio)
      .field("costStressMultipliers", value.costStressMultipliers)
      .field("minTrades", value.minTrades)
      .field("maxPbo", value.maxPbo)
      .field("minDeflatedSharpe", value.minDeflatedSharpe)
      .done();
}

Json toJson(const StrategyDiscoveryJobRequest &value) {
  return JsonObjectWriter()
      .field("tickers", value.tickers)
      .field("timeframes", value.timeframes)
      .field("initialCapital", value.initialCapital)
      .field("commissionRate", value.commissionRate)
      .field("slippageBps", value.slippageBps)
      .field("topN", value.topN)
      .field("budget", value.budget)
      .field("generation", value.generation)
      .field("validation", value.validation)
      .done();
}

Json toJson(const StrategyDiscoveryJobStatus &value) {
  return JsonObjectWriter()
      .field("jobID", value.jobID)
      .field("status", value.status)
      .field("phase", value.phase)
      .field("progressPct", value.progressPct)
      .field("createdAt", value.createdAt)
      .field("updatedAt", value.updatedAt)
      .field("completedAt", value.completedAt)
      .field("error", value.error)
      .field("request", value.request)
      .field("result", value.result)
      .field("testedCount", value.testedCount)
      .field("rejectedCount", value.rejectedCount)
      .done();
}

Json toJson(const StrategyDiscoveryDossier &value) {
  return JsonObjectWriter()
      .field("jobID", value.jobID)
      .field("strategyID", value.strategyID)
      .field("generatedAt", value.generatedAt)
      .field("markdown", value.markdown)
      .field("strategy", value.strategy)
      .done();
}

Json toJson(const StrategyDiscoveryForwardScheduleArtifact &value) {
  return JsonObjectWriter()
      .field("id", value.id)
      .field("jobID", value.jobID)
      .field("strategyID", value.strategyID)
      .field("intervalMinutes", value.intervalMinutes)
      .field("benchmarkReturn", value.benchmarkReturn)
      .field("evidenceRefs", value.evidenceRefs)
      .field("notes", value.notes)
      .field("enabled", value.enabled)
      .field("status", value.status)
      .field("startAt", value.startAt)
      .field("endAt", value.endAt)
      .field("maxRuns", value.maxRuns)
      .field("runCount", value.runCount)
      .field("lastRunAt", value.lastRunAt)
      .field("nextRunAt", value.nextRunAt)
      .field("lastError", value.lastError)
      .field("consecutiveFailures", value.consecutiveFailures)
      .field("createdAt", value.createdAt)
      .field("updatedAt", value.updatedAt)
      .done();
}

void fromJson(const JsonReader &reader, StrategyDiscoveryBudget &out) {
  out.maxRuntimeMinutes = reader.required<std::int64_t>("maxRuntimeMinutes");
  out.maxCandidates = reader.required<std::int64_t>("maxCandidates");
  out.maxFullBacktests = reader.required<std::int64_t>("maxFullBacktests");
  out.cpuLimit = reader.required<double>("cpuLimit");
}

void fromJson(const JsonReader &reader, StrategyDiscoveryGenerationConfig &out) {
  out.includeSavedStrategies = reader.required<bool>("includeSavedStrategies");
  out.includeBuiltIns = reader.required<bool>("includeBuiltIns");
  out.includeMutations = reader.required<bool>("includeMutations");
  out.includeLocalLLM = reader.required<bool>("includeLocalLLM");
  out.allowDegradedWithoutLLM = reader.required<bool>("allowDegradedWithoutLLM");
  out.llmRuntime = reader.optional<LLMRuntime>("llmRuntime");
  out.preScreenAdapter = reader.required<std::string>("preScreenAdapter");
  out.allowDegradedPreScreenAdapter = reader.required<bool>("allowDegradedPreScreenAdapter");
}

void fromJson(const JsonReader &reader, StrategyDiscoveryValidationConfig &out) {
  out.walkForwardSplits = reader.required<std::int64_t>("walkForwardSplits");
  out.holdoutRatio = reader.required<double>("holdoutRatio");
  out.costStressMultipliers = reader.required<std::vector<double>>("costStressMultipliers");
  out.minTrades = reader.required<std::int64_t>("minTrades");
  out.maxPbo = reader.optional<double>("maxPbo");
  out.minDeflatedSharpe = reader.optional<double>("minDeflatedSharpe");
}

void fromJson(const JsonReader &reader, StrategyDiscoveryJobRequest &out) {
  out.tickers = reader.required<std::vector<std::string>>("tickers");
  out.timeframes = reader.required<std::vector<BacktestDiscoveryTimeframe>>("timeframes");
  out.initialCapital = reader.required<double>("initialCapital");
  out.commissionRate = reader.required<double>("commissionRate");
  out.slippageBps = reader.required<double>("slippageBps");
  out.topN = reader.required<std::int64_t>("topN");
  out.budget = reader.required<StrategyDiscoveryBudget>("budget");
  out.generation = reader.required<StrategyDiscoveryGenerationConfig>("generation");
  out.validation = reader.required<StrategyDiscoveryValidationConfig>("validation");
}

void fromJson(const JsonReader &reader, StrategyDiscoveryJobStatus &out) {
  out.jobID = reader.required<std::string>("jobID");
  out.status = reader.required<std::string>("status");
  out.phase = reader.required<std::string>("phase");
  out.progressPct = reader.required<double>("progressPct");
  out.createdAt = reader.required<std::string>("createdAt");
  out.updatedAt = reader.required<std::string>("updatedAt");
  out.completedAt = reader.optional<std::string>("completedAt");
  out.error = reader.optional<std::string>("error");
  out.request = reader.required<StrategyDiscoveryJobRequest>("request");
  out.result = reader.optional<BacktestDiscoveryResponse>("result");
  out.testedCount = reader.required<std::int64_t>("testedCount");
  out.rejectedCount = reader.required<std::int64_t>("rejectedCount");
}

void fromJson(const JsonReader &reader, StrategyDiscoveryDossier &out) {
  out.jobID = reader.required<std::string>("jobID");
  out.strategyID = reader.required<std::string>("strategyID");
  out.generatedAt = reader.required<std::string>("generatedAt");
  out.markdown = reader.required<std::string>("markdown");
  out.strategy = reader.required<BacktestDiscoveryStrategy>("strategy");
}

void fromJson(const JsonReader &reader, StrategyDiscoveryForwardScheduleArtifact &out) {
  out.id = reader.required<std::string>("id");
  out.jobID = reader.required<std::string>("jobID");
  out.strategyID = reader.required<std::string>("strategyID");
  out.intervalMinutes = reader.required<std::int64_t>("intervalMinutes");
  out.benchmarkReturn = reader.optional<double>("benchmarkReturn");
  out.evidenceRefs = reader.required<std::vector<std::string>>("evidenceRefs");
  out.notes = reader.required<std::vector<std::string>>("notes");
  out.enabled = reader.required<bool>("enabled");
  out.status = reader.required<std::string>("status");
  out.startAt = reader.optional<std::string>("startAt");
  out.endAt = reader.optional<std::string>("endAt");
  out.maxRuns = reader.optional<std::int64_t>("maxRuns");
  out.runCount = reader.required<std::int64_t>("runCount");
  out.lastRunAt = reader.optional<std::string>("lastRunAt");
  out.nextRunAt = reader.optional<std::string>("nextRunAt");
  out.lastError = reader.required<std::string>("lastError");
  out.consecutiveFailures = reader.required<std::int64_t>("consecutiveFailures");
  out.createdAt = reader.required<std::string>("createdAt");
  out.updatedAt = reader.required<std::string>("updatedAt");
}

} // namespace lv
