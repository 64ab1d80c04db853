// Walk-forward validation: fold layout, rubric and coverage, hashes and every refusal.
#include "core/backtest/WalkForwardValidation.hpp"

#include "tests/core/backtest/EngineFixtures.hpp"

#include "core/foundation/JsonReader.hpp"
#include "core/strategy/NativeStrategyError.hpp"
#include "core/strategy/NativeStrategyScript.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace lv {
namespace {

// The message the parser carries for a script, without the error's display prefix.
std::string parseErrorMessage(std::string_view script) {
  try {
    NativeStrategyScript parsed(script);
  } catch (const NativeStrategyError &error) {
    return error.message;
  }
  return {};
}

using test::bars;

const Date kValidationNow = test::instant("2024-06-28T12:00:00Z");
constexpr const char *kMomentum = "score = price_change_24h > 0 ? 1 : 0";

// UP gains 1 % a session and DOWN loses 1 %: the momentum rule holds UP alone and beats the basket.
CandlesByTicker trendingCandles(const std::vector<std::string> &days) {
  std::vector<double> up, down;
  double a = 100, b = 100;
  for (std::size_t i = 0; i < days.size(); ++i) {
    up.push_back(a);
    down.push_back(b);
    a *= 1.01;
    b *= 0.99;
  }
  return {{"UP", bars(days, up)}, {"DOWN", bars(days, down)}};
}

BacktestRunRequest momentumRequest(const std::vector<std::string> &days) {
  auto request = test::request({"UP", "DOWN"}, days.front(), days.back());
  request.strategyScript = kMomentum;
  request.commissionRate = 0.001;
  return request;
}

TEST(NativeWalkForwardValidation, FoldsTileTheEndOfTheAlignedSessions) {
  struct Case {
    const char *description;
    std::int64_t sessions;
    std::int64_t folds;
    std::int64_t foldLength;
    std::int64_t training;
  };
  const Case cases[] = {
      {"49 sessions, 3 folds", 49, 3, 9, 22},
      {"52 sessions, 3 folds", 52, 3, 10, 22},
      {"60 sessions, 2 folds", 60, 2, 15, 30},
      {"110 sessions, 8 folds", 110, 8, 11, 22},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const auto days = test::tradingDays("2024-01-02", static_cast<std::size_t>(c.sessions));
    const auto report =
        NativeWalkForwardValidation::validate(momentumRequest(days), trendingCandles(days), c.folds, 2, kValidationNow);
    ASSERT_EQ(static_cast<std::int64_t>(report.folds.size()), c.folds);
    for (std::int64_t j = 0; j < c.folds; ++j) {
      const auto &fold = report.folds[static_cast<std::size_t>(j)];
      const auto first = static_cast<std::size_t>(c.training + j * c.foldLength);
      EXPECT_EQ(fold.id, "fold-" + std::to_string(j + 1));
      EXPECT_EQ(fold.trainStart, days.front());
      EXPECT_EQ(fold.trainEnd, days[first - 1]);
      EXPECT_EQ(fold.testStart, days[first]);
      EXPECT_EQ(fold.testEnd, days[first + static_cast<std::size_t>(c.foldLength) - 1]);
      EXPECT_EQ(fold.testSessions, c.foldLength);
      EXPECT_GT(fold.alpha, 0);
      EXPECT_GT(fold.stressedAlpha, 0);
      EXPECT_LT(fold.stressedReturn, fold.totalReturn);
    }
    EXPECT_EQ(report.folds.back().testEnd, days.back());
    EXPECT_EQ(report.positiveAlphaFolds, c.folds);
    EXPECT_EQ(report.performanceStatus, "PASS");
    EXPECT_EQ(report.coverageStatus, "PASS");
    EXPECT_EQ(report.conclusion, kWalkForwardPassConclusion);
    EXPECT_TRUE(walkForwardPassed(report));
  }
}

TEST(NativeWalkForwardValidation, FoldFiguresComeFromTheFoldBacktests) {
  const auto days = test::tradingDays("2024-01-02", 49);
  const auto candles = trendingCandles(days);
  auto request = momentumRequest(days);
  request.commissionRate = 0.6;
  request.slippageBps = 10;
  const auto report = NativeWalkForwardValidation::validate(request, candles, 3, 2, kValidationNow);

  auto normal = request;
  normal.startDate = days[30];
  normal.endDate = days[39];
  const auto normalRun = NativeStrategyBacktest::run(normal, candles, kValidationNow);
  auto stressed = normal;
  stressed.commissionRate = 1.0; // 0.6 × 2, capped
  stressed.slippageBps = 20;
  const auto stressedRun = NativeStrategyBacktest::run(stressed, candles, kValidationNow);
  const auto &fold = report.folds[1];
  EXPECT_EQ(fold.totalReturn, normalRun.totalReturn);
  EXPECT_EQ(fold.benchmarkReturn, normalRun.benchmarkReturn);
  EXPECT_EQ(fold.alpha, normalRun.alpha);
  EXPECT_EQ(fold.sharpe, normalRun.sharpeRatio);
  EXPECT_EQ(fold.maxDrawdown, normalRun.maxDrawdown);
  EXPECT_EQ(fold.stressedReturn, stressedRun.totalReturn);
  EXPECT_EQ(fold.stressedAlpha, stressedRun.alpha);

  EXPECT_EQ(report.version, 1);
  EXPECT_EQ(report.generatedAt, "2024-06-28T12:00:00Z");
  EXPECT_EQ(report.commissionRate, 0.6); // the unstressed costs
  EXPECT_EQ(report.slippageBps, 10);
  EXPECT_EQ(report.costStressMultiplier, 2);
  EXPECT_EQ(report.method, kWalkForwardMethod);
  EXPECT_EQ(report.lookAheadStatus, kWalkForwardLookAheadStatus);
  EXPECT_EQ(report.pointInTimeStatus, kWalkForwardPointInTimeStatus);
  EXPECT_EQ(report.performanceRubric, kWalkForwardPerformanceRubric);
}

TEST(NativeWalkForwardValidation, ZeroAlphaIsNotPositive) {
  // Buy and hold without costs is its own benchmark: every fold's alpha is exactly 0.
  const auto days = test::tradingDays("2024-01-02", 49);
  auto request = momentumRequest(days);
  request.commissionRate = 0;
  request.strategyScript = "not a script"; // ignored with target weights
  request.targetWeights = std::map<std::string, double>{{"UP", 0.5}, {"DOWN", 0.5}};
  request.rebalanceFrequency = PortfolioRebalanceFrequency::buyAndHold;
  const auto report = NativeWalkForwardValidation::validate(request, trendingCandles(days), 3, 2, kValidationNow);
  for (const auto &fold : report.folds)
    EXPECT_EQ(fold.alpha, 0);
  EXPECT_EQ(report.positiveAlphaFolds, 0);
  EXPECT_EQ(report.performanceStatus, "FAIL");
  EXPECT_EQ(report.conclusion, kWalkForwardFailConclusion);
  EXPECT_EQ(report.strategyHash, walkForwardStrategyHash("target-allocation:DOWN=0.5,UP=0.5;rebalance:buy_and_hold"));
}

TEST(NativeWalkForwardValidation, ShortFoldFailsCoverageAndIsNotAnnouncedAsAPass) {
  const auto days = test::tradingDays("2024-01-02", 49);
  auto candles = trendingCandles(days);
  // In the last fold UP has no usable close from Tuesday to Thursday: the backtest prices fewer
  // sessions than the fold counts, while gaps stay within five days.
  for (std::size_t i = 40; i < 48; ++i) {
    const auto seconds = unixSeconds(*parseDayGMT(days[i]));
    const long long weekday = (static_cast<long long>(seconds / 86400) + 4) % 7;
    if (weekday >= 2 && weekday <= 4)
      candles["UP"][i].close = 0;
  }
  const auto report = NativeWalkForwardValidation::validate(momentumRequest(days), candles, 3, 2, kValidationNow);
  EXPECT_LT(report.folds[2].testSessions, 5);
  EXPECT_EQ(report.coverageStatus, "FAIL");
  EXPECT_EQ(report.performanceStatus, "PASS");
  EXPECT_EQ(report.conclusion, kWalkForwardFailConclusion);
  EXPECT_FALSE(walkForwardPassed(report));
}

TEST(NativeWalkForwardValidation, DataHashCoversExactlyTheAlignedPrices) {
  const auto days = test::tradingDays("2024-01-02", 49);
  const auto base = NativeWalkForwardValidation::validate(momentumRequest(days), trendingCandles(days), 3, 2, kValidationNow);
  struct Case {
    const char *description;
    std::function<void(BacktestRunRequest &, CandlesByTicker &)> change;
    bool sameHash;
  };
  const Case cases[] = {
      {"same inputs", [](auto &, auto &) {}, true},
      {"tickers in another order and case", [](auto &r, auto &) { r.tickers = {"down", "UP", "up"}; }, true},
      {"a price outside the window without adjusted close",
       [](auto &, auto &c) { c["UP"].insert(c["UP"].begin(), MarketCandle{.date = "2023-12-29", .close = 5}); },
       true},
      {"a session only one ticker has",
       [](auto &, auto &c) { c["UP"].push_back(test::bar("2024-03-09", 777)); }, true},
      {"an aligned price moves", [](auto &, auto &c) { c["DOWN"][5].adjustedClose = 1; }, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    auto request = momentumRequest(days);
    auto candles = trendingCandles(days);
    c.change(request, candles);
    const auto report = NativeWalkForwardValidation::validate(request, candles, 3, 2, kValidationNow);
    EXPECT_EQ(report.dataHash == base.dataHash, c.sameHash);
    EXPECT_EQ(report.strategyHash, base.strategyHash);
  }
  EXPECT_EQ(base.strategyHash, walkForwardStrategyHash(kMomentum));
}

TEST(NativeWalkForwardValidation, RefusalsWithTheirExactTexts) {
  using Kind = NativeStrategyError::Kind;
  struct Case {
    const char *description;
    std::size_t sessions;
    std::int64_t folds;
    double multiplier;
    std::function<void(BacktestRunRequest &, CandlesByTicker &)> change;
    Kind kind;
    std::string message;
  };
  const auto none = [](BacktestRunRequest &, CandlesByTicker &) {};
  const std::string foldText = "walk-forward fold count must be between 2 and 8";
  const std::string multiplierText = "cost stress multiplier must be between 1 and 10";
  const std::string training = "walk-forward validation requires at least 22 initial training sessions";
  std::vector<Case> cases = {
      {"one fold", 49, 1, 2, none, Kind::invalid, foldText},
      {"nine folds", 49, 9, 2, none, Kind::invalid, foldText},
      {"multiplier below 1", 49, 3, 0.5, none, Kind::invalid, multiplierText},
      {"multiplier above 10", 49, 3, 10.5, none, Kind::invalid, multiplierText},
      {"multiplier NaN", 49, 3, NAN, none, Kind::invalid, multiplierText},
      {"script that does not validate", 49, 3, 2, [](auto &r, auto &) { r.strategyScript = "score = (1"; },
       Kind::invalid, parseErrorMessage("score = (1")},
      {"script whose preview score fails", 49, 3, 2, [](auto &r, auto &) { r.strategyScript = "score = 1 / 0"; },
       Kind::invalid, "division by zero"},
      {"no tickers", 49, 3, 2, [](auto &r, auto &) { r.tickers.clear(); }, Kind::invalid, "add at least one ticker"},
      {"missing candles", 49, 3, 2, [](auto &, auto &c) { c.erase("DOWN"); }, Kind::invalid,
       "missing candles for DOWN"},
      {"adjusted close missing in the window", 49, 3, 2, [](auto &, auto &c) { c["UP"][7].adjustedClose.reset(); },
       Kind::unsupported, "adjusted close is missing for UP on 2024-01-11"},
      {"39 sessions for 3 folds", 39, 3, 2, none, Kind::unsupported,
       "walk-forward validation requires at least 40 aligned sessions"},
      {"40 sessions: training 16", 40, 3, 2, none, Kind::unsupported, training},
      {"50 sessions: training 20", 50, 3, 2, none, Kind::unsupported, training},
      {"51 sessions: training 21", 51, 3, 2, none, Kind::unsupported, training},
  };
  // At exactly 6 × folds + 22 sessions the count passes but the training window is always short.
  for (std::int64_t folds = 2; folds <= 8; ++folds) {
    cases.push_back({"6F + 22", static_cast<std::size_t>(6 * folds + 22), folds, 2, none, Kind::unsupported,
                     training});
    cases.push_back({"6F + 21", static_cast<std::size_t>(6 * folds + 21), folds, 2, none, Kind::unsupported,
                     "walk-forward validation requires at least " + std::to_string(6 * folds + 22) +
                         " aligned sessions"});
  }
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.description) + " with " + std::to_string(c.folds) + " folds");
    const auto days = test::tradingDays("2024-01-02", c.sessions);
    auto request = momentumRequest(days);
    auto candles = trendingCandles(days);
    c.change(request, candles);
    try {
      NativeWalkForwardValidation::validate(request, candles, c.folds, c.multiplier, kValidationNow);
      ADD_FAILURE() << "expected a refusal";
    } catch (const NativeStrategyError &error) {
      EXPECT_EQ(error.kind, c.kind);
      EXPECT_EQ(error.message, c.message);
      EXPECT_EQ(std::string(error.what()).find("Invalid strategy: Invalid strategy"), std::string::npos) << error.what();
    }
  }
}

