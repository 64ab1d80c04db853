// The concentration summary: weights of equity, the Herfindahl count, cash share and return.
#include "core/portfolio/PortfolioRiskSummary.hpp"

#include "core/records/PortfolioRecords.hpp"

#include <gtest/gtest.h>

namespace lv {
namespace {

PortfolioHolding summaryHolding(const std::string &ticker, double marketValue) {
  PortfolioHolding holding;
  holding.ticker = ticker;
  holding.marketValue = marketValue;
  return holding;
}

TEST(PortfolioRiskSummary, ThreeHoldingsOfTenThousand) {
  PortfolioSnapshot snapshot;
  snapshot.cash = 1000;
  snapshot.equity = 10000;
  snapshot.holdings = {summaryHolding("C", 1000), summaryHolding("A", 6000), summaryHolding("B", 2000)};
  snapshot.holdings[0].allocationPct = 0.9; // ignored by the summary
  const PortfolioRiskSummary summary = PortfolioRiskSummary::make(snapshot);
  EXPECT_EQ(summary.positionCount, 3);
  EXPECT_DOUBLE_EQ(summary.cashWeight, 0.1);
  EXPECT_EQ(summary.largestTicker, std::optional<std::string>("A"));
  EXPECT_DOUBLE_EQ(summary.largestWeight, 0.6);
  EXPECT_DOUBLE_EQ(summary.topThreeWeight, 0.9);
  ASSERT_TRUE(summary.effectivePositions);
  const double h = (0.6 / 0.9) * (0.6 / 0.9) + (0.2 / 0.9) * (0.2 / 0.9) + (0.1 / 0.9) * (0.1 / 0.9);
  EXPECT_NEAR(*summary.effectivePositions, 1 / h, 1e-12);
  EXPECT_NEAR(*summary.effectivePositions, 1.975, 0.001);
  EXPECT_FALSE(summary.totalReturn);
}

TEST(PortfolioRiskSummary, EdgeSnapshots) {
  struct Case {
    const char *description;
    PortfolioSnapshot snapshot;
    PortfolioRiskSummary expected;
  };
  PortfolioSnapshot equalPair;
  equalPair.equity = 1000;
  equalPair.holdings = {summaryHolding("FIRST", 400), summaryHolding("SECOND", 400)};
  PortfolioSnapshot zeroEquity;
  zeroEquity.cash = 50;
  zeroEquity.holdings = {summaryHolding("Z", 300), summaryHolding("Y", 500)};
  PortfolioSnapshot empty;
  empty.cash = 100000;
  empty.equity = 100000;
  PortfolioSnapshot grown = empty;
  grown.equity = 110000;
  grown.profile = PortfolioProfile{};
  grown.profile->initialCapital = 100000;
  PortfolioSnapshot noCapital = grown;
  noCapital.profile->initialCapital = 0;
  const Case cases[] = {
      {"equal weights keep the snapshot's order", equalPair, {2, 0, "FIRST", 0.4, 0.8, 2.0, std::nullopt}},
      {"equity 0: every weight is 0", zeroEquity, {2, 0, "Z", 0, 0, std::nullopt, std::nullopt}},
      {"no holdings", empty, {0, 1, std::nullopt, 0, 0, std::nullopt, std::nullopt}},
      {"return on starting capital", grown, {0, 100000.0 / 110000.0, std::nullopt, 0, 0, std::nullopt, 0.1}},
      {"no positive starting capital", noCapital, {0, 100000.0 / 110000.0, std::nullopt, 0, 0, std::nullopt, std::nullopt}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    const PortfolioRiskSummary summary = PortfolioRiskSummary::make(c.snapshot);
    EXPECT_EQ(summary.positionCount, c.expected.positionCount);
    EXPECT_DOUBLE_EQ(summary.cashWeight, c.expected.cashWeight);
    EXPECT_EQ(summary.largestTicker, c.expected.largestTicker);
    EXPECT_DOUBLE_EQ(summary.largestWeight, c.expected.largestWeight);
    EXPECT_DOUBLE_EQ(summary.topThreeWeight, c.expected.topThreeWeight);
    EXPECT_EQ(summary.effectivePositions.has_value(), c.expected.effectivePositions.has_value());
    if (summary.effectivePositions && c.expected.effectivePositions) {
      EXPECT_NEAR(*summary.effectivePositions, *c.expected.effectivePositions, 1e-12);
    }
    EXPECT_EQ(summary.totalReturn.has_value(), c.expected.totalReturn.has_value());
    if (summary.totalReturn && c.expected.totalReturn) {
      EXPECT_NEAR(*summary.totalReturn, *c.expected.totalReturn, 1e-12);
    }
  }
}

} // namespace
} // namespace lv
