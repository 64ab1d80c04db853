// Ex-date entitlement replays of hand-made ledgers, run under more than one process time zone.
#include "core/portfolio/DividendEntitlement.hpp"

#include "core/foundation/Files.hpp"
#include "core/foundation/NumberText.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/marketdata/ChartEnvelope.hpp"
#include "core/portfolio/NativePortfolioState.hpp"
#include "tests/core/portfolio/LedgerTestOrders.hpp"
#include "tests/support/ScopedTimeZone.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace lv {
namespace {

using test::ledgerOrder;
using test::ledgerSplit;
using test::ScopedTimeZone;

// A fixed present keeps the results independent of the day the tests run. One of the refusal cases
// places a trade exactly one second after it.
const Date kEntitlementNow = *parseIso8601("2026-12-16T12:00:00Z");
// The zones lie on both sides of New York, so a day taken from the process zone would show up. For
// example, 2024-03-15T02:00:00Z is already 11:00 on the 15th in Tokyo but still 19:00 on the 14th
// in Los Angeles.
constexpr const char *kProcessZones[] = {"UTC", "Asia/Tokyo", "America/Los_Angeles"};

// The defaults make a declaration that is accepted, with payment on the ex-date unless another day
// is given. The ex-date is copied and not moved, because the fallback for the payment day reads it
// afterwards.
DividendDeclaration declaredDividend(std::string exDate, std::string paidAt = {}, std::string ticker = "AAPL") {
  return DividendDeclaration{.ticker = std::move(ticker),
                             .exDate = exDate,
                             .paidAt = paidAt.empty() ? exDate : paidAt,
                             .amountPerShare = 0.25,
                             .currency = "USD",
                             .sourceURL = "https://investor.example.com/dividends",
                             .kind = "ordinary cash"};
}

// Orders are given newest first. An empty held means that there is no position row at all, which
// is a different state from a row with quantity 0, and both occur in the cases. The two prices are
// filler.
NativePortfolioState entitlementLedger(std::vector<ExecutionOrder> orders, std::optional<double> held,
                                       std::string baseline = "2024-01-01T00:00:00Z") {
  NativePortfolioState state;
  state.profile = PortfolioProfile{.name = "Paper", .baseCurrency = "USD", .initialCapital = 100000,
                                   .createdAt = std::move(baseline)};
  state.orders = std::move(orders);
  if (held)
    state.positions = {{.ticker = "AAPL", .quantity = *held, .averageCost = 100, .currentPrice = 100}};
  return state;
}

std::string entitlementRefusal(const DividendDeclaration &declaration, const NativePortfolioState &state) {
  try {
    DividendEntitlement::shares(declaration, state, kEntitlementNow);
  } catch (const SelectionError &error) {
    EXPECT_EQ(error.kind, SelectionError::Kind::invalid);
    return error.what();
  }
  // A visible text instead of an empty one, so that a missing refusal is plain in the test output.
  return "(no refusal)";
}

// Each fill is tried with two ex-dates. It gives 0 shares when the ex-date is its own trade day
// and 10 on the day after, which pins the trade day from both sides: shares count only if they
// were bought before the ex-date.
TEST(DividendEntitlement, TradeDayIsTheNewYorkDayOfAFillAndTheTypedDayOfALot) {
  struct Case {
    const char *name;
    const char *createdAt;
    const char *status;
    const char *tradeDay;
    const char *nextDay;
  };
  // The time 04:30 UTC makes a wrong offset visible, as it is 00:30 of the same day at UTC-4 but
  // 23:30 of the day before at UTC-5. On 4 November the offset is already UTC-5, so the fill
  // belongs to the 3rd. The recorded lot has the same timestamp as the first row but keeps the
  // 15th, so the status decides which rule applies.
  const std::vector<Case> cases = {
      {"02:00 UTC is 22:00 of the day before", "2024-03-15T02:00:00Z", "filled", "2024-03-14", "2024-03-15"},
      {"before the March change (UTC-5)", "2024-03-09T04:30:00Z", "filled", "2024-03-08", "2024-03-09"},
      {"after the March change (UTC-4)", "2024-03-11T04:30:00Z", "filled", "2024-03-11", "2024-03-12"},
      {"before the November change (UTC-4)", "2024-11-02T04:30:00Z", "filled", "2024-11-02", "2024-11-03"},
      {"after the November change (UTC-5)", "2024-11-04T04:30:00Z", "filled", "2024-11-03", "2024-11-04"},
      {"adjusted orders count on New York days too", "2024-06-01T03:00:00Z", "adjusted", "2024-05-31", "2024-06-01"},
      {"a recorded lot keeps its typed day", "2024-03-15T02:00:00Z", "recorded", "2024-03-15", "2024-03-16"},
  };
  for (const char *zone : kProcessZones) {
    ScopedTimeZone scoped(zone);
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(zone) + ": " + c.name);
      // The held quantity matches the single buy, so the reconciliation with the position succeeds
      // and the ex-date alone decides the answer.
      const auto state = entitlementLedger({ledgerOrder("AAPL", "buy", 10, 100, c.createdAt, c.status)}, 10);
      EXPECT_EQ(DividendEntitlement::shares(declaredDividend(c.tradeDay), state, kEntitlementNow), 0);
      EXPECT_EQ(DividendEntitlement::shares(declaredDividend(c.nextDay), state, kEntitlementNow), 10);
    }
  }
}

