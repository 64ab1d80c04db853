// How texts and commands score against the typed query.
#include "app/palette/CommandPaletteModel.hpp"

#include <gtest/gtest.h>

namespace lv {
namespace {

// Two tables pin how a text and a whole command score against a query. The kind of match sets the
// level: 1000 for equal, 800 for a text that starts with the query, 600 for the start of a later
// word, 500 inside a word, and less for letters merely found in order. No match is nullopt, which
// differs from the 0 of an empty query.
TEST(CommandScoring, ScoresOneTextAgainstTheQuery) {
  struct Case {
    const char *text;
    const char *query;
    std::optional<int> score;
  };
  // The accented cases show that letter case and the way an accent is encoded make no difference:
  // "e" plus a combining accent equals the single character.
  const Case cases[] = {
      {"Run Research Brief", "", 0},
      {"", "", 0},
      {"", "a", std::nullopt},
      {"Check Alerts Now", "check alerts now", 1000},
      {"CAFÉ", "caf\u00E9", 1000},
      {"Caf\u00E9", "cafe\u0301", 1000},
      {"Refresh Portfolio Prices", "refresh", 800},
      {"Refresh Portfolio Prices", "portfolio", 600},
      {"Refresh Portfolio Prices", "folio", 500},
      {"Open Paper Portfolio", "opp", 243},
      {"Open Paper Portfolio", "op port", 227},
      {"Open Selection Lab", "sl", 222},
      {"Open Selection Lab", "osl", 243},
      {"Open Charts", "OC", 242},
      {"abc", "abcd", std::nullopt},
      {"Open Macro", "zz", std::nullopt},
      {"Open Macro", "om", 242},
      {"Open Macro", "mo", 222},
  };
  for (const Case &c : cases)
    EXPECT_EQ(commandTextScore(c.text, c.query), c.score) << '"' << c.text << "\" against \"" << c.query << '"';
}

TEST(CommandScoring, ATitleWeighsHalfAgainMoreThanItsSubtitle) {
  const CommandItem paper = makeCommand("Open Paper Portfolio", "Build a virtual portfolio", CommandSection::navigate,
                                        std::nullopt, {});
  const CommandItem alerts = makeCommand("Check Alerts Now", "Evaluate every active alert rule", CommandSection::actions,
                                         std::nullopt, {});
  struct Case {
    const char *description;
    // Refers to the two commands above, which outlive the table, so they are not copied.
    const CommandItem &item;
    const char *query;
    std::optional<int> score;
  };
  // A command gets the larger of its title's score times 1.5 and its subtitle's score. "opp" gives
  // 243 * 1.5 = 364.5, cut to 364; "portfolio" gives 900 from the title against 600 from the
  // subtitle.
  const Case cases[] = {
      {"a title equal to the query", alerts, "check alerts now", 1500},
      {"a subtitle equal to the query", alerts, "evaluate every active alert rule", 1000},
      {"a subsequence of the title, cut to a whole number", paper, "opp", 364},
      {"only the subtitle matches, unweighted", paper, "virtual", 600},
      {"the larger of two", paper, "portfolio", 900},
      {"spaces and tabs around the query are trimmed", alerts, " \tcheck\t ", 1200},
      {"a line break is not trimmed", alerts, "check\n", std::nullopt},
      {"neither matches", paper, "zz", std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(commandScore(c.item, c.query), c.score) << c.description;
}

} // namespace
} // namespace lv
