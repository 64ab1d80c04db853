// JSON form of the run comparison.
#include "core/backtest/RunComparison.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

Json toJson(const RunComparisonRow &value) {
  return JsonObjectWriter()
      .field("ticker", value.ticker)
      .field("leftAction", value.leftAction)
      .field("rightAction", value.rightAction)
      .field("confidenceDelta", value.confidenceDelta)
      .field("leftConfidence", value.leftConfidence)
      .field("rightConfidence", value.rightConfidence)
      .field("leftReasoning", value.leftReasoning)
      .field("rightReasoning", value.rightReasoning)
      .done();
}

Json toJson(const RunComparison &value) {
  return JsonObjectWriter()
      .field("leftRunID", value.leftRunID)
      .field("rightRunID", value.rightRunID)
      .field("rows", value.rows)
      .done();
}

void fromJson(const JsonReader &reader, RunComparisonRow &out) {
  out.ticker = reader.required<std::string>("ticker");
  out.leftAction = reader.required<RecommendationAction>("leftAction");
  out.rightAction = reader.required<RecommendationAction>("rightAction");
  out.confidenceDelta = reader.required<std::int64_t>("confidenceDelta");
  out.leftConfidence = reader.required<std::int64_t>("leftConfidence");
  out.rightConfidence = reader.required<std::int64_t>("rightConfidence");
  out.leftReasoning = reader.required<std::string>("leftReasoning");
  out.rightReasoning = reader.required<std::string>("rightReasoning");
}

void fromJson(const JsonReader &reader, RunComparison &out) {
  out.leftRunID = reader.required<std::string>("leftRunID");
  out.rightRunID = reader.required<std::string>("rightRunID");
  out.rows = reader.required<std::vector<RunComparisonRow>>("rows");
}

} // namespace lv
