// The locale-aware, case-blind substring search.
#include "core/foundation/TextSearch.hpp"

#include <gtest/gtest.h>

namespace lv {
namespace {

TEST(TextSearch, ContainsIgnoringCaseButNotAccents) {
  struct Case {
    const char *description;
    const char *text;
    const char *needle;
    const char *locale;
    bool found;
  };
  // An empty needle counts as not found, unlike std::string::find, which would report a match at
  // position 0.
  const Case cases[] = {
      {"lower-case needle", "Rolling beta vs benchmark", "bench", "en_US", true},
      {"upper-case needle", "Rolling beta vs benchmark", "BENCH", "en_US", true},
      {"mixed case inside a word", "Drawdown from observed peak", "sErVeD", "en_US", true},
      {"absent", "Rolling beta vs benchmark", "zzz", "en_US", false},
      {"empty needle", "SMA", "", "en_US", false},
      {"accents still count", "Cafe", "caf\u00E9", "en_US", false},
      {"accented text, upper-case needle", "caf\u00E9", "CAF\u00C9", "fr_FR", true},
      {"non-ASCII dash in the title", "ADX / +DI / \u2212DI", "\u2212di", "en_US", true},
      {"dotless i is its own letter in Turkish", "KIRMIZI", "i", "tr_TR", false},
      {"dotted capital I folds to i in Turkish", "\u0130stanbul", "istanbul", "tr_TR", true},
      {"the POSIX locale still ignores case", "Rolling beta vs benchmark", "BENCH", "en_US_POSIX", true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(localizedCaseInsensitiveContains(c.text, c.needle, c.locale), c.found) << c.description;
}

} // namespace
} // namespace lv
