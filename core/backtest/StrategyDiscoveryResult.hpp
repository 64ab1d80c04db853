// What a strategy discovery run produces: ranked strategies with their timeframe backtests,
// validation gates and robustness scoring, the rejected candidates and the warnings.
#pragma once

#include "core/backtest/BacktestSummary.hpp"

#include "core/foundation/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lv {

// One labelled date range; dates are carried as text, never parsed.
struct BacktestDiscoveryTimeframe {
  std::string label;
  std::string startDate;
  std::string endDate;

  bool operator==(const BacktestDiscoveryTimeframe &) const = default;
};

// One strategy's backtest over one timeframe; a flat object with the timeframe's three keys.
struct BacktestDiscoveryTimeframeResult {
  std::string label;
  std::string startDate;
  std::string endDate;
  BacktestSummary summary;

  bool operator==(const BacktestDiscoveryTimeframeResult &) const = default;
};

struct StrategyValidationGateResult {
  std::string name;
  std::string status;
  std::string message;
  std::optional<double> score;

  bool operator==(const StrategyValidationGateResult &) const = default;
};

// Deflated Sharpe ratio ("dsr") and probability of backtest overfitting ("pbo") figures are optional;
// nothing here derives one score from another.
struct StrategyRobustnessReport {
  double robustnessScore = 0;
  double outOfSampleSharpeScore = 0;
  double medianWindowAlphaScore = 0;
  double drawdownControlScore = 0;
  std::optional<double> deflatedSharpe;
  std::optional<double> deflatedSharpeScore;
  std::optional<double> dsrObservedSharpe;
  std::optional<double> dsrBenchmarkSharpe;
  std::optional<double> dsrSelectionBiasPenalty;
  std::optional<std::int64_t> dsrTrials;
  std::optional<std::int64_t> dsrSampleSize;
  std::optional<double> dsrTrialSharpeMean;
  std::optional<double> dsrTrialSharpeStd;
  std::optional<double> dsrObservedPercentile;
  std::optional<std::int64_t> dsrDistributionCount;
  std::optional<std::string> dsrDistributionMode;
  std::optional<double> pboEstimate;
  std::optional<std::int64_t> pboTrialCount;
  std::optional<std::int64_t> pboSelectedTrialCount;
  std::optional<double> pboOOSRankMean;
  std::optional<double> pboLogitMean;
  std::optional<std::string> pboDistributionMode;
  double costStressScore = 0;
  double sensitivityScore = 0;
  double regimeConsistencyScore = 0;
  double simplicityScore = 0;
  double overfitPenalty = 0;
  double dataQualityPenalty = 0;
  std::optional<std::string> forwardValidationStatus;
  std::optional<std::string> forwardValidationMessage;
  std::optional<std::string> externalValidationStatus;
  std::optional<std::string> externalValidationMessage;
  std::string recommendation;

  bool operator==(const StrategyRobustnessReport &) const = default;
};

// One ranked discovered strategy; identity `id`. No gates and an empty gate list are different values.
struct BacktestDiscoveryStrategy {
  std::int64_t rank = 0;
  std::string id;
  std::string name;
  std::string source;
  std::string technique;
  std::string description;
  std::string rationale;
  std::string script;
  double averageReturn = 0;
  double combinedReturn = 0;
  double bestTimeframeReturn = 0;
  double worstTimeframeReturn = 0;
  double averageAlpha = 0;
  std::vector<BacktestDiscoveryTimeframeResult> timeframeResults;
  std::vector<std::string> warnings;
  std::optional<double> robustnessScore;
  std::optional<std::vector<StrategyValidationGateResult>> validationGates;
  std::optional<StrategyRobustnessReport> robustnessReport;

  bool operator==(const BacktestDiscoveryStrategy &) const = default;
};

// A dropped candidate; identity `id`.
struct BacktestDiscoveryRejectedCandidate {
  std::string id;
  std::string name;
  std::string source;
  std::string reason;

  bool operator==(const BacktestDiscoveryRejectedCandidate &) const = default;
};

// A job's result. The counts are stored as given, never checked against the lists.
struct BacktestDiscoveryResponse {
  std::string generatedAt;
  std::vector<std::string> tickers;
  std::string rankingMetric;
  std::int64_t testedCount = 0;
  std::int64_t rejectedCount = 0;
  std::vector<BacktestDiscoveryTimeframe> timeframes;
  std::vector<BacktestDiscoveryStrategy> strategies;
  std::vector<BacktestDiscoveryRejectedCandidate> rejectedCandidates;
  std::vector<std::string> warnings;

  bool operator==(const BacktestDiscoveryResponse &) const = default;
};

Json toJson(const BacktestDiscoveryTimeframe &value);
Json toJson(const BacktestDiscoveryTimeframeResult &value);
Json toJson(const StrategyValidationGateResult &value);
Json toJson(const StrategyRobustnessReport &value);
Json toJson(const BacktestDiscoveryStrategy &value);
Json toJson(const BacktestDiscoveryRejectedCandidate &value);
Json toJson(const BacktestDiscoveryResponse &value);

void fromJson(const JsonReader &reader, BacktestDiscoveryTimeframe &out);
void fromJson(const JsonReader &reader, BacktestDiscoveryTimeframeResult &out);
void fromJson(const JsonReader &reader, StrategyValidationGateResult &out);
void fromJson(const JsonReader &reader, StrategyRobustnessReport &out);
void fromJson(const JsonReader &reader, BacktestDiscoveryStrategy &out);
void fromJson(const JsonReader &reader, BacktestDiscoveryRejectedCandidate &out);
void fromJson(const JsonReader &reader, BacktestDiscoveryResponse &out);

} // namespace lv