TEST(NativeWalkForwardValidation, DataHashListsRowsByTickerThenDateWhateverTheCandleOrder) {
  const auto days = test::tradingDays("2024-01-02", 49);
  const auto request = momentumRequest(days);
  const CandlesByTicker ordered = trendingCandles(days);
  // A second bar on one day: both rows count, in the order the candles came.
  CandlesByTicker withRepeat = ordered;
  withRepeat["UP"].insert(withRepeat["UP"].begin() + 11, test::bar(days[10], 123.5));

  const auto expectedHash = [&](const CandlesByTicker &candles) {
    std::vector<AlignedPriceRow> rows;
    for (const char *ticker : {"DOWN", "UP"}) {
      std::vector<AlignedPriceRow> own;
      for (const auto &candle : candles.at(ticker))
        own.push_back({ticker, candle.date.substr(0, 10), *candle.adjustedClose});
      std::stable_sort(own.begin(), own.end(), [](const auto &a, const auto &b) { return a.date < b.date; });
      rows.insert(rows.end(), own.begin(), own.end());
    }
    auto manifestRequest = request;
    manifestRequest.tickers = {"DOWN", "UP"};
    const std::string identity = NativeStrategyScript::validate(kMomentum).normalizedScript;
    return walkForwardDataHash(manifestRequest, identity, rows);
  };
  const auto reversed = [](CandlesByTicker candles) {
    for (auto &[ticker, list] : candles)
      std::reverse(list.begin(), list.end());
    return candles;
  };

  const auto base = NativeWalkForwardValidation::validate(request, ordered, 3, 2, kValidationNow);
  EXPECT_EQ(base.dataHash, expectedHash(ordered));
  EXPECT_EQ(NativeWalkForwardValidation::validate(request, reversed(ordered), 3, 2, kValidationNow), base);

  const auto repeat = NativeWalkForwardValidation::validate(request, withRepeat, 3, 2, kValidationNow);
  EXPECT_EQ(repeat.dataHash, expectedHash(withRepeat));
  EXPECT_NE(repeat.dataHash, base.dataHash);
  const auto repeatReversed = NativeWalkForwardValidation::validate(request, reversed(withRepeat), 3, 2, kValidationNow);
  EXPECT_EQ(repeatReversed.dataHash, expectedHash(reversed(withRepeat)));
  EXPECT_NE(repeatReversed.dataHash, repeat.dataHash);
}

