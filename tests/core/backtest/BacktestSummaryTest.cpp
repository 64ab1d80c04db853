// The backtest summary: its shape, placeholders, and failures that spread from nested records.
#include "core/backtest/BacktestSummary.hpp"

#include "tests/core/backtest/BacktestSamples.hpp"
#include "tests/support/RecordShapeHarness.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace lv {
namespace {

TEST(BacktestSummary, JsonShape) {
  const std::vector<std::string> required = {"createdAt",       "tickers",
                                             "initialCapital",  "commissionRate",
                                             "slippageBps",     "totalReturn",
                                             "maxDrawdown",     "maxDrawdownDate",
                                             "hitRate",         "points",
                                             "strategyName",    "summaryNote",
                                             "benchmarkReturn", "benchmarkName",
                                             "alpha",           "volatility",
                                             "sharpeRatio",     "sortinoRatio",
                                             "grossExposure",   "netExposure",
                                             "contributions",   "agentContributions",
                                             "tradeLog",        "rollingSharpe"};
  const std::vector<std::string> optional = {"runID", "metrics", "walkForwardValidation", "frozenMarketSnapshot",
                                             "riskFiguresMeasured"};
  test::checkRecordShape<BacktestSummary>({"summary", test::summarySample(), required, optional});
}

TEST(BacktestSummary, PlaceholdersRoundTripWithEmptyTextsAndNoOptionalKeys) {
  struct Case {
    const char *description;
    BacktestSummary summary;
    const char *strategyName;
    const char *benchmarkName;
    bool notRun;
  };
  const Case cases[] = {
      {"research-run placeholder", notRunBacktestSummary(), "Not run", "Not evaluated", true},
      {"research store default", defaultBacktestSummary(), "Default", "Blended Market", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const Json json = parseJson(encodeJsonText(c.summary));
    EXPECT_EQ(json.at("strategyName"), c.strategyName);
    EXPECT_EQ(json.at("benchmarkName"), c.benchmarkName);
    EXPECT_EQ(json.at("createdAt"), "");
    EXPECT_EQ(json.at("maxDrawdownDate"), "");
    for (const char *list : {"tickers", "points", "contributions", "agentContributions", "tradeLog", "rollingSharpe"})
      EXPECT_EQ(json.at(list), Json::array()) << list;
    for (const char *optional : {"runID", "metrics", "walkForwardValidation", "frozenMarketSnapshot",
                                 "riskFiguresMeasured"})
      EXPECT_FALSE(json.contains(optional)) << optional;
    EXPECT_EQ(test::decodeRecord<BacktestSummary>(json), c.summary);
    EXPECT_EQ(isNotRunPlaceholder(c.summary), c.notRun);
  }
  EXPECT_EQ(notRunBacktestSummary().summaryNote,
            "No backtest was run. Zero fields are placeholders, not measured returns.");
}

TEST(BacktestSummary, AStoredRunWithoutMeasuredRiskFiguresStaysReadableAndSaysSo) {
  // Runs stored before Sortino and exposure were measured hold 0 there and no marker.
  const struct {
    const char *description;
    Json marker;
    bool measured;
  } cases[] = {
      {"no marker: an older run", nullptr, false},
      {"measured", true, true},
      {"false is the same as no marker", false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Json json = test::summarySample();
    json.erase("riskFiguresMeasured");
    if (!c.marker.is_null())
      json["riskFiguresMeasured"] = c.marker;
    const auto summary = test::decodeRecord<BacktestSummary>(json);
    EXPECT_EQ(summary.riskFiguresMeasured, c.measured);
    EXPECT_EQ(parseJson(encodeJsonText(summary)).contains("riskFiguresMeasured"), c.measured);
  }
}

TEST(BacktestSummary, OneBadNestedElementFailsTheSummaryAndItsFile) {
  struct Case {
    const char *description;
    const char *list;
    const char *key;
    const char *path;
  };
  const Case cases[] = {
      {"point without rollingVolatility", "points", "rollingVolatility", "points[0].rollingVolatility"},
      {"contribution without action", "contributions", "action", "contributions[0].action"},
      {"trade without status", "tradeLog", "status", "tradeLog[0].status"},
      {"rolling point without value", "rollingSharpe", "value", "rollingSharpe[0].value"},
      {"agent contribution without agentID", "agentContributions", "agentID", "agentContributions[0].agentID"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Json summary = test::summarySample();
    summary[c.list][0].erase(c.key);
    test::expectFailsAt<BacktestSummary>(summary, c.path);
    // The strategy run file is an array of summaries: one bad summary fails the whole array.
    const Json file = Json::array({test::summarySample(), summary});
    try {
      test::decodeRecord<std::vector<BacktestSummary>>(file);
      ADD_FAILURE() << "decoded";
    } catch (const JsonDecodeError &error) {
      EXPECT_EQ(error.path, std::string("[1].") + c.path);
    }
  }
}

TEST(BacktestSummary, NestedReportAndSnapshotFailuresSpread) {
  Json withoutConclusion = test::summarySample();
  withoutConclusion["walkForwardValidation"].erase("conclusion");
  test::expectFailsAt<BacktestSummary>(withoutConclusion, "walkForwardValidation.conclusion");

  Json badFold = test::summarySample();
  badFold["walkForwardValidation"]["folds"][0]["testSessions"] = 21.5;
  test::expectFailsAt<BacktestSummary>(badFold, "walkForwardValidation.folds[0].testSessions");

  Json badCandle = test::summarySample();
  badCandle["frozenMarketSnapshot"]["series"][0]["candles"][0].erase("volume");
  test::expectFailsAt<BacktestSummary>(badCandle, "frozenMarketSnapshot.series[0].candles[0].volume");
}

TEST(BacktestSummary, EmptyPointsAndListsDecode) {
  Json summary = test::summarySample();
  for (const char *list : {"points", "contributions", "agentContributions", "tradeLog", "rollingSharpe"})
    summary[list] = Json::array();
  const auto decoded = test::decodeRecord<BacktestSummary>(summary);
  EXPECT_TRUE(decoded.points.empty());
  EXPECT_TRUE(decoded.tradeLog.empty());
}

TEST(BacktestSummary, ANonFiniteFigureAnywhereFailsTheWholeWrite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto base = test::decodeRecord<BacktestSummary>(test::summarySample());
  struct Case {
    const char *description;
    BacktestSummary summary;
  };
  BacktestSummary top = base;
  top.sharpeRatio = nan;
  BacktestSummary inPoint = base;
  inPoint.points[0].dailyReturn = std::numeric_limits<double>::infinity();
  BacktestSummary inFold = base;
  inFold.walkForwardValidation->folds[0].alpha = nan;
  BacktestSummary inCandle = base;
  inCandle.frozenMarketSnapshot->series[0].candles[0].high = nan;
  BacktestSummary inMetrics = base;
  inMetrics.metrics->profitFactor = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"headline figure", top},    {"equity point", inPoint},    {"walk-forward fold", inFold},
      {"frozen candle", inCandle}, {"trade metrics", inMetrics},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_THROW(encodeJsonText(c.summary), JsonEncodeError);
    EXPECT_THROW(encodeJsonText(std::vector<BacktestSummary>{base, c.summary}), JsonEncodeError);
  }
}

} // namespace
} // namespace lv
