// Risk-rule values and their refusals on hand-made ledgers.
#include "core/portfolio/PortfolioRiskEvaluation.hpp"

#include "core/foundation/SelectionError.hpp"
#include "core/portfolio/NativePortfolioState.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace lv {
namespace {

// Calls PortfolioRiskEvaluation::value on ledgers built in memory and checks either the number it
// returns or the text of the SelectionError it throws. The helpers make rules, positions and
// classifications; riskLedger joins them into a ledger that passes the price and coverage checks,
// and several tests then spoil one part of it. refusalOf turns a throw into a string, so a refusal
// can be compared like a value. The fixed time below goes into each evaluation, so ages are exact
// to the second and do not depend on the day the tests run.
const Date kRiskNow = *parseIso8601("2026-12-16T12:00:00Z");
constexpr const char *kWeekOld = "2026-12-09T12:00:00Z"; // exactly 604,800 s before now
constexpr const char *kWeekAndASecondOld = "2026-12-09T11:59:59Z";
constexpr const char *kPriced = "2026-12-16T11:00:00Z";

PortfolioRiskRule ruleFor(PortfolioRiskMetric metric, std::string target = {}) {
  return PortfolioRiskRule{.id = "R", .metric = metric, .threshold = 0.5, .target = std::move(target)};
}

// The default observation is one hour before kRiskNow. Passing std::nullopt gives a position
// without any observation, which is not the same as leaving the argument out.
NativePortfolioState::Position pricedPosition(std::string ticker, double quantity, double price,
                                              std::optional<std::string> observedAt = std::string(kPriced)) {
  return {.ticker = std::move(ticker), .quantity = quantity, .averageCost = price, .currentPrice = price,
          .priceObservedAt = std::move(observedAt)};
}

// The fixed retrieval time is about fifteen days before kRiskNow, recent enough to count as
// coverage.
HoldingClassification classifiedAs(std::string ticker, std::string sic, std::string industry, std::string location) {
  return HoldingClassification{.ticker = std::move(ticker), .sic = std::move(sic), .industry = std::move(industry),
                               .businessLocation = std::move(location), .retrievedAt = "2026-12-01T00:00:00Z"};
}

// 300 cash + AAPL 3 × 100 + XOM 4 × 100 = 1,000 of equity, both classified.
NativePortfolioState riskLedger() {
  NativePortfolioState state;
  state.cash = 300;
  // AAPL stays at index 0 and XOM at index 1, here and in the classifications, because tests below
  // replace or edit entries by index.
  state.positions = {pricedPosition("AAPL", 3, 100), pricedPosition("XOM", 4, 100)};
  state.classifications = std::vector<HoldingClassification>{
      classifiedAs("AAPL", "3571", "Electronic Computers", "CA, US"),
      classifiedAs("XOM", "2911", "Petroleum Refining", "TX, US")};
  return state;
}

// Only a SelectionError counts as a refusal; another exception type escapes and fails the test.
// The placeholder returned when nothing is thrown cannot match an expected message, so a missing
// refusal shows up in the comparison.
std::string refusalOf(PortfolioRiskMetric metric, const NativePortfolioState &state, std::string target = {}) {
  try {
    PortfolioRiskEvaluation::value(ruleFor(metric, std::move(target)), state, kRiskNow);
  } catch (const SelectionError &error) {
    EXPECT_EQ(error.kind, SelectionError::Kind::invalid);
    return error.what();
  }
  return "(no refusal)";
}

// Kept by hand: a metric added to the enum is not covered by the gate tests until it is listed
// here.
constexpr PortfolioRiskMetric kAllRiskMetrics[] = {PortfolioRiskMetric::largestPosition, PortfolioRiskMetric::cashBelow,
                                                   PortfolioRiskMetric::drawdown, PortfolioRiskMetric::industryWeight,
                                                   PortfolioRiskMetric::locationWeight};

TEST(PortfolioRiskEvaluation, ValuesOfAFreshClassifiedLedger) {
  auto state = riskLedger();
  // The peak is 1,100 from November, so drawdown is 1 - 1000/1100, about 0.091. If the future
  // 5,000 counted, it would be 0.8.
  state.equityObservations = std::vector<PaperEquityObservation>{
      {.id = "a", .observedAt = "2026-11-01T21:00:00Z", .equity = 1100},
      {.id = "b", .observedAt = "2026-12-15T21:00:00Z", .equity = 1050},
      {.id = "c", .observedAt = "2026-12-20T21:00:00Z", .equity = 5000}, // future: ignored
  };
  struct Case {
    PortfolioRiskMetric metric;
    std::string target;
    double expected;
  };
  // XOM is 400 of 1,000 and cash 300 of 1,000. A label that names no group gives weight 0 instead
  // of a refusal: "CA, US" is a location, not an industry, and "ca, us" fails because labels match
  // by exact case.
  const std::vector<Case> cases = {
      {PortfolioRiskMetric::largestPosition, "", 0.4},
      {PortfolioRiskMetric::cashBelow, "", 0.3},
      {PortfolioRiskMetric::drawdown, "", 1 - 1000.0 / 1100},
      {PortfolioRiskMetric::industryWeight, "SIC 2911 — Petroleum Refining", 0.4},
      {PortfolioRiskMetric::industryWeight, "Cash", 0.3},
      {PortfolioRiskMetric::industryWeight, "CA, US", 0},
      {PortfolioRiskMetric::locationWeight, "CA, US", 0.3},
      {PortfolioRiskMetric::locationWeight, "ca, us", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(displayLabel(c.metric)) + " " + c.target);
    EXPECT_DOUBLE_EQ(PortfolioRiskEvaluation::value(ruleFor(c.metric, c.target), state, kRiskNow), c.expected);
  }
}

TEST(PortfolioRiskEvaluation, PriceAgeGateWithholdsEveryMetric) {
  auto weekOld = riskLedger();
  // The age limit is inclusive: a price exactly one week old still counts, while the first case
  // below, one second older, is refused.
  weekOld.positions[1].priceObservedAt = kWeekOld;
  EXPECT_DOUBLE_EQ(PortfolioRiskEvaluation::value(ruleFor(PortfolioRiskMetric::cashBelow), weekOld, kRiskNow), 0.3);

  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char *name;
    NativePortfolioState::Position position;
  };
  const std::vector<Case> cases = {
      {"a second older than a week", pricedPosition("XOM", 4, 100, kWeekAndASecondOld)},
      {"no observation", pricedPosition("XOM", 4, 100, std::nullopt)},
      {"unparsable observation", pricedPosition("XOM", 4, 100, "yesterday")},
      {"future observation", pricedPosition("XOM", 4, 100, "2026-12-16T12:00:01Z")},
      {"zero quantity", pricedPosition("XOM", 0, 100)},
      {"infinite price", pricedPosition("XOM", 4, inf)},
  };
  for (const auto &c : cases) {
    auto state = riskLedger();
    // Only XOM is spoiled and AAPL stays good, so the message must name the ticker at fault.
    state.positions[1] = c.position;
    for (const auto metric : kAllRiskMetrics) {
      SCOPED_TRACE(std::string(c.name) + " / " + std::string(displayLabel(metric)));
      // The ledger has no equity observations, yet drawdown also reports the price problem, so
      // prices are checked before the history. Even cashBelow is refused, because equity, its
      // divisor, needs the prices.
      EXPECT_EQ(refusalOf(metric, state), "Refresh observed prices before evaluating risk: XOM");
    }
  }
}

