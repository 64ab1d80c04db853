// Text handling of free-text search: case- and accent-blind folding and query tokens.
#include "core/search/SearchText.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace lv {

namespace {

// Folds UTF-8 text so that a plain byte search ignores case and accents, and cuts a query into
// tokens folded the same way. ASCII runs take a fast path, while other code points go through ICU
// and a cache kept per thread. Queries and records must share this folding, or their bytes would
// not match.
const std::uint8_t *bytesOf(std::string_view text) { return reinterpret_cast<const std::uint8_t *>(text.data()); }

void appendCodePoint(std::string &out, UChar32 c) {
  char buffer[U8_MAX_LENGTH];
  std::int32_t length = 0;
  UBool failed = false;
  U8_APPEND(reinterpret_cast<std::uint8_t *>(buffer), length, U8_MAX_LENGTH, c, failed);
  // A value that UTF-8 cannot encode, such as a lone surrogate, adds nothing.
  if (!failed)
    out.append(buffer, static_cast<std::size_t>(length));
}

std::string foldCodePoint(UChar32 c) {
  icu::UnicodeString text(c);
  // Case folding may lengthen the text ("ß" becomes "ss"). Decomposition then splits "é" into "e"
  // and U+0301, and the loop below drops the mark. If ICU fails, the case-folded text is used
  // undecomposed.
  text.foldCase(U_FOLD_CASE_DEFAULT);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_SUCCESS(status)) {
    icu::UnicodeString decomposed = nfd->normalize(text, status);
    if (U_SUCCESS(status))
      text = decomposed;
  }
  std::string out;
  for (std::int32_t i = 0; i < text.length();) {
    const UChar32 part = text.char32At(i);
    i += U16_LENGTH(part);
    if (u_charType(part) == U_NON_SPACING_MARK)
      continue;
    appendCodePoint(out, part);
  }
  return out;
}

// Folding one code point goes through ICU three times, so each thread remembers the answers; text
// in one script repeats a small set of code points.
const std::string &foldedCodePoint(UChar32 c) {
  thread_local std::unordered_map<UChar32, std::string> cache;
  // Clearing comes before the lookup, so the reference returned stays valid until a later call;
  // the caller appends it at once.
  if (cache.size() > 8192)
    cache.clear();
  const auto found = cache.find(c);
  if (found != cache.end())
    return found->second;
  return cache.emplace(c, foldCodePoint(c)).first->second;
}

} // namespace

void appendAsciiLowered(std::string &out, std::string_view ascii) {
  const std::size_t start = out.size();
  out.resize(start + ascii.size());
  char *target = out.data() + start;
  for (std::size_t i = 0; i < ascii.size(); ++i) {
    const auto c = static_cast<unsigned char>(ascii[i]);
    // The cast to unsigned char wraps, so one comparison tests both ends: 'A' gives 0 and gains
    // 32, '[' gives 26 and '@' gives 255, and both stay as they are.
    target[i] = static_cast<char>(c + ((static_cast<unsigned char>(c - 'A') < 26u) << 5));
  }
}

void appendSearchFolded(std::string &out, std::string_view utf8) {
  const std::uint8_t *bytes = bytesOf(utf8);
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t runStart = i;
    // ASCII runs are measured eight bytes at a time.
    while (i + 8 <= utf8.size()) {
      // memcpy reads the word at any alignment; the mask then finds a set high bit, the sign of a
      // non-ASCII byte.
      std::uint64_t word = 0;
      std::memcpy(&word, bytes + i, sizeof word);
      if (word & 0x8080808080808080ull)
        break;
      i += 8;
    }
    while (i < utf8.size() && bytes[i] < 0x80)
      ++i;
    if (i > runStart)
      appendAsciiLowered(out, utf8.substr(runStart, i - runStart));
    if (i == utf8.size())
      break;
    UChar32 c = 0;
    // Moves i past the sequence and makes c negative when it is ill-formed.
    U8_NEXT(bytes, i, utf8.size(), c);
    out += foldedCodePoint(c < 0 ? 0xFFFD : c);
  }
}

std::string searchFolded(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  appendSearchFolded(out, utf8);
  return out;
}

std::vector<std::string> searchTokens(std::string_view query) {
  const std::string folded = searchFolded(query);
  std::vector<std::string> tokens;
  const std::uint8_t *bytes = bytesOf(folded);
  std::size_t tokenStart = 0;
  for (std::size_t i = 0; i < folded.size();) {
    const std::size_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, folded.size(), c);
    if (c < 0 || !u_isUWhiteSpace(c))
      continue;
    // Empty pieces fail this test: in "a  b" the second space starts where tokenStart already is.
    if (start > tokenStart)
      tokens.emplace_back(folded.substr(tokenStart, start - tokenStart));
    tokenStart = i;
  }
  if (folded.size() > tokenStart)
    tokens.emplace_back(folded.substr(tokenStart));
  return tokens;
}

} // namespace lv
