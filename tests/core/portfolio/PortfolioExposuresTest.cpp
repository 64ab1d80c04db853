// Exposure groups of small hand-made ledgers against tables computed by hand.
#include "core/portfolio/PortfolioExposures.hpp"

#include "core/portfolio/NativePortfolioState.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace lv {
namespace {

// Every age in these tests is measured from this fixed instant, so results do not drift with the
// real clock. Exactly 365 days earlier is 2025-12-16T12:00:00Z, the boundary that the table cases
// sit on.
const Date kExposureNow = *parseIso8601("2026-12-16T12:00:00Z");
// Fifteen and a half days before kExposureNow, well inside the one-year limit, so a classification
// that keeps this default is accepted on age.
constexpr const char *kFresh = "2026-12-01T00:00:00Z";

// Keeps an absent text (std::nullopt) apart from a present but empty one (""), since the tables
// expect different labels: an absent industry falls into "Unknown", while an empty one still forms
// an SIC label. Only the cases about age pass their own retrievedAt.
HoldingClassification classified(std::string ticker, std::optional<std::string> sic, std::optional<std::string> industry,
                                 std::optional<std::string> location, std::string retrievedAt = kFresh) {
  return HoldingClassification{.ticker = std::move(ticker),
                               .sic = std::move(sic),
                               .industry = std::move(industry),
                               .businessLocation = std::move(location),
                               .retrievedAt = std::move(retrievedAt)};
}

NativePortfolioState ledger(double cash, std::vector<NativePortfolioState::Position> positions,
                            std::vector<HoldingClassification> classifications = {}) {
  NativePortfolioState state;
  state.cash = cash;
  state.positions = std::move(positions);
  // With no classifications given, the field stays at its default instead of being set to an empty
  // list, so these cases exercise a ledger that never had the field filled.
  if (!classifications.empty())
    state.classifications = std::move(classifications);
  return state;
}

// One expected group: 'I' for the industry dimension, 'L' for location.
struct Row {
  // expectGroups treats every character other than 'I' as location, so a mistyped letter shows up
  // as a dimension mismatch and not as a bad row.
  char dimension;
  std::string label;
  double value;
  double weight;
  // Compared element by element, so order matters. The tables list tickers alphabetically: the
  // first test expects {"AAPL", "MSFT"} although its ledger holds MSFT first. It is empty for
  // Cash.
  std::vector<std::string> tickers;
};

// Compares groups by position, so a row's place in the expected list is part of the check:
// industry groups first, then location groups, each by falling value with Cash behind groups of
// equal value.
void expectGroups(const NativePortfolioState &state, const std::vector<Row> &expected, Date now = kExposureNow) {
  const auto groups = PortfolioExposures::make(state, now);
  // A size mismatch must stop here, because the loop indexes both lists with one counter. The
  // assertion returns from this helper only, so a calling test carries on with its next case.
  ASSERT_EQ(groups.size(), expected.size());
  for (std::size_t i = 0; i < groups.size(); ++i) {
    SCOPED_TRACE("group " + std::to_string(i) + " " + expected[i].label);
    EXPECT_EQ(groups[i].dimension, expected[i].dimension == 'I' ? kIndustryDimension : kLocationDimension);
    EXPECT_EQ(groups[i].label, expected[i].label);
    // Tolerates a few units in the last place, which lets the tables state weights such as 0.3 or
    // 1.0 / 3 without matching the exact rounding of the division.
    EXPECT_DOUBLE_EQ(groups[i].value, expected[i].value);
    EXPECT_DOUBLE_EQ(groups[i].weight, expected[i].weight);
    EXPECT_EQ(groups[i].tickers, expected[i].tickers);
  }
}

TEST(PortfolioExposures, SmallClassifiedLedger) {
  // Equity 1,000 cash + 1,000 XOM + 1,500 MSFT + 1,500 AAPL + 0 NEWCO = 5,000. XOM's classification
  // is a year and a second old; NEWCO has none and no price.
  const auto state = ledger(1000,
                            {{.ticker = "XOM", .quantity = 20, .currentPrice = 50},
                             {.ticker = "MSFT", .quantity = 5, .currentPrice = 300},
                             {.ticker = "AAPL", .quantity = 10, .currentPrice = 150},
                             {.ticker = "NEWCO", .quantity = 3, .currentPrice = 0}},
                            {classified("AAPL", "3571", "Electronic Computers", "United States · CA"),
                             classified("MSFT", "7372", "Services-Prepackaged Software", "United States · CA"),
                             classified("XOM", "2911", "Petroleum Refining", "United States · TX", "2025-12-16T11:59:59Z")});
  // MSFT (5 × 300) and AAPL (10 × 150) tie at 1,500, and MSFT leads because the ledger holds it
  // first. XOM (20 × 50) and NEWCO (3 × 0) merge into Unknown at 1,000, so a holding worth nothing
  // is still named. Cash ties with Unknown and follows it. By location, AAPL and MSFT merge into
  // 3,000 of 5,000, or 0.6.
  expectGroups(state, {
                          {'I', "SIC 7372 — Services-Prepackaged Software", 1500, 0.3, {"MSFT"}},
                          {'I', "SIC 3571 — Electronic Computers", 1500, 0.3, {"AAPL"}},
                          {'I', "Unknown", 1000, 0.2, {"NEWCO", "XOM"}},
                          {'I', "Cash", 1000, 0.2, {}},
                          {'L', "United States · CA", 3000, 0.6, {"AAPL", "MSFT"}},
                          {'L', "Unknown", 1000, 0.2, {"NEWCO", "XOM"}},
                          {'L', "Cash", 1000, 0.2, {}},
                      });
}

// Each case isolates one rule: when there is no result at all, the age limits of a classification,
// missing or empty texts, duplicates, ties and negative cash. The ledgers are kept tiny so that
// each weight can be worked out in the head.
TEST(PortfolioExposures, HandTables) {
  struct Case {
    const char *description;
    NativePortfolioState state;
    // An empty list means that make returns no groups whatsoever, not even Cash. That is expected
    // when equity is zero, negative or not finite, where a weight would have no usable divisor.
    std::vector<Row> groups;
  };
  // The equity cases work out as -1000 + 10 × 100 = 0 and -1500 + 1000 = -500. With cash of -50
  // and a holding of 150, equity is 100, giving weights of 1.5 and -0.5 that still sum to 1. Once
  // equity is positive, Cash is listed even at value 0. A missing industry affects only its own
  // dimension: the holding keeps its location group at 300 of 400, or 0.75.
  const std::vector<Case> cases = {
      {"cash only", ledger(2500, {}), {{'I', "Cash", 2500, 1, {}}, {'L', "Cash", 2500, 1, {}}}},
      {"nothing at all", ledger(0, {}), {}},
      {"equity exactly 0", ledger(-1000, {{.ticker = "AAPL", .quantity = 10, .currentPrice = 100}}), {}},
      {"equity below 0", ledger(-1500, {{.ticker = "AAPL", .quantity = 10, .currentPrice = 100}}), {}},
      {"equity not finite", ledger(100, {{.ticker = "AAPL", .quantity = 1, .currentPrice = INFINITY}}), {}},
      {"retrieved exactly 365 days ago",
       ledger(0, {{.ticker = "AAPL", .quantity = 1, .currentPrice = 100}},
              {classified("AAPL", "3571", "Electronic Computers", "United States · CA", "2025-12-16T12:00:00Z")}),
       {{'I', "SIC 3571 — Electronic Computers", 100, 1, {"AAPL"}},
        {'I', "Cash", 0, 0, {}},
        {'L', "United States · CA", 100, 1, {"AAPL"}},
        {'L', "Cash", 0, 0, {}}}},
      {"retrieved 365 days and one second ago",
       ledger(0, {{.ticker = "AAPL", .quantity = 1, .currentPrice = 100}},
              {classified("AAPL", "3571", "Electronic Computers", "United States · CA", "2025-12-16T11:59:59Z")}),
       {{'I', "Unknown", 100, 1, {"AAPL"}}, {'I', "Cash", 0, 0, {}}, {'L', "Unknown", 100, 1, {"AAPL"}}, {'L', "Cash", 0, 0, {}}}},
      {"retrieved one second in the future",
       ledger(0, {{.ticker = "AAPL", .quantity = 1, .currentPrice = 100}},
              {classified("AAPL", "3571", "Electronic Computers", "United States · CA", "2026-12-16T12:00:01Z")}),
       {{'I', "Unknown", 100, 1, {"AAPL"}}, {'I', "Cash", 0, 0, {}}, {'L', "Unknown", 100, 1, {"AAPL"}}, {'L', "Cash", 0, 0, {}}}},
      {"retrievedAt unreadable",
       ledger(0, {{.ticker = "AAPL", .quantity = 1, .currentPrice = 100}},
              {classified("AAPL", "3571", "Electronic Computers", "United States · CA", "last week")}),
       {{'I', "Unknown", 100, 1, {"AAPL"}}, {'I', "Cash", 0, 0, {}}, {'L', "Unknown", 100, 1, {"AAPL"}}, {'L', "Cash", 0, 0, {}}}},
      {"sic without industry",
       ledger(100, {{.ticker = "AAPL", .quantity = 3, .currentPrice = 100}},
              {classified("AAPL", "3571", std::nullopt, "United States · CA")}),
       {{'I', "Unknown", 300, 0.75, {"AAPL"}},
        {'I', "Cash", 100, 0.25, {}},
        {'L', "United States · CA", 300, 0.75, {"AAPL"}},
        {'L', "Cash", 100, 0.25, {}}}},
      {"two classifications of one ticker: the first counts",
       ledger(100, {{.ticker = "AAPL", .quantity = 3, .currentPrice = 100}},
              {classified("AAPL", "3571", "Electronic Computers", "Ontario, Canada"),
               classified("AAPL", "7372", "Services-Prepackaged Software", "United States · WA")}),
       {{'I', "SIC 3571 — Electronic Computers", 300, 0.75, {"AAPL"}},
        {'I', "Cash", 100, 0.25, {}},
        {'L', "Ontario, Canada", 300, 0.75, {"AAPL"}},
        {'L', "Cash", 100, 0.25, {}}}},
      {"present but empty texts label as they are",
       ledger(0, {{.ticker = "AAPL", .quantity = 1, .currentPrice = 100}}, {classified("AAPL", "", "", "")}),
       {{'I', "SIC  — ", 100, 1, {"AAPL"}}, {'I', "Cash", 0, 0, {}}, {'L', "", 100, 1, {"AAPL"}}, {'L', "Cash", 0, 0, {}}}},
      {"Cash after a group of equal value, ties in order of first appearance",
       ledger(200, {{.ticker = "ZZZ", .quantity = 2, .currentPrice = 100}, {.ticker = "BBB", .quantity = 1, .currentPrice = 200}},
              {classified("BBB", "1000", "Metals", "United States · NY")}),
       {{'I', "Unknown", 200, 1.0 / 3, {"ZZZ"}},
        {'I', "SIC 1000 — Metals", 200, 1.0 / 3, {"BBB"}},
        {'I', "Cash", 200, 1.0 / 3, {}},
        {'L', "Unknown", 200, 1.0 / 3, {"ZZZ"}},
        {'L', "United States · NY", 200, 1.0 / 3, {"BBB"}},
        {'L', "Cash", 200, 1.0 / 3, {}}}},
      {"negative cash sorts below the holdings",
       ledger(-50, {{.ticker = "AAPL", .quantity = 1, .currentPrice = 150}}),
       {{'I', "Unknown", 150, 1.5, {"AAPL"}}, {'I', "Cash", -50, -0.5, {}}, {'L', "Unknown", 150, 1.5, {"AAPL"}}, {'L', "Cash", -50, -0.5, {}}}},
  };
  for (const auto &c : cases) {
    // Puts the case description into each failure message, since the assertions themselves sit in
    // expectGroups and would otherwise all report the same place.
    SCOPED_TRACE(c.description);
    expectGroups(c.state, c.groups);
  }
}

// Uses uneven amounts, so the check does not lean on round numbers: 56.43 for A, 638.75 for B, 960
// for C and 1,234.50 cash make 2,889.68. B has no classification and must still be counted, under
// Unknown, or both sums would fall short of 1.
TEST(PortfolioExposures, WeightsOfEachDimensionSumToOne) {
  const auto state = ledger(1234.5,
                            {{.ticker = "A", .quantity = 3.3, .currentPrice = 17.1},
                             {.ticker = "B", .quantity = 7, .currentPrice = 91.25},
                             {.ticker = "C", .quantity = 1.5, .currentPrice = 640}},
                            {classified("A", "1", "x", "L1"), classified("C", "2", "y", "L1")});
  double industry = 0;
  double location = 0;
  // The conditional yields one of the two variables itself, so the weight is added straight to the
  // matching sum. Each dimension splits the whole equity on its own, which is why the two are
  // summed apart and not together.
  for (const auto &group : PortfolioExposures::make(state, kExposureNow))
    (group.dimension == kIndustryDimension ? industry : location) += group.weight;
  // The weights are rounded quotients, so their sum may miss 1 by a few last digits; an exact
  // comparison could fail without any holding being lost.
  EXPECT_NEAR(industry, 1, 1e-12);
  EXPECT_NEAR(location, 1, 1e-12);
}

} // namespace
} // namespace lv
