// Text handling of captures: the HTML passes and quote positions in UTF-16 code units.
#include "core/intel/EvidenceText.hpp"

#include "core/foundation/CheckedArithmetic.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <array>
#include <vector>

namespace lv {

namespace {

// Turns HTML into the plain text of a capture, and finds and rechecks quotes by position.
// htmlCaptureText cuts out script and style elements, turns tags into spaces and then decodes four
// entities. findCanonicalQuote searches in NFD but answers in UTF-16 units of the original text;
// quoteMatchesRange walks the UTF-8 text to those units and compares canonically. The normaliser
// fetched here is ICU's own shared instance, so it is handed out by reference and must not be
// deleted.
const icu::Normalizer2 &nfdNormalizer() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2 *normalizer = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status) || !normalizer)
    throw std::runtime_error("ICU NFD normaliser unavailable");
  return *normalizer;
}

icu::UnicodeString nfdOf(const icu::UnicodeString &text) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out = nfdNormalizer().normalize(text, status);
  if (U_FAILURE(status))
    throw std::runtime_error("ICU NFD normalisation failed");
  return out;
}

// The ICU pattern's case-insensitive match of one code point against a lower-case ASCII letter:
// simple case folding, so "S", "s" and U+017F all match "s".
bool foldsTo(UChar32 c, char letter) { return u_foldCase(c, U_FOLD_CASE_DEFAULT) == static_cast<UChar32>(letter); }

// Reads the element name at `at`, case-insensitively; the byte just after it, or npos.
std::size_t matchFoldedName(std::string_view text, std::size_t at, std::string_view name) {
  std::size_t i = at;
  for (const char letter : name) {
    if (i >= text.size())
      return std::string_view::npos;
    UChar32 c = 0;
    int32_t index = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t *>(text.data()), index, static_cast<int32_t>(text.size()), c);
    // U8_NEXT gives a negative value for ill-formed bytes, which ends the match. It also moves
    // `index` by the bytes read, so the end can lie further on than the name's length: U+017F
    // takes two bytes for one letter.
    if (c < 0 || !foldsTo(c, letter))
      return std::string_view::npos;
    i = static_cast<std::size_t>(index);
  }
  return i;
}

// Finds "</name>" (name folded) at or after `from`, remembering the last answer: the passes only
// move forward, so each element name's closing tags are searched once in all.
class ClosingTagFinder {
public:
  ClosingTagFinder(std::string_view text, std::string_view name) : text_(text), name_(name) {}

  // The byte after the first closing tag starting at or after `from`, or npos.
  std::size_t endOfFirstFrom(std::size_t from) {
    // Holds only while `from` never goes back. With closing tags at 10 and 50, a call from 5 finds
    // 10, one from 8 reuses it and one from 20 finds 50; going back to 5 would still answer 50.
    // Once nothing is found, nothing further on can be.
    if (searched_ && (start_ == std::string_view::npos || start_ >= from))
      return end_;
    searched_ = true;
    for (std::size_t at = text_.find("</", from); at != std::string_view::npos; at = text_.find("</", at + 1)) {
      const std::size_t afterName = matchFoldedName(text_, at + 2, name_);
      // The '>' must follow the name at once, so a closing tag named "scripts" does not end a
      // script element.
      if (afterName != std::string_view::npos && afterName < text_.size() && text_[afterName] == '>') {
        start_ = at;
        end_ = afterName + 1;
        return end_;
      }
    }
    start_ = end_ = std::string_view::npos;
    return end_;
  }

private:
  std::string_view text_;
  std::string_view name_;
  bool searched_ = false;
  std::size_t start_ = std::string_view::npos;
  std::size_t end_ = std::string_view::npos;
};

// The first '>' at or after a position, remembered the same way.
class NextAngleFinder {
public:
  explicit NextAngleFinder(std::string_view text) : text_(text) {}
  std::size_t from(std::size_t at) {
    // Without the remembered answer, a text with many '<' and no '>' would be scanned to its end
    // for each of them. As above, positions must not go back.
    if (!known_ || (found_ != std::string_view::npos && found_ < at)) {
      found_ = text_.find('>', at);
      known_ = true;
    }
    return found_;
  }

private:
  std::string_view text_;
  bool known_ = false;
  std::size_t found_ = std::string_view::npos;
};

