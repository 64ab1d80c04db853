// Grounding of claims in a frozen snapshot: every check of validate in order, and the calculated claims.
#include "core/notebook/ResearchGrounding.hpp"

#include "core/foundation/SelectionError.hpp"
#include "core/selection/SelectionRecords.hpp"
#include "core/selection/SelectionRequest.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace lv {
namespace {

using Role = ResearchFigure::Role;

// Only the id, value and unit vary, since those are what the observed cases look up and compare;
// the other fields are the same filler for each fact.
SelectionFact fact(std::string id, double value, std::string unit) {
  SelectionFact f;
  f.id = std::move(id);
  f.ticker = "AAA";
  f.conceptName = "NetIncomeLoss";
  f.value = value;
  f.unit = std::move(unit);
  f.periodEnd = "2023-12-31";
  return f;
}

SelectionFactorValue factorValue(SelectionFactor factor, double raw, std::vector<std::string> factIDs) {
  SelectionFactorValue value;
  value.factor = factor;
  value.rawValue = raw;
  value.factIDs = std::move(factIDs);
  return value;
}

// Twelve facts: y (1000 USD), zero (0 pure), shares, and nine closes; growth rests on y and shares.
SelectionSnapshot snapshot() {
  SelectionSnapshot s;
  s.ticker = "AAA";
  s.facts = {fact("y", 1000, "USD"), fact("zero", 0, "pure"), fact("shares", 50, "shares")};
  // These nine bring the total to twelve, the number the count cases declare for "facts". Adding
  // or dropping a fact here means changing those cases too.
  for (int i = 0; i < 9; ++i)
    s.facts.push_back(fact("close" + std::to_string(i), 100 + i, "USD"));
  // The quality factor has no fact ids, so a derived figure on it passes in a claim that cites
  // just y. Growth needs both of its ids in the claim, and citing y alone is refused.
  s.factors = {factorValue(SelectionFactor::growth, 0.125, {"y", "shares"}),
               factorValue(SelectionFactor::quality, 0.2, {})};
  return s;
}

std::vector<SelectionScenario> scenarios() {
  // Both entries share the id central but disagree on the quality shock, -0.05 against 0.9. An
  // assumed figure of -0.05 is accepted and one of 0.9 refused, so the lookup settles on the first
  // match and the order of these two entries matters.
  return {SelectionScenario{"central", "Central", {{"quality", -0.05}}, "r"},
          SelectionScenario{"central", "Duplicate id", {{"quality", 0.9}}, "r"}};
}

// The defaults form a claim that validate accepts, so a case states just the part under test and a
// refusal can be put down to that part. The parameters put the figures first, unlike the fields of
// SourcedClaim, where text and fact ids come before them.
SourcedClaim claim(std::vector<ResearchFigure> figures = {}, std::vector<std::string> factIDs = {"y"},
                   std::string text = "Margins widen.") {
  return SourcedClaim{"Bull", std::move(text), std::move(factIDs), std::move(figures), "hypothesis", "support"};
}

std::string repeated(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i)
    text += piece;
  return text;
}

// "" when the claim is accepted, else the refusal's message.
std::string verdict(const SourcedClaim &c) {
  // The snapshot and scenarios are built afresh for each call, so no case can affect the next. An
  // exception that is not a SelectionError escapes from here and fails the test instead of passing
  // for a refusal.
  try {
    ResearchGrounding::validate(c, snapshot(), scenarios());
  } catch (const SelectionError &error) {
    // This has to be EXPECT_EQ, because ASSERT_EQ cannot be used in a function that returns a
    // value. After a wrong kind the message is still returned and compared.
    EXPECT_EQ(error.kind, SelectionError::Kind::invalid);
    return error.what();
  }
  return "";
}

