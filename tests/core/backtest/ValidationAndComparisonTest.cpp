// The strategy validation result and the run comparison records.
#include "core/backtest/RunComparison.hpp"
#include "core/strategy/StrategyValidation.hpp"

#include "tests/core/backtest/BacktestSamples.hpp"
#include "tests/support/RecordShapeHarness.hpp"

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

TEST(RunComparison, ActionsReadForgivinglyAndWriteTheirRawText) {
  struct Case {
    const char *description;
    const char *left;
    const char *right;
    RecommendationAction leftDecoded;
    RecommendationAction rightDecoded;
    std::vector<std::string> logLines;
  };
  const Case cases[] = {
      {"raw texts", "buy", "cover", RecommendationAction::buy, RecommendationAction::cover, {}},
      {"capitals with a trailing line break", "SELL\n", " Hold", RecommendationAction::sell, RecommendationAction::hold,
       {}},
      {"unknown right action", "short", "accumulate", RecommendationAction::short_, RecommendationAction::none,
       {"[Quillmerek] Unknown recommendation action 'accumulate' \u2014 decoded as 'none'"}},
      {"both unknown, each logged", "", "strong buy", RecommendationAction::none, RecommendationAction::none,
       {"[Quillmerek] Unknown recommendation action '' \u2014 decoded as 'none'",
        "[Quillmerek] Unknown recommendation action 'strong buy' \u2014 decoded as 'none'"}},
      {"none itself is quiet", "none", "none", RecommendationAction::none, RecommendationAction::none, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Json json = test::comparisonRowSample();
    json["leftAction"] = c.left;
    json["rightAction"] = c.right;
    test::CapturedLog log;
    const auto row = test::decodeRecord<RunComparisonRow>(json);
    EXPECT_EQ(row.leftAction, c.leftDecoded);
    EXPECT_EQ(row.rightAction, c.rightDecoded);
    EXPECT_EQ(log.lines, c.logLines);
    const Json written = encodeJson(row);
    EXPECT_EQ(written.at("leftAction"), std::string(toRaw(c.leftDecoded)));
    EXPECT_EQ(written.at("rightAction"), std::string(toRaw(c.rightDecoded)));
  }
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
