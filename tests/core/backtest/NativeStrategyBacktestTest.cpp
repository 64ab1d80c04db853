// The daily backtest: hand-computed replays of tiny baskets, the rule mode, the snapshot and every refusal.
#include "core/backtest/NativeStrategyBacktest.hpp"

#include "tests/core/backtest/EngineFixtures.hpp"

#include "core/foundation/JsonReader.hpp"
#include "core/strategy/NativeStrategyError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace lv {
namespace {

using test::bars;
using test::instant;

const Date kNow = instant("2024-06-28T12:00:00Z");

// Ten sessions with gaps of 2 to 5 days crossing a month (02-29 to 03-04) and a quarter (03-28 to 04-01).
const std::vector<std::string> kDays = {"2024-02-27", "2024-02-29", "2024-03-04", "2024-03-08", "2024-03-12",
                                        "2024-03-15", "2024-03-20", "2024-03-25", "2024-03-28", "2024-04-01"};

// AAA rises 25 % on the first step and 20 % on the third; BTC-USD never moves.
CandlesByTicker twoTickerCandles() {
  return {{"AAA", bars(kDays, {100, 125, 125, 150, 150, 150, 150, 150, 150, 150})},
          {"BTC-USD", bars(kDays, std::vector<double>(10, 100))}};
}

BacktestRunRequest allocationRequest(std::optional<PortfolioRebalanceFrequency> frequency) {
  auto request = test::request({"AAA", "BTC-USD"}, "2024-02-27", "2024-04-01");
  request.targetWeights = std::map<std::string, double>{{"AAA", 0.5}, {"BTC-USD", 0.5}};
  request.rebalanceFrequency = frequency;
  request.commissionRate = 0.004;
  request.slippageBps = 60; // cost rate 0.01 per unit of weight traded
  return request;
}

std::vector<double> dailyReturns(const BacktestSummary &summary) {
  std::vector<double> returns;
  for (const auto &point : summary.points)
    returns.push_back(point.dailyReturn);
  return returns;
}

void expectNear(const std::vector<double> &actual, const std::vector<double> &expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i)
    EXPECT_NEAR(actual[i], expected[i], 1e-9) << "at " << i;
}

