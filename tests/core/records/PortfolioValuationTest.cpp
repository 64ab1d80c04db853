// Valuation of a paper ledger into a snapshot.
#include "core/records/PortfolioValuation.hpp"

#include "core/foundation/JsonKit.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace lv {
namespace {

const Date kNow = *parseIso8601("2024-05-10T12:00:00Z");
const std::string kFresh = "2024-05-10T11:55:00Z";

ValuationPosition position(std::string ticker, double quantity, double price, double cost = 0) {
  return {.ticker = std::move(ticker), .quantity = quantity, .averageCost = cost, .currentPrice = price,
          .thesis = "t", .updatedAt = "2024-05-01T00:00:00Z", .priceObservedAt = kFresh};
}

std::string staleWarning(const std::string &ticker) { return ticker + ": stored price has no recent observation"; }

TEST(PortfolioValuation, ValuesALedger) {
  const PortfolioProfile profile{.id = "ID", .benchmark = "SPY", .name = "Core", .baseCurrency = "USD",
                                 .initialCapital = 1000, .createdAt = "2024-01-02T00:00:00Z"};
  const ValuationPosition positions[] = {position("MSFT", 10, 30, 20)};
  const auto snapshot = valuePortfolio(300, positions, profile, {}, kNow);

  ASSERT_EQ(snapshot.holdings.size(), 1u);
  const auto &holding = snapshot.holdings[0];
  EXPECT_EQ(holding.ticker, "MSFT");
  EXPECT_EQ(holding.thesis, "t");
  EXPECT_EQ(holding.updatedAt, "2024-05-01T00:00:00Z");
  EXPECT_DOUBLE_EQ(holding.marketValue, 300);
  EXPECT_DOUBLE_EQ(holding.unrealizedPnL, 100);
  EXPECT_EQ(holding.allocationPct, 0.5);
  EXPECT_FALSE(holding.dayPnL || holding.dayPnLPct);
  EXPECT_DOUBLE_EQ(snapshot.cash, 300);
  EXPECT_DOUBLE_EQ(snapshot.equity, 600);
  EXPECT_DOUBLE_EQ(snapshot.totalUnrealizedPnL, 100);
  const std::vector<PortfolioExposure> exposures = {{"Cash", 300, 0.5}, {"Invested", 300, 0.5}};
  EXPECT_TRUE(snapshot.exposures == exposures);
  EXPECT_EQ(snapshot.dataStatus, "simulated");
  EXPECT_EQ(snapshot.dataWarning, std::string(kPaperPortfolioNotice));
  EXPECT_EQ(snapshot.updatedAt, "2024-05-10T12:00:00Z");
  EXPECT_FALSE(snapshot.equityHistory.has_value());
  EXPECT_TRUE(snapshot.profile == profile);
}

TEST(PortfolioValuation, DayChangeNeedsAUsablePreviousClose) {
  struct Case {
    const char *description;
    std::optional<double> previousClose;
    std::optional<double> dayPnL;
    std::optional<double> dayPnLPct;
  };
  const Case cases[] = {
      {"no previous close", std::nullopt, std::nullopt, std::nullopt},
      {"previous close 25", 25.0, 50.0, 0.2},
      {"previous close 0", 0.0, std::nullopt, std::nullopt},
      {"negative previous close", -5.0, std::nullopt, std::nullopt},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), std::nullopt, std::nullopt},
      {"infinite", std::numeric_limits<double>::infinity(), std::nullopt, std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    auto held = position("X", 10, 30);
    held.previousClose = c.previousClose;
    const ValuationPosition positions[] = {held};
    const auto holding = valuePortfolio(0, positions, std::nullopt, {}, kNow).holdings.at(0);
    EXPECT_EQ(holding.dayPnL, c.dayPnL);
    EXPECT_EQ(holding.dayPnLPct, c.dayPnLPct);
  }
}

