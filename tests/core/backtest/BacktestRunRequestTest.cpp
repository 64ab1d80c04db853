// The backtest request and the rebalance frequency: shape, exact raw texts, labels and calendar.
#include "core/backtest/BacktestRunRequest.hpp"

#include "tests/core/backtest/BacktestSamples.hpp"
#include "tests/support/RecordShapeHarness.hpp"

#include <gtest/gtest.h>

namespace lv {

// The request has no equality of its own; the shape checks compare its JSON forms.
static bool operator==(const BacktestRunRequest &a, const BacktestRunRequest &b) {
  return encodeJson(a) == encodeJson(b);
}

namespace {

TEST(BacktestRunRequest, JsonShape) {
  test::checkRecordShape<BacktestRunRequest>(
      {"run request",
       test::runRequestSample(),
       {"strategyScript", "tickers", "startDate", "endDate", "initialCapital", "commissionRate", "slippageBps"},
       {"targetWeights", "rebalanceFrequency"}});
}

TEST(BacktestRunRequest, RebalanceFrequencyDecodesOnlyItsExactRawTexts) {
  struct Case {
    const char *description;
    Json value;
    std::optional<PortfolioRebalanceFrequency> expected; // none: the request fails
  };
  const Case cases[] = {
      {"monthly", "monthly", PortfolioRebalanceFrequency::monthly},
      {"buy and hold", "buy_and_hold", PortfolioRebalanceFrequency::buyAndHold},
      {"quarterly", "quarterly", PortfolioRebalanceFrequency::quarterly},
      {"daily", "daily", PortfolioRebalanceFrequency::daily},
      {"wrong letter case", "Monthly", std::nullopt},
      {"trailing blank", "monthly ", std::nullopt},
      {"empty text", "", std::nullopt},
      {"case name instead of raw text", "buyAndHold", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Json json = test::runRequestSample();
    json["rebalanceFrequency"] = c.value;
    if (!c.expected) {
      test::expectFailsAt<BacktestRunRequest>(json, "rebalanceFrequency");
      continue;
    }
    const auto request = test::decodeRecord<BacktestRunRequest>(json);
    EXPECT_EQ(request.rebalanceFrequency, c.expected);
    EXPECT_EQ(encodeJson(request).at("rebalanceFrequency"), c.value);
  }
}

TEST(BacktestRunRequest, TargetWeightsMustAllBeNumbers) {
  Json json = test::runRequestSample();
  json["targetWeights"]["MSFT"] = "0.4";
  test::expectFailsAt<BacktestRunRequest>(json, "targetWeights.MSFT");
}

TEST(PortfolioRebalanceFrequency, CasesAndLabelsInOrder) {
  const char *raws[] = {"buy_and_hold", "monthly", "quarterly", "daily"};
  const char *labels[] = {"Buy & hold", "Monthly", "Quarterly", "Daily"};
  ASSERT_EQ(std::size(kPortfolioRebalanceFrequencyCases), std::size(raws));
  for (std::size_t index = 0; index < std::size(raws); ++index) {
    SCOPED_TRACE(raws[index]);
    const auto frequency = kPortfolioRebalanceFrequencyCases[index].value;
    EXPECT_EQ(toRaw(frequency), raws[index]);
    EXPECT_EQ(rebalanceFrequencyLabel(frequency), labels[index]);
    EXPECT_EQ(fromRaw<PortfolioRebalanceFrequency>(raws[index]), frequency);
  }
  EXPECT_EQ(fromRaw<PortfolioRebalanceFrequency>("Daily"), std::nullopt);
}

TEST(PortfolioRebalanceFrequency, RestoresWeightsOnAChangeOfPeriod) {
  using F = PortfolioRebalanceFrequency;
  struct Case {
    const char *description;
    F frequency;
    std::vector<const char *> sessions;
    std::vector<bool> restores; // per session after the first
  };
  const Case cases[] = {
      {"monthly over a month end", F::monthly, {"2025-01-30", "2025-01-31", "2025-02-03"}, {false, true}},
      {"quarterly over a quarter end", F::quarterly, {"2025-03-31", "2025-04-01"}, {true}},
      {"quarterly inside a quarter", F::quarterly, {"2025-04-30", "2025-05-14", "2025-06-30"}, {false, false}},
      {"quarterly over a year end", F::quarterly, {"2024-12-31", "2025-01-02"}, {true}},
      {"quarterly with an unreadable month", F::quarterly, {"2025-xx-01", "2025-xx-01", "2025-xx-02"}, {false, true}},
      {"buy and hold never", F::buyAndHold, {"2025-01-31", "2025-02-03", "2025-04-01"}, {false, false}},
      {"daily always", F::daily, {"2025-01-30", "2025-01-31"}, {true}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    ASSERT_EQ(c.sessions.size(), c.restores.size() + 1);
    for (std::size_t index = 1; index < c.sessions.size(); ++index)
      EXPECT_EQ(restoresTargetWeights(c.frequency, c.sessions[index - 1], c.sessions[index]), c.restores[index - 1])
          << c.sessions[index];
  }
}

TEST(PortfolioRebalanceFrequency, PeriodKeys) {
  using F = PortfolioRebalanceFrequency;
  struct Case {
    F frequency;
    const char *date;
    const char *key;
  };
  const Case cases[] = {
      {F::quarterly, "2025-05-14", "2025-Q2"}, {F::quarterly, "2025-01-02", "2025-Q1"},
      {F::quarterly, "2025-12-31", "2025-Q4"}, {F::quarterly, "2025-ab-01", "2025-ab-01"},
      {F::quarterly, "20250514", "20250514"},  {F::monthly, "2025-05-14", "2025-05"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(rebalancePeriodKey(c.frequency, c.date), c.key);
  }
}

} // namespace
} // namespace lv