TEST(PortfolioRiskEvaluation, CashAndEquityGates) {
  NativePortfolioState cashOnly;
  cashOnly.cash = 250;
  EXPECT_EQ(PortfolioRiskEvaluation::value(ruleFor(PortfolioRiskMetric::largestPosition), cashOnly, kRiskNow), 0);
  EXPECT_EQ(PortfolioRiskEvaluation::value(ruleFor(PortfolioRiskMetric::cashBelow), cashOnly, kRiskNow), 1);
  // Without positions there is nothing to classify, so the missing classifications do not withhold
  // the exposure metrics and cash is the whole portfolio.
  EXPECT_EQ(PortfolioRiskEvaluation::value(ruleFor(PortfolioRiskMetric::industryWeight, "Cash"), cashOnly, kRiskNow), 1);
  EXPECT_EQ(PortfolioRiskEvaluation::value(ruleFor(PortfolioRiskMetric::locationWeight, "Cash"), cashOnly, kRiskNow), 1);

  // The default ledger passes the cash check but has no equity to divide by. Negative and NaN cash
  // are reported as bad cash, not as missing equity.
  NativePortfolioState empty;
  NativePortfolioState negative;
  negative.cash = -0.01;
  NativePortfolioState undefined;
  undefined.cash = std::numeric_limits<double>::quiet_NaN();
  for (const auto metric : kAllRiskMetrics) {
    SCOPED_TRACE(std::string(displayLabel(metric)));
    EXPECT_EQ(refusalOf(metric, empty), "Portfolio equity is unavailable.");
    EXPECT_EQ(refusalOf(metric, negative), "Invalid portfolio cash.");
    EXPECT_EQ(refusalOf(metric, undefined), "Invalid portfolio cash.");
  }
}