TEST(PortfolioValuation, AllocationAndExposuresAtTheEdges) {
  struct Case {
    const char *description;
    double cash;
    double quantity;
    double price;
    double equity;
    double allocation;
    std::vector<PortfolioExposure> exposures;
  };
  const Case cases[] = {
      {"equity exactly cash", 100, 10, 0, 100, 0, {{"Cash", 100, 1}, {"Invested", 0, 0}}},
      {"zero equity", -300, 10, 30, 0, 0, {{"Cash", -300, 0}, {"Invested", 300, 0}}},
      {"negative equity", -1000, 10, 30, -700, 0, {{"Cash", -1000, 0}, {"Invested", 300, 0}}},
      {"equity below cash", 500, 10, -10, 400, -0.25, {{"Cash", 500, 1.25}, {"Invested", 0, 0}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const ValuationPosition positions[] = {position("X", c.quantity, c.price)};
    const auto snapshot = valuePortfolio(c.cash, positions, std::nullopt, {}, kNow);
    EXPECT_DOUBLE_EQ(snapshot.equity, c.equity);
    EXPECT_EQ(snapshot.holdings.at(0).allocationPct, c.allocation);
    EXPECT_TRUE(snapshot.exposures == c.exposures) << encodeJson(*snapshot.exposures).dump();
  }
}

TEST(PortfolioValuation, EmptyLedger) {
  const auto quiet = valuePortfolio(250, {}, std::nullopt, {}, kNow);
  EXPECT_TRUE(quiet.holdings.empty());
  EXPECT_DOUBLE_EQ(quiet.equity, 250);
  EXPECT_DOUBLE_EQ(quiet.totalUnrealizedPnL, 0);
  const std::vector<PortfolioExposure> exposures = {{"Cash", 250, 1}, {"Invested", 0, 0}};
  EXPECT_TRUE(quiet.exposures == exposures);
  EXPECT_EQ(quiet.dataStatus, "simulated");
  EXPECT_FALSE(quiet.profile.has_value());

  const std::string warnings[] = {"SPY: quote refresh failed"};
  const auto warned = valuePortfolio(250, {}, std::nullopt, warnings, kNow);
  EXPECT_EQ(warned.dataStatus, "degraded");
  EXPECT_EQ(warned.dataWarning, std::string(kPaperPortfolioNotice) + "; SPY: quote refresh failed");
}

TEST(PortfolioValuation, StalePriceObservations) {
  struct Case {
    const char *description;
    std::optional<std::string> observedAt;
    bool stale;
  };
  const Case cases[] = {
      {"five minutes old", kFresh, false},
      {"exactly five days old", "2024-05-05T12:00:00Z", false},
      {"a second more than five days", "2024-05-05T11:59:59Z", true},
      {"in the future", "2024-05-11T00:00:00Z", false},
      {"with an offset", "2024-05-10T08:00:00-04:00", false},
      {"missing", std::nullopt, true},
      {"not a date-time", "yesterday", true},
      {"a day only", "2024-05-10", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    auto held = position("X", 1, 10);
    held.priceObservedAt = c.observedAt;
    const ValuationPosition positions[] = {held};
    const auto snapshot = valuePortfolio(0, positions, std::nullopt, {}, kNow);
    EXPECT_EQ(snapshot.dataStatus, c.stale ? "degraded" : "simulated");
    const std::string expected =
        std::string(kPaperPortfolioNotice) + (c.stale ? "; " + staleWarning("X") : std::string());
    EXPECT_EQ(snapshot.dataWarning, expected);
  }
}

TEST(PortfolioValuation, OrdersHoldingsAndWarningsByTicker) {
  auto b = position("b", 1, 1);
  auto upperB = position("B", 2, 1);
  auto firstA = position("A", 3, 1);
  auto secondA = position("A", 4, 1);
  b.priceObservedAt.reset();
  upperB.priceObservedAt.reset();
  const ValuationPosition positions[] = {b, firstA, upperB, secondA};
  const std::string callerWarnings[] = {"b: quote refresh failed"};
  const auto snapshot = valuePortfolio(0, positions, std::nullopt, callerWarnings, kNow);

  std::vector<std::pair<std::string, double>> order;
  for (const auto &holding : snapshot.holdings)
    order.emplace_back(holding.ticker, holding.quantity);
  const std::vector<std::pair<std::string, double>> expected = {{"A", 3}, {"A", 4}, {"B", 2}, {"b", 1}};
  EXPECT_EQ(order, expected) << "byte order, equal tickers keep their order";
  EXPECT_EQ(snapshot.dataWarning, std::string(kPaperPortfolioNotice) + "; b: quote refresh failed; " +
                                      staleWarning("B") + "; " + staleWarning("b"));
}

TEST(PortfolioValuation, NonFinitePriceFailsTheWrite) {
  const ValuationPosition positions[] = {position("X", 1, std::numeric_limits<double>::quiet_NaN())};
  const auto snapshot = valuePortfolio(10, positions, std::nullopt, {}, kNow);
  EXPECT_THROW(encodeJsonText(snapshot), JsonEncodeError);
}

} // namespace
} // namespace lv