// Several rows break more than one rule, and the message shows which check ran first. A text of
// 1,001 sevens gets the length refusal and not the digit one, and an infinite count figure with an
// unknown reference is reported as non-finite.
TEST(ResearchGrounding, ValidateRunsItsChecksInOrder) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::string empty = "Claim text is empty.";
  // The limit counts characters as a reader sees them, not bytes or code points. The joined emoji
  // in the table is three code points and 11 bytes of UTF-8, yet 1,000 copies of it pass, while
  // 1,001 copies of a single-code-point emoji are refused.
  const std::string tooLong = "Claim text exceeds the 1,000-character evidence boundary.";
  // Decimal digits of other scripts count as digits too, so an ASCII-only test would miss them.
  // Fractions, superscripts, Roman numerals and number words are let through.
  const std::string digits = "Claim narrative contains numeric digits; declare measurements as typed figures instead.";
  const auto noMatch = [](const std::string &reference) {
    return "Declared figure has no matching typed evidence: " + reference + ".";
  };
  struct Case {
    const char *description;
    SourcedClaim claim;
    std::string message;
  };
  // The observed rows show that the tolerance grows with the fact's value. Against 1000 a
  // difference of 0.0009 passes and 0.002 fails, while against 0 a difference of 5e-9 passes and
  // 2e-8 fails. The assumed rows show that empty pieces between bars are ignored, so
  // central||quality equals central|quality, but a third piece that is not empty is refused.
  const std::vector<Case> cases = {
      {"spaces and line breaks only", claim({}, {}, " \n\t \r\n"), empty},
      {"empty text before anything else", claim({{Role::observed, "nope", inf, "x"}}, {"foreign"}, ""), empty},
      {"1,000 ASCII characters", claim({}, {"y"}, repeated("a", 1000)), ""},
      {"1,001 ASCII characters", claim({}, {"y"}, repeated("a", 1001)), tooLong},
      {"1,000 emoji", claim({}, {"y"}, repeated("\U0001F469\u200D\U0001F52C", 1000)), ""},
      {"1,001 emoji", claim({}, {"y"}, repeated("\U0001F4C8", 1001)), tooLong},
      {"length before digits", claim({}, {"y"}, repeated("7", 1001)), tooLong},
      {"ASCII digit", claim({}, {"y"}, "Up 3 times."), digits},
      {"Arabic-Indic three", claim({}, {"y"}, "Up \u0663 times."), digits},
      {"full-width one", claim({}, {"y"}, "Up \uFF11 time."), digits},
      {"Devanagari seven", claim({}, {"y"}, "Up \u096D times."), digits},
      {"vulgar fraction one half", claim({}, {"y"}, "Up \u00BD."), ""},
      {"superscript two", claim({}, {"y"}, "Squared\u00B2."), ""},
      {"Roman numeral and number words", claim({}, {"y"}, "Chapter \u2163, twelve."), ""},
      {"no fact ids", claim({}, {}), "Claim has no frozen-evidence reference."},
      {"foreign ids in claim order, duplicates kept", claim({}, {"x", "y", "x"}),
       "Claim references evidence outside the frozen snapshot: x, x."},
      {"ids compare case-sensitively", claim({}, {"Y"}), "Claim references evidence outside the frozen snapshot: Y."},
      {"infinite figure before its role is looked at", claim({{Role::count, "nowhere", inf, "x"}}),
       "Non-finite declared figure."},
      {"NaN figure", claim({{Role::observed, "y", std::nan(""), "USD"}}), "Non-finite declared figure."},
      {"observed exact", claim({{Role::observed, "y", 1000, "USD"}}), ""},
      {"observed 1000.0009 within 0.001", claim({{Role::observed, "y", 1000.0009, "USD"}}), ""},
      {"observed 1000.002 outside", claim({{Role::observed, "y", 1000.002, "USD"}}), noMatch("y")},
      {"observed 5e-9 against 0", claim({{Role::observed, "zero", 5e-9, "pure"}}, {"zero"}), ""},
      {"observed 2e-8 against 0", claim({{Role::observed, "zero", 2e-8, "pure"}}, {"zero"}), noMatch("zero")},
      {"observed fact not cited by the claim", claim({{Role::observed, "shares", 50, "shares"}}), noMatch("shares")},
      {"observed unit differs in letter case", claim({{Role::observed, "y", 1000, "usd"}}), noMatch("y")},
      {"observed unknown fact", claim({{Role::observed, "missing", 1, "USD"}}), noMatch("missing")},
      {"derived growth", claim({{Role::derived, "growth", 0.125, "ratio"}}, {"y", "shares"}), ""},
      {"derived growth in another unit", claim({{Role::derived, "growth", 0.125, "Ratio"}}, {"y", "shares"}),
       noMatch("growth")},
      {"derived growth with a fact id missing", claim({{Role::derived, "growth", 0.125, "ratio"}}, {"y"}),
       noMatch("growth")},
      {"derived factor without fact ids", claim({{Role::derived, "quality", 0.2, "ratio"}}), ""},
      {"derived factor not in the snapshot", claim({{Role::derived, "solvency", 0.2, "ratio"}}), noMatch("solvency")},
      {"assumed central|quality", claim({{Role::assumed, "central|quality", -0.05, "ratio"}}), ""},
      {"assumed central||quality", claim({{Role::assumed, "central||quality", -0.05, "ratio"}}), ""},
      {"assumed |central|quality|", claim({{Role::assumed, "|central|quality|", -0.05, "ratio"}}), ""},
      {"assumed takes the first scenario of an id", claim({{Role::assumed, "central|quality", 0.9, "ratio"}}),
       noMatch("central|quality")},
      {"assumed central|quality|extra", claim({{Role::assumed, "central|quality|extra", -0.05, "ratio"}}),
       noMatch("central|quality|extra")},
      {"assumed shock key missing", claim({{Role::assumed, "central|growth", -0.05, "ratio"}}),
       noMatch("central|growth")},
      {"assumed in another unit", claim({{Role::assumed, "central|quality", -0.05, "pct"}}), noMatch("central|quality")},
      {"count of twelve facts", claim({{Role::count, "facts", 12, "count"}}), ""},
      {"count in the unit facts", claim({{Role::count, "facts", 12, "facts"}}), noMatch("facts")},
      {"count off by one", claim({{Role::count, "facts", 11, "count"}}), noMatch("facts")},
      {"first failing figure is named",
       claim({{Role::count, "facts", 12, "count"}, {Role::observed, "y", 1, "USD"}, {Role::count, "x", inf, "c"}}),
       noMatch("y")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(verdict(c.claim), c.message);
  }
}

