// The walk-forward records: shapes, medians, coverage, the performance rubric and the hashes.
#include "core/backtest/WalkForwardReport.hpp"

#include "tests/core/backtest/BacktestSamples.hpp"
#include "tests/support/RecordShapeHarness.hpp"

#include "core/foundation/SelectionHash.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lv {
namespace {

WalkForwardFoldResult fold(double alpha, double sharpe, double stressedAlpha, std::int64_t sessions = 21,
                           double maxDrawdown = 2) {
  WalkForwardFoldResult result;
  result.id = "fold";
  result.testSessions = sessions;
  result.alpha = alpha;
  result.sharpe = sharpe;
  result.stressedAlpha = stressedAlpha;
  result.maxDrawdown = maxDrawdown;
  return result;
}

TEST(WalkForwardReport, JsonShapes) {
  test::checkRecordShape<WalkForwardFoldResult>(
      {"fold",
       test::foldSample(),
       {"id", "trainStart", "trainEnd", "testStart", "testEnd", "testSessions", "totalReturn", "benchmarkReturn",
        "alpha", "sharpe", "maxDrawdown", "stressedReturn", "stressedAlpha"},
       {}});
  test::checkRecordShape<WalkForwardValidationReport>(
      {"report",
       test::walkForwardReportSample(),
       {"version",         "generatedAt",          "strategyHash",       "dataHash",
        "method",          "initialCapital",       "commissionRate",     "slippageBps",
        "folds",           "costStressMultiplier", "medianAlpha",        "medianSharpe",
        "worstDrawdown",   "worstStressedAlpha",   "positiveAlphaFolds", "coverageStatus",
        "lookAheadStatus", "pointInTimeStatus",    "performanceRubric",  "performanceStatus",
        "conclusion"},
       {}});
}

TEST(WalkForwardReport, FoldOrderAndEveryFieldCount) {
  auto report = test::decodeRecord<WalkForwardValidationReport>(test::walkForwardReportSample());
  report.folds = {fold(1, 1, 1), fold(2, 2, 2)};
  auto reordered = report;
  std::swap(reordered.folds[0], reordered.folds[1]);
  EXPECT_NE(report, reordered);
  auto stressed = report;
  stressed.folds[1].stressedAlpha = 2.5;
  EXPECT_NE(report, stressed);
}

TEST(WalkForwardReport, Median) {
  struct Case {
    const char *description;
    std::vector<double> values;
    double expected;
  };
  const Case cases[] = {
      {"empty", {}, 0},
      {"one", {3.5}, 3.5},
      {"odd count, unsorted", {1.5, -0.2, 0.8}, 0.8},
      {"even count", {2.0, -1.0}, 0.5},
      {"even count, unsorted", {4, 1, 3, 2}, 2.5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_DOUBLE_EQ(medianOf(c.values), c.expected);
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(medianOf({1, nan, 2, nan, 3}))) << "a NaN must surface, not be sorted away";
}

TEST(WalkForwardReport, CoverageNeedsEveryRequestedFoldWithFiveSessions) {
  struct Case {
    const char *description;
    std::vector<WalkForwardFoldResult> folds;
    std::int64_t requested;
    const char *expected;
  };
  const Case cases[] = {
      {"three full folds", {fold(1, 1, 1), fold(1, 1, 1), fold(1, 1, 1)}, 3, "PASS"},
      {"exactly five sessions", {fold(1, 1, 1, 5), fold(1, 1, 1, 5)}, 2, "PASS"},
      {"a fold of four sessions", {fold(1, 1, 1), fold(1, 1, 1, 4), fold(1, 1, 1)}, 3, "FAIL"},
      {"one fold short", {fold(1, 1, 1), fold(1, 1, 1)}, 3, "FAIL"},
      {"one fold too many", {fold(1, 1, 1), fold(1, 1, 1), fold(1, 1, 1)}, 2, "FAIL"},
      {"no folds", {}, 3, "FAIL"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(walkForwardCoverageStatus(c.folds, c.requested), c.expected);
  }
}

TEST(WalkForwardReport, PerformanceRubric) {
  struct Case {
    const char *description;
    std::vector<WalkForwardFoldResult> folds;
    std::int64_t requested;
    double medianAlpha;
    std::int64_t positiveFolds;
    double worstStressedAlpha;
    const char *status;
  };
  const Case cases[] = {
      {"two of three positive, every stressed alpha positive",
       {fold(1.5, 0.9, 0.4), fold(-0.2, 0.3, 0.1), fold(0.8, 0.6, 0.2)},
       3,
       0.8,
       2,
       0.1,
       "PASS"},
      {"one stressed alpha below zero",
       {fold(1.5, 0.9, 0.4), fold(-0.2, 0.3, -0.1), fold(0.8, 0.6, 0.2)},
       3,
       0.8,
       2,
       -0.1,
       "FAIL"},
      {"a stressed alpha of exactly zero",
       {fold(1.5, 0.9, 0.4), fold(0.5, 0.3, 0.0), fold(0.8, 0.6, 0.2)},
       3,
       0.8,
       3,
       0.0,
       "FAIL"},
      {"two folds, one positive of the two required", {fold(2.0, 1, 1), fold(-1.0, 1, 1)}, 2, 0.5, 1, 1, "FAIL"},
      {"median Sharpe not above zero",
       {fold(1.5, -0.9, 0.4), fold(1.2, 0.0, 0.1), fold(0.8, 0.6, 0.2)},
       3,
       1.2,
       3,
       0.1,
       "FAIL"},
      {"median alpha not above zero", {fold(1, 1, 1), fold(-1, 1, 1)}, 2, 0, 1, 1, "FAIL"},
      {"eight folds need six positive",
       {fold(1, 1, 1), fold(1, 1, 1), fold(1, 1, 1), fold(1, 1, 1), fold(1, 1, 1), fold(1, 1, 1), fold(-1, 1, 1),
        fold(-1, 1, 1)},
       8,
       1,
       6,
       1,
       "PASS"},
      {"no folds", {}, 3, 0, 0, 0, "FAIL"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const auto figures = walkForwardFigures(c.folds, c.requested);
    EXPECT_DOUBLE_EQ(figures.medianAlpha, c.medianAlpha);
    EXPECT_EQ(figures.positiveAlphaFolds, c.positiveFolds);
    EXPECT_DOUBLE_EQ(figures.worstStressedAlpha, c.worstStressedAlpha);
    EXPECT_EQ(figures.performanceStatus, c.status);
    EXPECT_EQ(figures.conclusion, std::string(figures.performanceStatus == "PASS" ? kWalkForwardPassConclusion
                                                                                  : kWalkForwardFailConclusion));
  }
}

TEST(WalkForwardReport, WorstDrawdownAndStressedAlphaFromTheFolds) {
  const auto figures =
      walkForwardFigures({fold(1, 1, -0.5, 21, 4.5), fold(1, 1, 0.25, 21, 9.25), fold(1, 1, -2.0, 21, 1.0)}, 3);
  EXPECT_DOUBLE_EQ(figures.worstDrawdown, 9.25);
  EXPECT_DOUBLE_EQ(figures.worstStressedAlpha, -2.0);
  const auto empty = walkForwardFigures({}, 3);
  EXPECT_EQ(empty.worstDrawdown, 0);
  EXPECT_EQ(empty.worstStressedAlpha, 0);
  // Negative-only values must not be clamped by a zero start.
  EXPECT_DOUBLE_EQ(walkForwardFigures({fold(1, 1, 1, 21, -3)}, 1).worstDrawdown, -3);
  EXPECT_DOUBLE_EQ(walkForwardFigures({fold(1, 1, 3)}, 1).worstStressedAlpha, 3);
}

TEST(WalkForwardReport, MakeReportFillsFiguresAndFixedStatements) {
  WalkForwardReportBasis basis;
  basis.generatedAt = "2025-01-03T10:00:00Z";
  basis.strategyHash = "s";
  basis.dataHash = "d";
  basis.initialCapital = 100000;
  basis.commissionRate = 0.001;
  basis.slippageBps = 5;
  basis.folds = {fold(1.5, 0.9, 0.4), fold(-0.2, 0.3, 0.1), fold(0.8, 0.6, 0.2)};
  basis.costStressMultiplier = 2;
  basis.requestedFoldCount = 3;
  const auto report = makeWalkForwardReport(basis);
  EXPECT_EQ(report.version, 1);
  EXPECT_EQ(report.method, "Expanding-window evaluation of one frozen strategy over non-overlapping out-of-sample "
                           "folds; no parameter fitting or model retraining.");
  EXPECT_EQ(report.lookAheadStatus, kWalkForwardLookAheadStatus);
  EXPECT_EQ(report.pointInTimeStatus, kWalkForwardPointInTimeStatus);
  EXPECT_EQ(report.performanceRubric, kWalkForwardPerformanceRubric);
  EXPECT_EQ(report.coverageStatus, "PASS");
  EXPECT_EQ(report.performanceStatus, "PASS");
  EXPECT_EQ(report.conclusion, kWalkForwardPassConclusion);
  EXPECT_DOUBLE_EQ(report.medianSharpe, 0.6);
  EXPECT_EQ(report.folds, basis.folds);
  EXPECT_EQ(report.costStressMultiplier, 2);
  const auto decoded = test::decodeRecord<WalkForwardValidationReport>(parseJson(encodeJsonText(report)));
  EXPECT_EQ(decoded, report);
}

TEST(WalkForwardReport, StrategyIdentityText) {
  BacktestRunRequest script;
  script.strategyScript = "raw script";
  EXPECT_EQ(strategyIdentityText(script, "normalised script"), "normalised script");

  struct Case {
    const char *description;
    std::map<std::string, double> weights;
    std::optional<PortfolioRebalanceFrequency> frequency;
    const char *expected;
  };
  const Case cases[] = {
      {"missing frequency counts as monthly",
       {{"MSFT", 0.2}, {"AAPL", 0.8}},
       std::nullopt,
       "target-allocation:AAPL=0.8,MSFT=0.2;rebalance:monthly"},
      {"quarterly",
       {{"AAPL", 0.5}, {"BTC-USD", 0.5}},
       PortfolioRebalanceFrequency::quarterly,
       "target-allocation:AAPL=0.5,BTC-USD=0.5;rebalance:quarterly"},
      {"buy and hold, one ticker",
       {{"SPY", 1.0}},
       PortfolioRebalanceFrequency::buyAndHold,
       "target-allocation:SPY=1.0;rebalance:buy_and_hold"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    BacktestRunRequest request;
    request.targetWeights = c.weights;
    request.rebalanceFrequency = c.frequency;
    EXPECT_EQ(strategyIdentityText(request, "ignored"), c.expected);
  }
}

TEST(WalkForwardReport, HashesAreCanonicalDigestsOfTheirInputs) {
  const std::string identity = "target-allocation:AAPL=1.0;rebalance:monthly";
  EXPECT_EQ(walkForwardStrategyHash(identity), SelectionHash::digest(Json(identity)));
  EXPECT_EQ(walkForwardStrategyHash(identity).size(), 64u);

  BacktestRunRequest request;
  request.tickers = {"AAPL"};
  request.startDate = "2024-01-02";
  request.endDate = "2024-12-31";
  request.targetWeights = std::map<std::string, double>{{"AAPL", 1.0}};
  const std::vector<AlignedPriceRow> rows = {{"AAPL", "2024-01-02", 185.5}, {"AAPL", "2024-01-03", 184.25}};
  const std::string hash = walkForwardDataHash(request, identity, rows);
  EXPECT_EQ(hash.size(), 64u);
  EXPECT_EQ(hash, walkForwardDataHash(request, identity, rows));

  auto otherRows = rows;
  otherRows[1].adjustedClose = 184.26;
  EXPECT_NE(walkForwardDataHash(request, identity, otherRows), hash);
  auto otherPeriod = request;
  otherPeriod.endDate = "2024-12-30";
  EXPECT_NE(walkForwardDataHash(otherPeriod, identity, rows), hash);
  auto withFrequency = request;
  withFrequency.rebalanceFrequency = PortfolioRebalanceFrequency::monthly;
  EXPECT_NE(walkForwardDataHash(withFrequency, identity, rows), hash);

  auto nonFinite = rows;
  nonFinite[0].adjustedClose = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(walkForwardDataHash(request, identity, nonFinite), JsonEncodeError);
}

// The manifest as the generic path writes it: a document of the rows, canonical and pretty.
std::string genericManifest(const BacktestRunRequest &request, std::string_view identity,
                            const std::vector<AlignedPriceRow> &rows) {
  Json records = Json::array();
  for (const auto &row : rows)
    records.push_back(JsonObjectWriter()
                          .field("ticker", row.ticker)
                          .field("date", row.date)
                          .field("adjustedClose", row.adjustedClose)
                          .done());
  return SelectionHash::data(JsonObjectWriter()
                                 .field("strategy", identity)
                                 .field("targetWeights", request.targetWeights)
                                 .field("rebalanceFrequency", request.rebalanceFrequency)
                                 .field("tickers", request.tickers)
                                 .field("startDate", request.startDate)
                                 .field("endDate", request.endDate)
                                 .field("records", records)
                                 .done());
}

TEST(WalkForwardReport, DirectDataManifestIsTheGenericCanonicalJson) {
  BacktestRunRequest rule;
  rule.tickers = {"AAPL", "BRK/B", "ÄPFEL"};
  rule.startDate = "2024-01-02";
  rule.endDate = "2024-12-31";
  BacktestRunRequest allocation = rule;
  // Keys whose canonical order is neither byte order nor plain case-folded order.
  allocation.targetWeights = std::map<std::string, double>{{"a10", 0.25}, {"A2", 1e-7}, {"b", -0.0}, {"a02", 1e300}};
  allocation.rebalanceFrequency = PortfolioRebalanceFrequency::buyAndHold;
  BacktestRunRequest empty;
  empty.targetWeights = std::map<std::string, double>{};

  std::vector<AlignedPriceRow> rows;
  const double prices[] = {185.5, 184.25000000000003, 0.0001, 18014398509481988.0, 5e-324, 1.0 / 3};
  for (std::size_t i = 0; i < 12; ++i)
    rows.push_back({rule.tickers[i % 3], "2024-01-" + std::to_string(10 + i), prices[i % 6]});

  struct Case {
    const char *description;
    const BacktestRunRequest &request;
    std::string identity;
    std::vector<AlignedPriceRow> rows;
  };
  const Case cases[] = {
      {"rule", rule, "score = price_change_24h > 0 ? 1 : 0", rows},
      {"target allocation with odd keys", allocation, "target-allocation:\"quoted\"\n", rows},
      {"nothing at all", empty, "", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const std::string expected = genericManifest(c.request, c.identity, c.rows);
    EXPECT_EQ(walkForwardDataManifest(c.request, c.identity, c.rows), expected);
    EXPECT_EQ(walkForwardDataHash(c.request, c.identity, c.rows), sha256Hex(expected));
    // The same rows by reference.
    std::vector<AlignedPriceRef> refs;
    for (const auto &row : c.rows)
      refs.push_back({row.ticker, row.date, row.adjustedClose});
    EXPECT_EQ(walkForwardDataHash(c.request, c.identity, refs), sha256Hex(expected));
  }
}

} // namespace
} // namespace lv
