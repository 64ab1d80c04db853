// Search folding, query tokens, characters and space trimming.
#include "core/search/SearchText.hpp"

#include <gtest/gtest.h>

namespace lv {
namespace {

// Checks how text is folded for comparison and how a query is split into folded tokens. Each test
// runs a table of inputs against exact results.
TEST(SearchText, FoldingIgnoresCaseAndAccents) {
  struct Case {
    const char *description;
    std::string text;
    std::string folded;
  };
  // Folding can change the length, as ß becomes ss. The last sigma of a word folds to the same
  // letter as the others. The literal "a\xff" "b" is split because the b would otherwise be read
  // as part of the hex escape.
  const Case cases[] = {
      {"ASCII lower-cases byte for byte", "AAPL 10-K / Q3", "aapl 10-k / q3"},
      {"precomposed accent", "Café", "cafe"},
      {"combining accent after an ASCII letter", "cafe\u0301", "cafe"},
      {"upper-case accented", "ÅNGSTRÖM", "angstrom"},
      {"full case folding expands", "Straße", "strasse"},
      {"a letter without decomposition stays", "Øre", "øre"},
      {"other scripts fold their case", "ΣΊΣΥΦΟΣ", "σισυφοσ"},
      {"ill-formed bytes fold to the replacement character", "a\xff" "b", "a\uFFFD" "b"},
      {"empty", "", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(searchFolded(c.text), c.folded) << c.description;
}

TEST(SearchText, TokensSplitAtAnyWhiteSpace) {
  struct Case {
    const char *description;
    std::string query;
    std::vector<std::string> tokens;
  };
  // A query of white space alone gives an empty list, not one empty token.
  const Case cases[] = {
      {"two words", "NVDA thesis", {"nvda", "thesis"}},
      {"runs of spaces, tabs and line breaks", "  a\t\tb\n c ", {"a", "b", "c"}},
      {"no-break and em spaces", "x\u00A0y\u2003z", {"x", "y", "z"}},
      {"only white space", " \t\n", {}},
      {"accents folded before splitting", "Café Noir", {"cafe", "noir"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(searchTokens(c.query), c.tokens) << c.description;
}

} // namespace
} // namespace lv
