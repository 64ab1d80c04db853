// Observed drawdown, beta and correlation of hand-made equity series.
#include "core/portfolio/PaperObservedRisk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace lv {
namespace {

// Index 0 is January 1st, so an index may go up to 30 before the text stops being a real date. The
// zero-padded day keeps the text order equal to the time order.
std::string observedDay(int index) {
  char text[32];
  std::snprintf(text, sizeof text, "2024-01-%02dT21:00:00Z", index + 1);
  return text;
}

// Observation i at day i with a fresh benchmark price of the given ticker.
PaperEquityObservation observedAtDay(int index, double equity, std::optional<double> benchmark = std::nullopt,
                                     std::optional<std::string> ticker = std::string("SPY")) {
  PaperEquityObservation observation{.id = std::to_string(index), .observedAt = observedDay(index), .equity = equity};
  // Without a benchmark price the price, its time and its ticker all stay unset, as in the
  // drawdown series.
  if (benchmark) {
    observation.benchmarkPrice = benchmark;
    observation.benchmarkObservedAt = observedDay(index);
    observation.benchmarkTicker = std::move(ticker);
  }
  return observation;
}

// `count` + 1 observations, so `count` pairs, of equity and benchmark functions of the step.
std::vector<PaperEquityObservation> series(int count, const std::function<double(int)> &equity,
                                           const std::function<double(int)> &benchmark) {
  std::vector<PaperEquityObservation> out;
  // The bound is inclusive because n pairs need n + 1 observations.
  for (int i = 0; i <= count; ++i)
    out.push_back(observedAtDay(i, equity(i), benchmark(i)));
  return out;
}

// The exponent steps through -2, 0, 2, -1 and 1 percent and then repeats, so consecutive values
// always differ and the changes vary between 2 and -3 percent.
double wobble(int i) { return 100 * std::exp(0.01 * ((i * 7) % 5 - 2)); }

TEST(PaperObservedRisk, DrawdownIsFromTheRunningPeakInTimeOrder) {
  // The peak of 120 followed by 90 gives 90 / 120 - 1 = -0.25. The later high of 130 does not undo
  // it.
  std::vector<PaperEquityObservation> rising = {observedAtDay(0, 100), observedAtDay(1, 120), observedAtDay(2, 90),
                                                observedAtDay(3, 130)};
  const auto forward = PaperObservedRisk::make(rising);
  EXPECT_DOUBLE_EQ(forward.maxDrawdown, 90.0 / 120 - 1);
  EXPECT_DOUBLE_EQ(forward.maxDrawdown, -0.25);
  // The reversed list must give the same result, so the order comes from observedAt and not from
  // the position in the list.
  std::reverse(rising.begin(), rising.end());
  EXPECT_EQ(PaperObservedRisk::make(rising), forward);

  const PaperObservedRisk nothing;
  EXPECT_EQ(PaperObservedRisk::make({}), nothing);
  // Zero, NaN and negative equity are each dropped, so no pair is counted although every entry
  // carries a benchmark price.
  EXPECT_EQ(PaperObservedRisk::make({observedAtDay(0, 0, 400), observedAtDay(1, NAN, 401), observedAtDay(2, -5, 402)}),
            nothing);
}

// Equity is 1000 times the square of the benchmark ratio, so its log change is twice the
// benchmark's. That makes beta 2 and correlation 1 whenever enough pairs remain.
TEST(PaperObservedRisk, BetaAndCorrelationNeedTwentyVaryingPairs) {
  struct Case {
    const char *name;
    std::vector<PaperEquityObservation> observations;
    std::int64_t pairs;
    std::optional<double> beta;
    std::optional<double> correlation;
  };
  // Twice the benchmark's log change at every step.
  const auto doubled = [](int i) { return 1000 * std::pow(wobble(i) / 100, 2); };
  // The extra entry has zero equity and a benchmark of 1. It has to vanish before pairing, so that
  // days 4 and 5 still form a pair and the count stays at 20.
  auto withGap = series(20, doubled, wobble);
  auto zeroEquity = observedAtDay(4, 0, 1);
  zeroEquity.observedAt = "2024-01-05T22:00:00Z"; // between days 4 and 5
  zeroEquity.benchmarkObservedAt = zeroEquity.observedAt;
  withGap.insert(withGap.begin() + 5, zeroEquity);
  auto stale = series(20, doubled, wobble);
  // Day 7 repeats the benchmark time of day 6, which costs the pair 6-7. Day 8 has a newer time,
  // so the pair 7-8 still counts and 19 remain.
  stale[7].benchmarkObservedAt = stale[6].benchmarkObservedAt;
  auto otherBenchmark = series(20, doubled, wobble);
  // One differing ticker in the middle spoils the pairs on both sides of it, so 20 becomes 18. The
  // missing ticker below does the same.
  otherBenchmark[3].benchmarkTicker = "QQQ";
  auto oneSidedTicker = series(20, doubled, wobble);
  oneSidedTicker[3].benchmarkTicker.reset();
  // This series starts with 21 pairs. Losing 9-10 and 10-11 leaves 19; joining days 9 and 11 would
  // give 20 and bring beta back.
  auto missingPrice = series(21, doubled, wobble);
  missingPrice[10].benchmarkPrice.reset();

  // Constant equity has no covariance with a moving benchmark, so beta is 0, but correlation would
  // divide by zero variance. A constant benchmark leaves both undefined.
  const std::vector<Case> cases = {
      {"19 pairs", series(19, doubled, wobble), 19, std::nullopt, std::nullopt},
      {"20 pairs of a doubled change", series(20, doubled, wobble), 20, 2.0, 1.0},
      {"zero equity drops out and its neighbours pair", withGap, 20, 2.0, 1.0},
      {"benchmark not observed afresh", stale, 19, std::nullopt, std::nullopt},
      {"different benchmark tickers", otherBenchmark, 18, std::nullopt, std::nullopt},
      {"only one side has a ticker", oneSidedTicker, 18, std::nullopt, std::nullopt},
      {"a missing price removes two pairs without bridging", missingPrice, 19, std::nullopt, std::nullopt},
      {"constant equity", series(25, [](int) { return 500.0; }, wobble), 25, 0.0, std::nullopt},
      {"constant benchmark", series(25, doubled, [](int) { return 400.0; }), 25, std::nullopt, std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto risk = PaperObservedRisk::make(c.observations);
    // The pair count is reported even when there are too few pairs for beta and correlation.
    EXPECT_EQ(risk.pairedChanges, c.pairs);
    ASSERT_EQ(risk.beta.has_value(), c.beta.has_value());
    ASSERT_EQ(risk.correlation.has_value(), c.correlation.has_value());
    if (c.beta) {
      EXPECT_NEAR(*risk.beta, *c.beta, 1e-9);
    }
    if (c.correlation) {
      EXPECT_NEAR(*risk.correlation, *c.correlation, 1e-9);
    }
  }
}

} // namespace
} // namespace lv
