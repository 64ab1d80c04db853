// The records that describe a strategy discovery job: its request with budget and configuration,
// its state, the dossier of one found strategy and that strategy's forward-test schedule.
#pragma once

#include "core/backtest/StrategyDiscoveryResult.hpp"

#include "core/foundation/JsonFwd.hpp"
#include "core/records/SharedEnums.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lv {

struct StrategyDiscoveryBudget {
  std::int64_t maxRuntimeMinutes = 0;
  std::int64_t maxCandidates = 0;
  std::int64_t maxFullBacktests = 0;
  double cpuLimit = 0;

  bool operator==(const StrategyDiscoveryBudget &) const = default;
};

// `llmRuntime` decodes by exact raw text; any other text fails the config.
struct StrategyDiscoveryGenerationConfig {
  bool includeSavedStrategies = false;
  bool includeBuiltIns = false;
  bool includeMutations = false;
  bool includeLocalLLM = false;
  bool allowDegradedWithoutLLM = false;
  std::optional<LLMRuntime> llmRuntime;
  std::string preScreenAdapter;
  bool allowDegradedPreScreenAdapter = false;

  bool operator==(const StrategyDiscoveryGenerationConfig &) const = default;
};

struct StrategyDiscoveryValidationConfig {
  std::int64_t walkForwardSplits = 0;
  double holdoutRatio = 0;
  std::vector<double> costStressMultipliers;
  std::int64_t minTrades = 0;
  std::optional<double> maxPbo;
  std::optional<double> minDeflatedSharpe;

  bool operator==(const StrategyDiscoveryValidationConfig &) const = default;
};

struct StrategyDiscoveryJobRequest {
  std::vector<std::string> tickers;
  std::vector<BacktestDiscoveryTimeframe> timeframes;
  double initialCapital = 0;
  double commissionRate = 0;
  double slippageBps = 0;
  std::int64_t topN = 0;
  StrategyDiscoveryBudget budget;
  StrategyDiscoveryGenerationConfig generation;
  StrategyDiscoveryValidationConfig validation;

  bool operator==(const StrategyDiscoveryJobRequest &) const = default;
};

// The state of one job; identity `jobID`. Times are texts in no fixed format.
struct StrategyDiscoveryJobStatus {
  std::string jobID;
  std::string status;
  std::string phase;
  double progressPct = 0;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> completedAt;
  std::optional<std::string> error;
  StrategyDiscoveryJobRequest request;
  std::optional<BacktestDiscoveryResponse> result;
  std::int64_t testedCount = 0;
  std::int64_t rejectedCount = 0;

  bool operator==(const StrategyDiscoveryJobStatus &) const = default;
};

// A Markdown report on one discovered strategy.
struct StrategyDiscoveryDossier {
  std::string jobID;
  std::string strategyID;
  std::string generatedAt;
  std::string markdown;
  BacktestDiscoveryStrategy strategy;

  bool operator==(const StrategyDiscoveryDossier &) const = default;
};

// The forward-test schedule of one discovered strategy; identity `id`.
// `lastError` is empty text when the last run did not fail (required, not optional).
struct StrategyDiscoveryForwardScheduleArtifact {
  std::string id;
  std::string jobID;
  std::string strategyID;
  std::int64_t intervalMinutes = 0;
  std::optional<double> benchmarkReturn;
  std::vector<std::string> evidenceRefs;
  std::vector<std::string> notes;
  bool enabled = false;
  std::string status;
  std::optional<std::string> startAt;
  std::optional<std::string> endAt;
  std::optional<std::int64_t> maxRuns;
  std::int64_t runCount = 0;
  std::optional<std::string> lastRunAt;
  std::optional<std::string> nextRunAt;
  std::string lastError;
  std::int64_t consecutiveFailures = 0;
  std::string createdAt;
  std::string updatedAt;

  bool operator==(const StrategyDiscoveryForwardScheduleArtifact &) const = default;
};

Json toJson(const StrategyDiscoveryBudget &value);
Json toJson(const StrategyDiscoveryGenerationConfig &value);
Json toJson(const StrategyDiscoveryValidationConfig &value);
Json toJson(const StrategyDiscoveryJobRequest &value);
Json toJson(const StrategyDiscoveryJobStatus &value);
Json toJson(const StrategyDiscoveryDossier &value);
Json toJson(const StrategyDiscoveryForwardScheduleArtifact &value);

void fromJson(const JsonReader &reader, StrategyDiscoveryBudget &out);
void fromJson(const JsonReader &reader, StrategyDiscoveryGenerationConfig &out);
void fromJson(const JsonReader &reader, StrategyDiscoveryValidationConfig &out);
void fromJson(const JsonReader &reader, StrategyDiscoveryJobRequest &out);
void fromJson(const JsonReader &reader, StrategyDiscoveryJobStatus &out);
void fromJson(const JsonReader &reader, StrategyDiscoveryDossier &out);
void fromJson(const JsonReader &reader, StrategyDiscoveryForwardScheduleArtifact &out);

} // namespace lv