std::string withoutScriptAndStyle(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  NextAngleFinder angle(text);
  std::array<ClosingTagFinder, 2> closers{ClosingTagFinder(text, "script"), ClosingTagFinder(text, "style")};
  constexpr std::array<std::string_view, 2> kNames{"script", "style"};
  std::size_t copied = 0;
  std::size_t at = text.find('<');
  while (at != std::string_view::npos) {
    std::size_t matchEnd = std::string_view::npos;
    for (std::size_t k = 0; k < kNames.size() && matchEnd == std::string_view::npos; ++k) {
      const std::size_t afterName = matchFoldedName(text, at + 1, kNames[k]);
      if (afterName == std::string_view::npos)
        continue;
      const std::size_t openEnd = angle.from(afterName);
      if (openEnd == std::string_view::npos)
        continue;
      // The search begins after the opening tag. Without a closing tag matchEnd stays npos and the
      // element is left in the text.
      matchEnd = closers[k].endOfFirstFrom(openEnd + 1);
    }
    // `copied` is not moved here, so the skipped '<' goes out with the next stretch of text.
    if (matchEnd == std::string_view::npos) {
      at = text.find('<', at + 1);
      continue;
    }
    out.append(text.substr(copied, at - copied));
    // Take x, a plain style element holding p, then y: the element opens at 1, matchEnd is 17, and
    // the output is "xy".
    copied = matchEnd;
    at = text.find('<', matchEnd);
  }
  out.append(text.substr(copied));
  return out;
}

std::string withTagsAsSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  NextAngleFinder angle(text);
  std::size_t copied = 0;
  std::size_t at = text.find('<');
  while (at != std::string_view::npos) {
    const std::size_t close = angle.from(at + 1);
    // No '>' from here on means none for a later '<' either, so the rest is kept as text.
    if (close == std::string_view::npos)
      break;
    // An empty pair of angle brackets is not a tag and stays in the text.
    if (close == at + 1) {
      at = text.find('<', at + 1);
      continue;
    }
    out.append(text.substr(copied, at - copied));
    // The space keeps words in neighbouring elements from running together.
    out.push_back(' ');
    copied = close + 1;
    at = text.find('<', copied);
  }
  out.append(text.substr(copied));
  return out;
}

// `from` must not be empty, or the loop would never advance. The search resumes after each match
// in the old text, so what was put in is not searched again in the same pass.
void replaceAllLiteral(std::string &text, std::string_view from, std::string_view to) {
  if (text.find(from) == std::string::npos)
    return;
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, copied)) {
    out.append(text, copied, at - copied);
    out.append(to);
    copied = at + from.size();
  }
  out.append(text, copied, std::string::npos);
  text = std::move(out);
}

// The byte index of a UTF-16 position, or nothing when it lies past the end or inside a
// surrogate pair. Starts counting at (`byte`, `unit`).
std::optional<std::size_t> byteOfUnit(std::string_view text, std::int64_t target, std::size_t byte = 0,
                                      std::int64_t unit = 0) {
  const auto *bytes = reinterpret_cast<const uint8_t *>(text.data());
  auto index = static_cast<int32_t>(byte);
  const auto size = static_cast<int32_t>(text.size());
  while (unit < target && index < size) {
    if (bytes[index] < 0x80) {
      ++index;
      ++unit;
      continue;
    }
    UChar32 c = 0;
    U8_NEXT(bytes, index, size, c);
    // Ill-formed bytes give a negative `c` and count as one unit.
    unit += (c > 0xFFFF) ? 2 : 1;
  }
  // Before an emoji at the start, `unit` is 0 and after it 2, so a target of 1 is stepped over and
  // gives nothing.
  if (unit != target)
    return std::nullopt;
  return static_cast<std::size_t>(index);
}

// Equal bytes need no normalising. Otherwise U+00E9 and "e" followed by U+0301 compare equal, as
// both have the same NFD form.
bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b)
    return true;
  return nfdOf(icu::UnicodeString::fromUTF8(a)) == nfdOf(icu::UnicodeString::fromUTF8(b));
}

} // namespace

