// The walk-forward verdict of one frozen strategy: its folds, figures, fixed statements and hashes.
#pragma once

#include "core/backtest/BacktestRunRequest.hpp"

#include "core/foundation/JsonFwd.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

// One out-of-sample fold; identity `id` ("fold-1", ...). Figures in the backtest summary's units.
struct WalkForwardFoldResult {
  std::string id;
  std::string trainStart;
  std::string trainEnd;
  std::string testStart;
  std::string testEnd;
  std::int64_t testSessions = 0;
  double totalReturn = 0;
  double benchmarkReturn = 0;
  double alpha = 0;
  double sharpe = 0;
  double maxDrawdown = 0;
  double stressedReturn = 0;
  double stressedAlpha = 0;

  bool operator==(const WalkForwardFoldResult &) const = default;
};

struct WalkForwardValidationReport {
  std::int64_t version = 1;
  std::string generatedAt;
  std::string strategyHash;
  std::string dataHash;
  std::string method;
  double initialCapital = 0;
  double commissionRate = 0;
  double slippageBps = 0;
  std::vector<WalkForwardFoldResult> folds;
  double costStressMultiplier = 0;
  double medianAlpha = 0;
  double medianSharpe = 0;
  double worstDrawdown = 0;
  double worstStressedAlpha = 0;
  std::int64_t positiveAlphaFolds = 0;
  std::string coverageStatus;
  std::string lookAheadStatus;
  std::string pointInTimeStatus;
  std::string performanceRubric;
  std::string performanceStatus;
  std::string conclusion;

  bool operator==(const WalkForwardValidationReport &) const = default;
};

inline constexpr std::string_view kWalkForwardMethod =
    "Expanding-window evaluation of one frozen strategy over non-overlapping out-of-sample folds; no parameter "
    "fitting or model retraining.";
inline constexpr std::string_view kWalkForwardLookAheadStatus =
    "PASS — signals use prior-session inputs and each fold begins after its recorded training boundary.";
inline constexpr std::string_view kWalkForwardPointInTimeStatus =
    "NOT TESTED — adjusted market candles were checked for alignment, not independently audited against an "
    "as-published vendor archive.";
inline constexpr std::string_view kWalkForwardPerformanceRubric =
    "PASS requires positive median alpha, positive median Sharpe, positive alpha in at least two thirds of folds, "
    "and positive alpha in every doubled-cost fold.";
inline constexpr std::string_view kWalkForwardPassConclusion =
    "The frozen strategy passed the declared fold and doubled-cost rubric. This is historical evidence, not proof "
    "of future returns.";
inline constexpr std::string_view kWalkForwardFailConclusion =
    "The frozen strategy did not pass the declared fold and doubled-cost rubric. It must not be promoted as robust.";

// Middle value of the ascending order, mean of the two middle values for an even count, 0 when empty,
// NaN when any value is NaN.
double medianOf(std::vector<double> values);

// "PASS" when there are exactly `requestedFoldCount` folds and each has at least 5 test sessions.
std::string walkForwardCoverageStatus(const std::vector<WalkForwardFoldResult> &folds, std::int64_t requestedFoldCount);

// The figures a report derives from its folds, and the rubric verdict over them.
struct WalkForwardFigures {
  double medianAlpha = 0;
  double medianSharpe = 0;
  double worstDrawdown = 0;      // largest fold drawdown; 0 without folds
  double worstStressedAlpha = 0; // smallest stressed alpha; 0 without folds
  std::int64_t positiveAlphaFolds = 0;
  std::string coverageStatus;
  std::string performanceStatus;
  std::string conclusion;
};

// "PASS" needs positive median alpha and Sharpe, at least ceil(2 × requested ÷ 3) positive-alpha
// folds and a positive worst stressed alpha.
WalkForwardFigures walkForwardFigures(const std::vector<WalkForwardFoldResult> &folds, std::int64_t requestedFoldCount);

// What a validation measured; makeWalkForwardReport adds the derived figures and fixed statements.
struct WalkForwardReportBasis {
  std::string generatedAt;
  std::string strategyHash;
  std::string dataHash;
  double initialCapital = 0;
  double commissionRate = 0;
  double slippageBps = 0;
  std::vector<WalkForwardFoldResult> folds;
  double costStressMultiplier = 0;
  std::int64_t requestedFoldCount = 0;
};

WalkForwardValidationReport makeWalkForwardReport(WalkForwardReportBasis basis);

// The identity text of a strategy: the normalised script, or for a target allocation
// "target-allocation:" + "TICKER=weight" pairs in ticker order joined by "," + ";rebalance:" and the
// frequency's raw text (monthly when none).
std::string strategyIdentityText(const BacktestRunRequest &request, std::string_view normalizedScript);

// One aligned price row of a validation's input.
struct AlignedPriceRow {
  std::string ticker;
  std::string date;
  double adjustedClose = 0;
};

// The same row by reference, for a caller that holds the texts (they must outlive the call).
struct AlignedPriceRef {
  std::string_view ticker;
  std::string_view date;
  double adjustedClose = 0;
};

// Digest of the strategy identity text (SelectionHash of the text as a JSON string).
std::string walkForwardStrategyHash(std::string_view strategyIdentity);
// Digest of the data manifest: strategy identity, target weights and rebalance frequency when the
// request has them, tickers, period and every aligned row. Throws JsonEncodeError on a non-finite price.
std::string walkForwardDataHash(const BacktestRunRequest &request, std::string_view strategyIdentity,
                                const std::vector<AlignedPriceRow> &rows);
std::string walkForwardDataHash(const BacktestRunRequest &request, std::string_view strategyIdentity,
                                std::span<const AlignedPriceRef> rows);
// The canonical bytes walkForwardDataHash digests.
std::string walkForwardDataManifest(const BacktestRunRequest &request, std::string_view strategyIdentity,
                                    const std::vector<AlignedPriceRow> &rows);

Json toJson(const WalkForwardFoldResult &value);
Json toJson(const WalkForwardValidationReport &value);
void fromJson(const JsonReader &reader, WalkForwardFoldResult &out);
void fromJson(const JsonReader &reader, WalkForwardValidationReport &out);

} // namespace lv
