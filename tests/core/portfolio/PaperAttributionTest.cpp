// Average-cost attribution of hand-made ledgers against figures computed by hand.
#include "core/portfolio/PaperAttribution.hpp"

#include "core/portfolio/NativePortfolioState.hpp"
#include "tests/core/portfolio/LedgerTestOrders.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace lv {
namespace {

using test::ledgerOrder;
using test::ledgerSplit;

// Zero defaults let a test give just a quantity; cost and price matter only where unrealized is
// checked.
NativePortfolioState::Position heldPosition(std::string ticker, double quantity, double averageCost = 0,
                                            double currentPrice = 0) {
  return {.ticker = std::move(ticker), .quantity = quantity, .averageCost = averageCost, .currentPrice = currentPrice};
}

// One ledger for ticker T, the quantity held beside it and the realized figure the replay must
// reach.
struct AttributionCase {
  const char *name;
  std::vector<ExecutionOrder> orders; // newest first, as the ledger stores them
  // Zero means no position is put into the state at all, so the expected row has to come from the
  // orders alone.
  double held;
  // Empty means the row must still appear, but with its realized figure withheld.
  std::optional<double> realized;
};

// Most withholding cases keep the held quantity equal to what the bad ledger would add up to, so a
// quantity mismatch cannot be what withholds the figure. With split word 0, for instance, 10
// shares times 0 is 0, and 0 is held.
TEST(PaperAttribution, RealizedIsShownOnlyForAConsistentReplayEndingAtTheHeldQuantity) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Worked figures: buying 10 at 100 and 5 at 110 costs 1550 for 15 shares, an average of 103.33,
  // so selling 5 at 120 realizes 83.33. A 2.0 split turns 10 shares at 100 into 20 at 50, so
  // selling 5 at 60 afterwards realizes 50 and leaves 15. The two "held off by" cases pin the
  // quantity tolerance between 0.0000005 and 0.000002.
  const std::vector<AttributionCase> cases = {
      {"average cost before the sale is 1550 / 15",
       {ledgerOrder("T", "sell", 5, 120, "2024-01-03T00:00:00Z"), ledgerOrder("T", "buy", 5, 110, "2024-01-02T00:00:00Z"),
        ledgerOrder("T", "buy", 10, 100, "2024-01-01T00:00:00Z")},
       10,
       5 * (120 - 1550.0 / 15)},
      {"list order does not matter, createdAt does",
       {ledgerOrder("T", "buy", 10, 100, "2024-01-01T00:00:00Z"), ledgerOrder("T", "sell", 5, 120, "2024-01-03T00:00:00Z"),
        ledgerOrder("T", "buy", 5, 110, "2024-01-02T00:00:00Z")},
       10,
       5 * (120 - 1550.0 / 15)},
      {"split 2.0 keeps the cost",
       {ledgerSplit("T", "Yahoo Finance split ratio 2.0", "2024-02-01T00:00:00Z"),
        ledgerOrder("T", "buy", 10, 100, "2024-01-01T00:00:00Z")},
       20,
       0.0},
      {"sale after the split realizes against the halved average",
       {ledgerOrder("T", "sell", 5, 60, "2024-03-01T00:00:00Z"),
        ledgerSplit("T", "Yahoo Finance split ratio 2.0", "2024-02-01T00:00:00Z"),
        ledgerOrder("T", "buy", 10, 100, "2024-01-01T00:00:00Z")},
       15,
       50.0},
      {"equal createdAt: the entry standing later replays first",
       {ledgerOrder("T", "sell", 4, 110, "2024-01-01T00:00:00Z"), ledgerOrder("T", "buy", 10, 100, "2024-01-01T00:00:00Z")},
       6,
       40.0},
      {"equal createdAt recorded sale first cannot sell",
       {ledgerOrder("T", "buy", 10, 100, "2024-01-01T00:00:00Z"), ledgerOrder("T", "sell", 4, 110, "2024-01-01T00:00:00Z")},
       6,
       std::nullopt},
      {"held off by 0.0000005 still shows",
       {ledgerOrder("T", "buy", 10, 100, "2024-01-01T00:00:00Z")},
       10.0000005,
       0.0},
      {"held off by 0.000002 withholds",
       {ledgerOrder("T", "buy", 10, 100, "2024-01-01T00:00:00Z")},
       10.000002,
       std::nullopt},
      {"exact sale of every share",
       {ledgerOrder("T", "sell", 10, 90, "2024-01-02T00:00:00Z"), ledgerOrder("T", "buy", 10, 100, "2024-01-01T00:00:00Z")},
       0,
       -100.0},
      {"sale of more than the replay holds",
       {ledgerOrder("T", "sell", 11, 90, "2024-01-02T00:00:00Z"), ledgerOrder("T", "buy", 10, 100, "2024-01-01T00:00:00Z")},
       0,
       std::nullopt},
      {"unknown action Buy",
       {ledgerOrder("T", "Buy", 10, 100, "2024-01-01T00:00:00Z")},
       10,
       std::nullopt},
      {"split word x",
       {ledgerSplit("T", "Yahoo Finance split ratio x", "2024-02-01T00:00:00Z"),
        ledgerOrder("T", "buy", 10, 100, "2024-01-01T00:00:00Z")},
       20,
       std::nullopt},
      {"split word 0",
       {ledgerSplit("T", "Yahoo Finance split ratio 0", "2024-02-01T00:00:00Z"),
        ledgerOrder("T", "buy", 10, 100, "2024-01-01T00:00:00Z")},
       0,
       std::nullopt},
      {"split without any word",
       {ledgerSplit("T", "   ", "2024-02-01T00:00:00Z"), ledgerOrder("T", "buy", 10, 100, "2024-01-01T00:00:00Z")},
       10,
       std::nullopt},
      {"inconsistency is not mended by later orders",
       {ledgerOrder("T", "buy", 10, 100, "2024-01-03T00:00:00Z"), ledgerOrder("T", "buy", 10, 0, "2024-01-02T00:00:00Z")},
       20,
       std::nullopt},
      {"negative quantity",
       {ledgerOrder("T", "buy", -1, 100, "2024-01-01T00:00:00Z")},
       -1,
       std::nullopt},
      {"non-finite price on a split",
       {ledgerOrder("T", "split", 1, nan, "2024-01-02T00:00:00Z", "adjusted", "ratio 2.0"),
        ledgerOrder("T", "buy", 10, 100, "2024-01-01T00:00:00Z")},
       20,
       std::nullopt},
      {"zero-share sale with nothing held",
       {ledgerOrder("T", "sell", 0, 100, "2024-01-01T00:00:00Z")},
       0,
       std::nullopt},
      {"position without counted orders",
       {ledgerOrder("T", "buy", 10, 100, "2024-01-01T00:00:00Z", "rejected")},
       10,
       std::nullopt},
      {"recorded and adjusted orders count",
       {ledgerOrder("T", "sell", 5, 120, "2024-01-02T00:00:00Z", "adjusted"),
        ledgerOrder("T", "buy", 10, 100, "2024-01-01T00:00:00Z", "recorded")},
       5,
       100.0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    NativePortfolioState state;
    state.orders = c.orders;
    // The price of 130 against a cost of 100 is the same for every held quantity, which gives the
    // fixed 30 per share checked below.
    if (c.held != 0)
      state.positions = {heldPosition("T", c.held, 100, 130)};
    const auto rows = PaperAttribution::calculate(state);
    // One row is required even when nothing is held. The assertion stops the test before rows[0]
    // would be read from an empty list.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].ticker, "T");
    // Asserted rather than expected, because the next step dereferences both optionals once the
    // expected one is set.
    ASSERT_EQ(rows[0].realized.has_value(), c.realized.has_value());
    if (c.realized) {
      EXPECT_NEAR(*rows[0].realized, *c.realized, 1e-9);
    }
    // Unrealized comes from the position's own cost and price, not from the replay, so it is shown
    // even where realized is withheld. A held quantity of -1 gives -30, and no position gives 0.
    EXPECT_DOUBLE_EQ(rows[0].unrealized, c.held * 30);
    EXPECT_EQ(rows[0].distributions, 0);
  }
}

// Tickers are gathered from positions, orders and distributions alike. They are compared as
// written, so "aapl" is a row of its own and sorts after "MSFT", because capitals precede small
// letters.
TEST(PaperAttribution, RowsCoverEveryTickerAscendingAndStayIndependent) {
  NativePortfolioState state;
  // Unrealized is quantity times price less cost: MSFT gives 4 * (40 - 50) = -40 and AAPL gives 2
  // * (15 - 10) = 10.
  state.positions = {heldPosition("MSFT", 4, 50, 40), heldPosition("AAPL", 2, 10, 15), heldPosition("MSFT", 99, 0, 0)};
  // The cancelled "aapl" buy moves no shares yet still earns a row, with realized 0 because the
  // replay ends at the zero held. MSFT sells 5 after buying 4, so its realized is withheld while
  // AAPL keeps its own.
  state.orders = {ledgerOrder("aapl", "buy", 1, 10, "2024-01-01T00:00:00Z", "cancelled"),
                  ledgerOrder("MSFT", "sell", 5, 60, "2024-01-02T00:00:00Z"),
                  ledgerOrder("AAPL", "buy", 2, 10, "2024-01-01T00:00:00Z"),
                  ledgerOrder("MSFT", "buy", 4, 50, "2024-01-01T00:00:00Z")};
  // KO has neither a position nor an order, so its row exists through its receipts alone, summed
  // as 1.25 + 2.5 = 3.75.
  state.distributions = std::vector<PaperDistribution>{
      {.id = "1", .ticker = "KO", .cashAmount = 1.25, .paidAt = "2024-04-01"},
      {.id = "2", .ticker = "AAPL", .cashAmount = 0.5, .paidAt = "2024-04-01"},
      {.id = "3", .ticker = "KO", .cashAmount = 2.5, .paidAt = "2024-07-01"},
  };
  const auto rows = PaperAttribution::calculate(state);
  const std::vector<PaperAttributionRow> expected = {
      {.ticker = "AAPL", .realized = 0.0, .unrealized = 10, .distributions = 0.5},
      {.ticker = "KO", .realized = 0.0, .unrealized = 0, .distributions = 3.75},
      {.ticker = "MSFT", .realized = std::nullopt, .unrealized = -40, .distributions = 0}, // first position counts
      {.ticker = "aapl", .realized = 0.0, .unrealized = 0, .distributions = 0},
  };
  // Comparing whole lists checks the row count and order together with the values.
  EXPECT_EQ(rows, expected);
  EXPECT_TRUE(PaperAttribution::calculate(NativePortfolioState{}).empty());
}

} // namespace
} // namespace lv
