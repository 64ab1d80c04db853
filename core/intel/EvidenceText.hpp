// Text handling of captures: the HTML passes and quote positions in UTF-16 code units.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lv {

// The six passes of an HTML capture, in order: script and style elements removed with their
// content (the result of the ICU pattern "(?is)<(script|style)[^>]*>.*?</\1>" replaced by nothing),
// every remaining tag ("<[^>]+>") replaced by one space, then "&nbsp;" to a space, "&amp;", "&lt;"
// and "&gt;" decoded in that order. Linear in the input, whatever the tags. Valid UTF-8 expected.
std::string htmlCaptureText(std::string_view html);

struct QuoteRange {
  std::int64_t offset = 0; // UTF-16 code units from the start of the text
  std::int64_t length = 0;
  bool operator==(const QuoteRange &) const = default;
};

// The first range of `text` canonically equivalent to `quote`, case-sensitive, starting and ending
// on a normalisation boundary of the text. Nothing when there is none or `quote` is empty.
std::optional<QuoteRange> findCanonicalQuote(std::string_view text, std::string_view quote);

// True when the UTF-16 range lies inside `text`, does not split a surrogate pair, and its text is
// canonically equivalent to `quote`.
bool quoteMatchesRange(std::string_view text, QuoteRange range, std::string_view quote);

} // namespace lv
