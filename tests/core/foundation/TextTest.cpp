// Grapheme counting and prefixes, case mapping, trimming, normalisation, collation and UTF-8 checks.
#include "core/foundation/Text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <thread>

namespace lv {
namespace {

// Drives the text helpers through tables of input and expected output, each row traced by its
// description. Counting, limiting, cutting and listing share one notion of a character, the
// grapheme cluster, so accents, flags and joined emoji are never split. Case mapping takes no
// locale, while comparison takes one and is also tested as a sort order and from several threads
// at once. Ill-formed bytes run through the tables as ordinary input: they are counted, kept by
// trimming, rejected by validation and replaced by repair.
TEST(Text, CountsUserPerceivedCharacters) {
  struct Case {
    const char *description;
    const char *text;
    std::size_t count;
  };
  // The family is five code points, three people and two joiners, in 18 bytes, and still counts as
  // 1. A carriage return with its line feed is one cluster, so "a\r\nb" gives 3, and a byte that
  // is not valid UTF-8 counts as a character of its own.
  const Case cases[] = {
      {"empty", "", 0},
      {"ascii", "abc", 3},
      {"precomposed accent", "caf\u00E9", 4},
      {"combining accent", "cafe\u0301", 4},
      {"flag of two regional indicators", "\U0001F1FA\U0001F1F8", 1},
      {"family joined by zero-width joiners", "\U0001F468\u200D\U0001F469\u200D\U0001F467", 1},
      {"emoji with skin tone", "\U0001F44D\U0001F3FD!", 2},
      {"carriage return and line feed", "a\r\nb", 3},
      {"decomposed hangul syllable", "\u1100\u1161\u11A8", 1},
      {"ill-formed byte", "a\xFF", 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(graphemeCount(c.text), c.count);
  }
}

// A limit in characters is a limit in bytes too: one character may not carry a megabyte of marks.
TEST(Text, ALimitedTextFitsByCharactersAndByBytes) {
  const auto repeated = [](const std::string &piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
      text += piece;
    return text;
  };
  struct Case {
    const char *description;
    std::string text;
    std::size_t limit;
    bool fits;
  };
  // The byte allowance has to leave room for honest clusters: one letter with thirty marks is 61
  // bytes and passes at limit 1. A million marks make 2,000,001 bytes in a single character, which
  // the character count alone would let through at limit 48. With the largest size_t as limit, a
  // byte allowance found by plain multiplication would wrap round and could refuse "abc".
  const Case cases[] = {
      {"empty", "", 0, true},
      {"ascii at the limit", "abcd", 4, true},
      {"ascii one past", "abcde", 4, false},
      {"flags at the limit", repeated("\U0001F1FA\U0001F1F8", 4), 4, true},
      {"a family emoji per character", repeated("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", 3), 3, true},
      {"thirty marks on one letter", "a" + repeated("\u0301", 30), 1, true},
      {"a million marks on one letter", "a" + repeated("\u0301", 1'000'000), 48, false},
      {"a limit too large to multiply", "abc", std::numeric_limits<std::size_t>::max(), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(fitsGraphemeLimit(c.text, c.limit), c.fits);
  }
}

TEST(Text, TakesALeadingRunOfUserPerceivedCharacters) {
  struct Case {
    const char *description;
    const char *text;
    std::size_t count;
    const char *prefix;
  };
  // The count is in clusters, not bytes: two characters of the flag row are "a" and an 8-byte
  // flag, 9 bytes in all. A count beyond the text returns the whole text, and zero returns an
  // empty one.
  const Case cases[] = {
      {"ascii cut", "abcdef", 3, "abc"},
      {"shorter text kept whole", "ab", 5, "ab"},
      {"exactly as long", "abc", 3, "abc"},
      {"zero characters", "abc", 0, ""},
      {"empty text", "", 4, ""},
      {"flag kept whole", "a\U0001F1FA\U0001F1F8b", 2, "a\U0001F1FA\U0001F1F8"},
      {"joined family kept whole", "\U0001F468\u200D\U0001F469\u200D\U0001F467xyz", 1,
       "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
      {"combining accent stays with its letter", "cafe\u0301s", 4, "cafe\u0301"},
      {"line break pair counts once", "a\r\nb", 2, "a\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(prefixGraphemes(c.text, c.count), c.prefix);
  }
}

TEST(Text, MapsCaseWithFullMappingsInEveryLocale) {
  struct Case {
    const char *description;
    const char *text;
    const char *upper;
    const char *lower;
  };
  // Mapping byte by byte or one character to one cannot pass these rows. Sharp s becomes two
  // letters, the capital sigma takes another lower-case form at the end of a word, and the Kelvin
  // sign shrinks from three bytes to the one byte of "k". A shortcut for ASCII therefore has to
  // give way as soon as a text holds any other byte.
  const Case cases[] = {
      {"sharp s expands", "stra\u00DFe", "STRASSE", "stra\u00DFe"},
      {"ligature expands", "\uFB01le", "FILE", "\uFB01le"},
      {"dotless rules of Turkish do not apply", "Istanbul i", "ISTANBUL I", "istanbul i"},
      {"capital I with dot keeps its dot as a combining mark", "\u0130", "\u0130", "i\u0307"},
      {"final sigma", "\u039F\u0394\u039F\u03A3", "\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},
      {"digits and punctuation unchanged", "aapl-2.5", "AAPL-2.5", "aapl-2.5"},
      {"mixed-case ASCII", "DeGrAdEd [Z@]", "DEGRADED [Z@]", "degraded [z@]"},
      {"ASCII control bytes unchanged", "A\tB\x01", "A\tB\x01", "a\tb\x01"},
      {"Kelvin sign among ASCII lowers to k", "\u212Aey", "\u212AEY", "key"},
      {"accented capital among ASCII", "D\u00C9GRAD\u00C9", "D\u00C9GRAD\u00C9", "d\u00E9grad\u00E9"},
      {"empty", "", "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(upperCased(c.text), c.upper);
    EXPECT_EQ(lowerCased(c.text), c.lower);
  }
}

TEST(Text, TrimsUnicodeWhiteSpaceAndLineBreaks) {
  struct Case {
    const char *description;
    const char *text;
    const char *trimmed;
  };
  // The set trimmed is Unicode white space, which includes U+0085 and U+00A0 but not the
  // zero-width space U+200B. The byte \xFF stays because it is no white space, while the blanks
  // around it still go.
  const Case cases[] = {
      {"spaces", "  AAPL  ", "AAPL"},
      {"inner space kept", " a b ", "a b"},
      {"tabs and line breaks", "\t\r\n AAPL\n", "AAPL"},
      {"no-break and ideographic spaces", "\u00A0x\u3000", "x"},
      {"next line, line and paragraph separators", "\u0085\u2028x\u2029", "x"},
      {"zero-width space is not white space", "\u200Bx", "\u200Bx"},
      {"only white space", " \t\n ", ""},
      {"empty", "", ""},
      {"ill-formed bytes are content", " \xFF ", "\xFF"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(trimmed(c.text), c.trimmed);
  }
}

TEST(Text, NormalisesToComposedForm) {
  struct Case {
    const char *description;
    const char *text;
    const char *nfc;
  };
  // Composition can take several marks at once: "a", dot below and circumflex become the single
  // U+1EAD. The angstrom sign has no mark to compose, yet it is replaced by U+00C5.
  const Case cases[] = {
      {"combining acute", "cafe\u0301", "caf\u00E9"},
      {"angstrom sign", "\u212B", "\u00C5"},
      {"reordered marks", "a\u0323\u0302", "\u1EAD"},
      {"already composed", "caf\u00E9", "caf\u00E9"},
      {"empty", "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(normalizedNFC(c.text), c.nfc);
  }
}

// Reduces a comparison to -1, 0 or 1, so the tests depend on its sign and not on its size.
int sign(int value) { return (value > 0) - (value < 0); }

TEST(Text, ComparesLikeTheLocalizedStandardComparison) {
  struct Case {
    const char *description;
    const char *a;
    const char *b;
    const char *locale;
    int order;
  };
  // Digits weigh more than case: "item 9" comes before "Item 10" although the letters differ in
  // case. The control byte is ignored by collation, so "x" and "x\x01" need a further step to be
  // told apart; that step may not compare raw bytes, or the two spellings of "café" would no
  // longer give 0.
  const Case cases[] = {
      {"digits by value", "file2", "file10", "en_US", -1},
      {"digits by value, longer first", "Item 10", "Item 9", "en_US", 1},
      {"letters before case", "a", "B", "en_US", -1},
      {"case only at the last level", "a", "A", "en_US", -1},
      {"case loses to digits", "item 9", "Item 10", "en_US", -1},
      {"accent after the base letter", "resume", "r\u00E9sum\u00E9", "en_US", -1},
      {"canonically equal texts are equal", "cafe\u0301", "caf\u00E9", "en_US", 0},
      {"same text", "MSFT", "MSFT", "en_US", 0},
      {"ignorable control still orders", "x", "x\x01", "en_US", -1},
      {"a-umlaut near a in English", "\u00E4", "z", "en_US", -1},
      {"a-umlaut after z in Swedish", "\u00E4", "z", "sv_SE", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(sign(localizedStandardCompare(c.a, c.b, c.locale)), c.order);
    // Swapping the arguments has to flip the sign, which std::sort relies on for a consistent
    // order.
    EXPECT_EQ(sign(localizedStandardCompare(c.b, c.a, c.locale)), -c.order);
  }
}

TEST(Text, SortsNamesAsAPersonWould) {
  std::vector<std::string> names = {"file10", "File2", "file1", "file2", "\u00C9cole", "ecole"};
  // The strict "less than zero" matters: equal names must not count as before each other, or the
  // sort's behaviour is undefined.
  std::sort(names.begin(), names.end(),
            [](const std::string &a, const std::string &b) { return localizedStandardCompare(a, b, "en_US") < 0; });
  // Plain byte order would put "File2" first, "file10" before "file2" and the accented name last.
  const std::vector<std::string> expected = {"ecole", "\u00C9cole", "file1", "file2", "File2", "file10"};
  EXPECT_EQ(names, expected);
}

TEST(Text, SharesCollatorsAcrossThreads) {
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 200; ++i) {
        // 2 comes before 10 by value, so any result of zero or more is a wrong answer; each thread
        // counts them in its own slot.
        if (localizedStandardCompare("Blatt 2", "blatt 10", "de_DE") >= 0)
          ++wrong[t];
      }
    });
  }
  for (auto &thread : threads)
    thread.join();
  EXPECT_EQ(std::count(wrong.begin(), wrong.end(), 0), static_cast<long>(wrong.size()));
}

TEST(Text, ValidatesUtf8) {
  struct Case {
    const char *description;
    // A view built with a length carries the embedded nul; from a bare literal it would stop at
    // "a".
    std::string_view bytes;
    bool valid;
  };
  // Well-shaped sequences can still be invalid: \xED\xA0\x80 would decode to the surrogate U+D800,
  // and \xF4\x90\x80\x80 to U+110000, one past the last code point.
  const Case cases[] = {
      {"empty", "", true},
      {"ascii", "AAPL", true},
      {"two-byte", "\xC3\xA9", true},
      {"four-byte emoji", "\xF0\x9F\x98\x80", true},
      {"embedded nul", std::string_view("a\0b", 3), true},
      {"truncated sequence", "\xC3", false},
      {"lone continuation byte", "\x80", false},
      {"overlong encoding of nul", "\xC0\x80", false},
      {"encoded surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"invalid byte after valid text", "ok\xFF", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
  }
}

TEST(Text, RepairsIllFormedUtf8WithReplacementCharacters) {
  struct Case {
    const char *description;
    std::string_view bytes;
    std::string_view repaired;
  };
  // The number of replacements follows how far a sequence was valid. \xE2\x82 is a proper start
  // that breaks off, so it becomes one U+FFFD (\xEF\xBF\xBD); \xA0 may not follow \xED, so each of
  // those three bytes is replaced by itself. The "t" after \xE9 is kept, not swallowed as part of
  // a sequence.
  const Case cases[] = {
      {"valid text unchanged", "Caf\xC3\xA9", "Caf\xC3\xA9"},
      {"latin-1 byte", "Caf\xE9", "Caf\xEF\xBF\xBD"},
      {"latin-1 byte before ascii", "\xE9t\xE9 2", "\xEF\xBF\xBDt\xEF\xBF\xBD 2"},
      {"truncated sequence is one replacement", "a\xE2\x82", "a\xEF\xBF\xBD"},
      {"encoded surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const std::string repaired = repairedUtf8(c.bytes);
    EXPECT_EQ(repaired, c.repaired);
    EXPECT_TRUE(isValidUtf8(repaired));
  }
}

TEST(Text, SplitsKeepingEmptyPieces) {
  struct Case {
    const char *description;
    const char *text;
    std::vector<std::string> pieces;
  };
  // There is one piece more than there are separators: "a,,b," has three commas and gives four
  // pieces, and the empty text gives one empty piece.
  const Case cases[] = {
      {"plain", "AAPL,MSFT", {"AAPL", "MSFT"}},
      {"empty middle and end", "a,,b,", {"a", "", "b", ""}},
      {"no separator", "AAPL", {"AAPL"}},
      {"only a separator", ",", {"", ""}},
      {"empty", "", {""}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(splitText(c.text, ','), c.pieces);
  }
}

TEST(Text, ClustersAreUserPerceivedCharacters) {
  EXPECT_EQ(graphemeClusters("e\u0301x"), (std::vector<std::string>{"e\u0301", "x"}));
  EXPECT_EQ(graphemeClusters("\U0001F1EB\U0001F1F7a"), (std::vector<std::string>{"\U0001F1EB\U0001F1F7", "a"}));
  // Unlike splitText, which returns one empty piece here, an empty text has no clusters at all.
  EXPECT_TRUE(graphemeClusters("").empty());
}

TEST(Text, TrimsSpacesAndTabsButKeepsLineBreaks) {
  struct Case {
    const char *description;
    std::string text;
    std::string trimmed;
  };
  // Trimming stops at a line break, so in "\n open \n" the blanks inside the breaks stay as well.
  const Case cases[] = {
      {"spaces and tabs", " \t open \t", "open"},
      {"ideographic space", "\u3000open\u3000", "open"},
      {"inner spaces stay", "  op port ", "op port"},
      {"line breaks stay", "\n open \n", "\n open \n"},
      {"only spaces", "   ", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(trimmedSpacesAndTabs(c.text), c.trimmed) << c.description;
}

TEST(Text, ClosesASentenceWithOneFullStop) {
  struct Case {
    const char *description;
    const char *text;
    const char *sentence;
  } cases[] = {
      {"open text gains a stop", "SEC EDGAR has no CIK for MSFT", "SEC EDGAR has no CIK for MSFT."},
      {"a closed sentence stays", "Add a FRED API key in Settings.", "Add a FRED API key in Settings."},
      {"a question stays", "Retry?", "Retry?"},
      {"an exclamation stays", "Done!", "Done!"},
      {"an ellipsis stays", "Loading\u2026", "Loading\u2026"},
      {"three dots stay", "Waiting...", "Waiting..."},
      {"empty stays empty", "", ""},
      {"a trailing closing bracket is not a stop", "see (1)", "see (1)."},
  };
  for (const Case &c : cases)
    EXPECT_EQ(asSentence(c.text), c.sentence) << c.description;
}

} // namespace
} // namespace lv
