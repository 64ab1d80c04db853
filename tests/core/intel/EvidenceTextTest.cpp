// The HTML passes against ICU's own regular expressions, and quote positions.
#include "core/intel/EvidenceText.hpp"

#include <gtest/gtest.h>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <chrono>

namespace lv {
namespace {

// The six passes written with ICU's engine, as the reference the scanner must equal.
std::string htmlByIcu(std::string_view html) {
  // ICU functions do nothing when handed a status that already reports an error, so one variable
  // can pass through both patterns and be checked once at the end.
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(html);
  const auto replace = [&](const char *pattern, const char *with) {
    icu::RegexMatcher matcher(icu::UnicodeString::fromUTF8(pattern), 0, status);
    matcher.reset(text);
    text = matcher.replaceAll(icu::UnicodeString::fromUTF8(with), status);
  };
  // Scripts and styles must go before the tag pass, which would remove only their tags and leave
  // the code as text. The closing name must repeat the opening one, so in
  // "<script>a</style>b</script>c" just "c" remains.
  replace("(?is)<(script|style)[^>]*>.*?</\\1>", "");
  replace("<[^>]+>", " ");
  text.findAndReplace("&nbsp;", " ");
  // The entities come after the tags, so a decoded "<" cannot start one, and their order matters:
  // "&amp;lt;" first becomes "&lt;" and then "<".
  text.findAndReplace("&amp;", "&");
  text.findAndReplace("&lt;", "<");
  text.findAndReplace("&gt;", ">");
  EXPECT_TRUE(U_SUCCESS(status));
  std::string out;
  text.toUTF8String(out);
  return out;
}

TEST(EvidenceText, HtmlPassesGiveTheRegularExpressionsResult) {
  // Several rows sit on the edges of the patterns: "<>" stays because a tag needs at least one
  // character inside, "<<a>>" becomes " >", and the long s counts as an s when letter case is
  // ignored.
  const char *pages[] = {
      "<p>A&amp;B</p><script>var x = 1;</script>",
      "<style type=\"text/css\">\nbody {\n color: red;\n}\n</style>After",
      "<SCRIPT>x</script>kept<Style>y</STYLE>",
      "<script>a</style>b</script>c",
      "<style>a</script>b",
      "<scripts>x</scripts>y",
      "<scriptx>x</script>y",
      "<script>never closed <b>bold</b>",
      "<script <b>x</b></script>z",
      "<<a>>",
      "<>",
      "< >",
      "a < b > c",
      "no tags at all",
      "&amp;lt; &amp;amp; &nbsp;&gt;&lt;",
      "<p\nclass=x>multi\nline</p>",
      "<\u017Fcript>long s</script>after",
      "<script>\u00E9\U0001F600</script>caf\u00E9<br/>",
      "<scr<script>ipt>x</script>",
      "</script><script>x</script",
      "<script></script><script></script>tail",
      "<script>1</script>mid<script>2</script>end",
      "trailing <",
      "trailing <script",
  };
  for (const char *page : pages) {
    SCOPED_TRACE(page);
    EXPECT_EQ(htmlCaptureText(page), htmlByIcu(page));
  }
}

// Opening tags that never close, then "<script" without even a ">".
std::string unclosedPage(int opened, std::size_t filler, int bare) {
  std::string page;
  // Even turns add a style tag without its own ">", so it runs on to the ">" of the script tag
  // after it. No closing tag follows anywhere.
  for (int i = 0; i < opened; ++i)
    page += (i % 2 ? "<script>x " : "<style a=b ");
  page += std::string(filler, 'q');
  for (int i = 0; i < bare; ++i)
    page += "<script";
  return page;
}

TEST(EvidenceText, ThousandsOfUnclosedTagsFinishQuickly) {
  // The reference is run only on the small page: for each unclosed tag the expression searches to
  // the end of the text, so its work grows with tags times length.
  const std::string small = unclosedPage(300, 100, 300);
  EXPECT_EQ(htmlCaptureText(small), htmlByIcu(small));

  const std::string page = unclosedPage(40'000, 1'000'000, 20'000);
  const auto start = std::chrono::steady_clock::now();
  const std::string text = htmlCaptureText(page);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  // Without a ">" after them the last tags match no pass and remain as text; 14 characters are two
  // of them.
  EXPECT_EQ(text.substr(text.size() - 14), "<script<script");
}

TEST(EvidenceText, QuotesAreFoundByCanonicalEquivalenceAtUtf16Offsets) {
  struct Case {
    const char *description;
    std::string text;
    std::string quote;
    std::optional<QuoteRange> range;
  };
  // The range measures the text, not the quote: the same word is 5 units long where the accent is
  // separate and 4 where it is composed.
  const Case cases[] = {
      {"ASCII", "one two two", "two", QuoteRange{4, 3}},
      {"an emoji before the quote", "\U0001F600quote", "quote", QuoteRange{2, 5}},
      {"composed quote, decomposed text", "x cafe\u0301 y", "caf\u00E9", QuoteRange{2, 5}},
      {"decomposed quote, composed text", "x caf\u00E9 y", "cafe\u0301", QuoteRange{2, 4}},
      {"a base letter without its mark", "cafe\u0301", "cafe", std::nullopt},
      {"letter case differs", "Quote", "quote", std::nullopt},
      {"reordered marks are equivalent", "a\u0323\u0302", "a\u0302\u0323", QuoteRange{0, 3}},
      {"absent", "text", "other", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(findCanonicalQuote(c.text, c.quote), c.range);
    // A range that was found must also pass the check used on stored ranges, so the two functions
    // agree.
    if (c.range) {
      EXPECT_TRUE(quoteMatchesRange(c.text, *c.range, c.quote));
    }
  }
}

TEST(EvidenceText, StoredRangesMustFitTheTextAndItsSurrogates) {
  const std::string text = "\U0001F600ab";
  struct Case {
    const char *description;
    QuoteRange range;
    std::string quote;
    bool matches;
  };
  // The emoji fills units 0 and 1, "a" is 2, "b" is 3 and the end is 4. Offset 1 would therefore
  // cut the emoji in half, and {3, 2} would end at 5.
  const Case cases[] = {
      {"after the emoji", {2, 2}, "ab", true},
      {"counted in characters", {1, 2}, "ab", false},
      {"the emoji itself", {0, 2}, "\U0001F600", true},
      {"half of the emoji", {0, 1}, "\U0001F600", false},
      {"one past the end", {3, 2}, "b", false},
      {"negative offset", {-1, 1}, "a", false},
      {"empty at the end", {4, 0}, "", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(quoteMatchesRange(text, c.range, c.quote), c.matches);
  }
}

} // namespace
} // namespace lv
