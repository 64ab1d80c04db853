// The backtest result parts: shapes, fallback identities, forgiving actions, float equality and finite-only writing.
#include "core/backtest/BacktestComponents.hpp"

#include "tests/core/backtest/BacktestSamples.hpp"
#include "tests/support/RecordShapeHarness.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace lv {
namespace {

TEST(BacktestComponents, JsonShapes) {
  test::checkRecordShape<BacktestPoint>(
      {"point",
       test::pointSample(),
       {"date", "equity", "benchmarkEquity", "drawdown", "dailyReturn", "rollingVolatility"},
       {},
       {"id"}});
  test::checkRecordShape<BacktestContribution>(
      {"contribution",
       test::contributionSample(),
       {"ticker", "assetClass", "weight", "contributionReturn", "confidence", "action"},
       {},
       {"id"}});
  test::checkRecordShape<BacktestAgentContribution>({"agent contribution",
                                                     test::agentContributionSample(),
                                                     {"agentID", "coverage", "averageConfidence", "influenceScore"},
                                                     {}});
  test::checkRecordShape<BacktestTrade>({"trade",
                                         test::tradeSample(),
                                         {"id", "ticker", "side", "quantity", "entryDate", "entryPrice", "exitDate",
                                          "exitPrice", "pnl", "returnPct", "commission", "slippageCost", "status"},
                                         {}});
  test::checkRecordShape<BacktestMetrics>(
      {"metrics",
       test::metricsSample(),
       {"sharpe", "sortino", "maxDrawdown", "winRate", "profitFactor", "avgTrade", "totalTrades"},
       {}});
  test::checkRecordShape<RollingMetricPoint>({"rolling point", test::rollingPointSample(), {"date", "value"}, {}});
}

TEST(BacktestComponents, PointIdentityFallsBackToItsDate) {
  struct Case {
    const char *description;
    Json id; // null: key removed
    const char *date;
    const char *expected;
  };
  const Json removed = Json::object({{"remove", true}});
  const Case cases[] = {
      {"no id key", removed, "2024-03-15", "backtest-point|2024-03-15"},
      {"null id", nullptr, "2024-03-15", "backtest-point|2024-03-15"},
      {"numeric id", 42, "2024-03-15", "backtest-point|2024-03-15"},
      {"empty id kept", "", "2024-03-15", ""},
      {"given id kept unchanged", " native-x ", "2024-03-15", " native-x "},
      {"bars in the date", removed, "2024|03|15", "backtest-point|2024/03/15"},
      {"blanks around the date", removed, " 2024-03-15 ", "backtest-point|2024-03-15"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Json json = test::pointSample();
    json["date"] = c.date;
    if (c.id == removed)
      json.erase("id");
    else
      json["id"] = c.id;
    const auto point = test::decodeRecord<BacktestPoint>(json);
    EXPECT_EQ(point.id, c.expected);
    EXPECT_EQ(point.date, c.date);
    // The fallback is written like any identifier and reads back to an equal point.
    const Json again = encodeJson(point);
    EXPECT_EQ(again.at("id"), c.expected);
    EXPECT_EQ(test::decodeRecord<BacktestPoint>(again), point);
  }
}

TEST(BacktestComponents, ContributionReadsItsActionForgivinglyAndFallsBackToTickerAndAction) {
  struct Case {
    const char *description;
    const char *ticker;
    const char *action;
    RecommendationAction decoded;
    const char *expected;
    std::vector<std::string> logLines;
  };
  const Case cases[] = {
      {"plain", "AAPL", "hold", RecommendationAction::hold, "backtest-contribution|AAPL|hold", {}},
      {"blanks around the ticker", " AAPL ", "buy", RecommendationAction::buy, "backtest-contribution|AAPL|buy", {}},
      {"bar in the ticker", "BRK|B", "sell", RecommendationAction::sell, "backtest-contribution|BRK/B|sell", {}},
      {"action in capitals with blanks uses the normalised text", " AAPL ", " BUY ", RecommendationAction::buy,
       "backtest-contribution|AAPL|buy", {}},
      {"action followed by a blank", "AAPL", "Hold ", RecommendationAction::hold, "backtest-contribution|AAPL|hold", {}},
      {"short keeps its raw text", "TSLA", "SHORT", RecommendationAction::short_, "backtest-contribution|TSLA|short", {}},
      {"unknown action becomes none and is logged", " AAPL ", "accumulate", RecommendationAction::none,
       "backtest-contribution|AAPL|none",
       {"[Quillmerek] Unknown recommendation action 'accumulate' \u2014 decoded as 'none'"}},
      {"unknown phrase logged as read", "AAPL", " strong buy", RecommendationAction::none,
       "backtest-contribution|AAPL|none",
       {"[Quillmerek] Unknown recommendation action ' strong buy' \u2014 decoded as 'none'"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Json json = test::contributionSample();
    json.erase("id");
    json["ticker"] = c.ticker;
    json["action"] = c.action;
    test::CapturedLog log;
    const auto contribution = test::decodeRecord<BacktestContribution>(json);
    EXPECT_EQ(contribution.id, c.expected);
    EXPECT_EQ(contribution.ticker, c.ticker);
    EXPECT_EQ(contribution.action, c.decoded);
    EXPECT_EQ(log.lines, c.logLines);
    // The action is written as its raw text, so the stored record reads back without a log line.
    const Json again = encodeJson(contribution);
    EXPECT_EQ(again.at("action"), std::string(toRaw(c.decoded)));
    EXPECT_EQ(test::decodeRecord<BacktestContribution>(again), contribution);
    EXPECT_EQ(log.lines, c.logLines);
  }
}

TEST(BacktestComponents, LenientRecordsStillFailOnTheirOtherFieldsInReadingOrder) {
  struct Case {
    const char *description;
    void (*expectFails)(const Json &, const std::string &);
    Json json;
    const char *path;
  };
  Json pointWithoutDateOrId = test::pointSample();
  pointWithoutDateOrId.erase("date");
  pointWithoutDateOrId.erase("id");
  Json contributionBadAction = test::contributionSample();
  contributionBadAction["action"] = 3;
  contributionBadAction.erase("ticker");
  Json fractionalConfidence = test::contributionSample();
  fractionalConfidence["confidence"] = 70.5;
  const Case cases[] = {
      {"point without date fails on date whatever its id", &test::expectFailsAt<BacktestPoint>, pointWithoutDateOrId,
       "date"},
      {"contribution reads its ticker first", &test::expectFailsAt<BacktestContribution>, contributionBadAction,
       "ticker"},
      {"fractional confidence", &test::expectFailsAt<BacktestContribution>, fractionalConfidence, "confidence"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    c.expectFails(c.json, c.path);
  }
}

TEST(BacktestComponents, NumbersCompareAsFloatingPointValues) {
  BacktestPoint positive{.id = "p", .date = "2025-01-02", .drawdown = 0.0};
  BacktestPoint negative = positive;
  negative.drawdown = -0.0;
  EXPECT_EQ(positive, negative);

  BacktestPoint nan = positive;
  nan.rollingVolatility = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(nan == nan);

  BacktestPoint differentVolatility = positive;
  differentVolatility.rollingVolatility = 1;
  EXPECT_NE(positive, differentVolatility);
}

TEST(BacktestComponents, NonFiniteFiguresFailTheWrite) {
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  for (const double value : bad) {
    SCOPED_TRACE(value);
    BacktestPoint point{.id = "p", .date = "2025-01-02", .equity = value};
    EXPECT_THROW(encodeJsonText(point), JsonEncodeError);
    BacktestTrade trade{.id = "t", .pnl = value};
    EXPECT_THROW(encodeJsonText(trade), JsonEncodeError);
    RollingMetricPoint rolling{.date = "2025-01-02", .value = value};
    EXPECT_THROW(encodeJsonText(rolling), JsonEncodeError);
  }
}

} // namespace
} // namespace lv
