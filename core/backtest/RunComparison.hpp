// The ticker-by-ticker comparison of two research runs.
#pragma once

#include "core/foundation/JsonFwd.hpp"
#include "core/records/SharedEnums.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace lv {

// One ticker both runs decided on; identity `ticker`. Left is the open run, right the chosen one.
// The actions are read forgivingly (unknown text: `none`, logged).
struct RunComparisonRow {
  std::string ticker;
  RecommendationAction leftAction = RecommendationAction::none;
  RecommendationAction rightAction = RecommendationAction::none;
  std::int64_t confidenceDelta = 0; // left minus right
  std::int64_t leftConfidence = 0;
  std::int64_t rightConfidence = 0;
  std::string leftReasoning;
  std::string rightReasoning;

  bool operator==(const RunComparisonRow &) const = default;
};

struct RunComparison {
  std::string leftRunID;
  std::string rightRunID;
  std::vector<RunComparisonRow> rows;

  bool operator==(const RunComparison &) const = default;
};

Json toJson(const RunComparisonRow &value);
Json toJson(const RunComparison &value);
void fromJson(const JsonReader &reader, RunComparisonRow &out);
void fromJson(const JsonReader &reader, RunComparison &out);

} // namespace lv