std::string htmlCaptureText(std::string_view html) {
  // Scripts and styles must go first: once their tags were spaces, their contents could not be
  // told from the page's text. Entities are decoded last, so escaped angle brackets stay as
  // visible characters instead of being taken for a tag.
  std::string text = withTagsAsSpaces(withoutScriptAndStyle(html));
  replaceAllLiteral(text, "&nbsp;", " ");
  replaceAllLiteral(text, "&amp;", "&");
  replaceAllLiteral(text, "&lt;", "<");
  replaceAllLiteral(text, "&gt;", ">");
  return text;
}

std::optional<QuoteRange> findCanonicalQuote(std::string_view text, std::string_view quote) {
  if (quote.empty())
    return std::nullopt;
  const icu::Normalizer2 &nfd = nfdNormalizer();
  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(text);
  // The text in NFD, one normalisation segment at a time, each output unit knowing its segment.
  icu::UnicodeString decomposed;
  std::vector<std::int32_t> segmentOfUnit;
  std::vector<std::pair<std::int32_t, std::int32_t>> segments;
  std::int32_t start = 0;
  const std::int32_t length = source.length();
  while (start < length) {
    // The first code point is taken whatever it is, so no segment is empty and the loop advances.
    // Marks that cannot begin a segment then join it: "e" and U+0301 form one segment from 0 to 2.
    std::int32_t end = start + U16_LENGTH(source.char32At(start));
    while (end < length && !nfd.hasBoundaryBefore(source.char32At(end)))
      end += U16_LENGTH(source.char32At(end));
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString piece = nfd.normalize(icu::UnicodeString(source, start, end - start), status);
    if (U_FAILURE(status))
      throw std::runtime_error("ICU NFD normalisation failed");
    decomposed.append(piece);
    // A precomposed é is one source unit but two in NFD; both get the same segment number, which
    // leads back to the source.
    segmentOfUnit.insert(segmentOfUnit.end(), static_cast<std::size_t>(piece.length()),
                         static_cast<std::int32_t>(segments.size()));
    segments.emplace_back(start, end);
    start = end;
  }
  const icu::UnicodeString wanted = nfdOf(icu::UnicodeString::fromUTF8(quote));
  const std::int32_t total = decomposed.length();
  for (std::int32_t at = decomposed.indexOf(wanted); at >= 0; at = decomposed.indexOf(wanted, at + 1)) {
    const std::int32_t after = at + wanted.length();
    // A match may not cut a segment. In "ée" the quote "e" first matches at 0, but unit 1 is the
    // accent of the same segment, so it is rejected; the match at 2 is a segment of its own and
    // gives offset 1, length 1.
    const bool startsSegment = at == 0 || segmentOfUnit[at] != segmentOfUnit[at - 1];
    const bool endsSegment = after == total || segmentOfUnit[after] != segmentOfUnit[after - 1];
    if (!startsSegment || !endsSegment)
      continue;
    // Segment bounds are source positions with the end excluded. For "é" in "xé" the NFD match
    // runs from 1 to 3, its segment from 1 to 2, so the range is offset 1, length 1.
    const std::int32_t begin = segments[segmentOfUnit[at]].first;
    const std::int32_t finish = segments[segmentOfUnit[after - 1]].second;
    return QuoteRange{begin, finish - begin};
  }
  return std::nullopt;
}

bool quoteMatchesRange(std::string_view text, QuoteRange range, std::string_view quote) {
  if (range.offset < 0 || range.length < 0)
    return false;
  const auto begin = byteOfUnit(text, range.offset);
  if (!begin)
    return false;
  // Both numbers come from a file or a model's answer: an end past every int64 is no range.
  const std::optional<std::int64_t> last = checkedAdd(range.offset, range.length);
  if (!last)
    return false;
  // Continues from the start already found, so the text before the quote is not walked twice.
  const auto end = byteOfUnit(text, *last, *begin, range.offset);
  if (!end)
    return false;
  return canonicallyEqual(text.substr(*begin, *end - *begin), quote);
}

} // namespace lv