TEST(DividendEntitlement, ReplayAroundTheExDate) {
  const char *exDate = "2024-03-15";
  const char *before = "2024-03-01T15:00:00Z";
  // This is 11:00 in New York, so the order falls on the ex-date itself and not on a neighbouring
  // day.
  const char *onExDate = "2024-03-15T15:00:00Z";
  const char *after = "2024-03-16T15:00:00Z";
  struct Case {
    const char *name;
    std::vector<ExecutionOrder> orders; // newest first
    // What the whole ledger adds up to, including orders on or after the ex-date. It must agree
    // with the replay or the call is refused, so it often differs from expected, which stops at
    // the ex-date.
    std::optional<double> held;
    double expected;
  };
  // A sale on the ex-date leaves 10 eligible and 6 held, but a split on that day does count,
  // giving 20. In the remainder row, 0.3 - 0.1 - 0.2 comes to about -2.8e-17 in binary arithmetic,
  // which must not pass for a sale of missing shares. The foreign and rejected sales of 50 would
  // overdraw the ledger if they were counted.
  const std::vector<Case> cases = {
      {"sale on the ex-date is not deducted",
       {ledgerOrder("AAPL", "sell", 4, 100, onExDate), ledgerOrder("AAPL", "buy", 10, 100, before)},
       6,
       10},
      {"split on the ex-date doubles the eligible count",
       {ledgerSplit("AAPL", "Yahoo Finance split ratio 2.0", onExDate), ledgerOrder("AAPL", "buy", 10, 100, before)},
       20,
       20},
      {"split after the ex-date doubles only the held count",
       {ledgerSplit("AAPL", "Yahoo Finance split ratio 2.0", after), ledgerOrder("AAPL", "buy", 10, 100, before)},
       20,
       10},
      {"exact sale of every share",
       {ledgerOrder("AAPL", "sell", 10, 100, "2024-03-02T15:00:00Z"), ledgerOrder("AAPL", "buy", 10, 100, before)},
       std::nullopt,
       0},
      {"a tiny negative remainder is raised to 0",
       {ledgerOrder("AAPL", "sell", 0.2, 100, "2024-03-03T15:00:00Z"),
        ledgerOrder("AAPL", "sell", 0.1, 100, "2024-03-02T15:00:00Z"), ledgerOrder("AAPL", "buy", 0.3, 100, before)},
       0,
       0},
      {"equal createdAt replays in recording order",
       {ledgerOrder("AAPL", "sell", 4, 100, before), ledgerOrder("AAPL", "buy", 10, 100, before)},
       6,
       6},
      {"other tickers and uncounted statuses take no part",
       {ledgerOrder("MSFT", "sell", 50, 100, before), ledgerOrder("AAPL", "sell", 50, 100, before, "rejected"),
        ledgerOrder("AAPL", "buy", 10, 100, before)},
       10,
       10},
      {"no orders and no position", {}, std::nullopt, 0},
  };
  for (const char *zone : kProcessZones) {
    ScopedTimeZone scoped(zone);
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(zone) + ": " + c.name);
      const auto state = entitlementLedger(c.orders, c.held);
      // For an expected 0 this comparison is practically exact, since it allows just 4 units in
      // the last place. An unraised remainder of -2.8e-17 would fail it.
      EXPECT_DOUBLE_EQ(DividendEntitlement::shares(declaredDividend(exDate), state, kEntitlementNow), c.expected);
      // The overload that takes orders grouped beforehand must give the same answer as the one
      // that works from the state alone.
      const CountedOrderGroups groups(state.orders);
      EXPECT_DOUBLE_EQ(DividendEntitlement::shares(declaredDividend(exDate), state, groups, kEntitlementNow), c.expected);
    }
  }
}