TEST(ResearchGrounding, DeterministicClaimsRestateEachFactorInOrder) {
  SelectionSnapshot s = snapshot();
  s.factors = {factorValue(SelectionFactor::quality, 0.2, {"y"}),
               factorValue(SelectionFactor::priceRisk, 0.31, {"close0", "close1"})};
  const std::vector<SourcedClaim> claims = ResearchGrounding::deterministicClaims(s);
  // A fatal check, because the lines below index both claims and would read past the end of a
  // shorter list.
  ASSERT_EQ(claims.size(), 2u);
  const std::string text =
      "The stated factor is derived from the linked observations; scenario changes require explicit assumptions.";
  // The parentheses around the braced value are needed: the preprocessor does not treat braces as
  // grouping and would split the macro argument at the commas inside them.
  EXPECT_EQ(claims[0], (SourcedClaim{"Filings", text, {"y"}, {{Role::derived, "quality", 0.2, "ratio"}},
                                     "calculated", std::nullopt}));
  EXPECT_EQ(claims[1], (SourcedClaim{"Market", text, {"close0", "close1"},
                                     {{Role::derived, "priceRisk", 0.31, "ratio"}}, "calculated", std::nullopt}));
  // The calculated claims must pass the same checks as any other claim. No scenarios are needed,
  // because the figures are derived and not assumed, and the fixed text contains no digits.
  for (const SourcedClaim &c : claims)
    EXPECT_NO_THROW(ResearchGrounding::validate(c, s, {}));

  // Without factors the result is an empty list and not an error, even though the snapshot still
  // has its facts.
  s.factors.clear();
  EXPECT_TRUE(ResearchGrounding::deterministicClaims(s).empty());
}

} // namespace
} // namespace lv
