// The target-allocation parser: accepted forms, each refusal and the order of checks.
#include "core/strategy/PortfolioAllocationParser.hpp"

#include "tests/support/ScopedNumberLocales.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lv {
namespace {

using Weights = std::map<std::string, double>;

TEST(PortfolioAllocationParser, AcceptedAllocations) {
  struct Case {
    const char *description;
    const char *text;
    std::vector<std::string> basket;
    std::optional<Weights> expected;
  };
  const Case cases[] = {
      {"empty", "", {"AAPL"}, std::nullopt},
      {"blank with line breaks", " \n\t ", {}, std::nullopt},
      {"percentages", "AAPL=60, MSFT=40", {"AAPL", "MSFT"}, Weights{{"AAPL", 0.6}, {"MSFT", 0.4}}},
      {"fractions", "AAPL=0.6, MSFT=0.4", {"AAPL", "MSFT"}, Weights{{"AAPL", 0.6}, {"MSFT", 0.4}}},
      {"lower case and blanks", " aapl = 60 ,\n msft=40 ", {"AAPL", "MSFT"}, Weights{{"AAPL", 0.6}, {"MSFT", 0.4}}},
      {"basket trimmed, upper-cased, repeats collapsed",
       "AAPL=60, MSFT=40",
       {" aapl", "MSFT", "AAPL"},
       Weights{{"AAPL", 0.6}, {"MSFT", 0.4}}},
      {"exponent form", "AAPL=6e1, MSFT=4e1", {"AAPL", "MSFT"}, Weights{{"AAPL", 0.6}, {"MSFT", 0.4}}},
      {"total just within the tolerance",
       "AAPL=60.00005, MSFT=40",
       {"AAPL", "MSFT"},
       Weights{{"AAPL", 0.6000005}, {"MSFT", 0.4}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const auto weights = PortfolioAllocationParser::parse(c.text, c.basket);
    ASSERT_EQ(weights.has_value(), c.expected.has_value());
    if (!weights)
      continue;
    ASSERT_EQ(weights->size(), c.expected->size());
    for (const auto &[ticker, weight] : *c.expected)
      EXPECT_NEAR(weights->at(ticker), weight, 1e-12) << ticker;
  }
}

TEST(PortfolioAllocationParser, RefusalsAndTheirMessages) {
  using E = PortfolioAllocationError;
  const std::vector<std::string> pair{"AAPL", "MSFT"};
  struct Case {
    const char *description;
    const char *text;
    std::vector<std::string> basket;
    PortfolioAllocationError expected;
    const char *message;
  };
  const Case cases[] = {
      {"trailing comma", "AAPL=60, MSFT=40,", pair, E::malformedToken(""),
       "Allocation entry \"\" must use TICKER=WEIGHT, for example AAPL=80, BND=20."},
      {"two equals signs", "AAPL=60=1, MSFT=40", pair, E::malformedToken("AAPL=60=1"),
       "Allocation entry \"AAPL=60=1\" must use TICKER=WEIGHT, for example AAPL=80, BND=20."},
      {"no equals sign", " AAPL 60 , MSFT=40", pair, E::malformedToken("AAPL 60"),
       "Allocation entry \"AAPL 60\" must use TICKER=WEIGHT, for example AAPL=80, BND=20."},
      {"nothing before", "=60, MSFT=40", pair, E::malformedToken("=60"),
       "Allocation entry \"=60\" must use TICKER=WEIGHT, for example AAPL=80, BND=20."},
      {"nothing after", "AAPL= , MSFT=40", pair, E::malformedToken("AAPL="),
       "Allocation entry \"AAPL=\" must use TICKER=WEIGHT, for example AAPL=80, BND=20."},
      {"percent sign", "AAPL=50%, MSFT=50", pair, E::invalidWeight("50%"),
       "Allocation weight \"50%\" must be a positive finite number."},
      {"zero", "AAPL=0, MSFT=100", pair, E::invalidWeight("0"),
       "Allocation weight \"0\" must be a positive finite number."},
      {"negative", "AAPL=-10, MSFT=110", pair, E::invalidWeight("-10"),
       "Allocation weight \"-10\" must be a positive finite number."},
      {"infinity", "AAPL=inf, MSFT=1", pair, E::invalidWeight("inf"),
       "Allocation weight \"inf\" must be a positive finite number."},
      {"thousands separator", "AAPL=1,000", pair, E::malformedToken("000"),
       "Allocation entry \"000\" must use TICKER=WEIGHT, for example AAPL=80, BND=20."},
      {"duplicate before its weight", "AAPL=60, aapl=abc", pair, E::duplicateTicker("AAPL"),
       "Allocation contains AAPL more than once."},
      {"mismatch both ways",
       "AAPL=50, TSLA=50",
       {"NVDA", "AAPL", "MSFT"},
       E::tickerMismatch({"MSFT", "NVDA"}, {"TSLA"}),
       "Allocation must match the backtest basket exactly. Missing: MSFT, NVDA. Unexpected: TSLA."},
      {"one left out", "AAPL=100", pair, E::tickerMismatch({"MSFT"}, {}),
       "Allocation must match the backtest basket exactly. Missing: MSFT. Unexpected: none."},
      {"mismatch before total", "AAPL=10, TSLA=10", pair, E::tickerMismatch({"MSFT"}, {"TSLA"}),
       "Allocation must match the backtest basket exactly. Missing: MSFT. Unexpected: TSLA."},
      {"percentages short", "AAPL=60, MSFT=30", pair, E::invalidTotal(0.9),
       "Allocation totals 90.0000%; it must total exactly 100%."},
      {"fractions short", "AAPL=0.6, MSFT=0.3", pair, E::invalidTotal(0.6 + 0.3),
       "Allocation totals 90.0000%; it must total exactly 100%."},
      {"total 1.5", "AAPL=1, MSFT=0.5", pair, E::invalidTotal(1.5),
       "Allocation totals 150.0000%; it must total exactly 100%."},
      {"total 2", "AAPL=1, MSFT=1", pair, E::invalidTotal(2),
       "Allocation totals 200.0000%; it must total exactly 100%."},
      {"total 2.5", "AAPL=2, MSFT=0.5", pair, E::invalidTotal(0.025),
       "Allocation totals 2.5000%; it must total exactly 100%."},
      {"just outside the tolerance", "AAPL=60.001, MSFT=40", pair, E::invalidTotal(100.001 / 100),
       "Allocation totals 100.0010%; it must total exactly 100%."},
  };
  // The messages keep their full stop when the C library writes numbers with a comma.
  for (const bool comma : {false, true}) {
    std::optional<test::ScopedNumberLocales> locales;
    if (comma) {
      locales.emplace("de_DE.UTF-8", "de_DE");
      ASSERT_TRUE(locales->applied()) << "de_DE.UTF-8 is generated by scripts/setup.sh";
    }
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.description) + (comma ? " under de_DE" : ""));
      try {
        PortfolioAllocationParser::parse(c.text, c.basket);
        ADD_FAILURE() << "parsed";
      } catch (const PortfolioAllocationError &error) {
        EXPECT_STREQ(error.what(), c.message);
        EXPECT_EQ(error.kind, c.expected.kind);
        EXPECT_EQ(error.text, c.expected.text);
        EXPECT_EQ(error.missing, c.expected.missing);
        EXPECT_EQ(error.unexpected, c.expected.unexpected);
        EXPECT_NEAR(error.total, c.expected.total, 1e-12);
      }
    }
  }
}

} // namespace
} // namespace lv
