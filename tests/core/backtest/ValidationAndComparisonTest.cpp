// The strategy validation result and the run comparison records.
#include "core/backtest/RunComparison.hpp"
#include "core/backtest/StrategyValidation.hpp"

#include "BacktestSamples.hpp"
#include "RecordShapeHarness.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace lv {
namespace {

TEST(StrategyValidation, JsonShape) {
  test::checkRecordShape<StrategyValidation>({"validation",
                                              test::strategyValidationSample(),
                                              {"isValid", "normalizedScript", "errors", "warnings", "previewScore"},
                                              {}});
}

TEST(StrategyValidation, PreviewScoreComparesAsAFloat) {
  StrategyValidation positive{.isValid = true, .previewScore = 0.0};
  StrategyValidation negative = positive;
  negative.previewScore = -0.0;
  EXPECT_EQ(positive, negative);
  StrategyValidation nan = positive;
  nan.previewScore = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(nan == nan);
  EXPECT_THROW(encodeJsonText(nan), JsonEncodeError);
}

TEST(RunComparison, JsonShapes) {
  test::checkRecordShape<RunComparisonRow>({"row",
                                            test::comparisonRowSample(),
                                            {"ticker", "leftAction", "rightAction", "confidenceDelta", "leftConfidence",
                                             "rightConfidence", "leftReasoning", "rightReasoning"},
                                            {}});
  test::checkRecordShape<RunComparison>(
      {"comparison", test::runComparisonSample(), {"leftRunID", "rightRunID", "rows"}, {}});
}

TEST(RunComparison, ABadRowFailsTheComparison) {
  Json comparison = test::runComparisonSample();
  comparison["rows"].push_back(test::comparisonRowSample());
  comparison["rows"][1].erase("rightReasoning");
  test::expectFailsAt<RunComparison>(comparison, "rows[1].rightReasoning");

  Json empty = test::runComparisonSample();
  empty["rows"] = Json::array();
  const auto decoded = test::decodeRecord<RunComparison>(empty);
  EXPECT_TRUE(decoded.rows.empty());
  EXPECT_EQ(encodeJson(decoded).at("rows"), Json::array());
}

TEST(RunComparison, RowsWithTheSameTickerDifferInReasoning) {
  const auto row = test::decodeRecord<RunComparisonRow>(test::comparisonRowSample());
  auto other = row;
  other.leftReasoning = "changed";
  EXPECT_EQ(other.ticker, row.ticker);
  EXPECT_NE(other, row);
}

} // namespace
} // namespace lv