TEST(NativeWalkForwardValidation, AFigureNoFoldSnapshotCouldHoldFailsTheValidation) {
  const auto days = test::tradingDays("2024-01-02", 49);
  const auto rule = momentumRequest(days);
  auto allocation = rule;
  allocation.targetWeights = std::map<std::string, double>{{"UP", 0.5}, {"DOWN", 0.5}};
  struct Case {
    const char *description;
    const BacktestRunRequest &request;
    std::size_t day;
    bool fails;
  };
  // Fold 1 starts at session 21; a rule run also freezes the sessions it reads before.
  const Case cases[] = {
      {"rule, a test session", rule, 40, true},
      {"rule, an early training session it reads", rule, 3, true},
      {"allocation, a test session", allocation, 40, true},
      {"allocation, an early training session no fold freezes", allocation, 3, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    auto candles = trendingCandles(days);
    candles["DOWN"][c.day].open = std::numeric_limits<double>::quiet_NaN();
    if (c.fails)
      EXPECT_THROW(NativeWalkForwardValidation::validate(c.request, candles, 3, 2, kValidationNow), JsonEncodeError);
    else
      EXPECT_NO_THROW(NativeWalkForwardValidation::validate(c.request, candles, 3, 2, kValidationNow));
  }
}

} // namespace
} // namespace lv
