// The data checks and the outcome of one factor-experiment trial, as pure functions over the rows.
#pragma once

#include "core/notebook/FactorExperimentRecords.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

struct FactorTrialOutcome {
  std::string status;
  std::optional<double> rankIC;
  std::string detail;

  bool operator==(const FactorTrialOutcome &) const = default;
};

// The split's bounds on text: asOf after `lower`, realizedAt on or before `upper`.
struct FactorSplitBounds {
  std::string_view lower;
  std::string_view upper;
};

struct FactorTrialScoring {
  // Nothing for a name other than exactly "train", "validation" or "test".
  static std::optional<FactorSplitBounds> bounds(const FactorResearchProtocol &protocol, std::string_view split);

  // Two rows with one ticker + "|" + asOf.
  static bool hasDuplicateTickerDates(std::span<const FactorEvaluationRow> rows);
  // Parseable dates, a ticker of the universe, known by asOf, realised after it, inside the split,
  // finite numbers.
  static bool rowPasses(const FactorResearchProtocol &protocol, const FactorEvaluationRow &row,
                        const FactorSplitBounds &bounds);
  // rowPasses for every row, the universe looked up in a set built once.
  static bool rowsPass(const FactorResearchProtocol &protocol, std::span<const FactorEvaluationRow> rows,
                       const FactorSplitBounds &bounds);
  // Row indices grouped by exact asOf text, groups in ascending asOf, rows in input order.
  static std::vector<std::vector<std::size_t>> groupsByDate(std::span<const FactorEvaluationRow> rows);
  // The mean of the groups' rank correlations of factor value against forward return; nothing
  // when there is no group, a group has fewer than five rows, or a correlation is undefined.
  static std::optional<double> meanRankIC(std::span<const FactorEvaluationRow> rows,
                                          const std::vector<std::vector<std::size_t>> &groups);

  // The data checks and the decision on the evidence references and the minimum. `split` must be
  // one of the three names (asserted).
  static FactorTrialOutcome score(const FactorResearchProtocol &protocol, std::span<const FactorEvaluationRow> rows,
                                  std::string_view split);
  // SelectionHash::digest of the rows in their order; throws JsonEncodeError on a non-finite number.
  static std::string dataHash(std::span<const FactorEvaluationRow> rows);
};

} // namespace lv