TEST(NativeStrategyBacktest, RebalanceFrequencyDecidesWhenCostsAreCharged) {
  // Daily returns in percent. The first step always buys the whole allocation (turnover 1, cost 1 %).
  // After AAA's 25 % rise the weights drift to 5/9 and 4/9 (turnover 1/9 back to target); after its
  // 20 % rise from target they drift to 6/11 and 5/11 (turnover 1/11), or from 5/9 to 0.6 (turnover 0.2).
  struct Case {
    const char *description;
    std::optional<PortfolioRebalanceFrequency> frequency;
    std::vector<double> returns;
    const char *name;
  };
  const double first = 12.5 - 1;
  const Case cases[] = {
      {"buy and hold pays only the first step", PortfolioRebalanceFrequency::buyAndHold,
       {first, 0, 100.0 / 9, 0, 0, 0, 0, 0, 0}, "Target allocation · Buy & hold"},
      {"daily restores after each move", PortfolioRebalanceFrequency::daily,
       {first, -1.0 / 9, 10, -1.0 / 11, 0, 0, 0, 0, 0}, "Target allocation · Daily"},
      {"monthly restores on the first session of March and of April", PortfolioRebalanceFrequency::monthly,
       {first, -1.0 / 9, 10, 0, 0, 0, 0, 0, -1.0 / 11}, "Target allocation · Monthly"},
      {"an absent frequency is monthly", std::nullopt, {first, -1.0 / 9, 10, 0, 0, 0, 0, 0, -1.0 / 11},
       "Target allocation · Monthly"},
      {"quarterly restores only from Q1 to Q2", PortfolioRebalanceFrequency::quarterly,
       {first, 0, 100.0 / 9, 0, 0, 0, 0, 0, -0.2}, "Target allocation · Quarterly"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const auto summary = NativeStrategyBacktest::run(allocationRequest(c.frequency), twoTickerCandles(), kNow);
    expectNear(dailyReturns(summary), c.returns);
    EXPECT_EQ(summary.strategyName, c.name);
    // The benchmark holds the allocation without costs: 50,000 in AAA grows to 75,000.
    EXPECT_NEAR(summary.points.back().benchmarkEquity, 125000, 1e-6);
    EXPECT_NEAR(summary.benchmarkReturn, 25, 1e-9);
    double equity = 100000;
    for (const double r : c.returns)
      equity *= 1 + r / 100;
    EXPECT_NEAR(summary.points.back().equity, equity, 1e-6);
    EXPECT_NEAR(summary.totalReturn, (equity / 100000 - 1) * 100, 1e-9);
    EXPECT_NEAR(summary.alpha, summary.totalReturn - 25, 1e-9);
  }
}

TEST(NativeStrategyBacktest, AllocationSummaryTextsAndContributions) {
  const auto summary = NativeStrategyBacktest::run(allocationRequest(PortfolioRebalanceFrequency::buyAndHold),
                                                   twoTickerCandles(), kNow);
  ASSERT_TRUE(summary.runID);
  EXPECT_EQ(summary.runID->rfind("native-bt-", 0), 0u);
  EXPECT_EQ(summary.runID->size(), 10u + 36u);
  EXPECT_EQ(summary.createdAt, "2024-06-28T12:00:00Z");
  EXPECT_EQ(summary.tickers, (std::vector<std::string>{"AAA", "BTC-USD"}));
  EXPECT_EQ(summary.summaryNote,
            "Observed daily adjusted-close portfolio replay from 2024-02-27 to 2024-04-01 for AAA 50.00%, BTC-USD "
            "50.00%. Rebalanced buy & hold; commission and slippage charged on each absolute weight change. "
            "Benchmark is the same target allocation held without rebalancing or costs. Shared-date sample only; "
            "no fabricated sessions or point-in-time fundamentals.");
  EXPECT_EQ(summary.benchmarkName, "Buy-and-hold target allocation (before costs)");
  ASSERT_EQ(summary.points.size(), 9u);
  EXPECT_EQ(summary.points.front().id, "native-2024-02-29");
  EXPECT_EQ(summary.points.front().date, "2024-02-29");
  ASSERT_EQ(summary.contributions.size(), 2u);
  // AAA: 0.25 × 0.5 on the first step, then 0.2 × 5/9 on the third.
  EXPECT_EQ(summary.contributions[0].id, "allocation-AAA");
  EXPECT_EQ(summary.contributions[0].assetClass, "market");
  EXPECT_NEAR(summary.contributions[0].contributionReturn, (0.125 + 0.2 * 5 / 9) * 100, 1e-9);
  EXPECT_EQ(summary.contributions[0].weight, 0.5);
  EXPECT_EQ(summary.contributions[0].action, RecommendationAction::hold);
  EXPECT_EQ(summary.contributions[1].assetClass, "crypto");
  EXPECT_EQ(summary.contributions[1].contributionReturn, 0);
  EXPECT_FALSE(summary.walkForwardValidation);
  EXPECT_FALSE(summary.metrics);
}

TEST(NativeStrategyBacktest, DrawdownTiesKeepTheEarlierDateAndHitRateCountsPositiveDays) {
  // Equity halves, doubles, halves, doubles, doubles, halves, doubles, falls a quarter, recovers:
  // three falls of exactly 50 % from a peak; the first one's date stays.
  CandlesByTicker candles{{"X", bars(kDays, {100, 50, 100, 50, 100, 200, 100, 200, 150, 200})}};
  auto request = test::request({"X"}, "2024-02-27", "2024-04-01");
  request.targetWeights = std::map<std::string, double>{{"X", 1}};
  const auto summary = NativeStrategyBacktest::run(request, candles, kNow);

  EXPECT_EQ(summary.maxDrawdown, 50);
  EXPECT_EQ(summary.maxDrawdownDate, "2024-02-29");
  const std::vector<double> drawdowns = {50, 0, 50, 0, 0, 50, 0, 25, 0};
  for (std::size_t i = 0; i < drawdowns.size(); ++i)
    EXPECT_EQ(summary.points[i].drawdown, drawdowns[i]) << "at " << i;
  EXPECT_NEAR(summary.hitRate, 5.0 / 9 * 100, 1e-9);
  EXPECT_EQ(summary.points[0].rollingVolatility, 0);
  // Returns -0.5 and 1: mean 0.25, population variance 0.5625.
  EXPECT_NEAR(summary.points[1].rollingVolatility, std::sqrt(0.5625 * 252) * 100, 1e-9);
  EXPECT_NEAR(summary.totalReturn, 100, 1e-9);

  CandlesByTicker rising{{"X", bars(kDays, {100, 101, 102, 103, 104, 105, 106, 107, 108, 109})}};
  const auto neverFell = NativeStrategyBacktest::run(request, rising, kNow);
  EXPECT_EQ(neverFell.maxDrawdownDate, "");
  EXPECT_EQ(neverFell.maxDrawdown, 0);
  EXPECT_EQ(neverFell.hitRate, 100);
}

TEST(NativeStrategyBacktest, RollingVolatilityUsesTheLastTwentyOneReturns) {
  const auto days = test::tradingDays("2024-03-04", 24);
  std::vector<double> prices(24, 200);
  prices[0] = 100; // one return of 1, then only zeros
  CandlesByTicker candles{{"X", bars(days, prices)}};
  auto request = test::request({"X"}, days.front(), days.back());
  request.targetWeights = std::map<std::string, double>{{"X", 1}};
  const auto summary = NativeStrategyBacktest::run(request, candles, kNow);
  ASSERT_EQ(summary.points.size(), 23u);
  // 21 returns {1, 0 × 20}: mean 1/21, population variance 20/441.
  EXPECT_NEAR(summary.points[20].rollingVolatility, std::sqrt(20.0 / 441 * 252) * 100, 1e-9);
  EXPECT_EQ(summary.points[21].rollingVolatility, 0);
  // All 23 returns: mean 1/23, variance 22/529.
  EXPECT_NEAR(summary.volatility, std::sqrt(22.0 / 529) * 15.874507866387544 * 100, 1e-9);
  EXPECT_NEAR(summary.sharpeRatio, (1.0 / 23) / std::sqrt(22.0 / 529) * 15.874507866387544, 1e-9);
}

TEST(NativeStrategyBacktest, SortinoAndExposuresAreMeasuredFromTheRunsDays) {
  // 03-01 is a lookback session before the window; the rule's first step reads its change.
  const std::vector<std::string> days = {"2024-03-01", "2024-03-04", "2024-03-05", "2024-03-06", "2024-03-07"};
  const double sqrt252 = 15.874507866387544;
  struct Case {
    const char *description;
    std::vector<double> prices;
    std::optional<double> allocation; // else the script
    const char *script;
    double sortino;
    double gross;
    double net;
  };
  // Returns +10 %, -10 %, +10 %, +10 % held whole: mean 0.05, downside deviation √(0.01 / 4) = 0.05.
  // The rules replay from 03-05: at half weight -5 %, +5 %, +5 %. The change rule holds nothing on the day after a fall: returns -10 %, 0, +20 %, mean 0.1 / 3,
  // downside deviation √(0.01 / 3), and it is invested two days of three.
  const Case cases[] = {
      {"allocation fully invested", {100, 110, 99, 108.9, 119.79}, 1.0, "", 0.05 / 0.05 * sqrt252, 100, 100},
      {"rule at half weight", {100, 110, 99, 108.9, 119.79}, std::nullopt, "score = 0.5",
       (0.05 / 3) / std::sqrt(0.0025 / 3) * sqrt252, 50, 50},
      {"rule that skips the day after a fall", {100, 110, 99, 108.9, 130.68}, std::nullopt,
       "score = price_change_24h > 0 ? 1 : 0", (0.1 / 3) / std::sqrt(0.01 / 3) * sqrt252, 200.0 / 3, 200.0 / 3},
      {"never invested: no downside, no exposure", {100, 110, 99, 108.9, 119.79}, std::nullopt, "score = 0", 0, 0,
       0},
      {"never falls: no downside deviation", {100, 101, 102, 103, 104}, 1.0, "", 0, 100, 100},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    CandlesByTicker candles{{"X", bars(days, c.prices)}};
    auto request = test::request({"X"}, c.allocation ? "2024-03-01" : "2024-03-04", "2024-03-07");
    if (c.allocation)
      request.targetWeights = std::map<std::string, double>{{"X", *c.allocation}};
    else
      request.strategyScript = c.script;
    const auto summary = NativeStrategyBacktest::run(request, candles, kNow);
    EXPECT_TRUE(summary.riskFiguresMeasured);
    EXPECT_NEAR(summary.sortinoRatio, c.sortino, 1e-9);
    EXPECT_NEAR(summary.grossExposure, c.gross, 1e-9);
    EXPECT_NEAR(summary.netExposure, c.net, 1e-9);
  }
}

TEST(NativeStrategyBacktest, NativeRuleWeightsAndBenchmark) {
  struct Case {
    const char *description;
    const char *script;
    double finalEquity;
    double finalBenchmark;
  };
  // Equal share 0.5. A score of 1 buys both halves on the first step (cost 1 %) and then tracks the
  // daily equal-weight basket; a score of 0 stays in cash.
  const Case cases[] = {
      {"always fully invested", "score = 1", 100000 * (1 + 0.125 - 0.01) * 1.1, 100000 * 1.125 * 1.1},
      {"never invested", "score = 0", 100000, 100000 * 1.125 * 1.1},
      {"score above 1 is capped", "score = 3", 100000 * (1 + 0.125 - 0.01) * 1.1, 100000 * 1.125 * 1.1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    auto request = allocationRequest(std::nullopt);
    request.targetWeights.reset();
    request.strategyScript = c.script;
    const auto summary = NativeStrategyBacktest::run(request, twoTickerCandles(), kNow);
    EXPECT_NEAR(summary.points.back().equity, c.finalEquity, 1e-6);
    EXPECT_NEAR(summary.points.back().benchmarkEquity, c.finalBenchmark, 1e-6);
    EXPECT_EQ(summary.strategyName, "Native daily rule");
    EXPECT_EQ(summary.benchmarkName, "Daily equal-weight basket (before costs)");
    EXPECT_TRUE(summary.contributions.empty());
  }

  auto cash = allocationRequest(std::nullopt);
  cash.targetWeights.reset();
  cash.strategyScript = "score = 0";
  const auto idle = NativeStrategyBacktest::run(cash, twoTickerCandles(), kNow);
  EXPECT_EQ(idle.hitRate, 0);
  EXPECT_EQ(idle.sharpeRatio, 0);
  EXPECT_EQ(idle.volatility, 0);
}

TEST(NativeStrategyBacktest, PriorSessionPriceChangeChoosesTheWeight) {
  // One lookback session (03-01) before the window. UP doubles daily, DOWN halves: the rule holds
  // UP's half from the first step on and never DOWN, so each step earns 0.5 against the basket's 0.25.
  const std::vector<std::string> days = {"2024-03-01", "2024-03-04", "2024-03-05", "2024-03-06", "2024-03-07"};
  CandlesByTicker candles{{"UP", bars(days, {100, 200, 400, 800, 1600})},
                          {"DOWN", bars(days, {100, 50, 25, 12.5, 6.25})}};
  auto request = test::request({"UP", "DOWN"}, "2024-03-04", "2024-03-07");
  request.strategyScript = "score = price_change_24h > 0 ? 1 : 0";
  const auto summary = NativeStrategyBacktest::run(request, candles, kNow);
  expectNear(dailyReturns(summary), {50, 50, 50});
  EXPECT_NEAR(summary.benchmarkReturn, (1.25 * 1.25 * 1.25 - 1) * 100, 1e-9);
  // The rule read the lookback session, so the snapshot keeps it.
  ASSERT_TRUE(summary.frozenMarketSnapshot);
  EXPECT_EQ(summary.frozenMarketSnapshot->series[0].candles.size(), 5u);

  request.startDate = "2024-03-01";
  try {
    NativeStrategyBacktest::run(request, candles, kNow);
    FAIL() << "expected a refusal";
  } catch (const NativeStrategyError &error) {
    EXPECT_STREQ(error.what(), "Unavailable in native strategies: a prior trading session is required for "
                               "price_change_24h");
  }
}

TEST(NativeStrategyBacktest, VolatilityLookbackKeepsSessionsEveryTickerShares) {
  // A crypto pair trades every day, a stock on weekdays. Keeping 22 days per ticker before
  // intersecting would leave about 16 shared sessions; the lookback keeps 22 shared ones.
  const auto everyDay = test::tradingDays("2024-01-06", 70, true);
  const auto weekdays = test::tradingDays("2024-01-06", 50);
  std::vector<double> crypto, stock;
  for (std::size_t i = 0; i < everyDay.size(); ++i)
    crypto.push_back(100 + static_cast<double>(i % 3));
  for (std::size_t i = 0; i < weekdays.size(); ++i)
    stock.push_back(50 + static_cast<double>(i % 2));
  CandlesByTicker candles{{"BTC-USD", bars(everyDay, crypto)}, {"SPY", bars(weekdays, stock)}};
  auto request = test::request({"BTC-USD", "SPY"}, "2024-03-04", "2024-03-08");
  request.strategyScript = "score = volatility_30d > 0 ? 1 : 0";
  const auto summary = NativeStrategyBacktest::run(request, candles, kNow);
  ASSERT_EQ(summary.points.size(), 4u);
  // Both halves held from the first step: the first return is the basket's less the cost of 0.
  EXPECT_NEAR(summary.points[0].dailyReturn, summary.points[0].benchmarkEquity / 1000 - 100, 1e-9);

  // The snapshot holds the window (every day for the pair) and the 22 shared lookback sessions.
  ASSERT_TRUE(summary.frozenMarketSnapshot);
  const auto &series = summary.frozenMarketSnapshot->series;
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(series[0].candles.size(), 5u + 22u);
  EXPECT_EQ(series[1].candles.size(), 5u + 22u);

  // Only 20 shared sessions before the start: too few for 21 returns.
  auto shortRequest = request;
  shortRequest.startDate = weekdays[20];
  shortRequest.endDate = weekdays[24];
  try {
    NativeStrategyBacktest::run(shortRequest, candles, kNow);
    FAIL() << "expected a refusal";
  } catch (const NativeStrategyError &error) {
    EXPECT_STREQ(error.what(), "Unavailable in native strategies: 21 prior observed returns are required for "
                               "volatility_30d");
  }
}

TEST(NativeStrategyBacktest, SnapshotHoldsTheWindowCandlesAndLeavesOutUnpricedOnes) {
  auto candles = twoTickerCandles();
  // A lookback candle before the window, and a bar without a usable close inside it.
  candles["AAA"].insert(candles["AAA"].begin(), test::bar("2024-02-26", 90));
  candles["AAA"][10].close = std::numeric_limits<double>::quiet_NaN();
  candles["AAA"][10].adjustedClose = std::numeric_limits<double>::quiet_NaN();
  const auto request = allocationRequest(PortfolioRebalanceFrequency::daily);
  const auto summary = NativeStrategyBacktest::run(request, candles, kNow);
  EXPECT_EQ(summary.points.size(), 8u); // 2024-04-01 is not a shared session any more

  ASSERT_TRUE(summary.frozenMarketSnapshot);
  const auto &snapshot = *summary.frozenMarketSnapshot;
  EXPECT_EQ(snapshot.requestedStartDate, "2024-02-27");
  EXPECT_EQ(snapshot.requestedEndDate, "2024-04-01");
  EXPECT_EQ(snapshot.capturedAt, "2024-06-28T12:00:00Z");
  ASSERT_EQ(snapshot.series.size(), 2u);
  EXPECT_EQ(snapshot.series[0].ticker, "AAA");
  EXPECT_EQ(snapshot.series[0].candles.size(), 9u); // no lookback bar in allocation mode, no NaN bar
  EXPECT_EQ(snapshot.series[0].interval, "1d");
  EXPECT_EQ(snapshot.series[0].source, "backtest_input");
  EXPECT_EQ(snapshot.series[0].warning, "Exact adjusted-price inputs retained; provider metadata was not supplied "
                                        "to the isolated backtest core.");
  EXPECT_EQ(snapshot.series[1].candles, candles["BTC-USD"]);
  const auto again = makeFrozenMarketSnapshot("2030-01-01T00:00:00Z", "2024-02-27", "2024-04-01", snapshot.series);
  EXPECT_EQ(again.contentSHA256, snapshot.contentSHA256);
}

TEST(NativeStrategyBacktest, EndDateIsTheUsersCalendarDay) {
  // 20:00 UTC on 06-27 is already 06-28 in Tokyo.
  const Date now = instant("2024-06-27T20:00:00Z");
  const auto days = test::tradingDays("2024-06-03", 19);
  CandlesByTicker candles{{"X", bars(days, std::vector<double>(days.size(), 10))}};
  auto request = test::request({"X"}, "2024-06-03", "2024-06-28");
  EXPECT_EQ(NativeStrategyBacktest::run(request, candles, now, "Asia/Tokyo").points.size(), 18u);
  try {
    NativeStrategyBacktest::run(request, candles, now, "UTC");
    FAIL() << "expected a refusal";
  } catch (const NativeStrategyError &error) {
    EXPECT_STREQ(error.what(), "Unavailable in native strategies: daily market history supports at most the past "
                               "two years");
  }
}

TEST(NativeStrategyBacktest, AcceptsNormalisedInput) {
  struct Case {
    const char *description;
    std::function<void(BacktestRunRequest &, CandlesByTicker &)> change;
  };
  const Case cases[] = {
      {"weights within one millionth of 100 %",
       [](auto &r, auto &) { r.targetWeights = std::map<std::string, double>{{"AAA", 0.5}, {"BTC-USD", 0.4999995}}; }},
      {"tickers differing in case collapse",
       [](auto &r, auto &) {
         r.tickers = {"aaa", "AAA", "btc-usd"};
         r.targetWeights = std::map<std::string, double>{{"aaa", 0.5}, {"btc-usd", 0.5}};
       }},
      {"a bar with a close of 0 is skipped",
       [](auto &, auto &c) {
         c["AAA"][9].close = 0;
         c["AAA"][9].adjustedClose.reset();
       }},
      {"an ordinary five-day gap", [](auto &, auto &) {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    auto request = allocationRequest(PortfolioRebalanceFrequency::monthly);
    auto candles = twoTickerCandles();
    c.change(request, candles);
    const auto summary = NativeStrategyBacktest::run(request, candles, kNow);
    EXPECT_EQ(summary.tickers, (std::vector<std::string>{"AAA", "BTC-USD"}));
  }
}

TEST(NativeStrategyBacktest, RefusalsWithTheirExactTexts) {
  using Kind = NativeStrategyError::Kind;
  struct Case {
    const char *description;
    std::function<void(BacktestRunRequest &, CandlesByTicker &)> change;
    Kind kind;
    const char *message;
  };
  const char *costs = "capital and trading costs must be finite and within range";
  const char *dates = "dates must be YYYY-MM-DD with start before end";
  const char *twoYears = "daily market history supports at most the past two years";
  const char *exactlyOne = "target allocation must provide exactly one weight for every backtest ticker";
  const char *positive = "target allocation weights must be positive and total 100%";
  const auto weights = [](std::map<std::string, double> w) {
    return [w](BacktestRunRequest &r, CandlesByTicker &) { r.targetWeights = w; };
  };
  const auto script = [](const char *text) {
    return [text](BacktestRunRequest &r, CandlesByTicker &) {
      r.targetWeights.reset();
      r.strategyScript = text;
    };
  };
  const Case cases[] = {
      {"no capital", [](auto &r, auto &) { r.initialCapital = 0; }, Kind::invalid, costs},
      {"infinite capital", [](auto &r, auto &) { r.initialCapital = INFINITY; }, Kind::invalid, costs},
      {"negative commission", [](auto &r, auto &) { r.commissionRate = -0.001; }, Kind::invalid, costs},
      {"commission above 1", [](auto &r, auto &) { r.commissionRate = 1.01; }, Kind::invalid, costs},
      {"slippage above 10000", [](auto &r, auto &) { r.slippageBps = 10001; }, Kind::invalid, costs},
      {"slippage NaN", [](auto &r, auto &) { r.slippageBps = NAN; }, Kind::invalid, costs},
      {"costs are checked before dates",
       [](auto &r, auto &) {
         r.initialCapital = -1;
         r.startDate = "bad";
       },
       Kind::invalid, costs},
      {"unpadded month and day", [](auto &r, auto &) { r.startDate = "2024-2-27"; }, Kind::invalid, dates},
      {"impossible day", [](auto &r, auto &) { r.startDate = "2024-02-30"; }, Kind::invalid, dates},
      {"start equals end", [](auto &r, auto &) { r.startDate = r.endDate; }, Kind::invalid, dates},
      {"start after end", [](auto &r, auto &) { r.startDate = "2024-04-02"; }, Kind::invalid, dates},
      {"end after today", [](auto &r, auto &) { r.endDate = "2024-06-29"; }, Kind::unsupported, twoYears},
      {"start more than 730 days ago", [](auto &r, auto &) { r.startDate = "2022-06-28"; }, Kind::unsupported,
       twoYears},
      {"no tickers", [](auto &r, auto &) { r.tickers.clear(); }, Kind::invalid, "add at least one ticker"},
      {"a weight missing", weights({{"AAA", 1}}), Kind::invalid, exactlyOne},
      {"a weight for another ticker", weights({{"AAA", 0.5}, {"BTC-USD", 0.25}, {"NVDA", 0.25}}), Kind::invalid,
       exactlyOne},
      {"weights total 99.9 %", weights({{"AAA", 0.5}, {"BTC-USD", 0.499}}), Kind::invalid, positive},
      {"a zero weight", weights({{"AAA", 0}, {"BTC-USD", 1}}), Kind::invalid, positive},
      {"a negative weight", weights({{"AAA", -0.5}, {"BTC-USD", 1.5}}), Kind::invalid, positive},
      {"a NaN weight", weights({{"AAA", NAN}, {"BTC-USD", 1}}), Kind::invalid, positive},
      {"script reads an input candles lack", script("score = confidence"), Kind::unsupported,
       "historical confidence is not available from market candles"},
      {"two such inputs, sorted", script("score = quantity + confidence"), Kind::unsupported,
       "historical confidence, quantity is not available from market candles"},
      {"script that does not parse", script("score = (1"), Kind::invalid, "expected )"},
      {"no candles for a ticker", [](auto &, auto &c) { c.erase("BTC-USD"); }, Kind::invalid,
       "missing candles for BTC-USD"},
      {"no adjusted close inside the window", [](auto &, auto &c) { c["AAA"][3].adjustedClose.reset(); },
       Kind::unsupported,
       "adjusted close is missing for AAA on 2024-03-08; backtest withheld to avoid split-distorted returns"},
      // Too few shared days is the prices' fault, not the strategy's: each ticker's span is named.
      {"two shared dates", [](auto &r, auto &) { r.endDate = "2024-03-01"; }, Kind::unsupported,
       "AAA and BTC-USD share fewer than three trading dates with observed prices from 2024-02-27 to 2024-03-01: "
       "AAA covers 2024-02-27 to 2024-02-29; BTC-USD covers 2024-02-27 to 2024-02-29"},
      {"the two tickers' prices lie apart",
       [](auto &, auto &c) {
         c["AAA"].resize(5);
         c["BTC-USD"].erase(c["BTC-USD"].begin(), c["BTC-USD"].begin() + 5);
       },
       Kind::unsupported,
       "AAA and BTC-USD share fewer than three trading dates with observed prices from 2024-02-27 to 2024-04-01: "
       "AAA covers 2024-02-27 to 2024-03-12; BTC-USD covers 2024-03-15 to 2024-04-01"},
      {"one ticker without a usable close in the window",
       [](auto &, auto &c) {
         for (auto &candle : c["BTC-USD"])
           candle.close = 0;
       },
       Kind::unsupported,
       "AAA and BTC-USD share fewer than three trading dates with observed prices from 2024-02-27 to 2024-04-01: "
       "AAA covers 2024-02-27 to 2024-04-01; BTC-USD has no prices there"},
      {"one ticker alone with two dates",
       [](auto &r, auto &c) {
         r.targetWeights = std::map<std::string, double>{{"AAA", 1}};
         r.tickers = {"AAA"};
         c["AAA"].resize(2);
       },
       Kind::unsupported,
       "AAA has fewer than three trading dates with observed prices from 2024-02-27 to 2024-04-01: AAA covers "
       "2024-02-27 to 2024-02-29"},
      // A refusal over dates names what was asked and what the prices cover, so other dates can be picked.
      {"first shared date six days after the start", [](auto &r, auto &) { r.startDate = "2024-02-21"; },
       Kind::unsupported,
       "observed prices do not cover the requested dates (2024-02-21 to 2024-04-01); they cover 2024-02-27 to "
       "2024-04-01"},
      {"end six days after the last shared date", [](auto &r, auto &) { r.endDate = "2024-04-07"; },
       Kind::unsupported,
       "observed prices do not cover the requested dates (2024-02-27 to 2024-04-07); they cover 2024-02-27 to "
       "2024-04-01"},
      {"one ticker's missing session leaves a seven-day gap",
       [](auto &, auto &c) { c["AAA"].erase(c["AAA"].begin() + 4); }, Kind::unsupported,
       "aligned prices contain a gap longer than five days, from 2024-03-08 to 2024-03-15"},
      {"costs above the whole position deplete equity",
       [](auto &r, auto &) {
         r.commissionRate = 1;
         r.slippageBps = 10000;
       },
       Kind::invalid, "simulation produced non-finite or depleted equity"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    auto request = allocationRequest(PortfolioRebalanceFrequency::monthly);
    auto candles = twoTickerCandles();
    c.change(request, candles);
    try {
      NativeStrategyBacktest::run(request, candles, kNow, "UTC");
      ADD_FAILURE() << "expected a refusal";
    } catch (const NativeStrategyError &error) {
      EXPECT_EQ(error.kind, c.kind);
      EXPECT_EQ(error.message, c.message);
    }
  }
}

TEST(NativeStrategyBacktest, RunWithoutSnapshotHasTheSameFiguresAndTheSameEncodingRefusal) {
  // The lookback basket of the volatility test: the rule reads 22 shared sessions before 03-04.
  const auto everyDay = test::tradingDays("2024-01-06", 70, true);
  const auto weekdays = test::tradingDays("2024-01-06", 50);
  std::vector<double> crypto, stock;
  for (std::size_t i = 0; i < everyDay.size(); ++i)
    crypto.push_back(100 + static_cast<double>(i % 3));
  for (std::size_t i = 0; i < weekdays.size(); ++i)
    stock.push_back(50 + static_cast<double>(i % 2));
  const CandlesByTicker clean{{"BTC-USD", bars(everyDay, crypto)}, {"SPY", bars(weekdays, stock)}};
  auto rule = test::request({"btc-usd", "SPY"}, "2024-03-04", "2024-03-08");
  rule.strategyScript = "score = volatility_30d > 0 ? 1 : 0.5";
  rule.commissionRate = 0.002;
  auto allocation = rule;
  allocation.targetWeights = std::map<std::string, double>{{"BTC-USD", 0.25}, {"SPY", 0.75}};
  allocation.rebalanceFrequency = PortfolioRebalanceFrequency::daily;

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto spoil = [&](const char *ticker, const char *day, const std::function<void(MarketCandle &)> &change) {
    CandlesByTicker candles = clean;
    for (auto &candle : candles[ticker])
      if (candle.date.starts_with(day))
        change(candle);
    return candles;
  };
  struct Case {
    const char *description;
    const BacktestRunRequest &request;
    CandlesByTicker candles;
    bool fails;
  };
  const Case cases[] = {
      {"rule, clean", rule, clean, false},
      {"allocation, clean", allocation, clean, false},
      {"rule, NaN open in the window", rule, spoil("SPY", "2024-03-06", [&](auto &c) { c.open = nan; }), true},
      {"allocation, infinite high in the window", allocation,
       spoil("BTC-USD", "2024-03-05", [](auto &c) { c.high = std::numeric_limits<double>::infinity(); }), true},
      {"rule, NaN low on a lookback session it reads", rule,
       spoil("SPY", "2024-03-01", [&](auto &c) { c.low = nan; }), true},
      {"allocation, the same bar is not frozen", allocation,
       spoil("SPY", "2024-03-01", [&](auto &c) { c.low = nan; }), false},
      {"rule, NaN open before the lookback", rule, spoil("SPY", "2024-01-08", [&](auto &c) { c.open = nan; }), false},
      {"rule, a bar without a close is left out", rule, spoil("SPY", "2024-03-06", [&](auto &c) {
         c.close = 0;
         c.open = nan;
       }),
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    if (c.fails) {
      EXPECT_THROW(NativeStrategyBacktest::run(c.request, c.candles, kNow), JsonEncodeError);
      EXPECT_THROW(NativeStrategyBacktest::runWithoutSnapshot(c.request, c.candles, kNow), JsonEncodeError);
      continue;
    }
    auto full = NativeStrategyBacktest::run(c.request, c.candles, kNow);
    auto figures = NativeStrategyBacktest::runWithoutSnapshot(c.request, c.candles, kNow);
    EXPECT_TRUE(full.frozenMarketSnapshot);
    EXPECT_FALSE(figures.frozenMarketSnapshot);
    EXPECT_FALSE(full.points.empty());
    full.frozenMarketSnapshot.reset();
    figures.runID = full.runID;
    EXPECT_EQ(figures, full);
  }
}

} // namespace
} // namespace lv