TEST(DividendEntitlement, RefusalsNameWhatIsWrong) {
  const char *before = "2024-03-01T15:00:00Z";
  const auto buy10 = ledgerOrder("AAPL", "buy", 10, 100, before);
  // The profile is missing but the ledger is otherwise in order. Paired with the special dividend
  // it forms a case with two faults, and the declaration's refusal must win over the baseline's.
  auto noProfile = entitlementLedger({buy10}, 10);
  noProfile.profile.reset();
  auto special = declaredDividend("2024-03-15");
  special.kind = "special cash";

  struct Case {
    const char *name;
    DividendDeclaration declaration;
    NativePortfolioState state;
    std::string refusal;
  };
  const std::string baseline = "Payment predates this portfolio's capital baseline.";
  const std::string invalidTrade = "Invalid or future trade in dividend entitlement history.";
  const std::string irreconcilable = "Dividend entitlement cannot reconcile to the current recorded share count.";
  // A trade one second in the future is refused although the ex-date lies years earlier, so the
  // checks cover the whole history. With buy10 listed first, the sale of 4 is the older record and
  // is replayed against 0 shares, even though the total of 6 would reconcile. Actions are
  // case-sensitive, so "Buy" is unsupported. A pending buy is skipped, so the replay reaches 0
  // against 10 held.
  const std::vector<Case> cases = {
      {"declaration refusal comes first", special, noProfile,
       "A past ordinary USD cash dividend, explicit ex/payment dates and HTTPS issuer source are required. Special "
       "dividends and due bills are unsupported."},
      {"no profile", declaredDividend("2024-03-15"), noProfile, baseline},
      {"unparsable baseline", declaredDividend("2024-03-15"), entitlementLedger({buy10}, 10, "2024-13-01"), baseline},
      {"payment a day before the baseline's UTC day", declaredDividend("2024-03-19"),
       entitlementLedger({}, std::nullopt, "2024-03-20T23:30:00Z"), baseline},
      {"sale 0.001 larger than held",
       declaredDividend("2024-03-15"),
       entitlementLedger({ledgerOrder("AAPL", "sell", 10.001, 100, "2024-03-02T15:00:00Z"), buy10}, std::nullopt),
       "Dividend opening lots are missing."},
      {"sale recorded before its buy at the same time", declaredDividend("2024-03-15"),
       entitlementLedger({buy10, ledgerOrder("AAPL", "sell", 4, 100, before)}, 6), "Dividend opening lots are missing."},
      {"future trade", declaredDividend("2024-03-15"),
       entitlementLedger({ledgerOrder("AAPL", "buy", 1, 100, "2026-12-16T12:00:01Z"), buy10}, 11), invalidTrade},
      {"unparsable createdAt", declaredDividend("2024-03-15"),
       entitlementLedger({ledgerOrder("AAPL", "buy", 1, 100, "2024-03-02 15:00")}, 1), invalidTrade},
      {"negative quantity", declaredDividend("2024-03-15"),
       entitlementLedger({ledgerOrder("AAPL", "buy", -1, 100, before)}, -1), invalidTrade},
      {"non-finite quantity", declaredDividend("2024-03-15"),
       entitlementLedger({ledgerOrder("AAPL", "buy", std::numeric_limits<double>::infinity(), 100, before)}, 10),
       invalidTrade},
      {"split word x", declaredDividend("2024-03-15"),
       entitlementLedger({ledgerSplit("AAPL", "Yahoo Finance split ratio x", "2024-03-02T15:00:00Z"), buy10}, 20),
       "Split ratio is missing from entitlement history."},
      {"split word 0", declaredDividend("2024-03-15"),
       entitlementLedger({ledgerSplit("AAPL", "Yahoo Finance split ratio 0", "2024-03-02T15:00:00Z"), buy10}, 0),
       "Split ratio is missing from entitlement history."},
      {"unsupported action", declaredDividend("2024-03-15"),
       entitlementLedger({ledgerOrder("AAPL", "Buy", 10, 100, before)}, 10), "Unsupported action in dividend history."},
      {"position changed without an order", declaredDividend("2024-03-15"), entitlementLedger({buy10}, 12),
       irreconcilable},
      {"position built only from uncounted orders", declaredDividend("2024-03-15"),
       entitlementLedger({ledgerOrder("AAPL", "buy", 10, 100, before, "pending")}, 10), irreconcilable},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(entitlementRefusal(c.declaration, c.state), c.refusal);
    // The same case runs again through the overload with grouped orders, which must refuse in the
    // same words. The groups are a temporary that lives until the end of the call.
    std::string grouped = "(no refusal)";
    try {
      DividendEntitlement::shares(c.declaration, c.state, CountedOrderGroups(c.state.orders), kEntitlementNow);
    } catch (const SelectionError &error) {
      grouped = error.what();
    }
    EXPECT_EQ(grouped, c.refusal);
  }
  // The baseline's own UTC day is accepted.
  EXPECT_EQ(DividendEntitlement::shares(declaredDividend("2024-03-20"),
                                        entitlementLedger({}, std::nullopt, "2024-03-20T23:30:00Z"), kEntitlementNow),
            0);
}