TEST(PortfolioRiskEvaluation, DrawdownNeedsTwoRecentObservations) {
  // Cash is the whole ledger here, so live equity equals the number passed in and no price check
  // can interfere.
  const auto withObservations = [](double liveEquity, std::vector<PaperEquityObservation> observations) {
    NativePortfolioState state;
    state.cash = liveEquity;
    state.equityObservations = std::move(observations);
    return state;
  };
  const auto observed = [](const char *at, double equity) {
    return PaperEquityObservation{.id = at, .observedAt = at, .equity = equity};
  };
  const auto drawdown = [](const NativePortfolioState &state) {
    return PortfolioRiskEvaluation::value(ruleFor(PortfolioRiskMetric::drawdown), state, kRiskNow);
  };
  // Only the newest observation has to be recent; the peak may be older, here from October. The
  // newest comes first, unlike in the first test, so neither order is required.
  const std::vector<PaperEquityObservation> peak110 = {observed("2026-12-15T21:00:00Z", 100),
                                                       observed("2026-10-01T21:00:00Z", 110)};
  // 1 - 99/110 is 0.1 only up to rounding, hence the tolerance. Live equity of 120 is above the
  // peak and gives 0, not a negative drawdown.
  EXPECT_NEAR(drawdown(withObservations(99, peak110)), 0.1, 1e-12);
  EXPECT_EQ(drawdown(withObservations(120, peak110)), 0);
  EXPECT_EQ(drawdown(withObservations(100, {observed("2026-12-10T00:00:00Z", 100), observed(kWeekOld, 110)})),
            1 - 100.0 / 110);

  const std::string tooFew = "At least two recent retained equity observations are required.";
  // The last three sets hold two entries but only one usable one, because a future time, zero
  // equity or an unreadable date removes the other from the count.
  const std::vector<std::vector<PaperEquityObservation>> refused = {
      {},
      {observed("2026-12-15T21:00:00Z", 100)},
      {observed("2026-12-08T12:00:00Z", 100), observed("2026-12-01T12:00:00Z", 110)}, // newer one is 8 days old
      {observed("2026-12-15T21:00:00Z", 100), observed("2026-12-17T21:00:00Z", 110)}, // one in the future
      {observed("2026-12-15T21:00:00Z", 100), observed("2026-12-14T21:00:00Z", 0)},
      {observed("2026-12-15T21:00:00Z", 100), observed("not a date", 110)},
  };
  for (std::size_t i = 0; i < refused.size(); ++i) {
    SCOPED_TRACE("refused set " + std::to_string(i));
    EXPECT_EQ(refusalOf(PortfolioRiskMetric::drawdown, withObservations(100, refused[i])), tooFew);
  }
}

TEST(PortfolioRiskEvaluation, IncompleteCoverageWithholdsExposureMetrics) {
  auto stale = riskLedger();
  (*stale.classifications)[1].retrievedAt = "2025-01-01T00:00:00Z";
  auto missing = riskLedger();
  missing.classifications->pop_back();
  auto noLocation = riskLedger();
  (*noLocation.classifications)[0].businessLocation.reset();
  const std::string incomplete = "Exposure coverage is incomplete; risk condition withheld.";
  // Cash weight needs no classification, yet the "Cash" target is withheld too: one stale or
  // missing entry blocks the whole breakdown. largestPosition does not use classifications and
  // still gives 0.4.
  for (const auto *state : {&stale, &missing}) {
    EXPECT_EQ(refusalOf(PortfolioRiskMetric::industryWeight, *state, "Cash"), incomplete);
    EXPECT_EQ(refusalOf(PortfolioRiskMetric::locationWeight, *state, "Cash"), incomplete);
    EXPECT_DOUBLE_EQ(PortfolioRiskEvaluation::value(ruleFor(PortfolioRiskMetric::largestPosition), *state, kRiskNow), 0.4);
  }
  // Only the dimension with an Unknown group is withheld.
  EXPECT_EQ(refusalOf(PortfolioRiskMetric::locationWeight, noLocation, "TX, US"), incomplete);
  // AAPL lacks only its location, so its industry group still evaluates to 300/1,000. The location
  // rule above is refused although its target, "TX, US", is a known group.
  EXPECT_DOUBLE_EQ(
      PortfolioRiskEvaluation::value(ruleFor(PortfolioRiskMetric::industryWeight, "SIC 3571 — Electronic Computers"),
                                     noLocation, kRiskNow),
      0.3);
}

} // namespace
} // namespace lv
