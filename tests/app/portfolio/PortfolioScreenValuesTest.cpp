// The portfolio screen's pure rules: order, weights, enabling, row texts and the risk panel.
#include "app/kit/AppTokens.hpp"
#include "app/portfolio/PortfolioScreenValues.hpp"
#include "core/records/OrderRecords.hpp"
#include "core/records/PortfolioRecords.hpp"
#include "core/foundation/Fmt.hpp"
#include "tests/core/charts/ChartTestSupport.hpp"
#include "tests/support/ScopedNumberLocales.hpp"

#include <gtest/gtest.h>

namespace lv {
namespace {

// Checks the portfolio screen's value functions on holdings, snapshots and orders built in memory,
// with no ledger, window or event loop. The tests feed them mostly through tables of cases and
// compare the order, text or colour that comes back. Tests that compare formatted numbers first
// pin a locale, since the texts change with it. A holding built here without an allocation has no
// stored share, so its weight must be worked out from market value and equity.
PortfolioHolding valuesHolding(const std::string &ticker, double marketValue, double pnl = 0,
                               std::optional<double> allocation = std::nullopt) {
  PortfolioHolding holding;
  holding.ticker = ticker;
  holding.marketValue = marketValue;
  holding.unrealizedPnL = pnl;
  holding.allocationPct = allocation;
  return holding;
}

std::vector<std::string> tickersOf(const std::vector<PortfolioHolding> &holdings) {
  std::vector<std::string> tickers;
  for (const PortfolioHolding &holding : holdings)
    tickers.push_back(holding.ticker);
  return tickers;
}

// The loops walk the same arrays that list the choices, so a choice whose raw text cannot be read
// back fails here. Unknown texts give an empty result, not a default choice.
TEST(PortfolioScreenValues, RawValuesRoundTripAndRefuseOthers) {
  for (const HoldingSort sort : kHoldingSorts)
    EXPECT_EQ(holdingSortFromRaw(toRaw(sort)), sort);
  for (const EntryMode mode : kEntryModes)
    EXPECT_EQ(entryModeFromRaw(toRaw(mode)), mode);
  EXPECT_FALSE(holdingSortFromRaw("Ticker"));
  EXPECT_FALSE(entryModeFromRaw("import"));
}

// The three numeric sorts run from high to low and ticker runs upward. Equal keys keep the
// snapshot's order, so MSFT stays ahead of AAPL at a market value of 100 and ahead of BTCA at a
// result of 5.
TEST(PortfolioScreenValues, SortsAreStableWithoutASecondaryKey) {
  PortfolioSnapshot snapshot;
  snapshot.equity = 1000;
  // BTC-USD has no stored share, so the allocation sort derives 50 / 1000 = 0.05 and puts it last.
  // In the ticker sort it precedes BTCA because the hyphen comes before the letter A in character
  // order.
  snapshot.holdings = {valuesHolding("MSFT", 100, 5, 0.2), valuesHolding("BTCA", 300, 5, 0.1),
                       valuesHolding("AAPL", 100, -1, 0.2), valuesHolding("BTC-USD", 50, 9)};
  struct Case {
    HoldingSort sort;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {HoldingSort::marketValue, {"BTCA", "MSFT", "AAPL", "BTC-USD"}},
      {HoldingSort::allocation, {"MSFT", "AAPL", "BTCA", "BTC-USD"}}, // BTC-USD: 50 / 1000
      {HoldingSort::pnl, {"BTC-USD", "MSFT", "BTCA", "AAPL"}},
      {HoldingSort::ticker, {"AAPL", "BTC-USD", "BTCA", "MSFT"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(toRaw(c.sort)));
    EXPECT_EQ(tickersOf(sortedHoldings(snapshot, c.sort)), c.order);
  }
}

// Without a stored share the weight is market value divided by the larger of 1 and the absolute
// equity. For a value of 100 that gives 100 / 400 = 0.25, 100 / 1 = 100 for an equity of 0 or
// -0.5, and 100 / 200 = 0.5 for -200. The floor of 1 keeps division by zero out.
TEST(PortfolioScreenValues, AllocationWeightDivisor) {
  struct Case {
    const char *description;
    double equity;
    std::optional<double> allocation;
    double weight;
  };
  const Case cases[] = {
      {"positive equity", 400, std::nullopt, 0.25},
      {"zero equity divides by one", 0, std::nullopt, 100},
      {"small negative equity divides by one", -0.5, std::nullopt, 100},
      {"large negative equity divides by its size", -200, std::nullopt, 0.5},
      {"the stored share wins", 400, 0.3, 0.3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    PortfolioSnapshot snapshot;
    snapshot.equity = c.equity;
    EXPECT_DOUBLE_EQ(allocationWeight(valuesHolding("X", 100, 0, c.allocation), snapshot), c.weight);
  }
}

// The button's check is looser than the ledger's. It wants a name that is not blank, a plain
// number of at least 1,000 and a date in year-month-day form; an overlong name, a huge capital or
// a future date still enables it.
TEST(PortfolioScreenValues, CreateEnablingAndPresets) {
  struct Case {
    const char *description;
    const char *name;
    const char *capital;
    const char *baseline;
    bool enabled;
  };
  // Must outlive the table, which keeps only the pointer from c_str().
  const std::string longName(61, 'n');
  const Case cases[] = {
      {"defaults", "My paper portfolio", "100000", "2025-08-25", true},
      {"capital below 1,000", "Name", "999.99", "2025-08-25", false},
      {"capital of 1,000", "Name", "1000", "2025-08-25", true},
      {"capital the ledger later refuses", "Name", "2000000000", "2025-08-25", true},
      {"capital with a leading space", "Name", " 100000", "2025-08-25", false},
      {"capital that is not a number", "Name", "nan", "2025-08-25", false},
      {"name of spaces and tabs", " \t ", "100000", "2025-08-25", false},
      {"name the ledger later refuses", longName.c_str(), "100000", "2025-08-25", true},
      {"baseline with slashes", "Name", "100000", "2025/08/25", false},
      {"baseline with a two-digit year", "Name", "100000", "25-08-25", false},
      {"baseline in the future", "Name", "100000", "2099-01-01", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(canCreatePortfolio(c.name, c.capital, c.baseline), c.enabled);
  }
  // A preset is matched by numeric value, so "100000.0" and "1e5" both select 100000. A leading
  // space makes the text unreadable as a number, just as in the capital field.
  EXPECT_TRUE(presetSelected("100000.0", 100000));
  EXPECT_TRUE(presetSelected("1e5", 100000));
  EXPECT_FALSE(presetSelected(" 100000", 100000));
  EXPECT_FALSE(presetSelected("100000", 10000));
  EXPECT_EQ(presetText(1000000), "1000000");
}

// Status is compared without regard to case. An empty or unknown status falls back to the muted
// colour, so a new status never looks like success or failure by accident.
TEST(PortfolioScreenValues, OrderStatusColours) {
  const std::pair<const char *, QColor> cases[] = {
      {"filled", AppPalette::success},    {"FiLLed", AppPalette::success},  {"recorded", AppPalette::success},
      {"adjusted", AppPalette::ocean},    {"Pending", AppPalette::ember},    {"new", AppPalette::ember},
      {"failed", AppPalette::danger},     {"CANCELLED", AppPalette::danger}, {"", AppPalette::mutedText},
      {"settled", AppPalette::mutedText},
  };
  for (const auto &[status, colour] : cases) {
    SCOPED_TRACE(status);
    EXPECT_EQ(orderStatusColor(status), colour);
  }
}

TEST(PortfolioScreenValues, TransactionDetail) {
  testing::ScopedIcuLocale locale{"en_US"};
  struct Case {
    const char *orderType;
    const char *source;
    const char *detail;
  };
  // Order type is looked at first: a recorded holding and a corporate action have their own texts,
  // and the latter shows its source instead of a price. For the market orders here, the source
  // counts as research only when it begins with "research-run:" in exactly that case. "Recorded"
  // with a capital falls through to the paper trade text.
  const Case cases[] = {
      {"recorded", "manual-entry", "10.00 @ $185.20 \xC2\xB7 recorded holding"},
      {"corporate-action", "split 4:1 2020-08-31", "10.00 shares adjusted \xC2\xB7 split 4:1 2020-08-31"},
      {"market", "research-run:run-7", "10.00 @ $185.20 \xC2\xB7 from research"},
      {"market", "manual research-run:run-7", "10.00 @ $185.20 \xC2\xB7 paper trade at observed price"},
      {"market", "Research-Run:run-7", "10.00 @ $185.20 \xC2\xB7 paper trade at observed price"},
      {"Recorded", "manual-entry", "10.00 @ $185.20 \xC2\xB7 paper trade at observed price"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.detail);
    ExecutionOrder order;
    order.quantity = 10;
    order.price = 185.2;
    order.orderType = c.orderType;
    order.source = c.source;
    EXPECT_EQ(transactionDetail(order), c.detail);
  }
}

TEST(PortfolioScreenValues, DayAndResultCells) {
  testing::ScopedIcuLocale locale{"en_US"};
  PortfolioHolding holding = valuesHolding("A", 1);
  // An unset day result is shown as "Missing" in a warning colour, kept apart from a known zero.
  EXPECT_EQ(dayCellText(holding), "Missing");
  EXPECT_EQ(dayCellTint(holding), AppPalette::ember);
  // Zero is treated as a gain: it carries a plus sign and the success colour, and only values
  // below zero turn to danger.
  holding.dayPnL = 0;
  EXPECT_EQ(dayCellText(holding), "+0.00");
  EXPECT_EQ(dayCellTint(holding), AppPalette::success);
  holding.dayPnL = -1.5;
  EXPECT_EQ(dayCellTint(holding), AppPalette::danger);
  EXPECT_EQ(pnlTint(0), AppPalette::success);
  EXPECT_EQ(holding.pnlLabel(), "+0.00");
}

// Cash is what remains of a fixed equity of 10,000, so the weights stay simple: each holding of
// 1,000 weighs 10%.
PortfolioSnapshot riskSnapshot(int holdings, double each) {
  PortfolioSnapshot snapshot;
  snapshot.equity = 10000;
  snapshot.cash = 10000 - holdings * each;
  for (int i = 0; i < holdings; ++i)
    snapshot.holdings.push_back(valuesHolding("H" + std::to_string(i), each));
  return snapshot;
}

TEST(PortfolioScreenValues, RiskPanelOfThreeHoldings) {
  testing::ScopedIcuLocale locale{"en_US"};
  PortfolioSnapshot snapshot;
  snapshot.cash = 1000;
  snapshot.equity = 10000;
  // Given out of order to show that the panel sorts by market value. C carries a stored share of
  // 0.5 against a real weight of 0.1, which separates the figures that read the stored share from
  // those that do not.
  snapshot.holdings = {valuesHolding("B", 2000), valuesHolding("A", 6000), valuesHolding("C", 1000, 0, 0.5)};
  const RiskPanelContent content = riskPanelContent(snapshot);
  ASSERT_EQ(content.bars.size(), 3u);
  EXPECT_EQ(content.bars[0].label, "A");
  EXPECT_EQ(content.bars[0].value, "$6,000 \xC2\xB7 60%");
  EXPECT_EQ(content.bars[0].tint, AppPalette::danger);
  EXPECT_EQ(content.bars[1].tint, AppPalette::ember);
  // C's bar follows its stored share; the summary and the banner do not.
  EXPECT_EQ(content.bars[2].value, "$1,000 \xC2\xB7 50%");
  EXPECT_DOUBLE_EQ(content.bars[2].ratio, 0.5);
  EXPECT_EQ(content.cash.value, "$1,000 \xC2\xB7 10%");
  EXPECT_EQ(content.largest, "A 60%");
  // 60 + 20 + 10 from market values; taking C's stored share would have given 130%.
  EXPECT_EQ(content.topThree, "90%");
  // The expected figure fits the inverse of the summed squared weights within the 9,000 invested:
  // 81 / (36 + 4 + 1) is about 1.98. Weights taken against the full equity, cash included, would
  // give about 2.4.
  EXPECT_EQ(content.effective, "2.0");
  EXPECT_FALSE(content.smallerLine);
  ASSERT_TRUE(content.banner);
  EXPECT_EQ(content.banner->first, "Concentrated in A");
  EXPECT_EQ(content.banner->second, "A is 60% of equity, above the 25% single-position guideline.");
}

// A German user's rows and risk panel: Fmt's decimal comma, grouping and percent style, whatever
// the C library's locale.
TEST(PortfolioScreenValues, RowsAndRiskPanelInAGermanUsersLocale) {
  const test::ScopedNumberLocales german("C.UTF-8", "de_DE");
  // Stops here if the locale could not be applied, since the comparisons below would then fail for
  // an unrelated reason.
  ASSERT_TRUE(german.applied());
  ExecutionOrder order;
  order.quantity = 10.5;
  order.price = 1185.2;
  order.orderType = "recorded";
  // The currency part is built with Fmt so the test need not spell out its spacing and symbol. The
  // next check pins the separators themselves, so the comparison does not rest on Fmt agreeing
  // with itself.
  EXPECT_EQ(transactionDetail(order), "10,50 @ " + Fmt::currency(1185.2, 2, "de_DE") + " \xC2\xB7 recorded holding");
  EXPECT_NE(Fmt::currency(1185.2, 2, "de_DE").find("1.185,20"), std::string::npos);
  PortfolioHolding holding = valuesHolding("A", 1);
  holding.dayPnL = -1234.5;
  EXPECT_EQ(dayCellText(holding), "-1.234,50");

  PortfolioSnapshot snapshot;
  snapshot.cash = 1000;
  snapshot.equity = 10000;
  snapshot.holdings = {valuesHolding("B", 2000), valuesHolding("A", 6000), valuesHolding("C", 1000)};
  const RiskPanelContent content = riskPanelContent(snapshot);
  ASSERT_EQ(content.bars.size(), 3u);
  // The German percent style puts a no-break space before the sign; an ordinary space would not
  // match.
  EXPECT_EQ(content.bars[0].value, Fmt::currency(6000, 0, "de_DE") + " \xC2\xB7 60\u00A0%");
  EXPECT_EQ(content.largest, "A 60\u00A0%");
  EXPECT_EQ(content.effective, "2,0");
  ASSERT_TRUE(content.banner);
  EXPECT_EQ(content.banner->second, "A is 60\u00A0% of equity, above the 25\u00A0% single-position guideline.");
}

TEST(PortfolioScreenValues, RiskPanelEdges) {
  testing::ScopedIcuLocale locale{"en_US"};
  // Six bars are the most the panel draws. At exactly six there is no summary line; from the
  // seventh holding on, the rest are counted in it, with singular and plural wording.
  const RiskPanelContent six = riskPanelContent(riskSnapshot(6, 1000));
  EXPECT_EQ(six.bars.size(), 6u);
  EXPECT_FALSE(six.smallerLine);
  const RiskPanelContent seven = riskPanelContent(riskSnapshot(7, 1000));
  EXPECT_EQ(seven.bars.size(), 6u);
  EXPECT_EQ(seven.smallerLine, std::optional<std::string>("+ 1 smaller position"));
  EXPECT_EQ(riskPanelContent(riskSnapshot(8, 1000)).smallerLine, std::optional<std::string>("+ 2 smaller positions"));

  // 2,500 of 10,000 is exactly 0.25. The banner needs more than that, while the bar already has
  // the ember tint at this value.
  const RiskPanelContent quarter = riskPanelContent(riskSnapshot(1, 2500));
  EXPECT_FALSE(quarter.banner) << "0.25 is not above the guideline";
  EXPECT_EQ(quarter.bars.at(0).tint, AppPalette::ember);

  // With no holdings the largest and effective figures read "None", so no ratio over an empty list
  // is shown. The top three add up to 0%, and the cash bar is still filled in.
  const RiskPanelContent none = riskPanelContent(riskSnapshot(0, 0));
  EXPECT_TRUE(none.bars.empty());
  EXPECT_EQ(none.largest, "None");
  EXPECT_EQ(none.effective, "None");
  EXPECT_EQ(none.topThree, "0%");
  EXPECT_FALSE(none.banner);
  EXPECT_EQ(none.cash.label, "Cash");
}

} // namespace
} // namespace lv