// The recorded AAPL dividend of the daily chart answer, after the recorded 4:1 split written as the
// ledger writes a provider split.
TEST(DividendEntitlement, RecordedAppleDividendAfterTheRecordedSplit) {
  // The references taken below point into the decoded answers, so daily and monthly must stay
  // alive for the whole test.
  const auto daily = decodeChartEnvelope(readFile(std::string(LV_FIXTURES_DIR) + "/chart-api/yfinance-rs__history_chart_AAPL.json"));
  const auto &dividends = *daily.chart.result->at(0).events->dividends;
  // The events are keyed by text. Read as Unix seconds, this key is 13:30 UTC on 11 August 2025,
  // or 09:30 in New York. A missing key throws and fails the test.
  const ChartDividendEvent &august = dividends.at("1754919000");
  const auto monthly = decodeChartEnvelope(readFile(std::string(LV_FIXTURES_DIR) + "/chart-api/scheb__splitData.json"));
  const auto &splits = *monthly.chart.result->at(0).events->splits;
  // Makes sure that the first entry exists before it is dereferenced, and that there is no doubt
  // which split is meant.
  ASSERT_EQ(splits.size(), 1u);
  const ChartSplitEvent &split = splits.begin()->second;

  for (const char *zone : kProcessZones) {
    ScopedTimeZone scoped(zone);
    SCOPED_TRACE(zone);
    // The zone is named explicitly, so the day must come out the same under each process zone.
    const std::string exDate = formatDayInZone(dateFromUnixSeconds(august.date), "America/New_York");
    ASSERT_EQ(exDate, "2025-08-11");
    auto declaration = declaredDividend(exDate, "2025-08-14");
    declaration.amountPerShare = august.amount;

    const auto splitOrder = ledgerSplit("AAPL", "Yahoo Finance split ratio " + shortestDoubleText(split.numerator / split.denominator),
                                        formatIso8601(dateFromUnixSeconds(split.date)));
    // The ratio is read back out of this text during the replay, so its exact form matters,
    // including the ".0" that a whole number keeps.
    ASSERT_EQ(splitOrder.source, "Yahoo Finance split ratio 4.0");
    // The 10 shares bought in 2020 become 40 through the 4:1 split. The buy of 5 falls at 10:00 in
    // New York on the ex-date and so earns nothing, but it belongs to the position, hence 45 held
    // and 40 eligible. The baseline is moved back to stand before the first buy.
    const auto state = entitlementLedger({ledgerOrder("AAPL", "buy", 5, 230, "2025-08-11T14:00:00Z"), splitOrder,
                                          ledgerOrder("AAPL", "buy", 10, 300, "2020-06-01T14:00:00Z")},
                                         45, "2020-01-02T00:00:00Z");
    const double shares = DividendEntitlement::shares(declaration, state, kEntitlementNow);
    EXPECT_EQ(shares, 40);
    // 40 shares at 0.26 make 10.4. The tolerance is there because 0.26 has no exact binary form,
    // while the share count above can be compared exactly.
    EXPECT_NEAR(shares * declaration.amountPerShare, 10.4, 1e-9);
  }
}

} // namespace
} // namespace lv
