// Unicode text operations through ICU.
#include "core/foundation/Text.hpp"

#include "core/foundation/CheckedArithmetic.hpp"

#include <algorithm>

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace lv {
namespace {

const std::uint8_t *bytesOf(std::string_view text) { return reinterpret_cast<const std::uint8_t *>(text.data()); }

icu::StringPiece pieceOf(std::string_view text) {
  return icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size()));
}

std::size_t codePointCount(std::string_view utf8) {
  const std::uint8_t *bytes = bytesOf(utf8);
  std::size_t count = 0;
  for (std::size_t i = 0; i < utf8.size(); ++count) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, utf8.size(), c);
  }
  return count;
}

std::string toUtf8(const icu::UnicodeString &text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Opening a collator loads and builds its tables, so each locale's is built once and
// shared; compare() on a const collator is safe from any thread.
const icu::Collator *standardCollator(std::string_view locale) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<icu::Collator>, std::less<>> collators;

  const std::string name = locale.empty() ? std::string(icu::Locale::getDefault().getName()) : std::string(locale);
  const std::lock_guard lock(mutex);
  if (const auto found = collators.find(name); found != collators.end())
    return found->second.get();

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale(name.c_str()), status));
  if (U_FAILURE(status) || !collator)
    return nullptr;
  // Digits compare by value ("file2" < "file10"); case and width stay tertiary differences,
  // and the identical level orders what is left by code point, so unequal texts never tie.
  collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  collator->setStrength(icu::Collator::IDENTICAL);
  if (U_FAILURE(status))
    return nullptr;
  return collators.emplace(name, std::move(collator)).first->second.get();
}

// A break iterator is costly to open and not safe to share, so each thread keeps one; null
// when ICU cannot open it.
icu::BreakIterator *characterBreaks() {
  thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return U_SUCCESS(status) ? std::move(made) : nullptr;
  }();
  return iterator.get();
}

struct GraphemeWalk {
  std::size_t count = 0; // characters walked
  std::size_t end = 0;   // byte offset just after the last of them
};

// Walks at most `limit` user-perceived characters from the start of the text. Nothing when ICU
// fails; callers then fall back to code points.
std::optional<GraphemeWalk> walkGraphemes(std::string_view utf8, std::size_t limit) {
  icu::BreakIterator *iterator = characterBreaks();
  if (!iterator)
    return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  UText *text = utext_openUTF8(nullptr, utf8.data(), static_cast<std::int64_t>(utf8.size()), &status);
  iterator->setText(text, status);
  GraphemeWalk walk;
  if (U_SUCCESS(status)) {
    iterator->first();
    while (walk.count < limit) {
      const std::int32_t end = iterator->next();
      if (end == icu::BreakIterator::DONE)
        break;
      // Over UTF-8 text the iterator's boundaries are byte offsets.
      walk.end = static_cast<std::size_t>(end);
      ++walk.count;
    }
  }
  utext_close(text);
  if (U_FAILURE(status))
    return std::nullopt;
  return walk;
}

// Byte length of the first `count` code points.
std::size_t codePointPrefixLength(std::string_view utf8, std::size_t count) {
  const std::uint8_t *bytes = bytesOf(utf8);
  std::size_t i = 0;
  for (std::size_t taken = 0; taken < count && i < utf8.size(); ++taken) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, utf8.size(), c);
  }
  return i;
}

} // namespace

std::size_t graphemeCount(std::string_view utf8) {
  if (utf8.empty())
    return 0;
  if (const auto walk = walkGraphemes(utf8, utf8.size()))
    return walk->count;
  return codePointCount(utf8);
}

bool fitsGraphemeLimit(std::string_view utf8, std::size_t limit) {
  if (utf8.size() <= limit)
    return true;
  if (const auto bytes = checkedMultiply(limit, kMostBytesPerGrapheme); bytes && utf8.size() > *bytes)
    return false;
  return graphemeCount(utf8) <= limit;
}

std::string prefixGraphemes(std::string_view utf8, std::size_t count) {
  if (utf8.empty() || count == 0)
    return {};
  if (const auto walk = walkGraphemes(utf8, count))
    return std::string(utf8.substr(0, walk->end));
  return std::string(utf8.substr(0, codePointPrefixLength(utf8, count)));
}

std::string upperCased(std::string_view utf8) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(pieceOf(utf8));
  return toUtf8(text.toUpper(icu::Locale::getRoot()));
}

std::string lowerCased(std::string_view utf8) {
  // ASCII maps to ASCII one byte for one, as ICU would map it, without the round trip through UTF-16.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string lower(utf8);
    for (char &c : lower)
      c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return lower;
  }
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(pieceOf(utf8));
  return toUtf8(text.toLower(icu::Locale::getRoot()));
}

namespace {

// One forward pass: the kept range runs from the first to the end of the last code point that
// `trim` does not take. Ill-formed bytes count as content and are kept as they are.
template <class Trim> std::string_view trimmedWhere(std::string_view utf8, Trim trim) {
  const std::uint8_t *bytes = bytesOf(utf8);
  std::size_t begin = utf8.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, utf8.size(), c);
    if (c >= 0 && trim(c))
      continue;
    if (begin == utf8.size())
      begin = start;
    end = i;
  }
  if (begin >= end)
    return {};
  return utf8.substr(begin, end - begin);
}

} // namespace

std::string trimmed(std::string_view utf8) {
  return std::string(trimmedWhere(utf8, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; }));
}

std::string_view trimmedSpacesAndTabs(std::string_view utf8) {
  return trimmedWhere(utf8, [](UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; });
}

std::vector<std::string> graphemeClusters(std::string_view utf8) {
  std::vector<std::string> clusters;
  if (utf8.empty())
    return clusters;
  if (icu::BreakIterator *iterator = characterBreaks()) {
    UErrorCode status = U_ZERO_ERROR;
    UText *text = utext_openUTF8(nullptr, utf8.data(), static_cast<std::int64_t>(utf8.size()), &status);
    iterator->setText(text, status);
    if (U_SUCCESS(status)) {
      std::int32_t start = iterator->first();
      for (std::int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
        // Over UTF-8 text the iterator's boundaries are byte offsets.
        clusters.emplace_back(utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        start = end;
      }
    }
    utext_close(text);
    if (U_SUCCESS(status))
      return clusters;
    clusters.clear();
  }
  const std::uint8_t *bytes = bytesOf(utf8);
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, utf8.size(), c);
    clusters.emplace_back(utf8.substr(start, i - start));
  }
  return clusters;
}

std::string normalizedNFC(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status))
    return std::string(utf8);
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(utf8.size()));
  nfc->normalizeUTF8(0, pieceOf(utf8), sink, nullptr, status);
  if (U_FAILURE(status))
    return std::string(utf8);
  return out;
}

int localizedStandardCompare(std::string_view a, std::string_view b, std::string_view locale) {
  const icu::Collator *collator = standardCollator(locale);
  if (!collator) {
    const int order = a.compare(b);
    return (order > 0) - (order < 0);
  }
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult result = collator->compareUTF8(pieceOf(a), pieceOf(b), status);
  return static_cast<int>(result);
}

bool isValidUtf8(std::string_view bytes) {
  const std::uint8_t *data = bytesOf(bytes);
  for (std::size_t i = 0; i < bytes.size();) {
    UChar32 c = 0;
    U8_NEXT(data, i, bytes.size(), c);
    if (c < 0)
      return false;
  }
  return true;
}

std::string repairedUtf8(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  const std::uint8_t *data = bytesOf(bytes);
  std::string repaired;
  repaired.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t start = i;
    UChar32 c = 0;
    U8_NEXT(data, i, bytes.size(), c);
    if (c < 0)
      repaired += kReplacement;
    else
      repaired.append(bytes.substr(start, i - start));
  }
  return repaired;
}

std::vector<std::string> splitText(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t next = text.find(separator, start);
    if (next == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, next - start));
    start = next + 1;
  }
}

std::string escapedControlCharacters(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
    case '\n':
      out += "\\n";
      continue;
    case '\r':
      out += "\\r";
      continue;
    case '\t':
      out += "\\t";
      continue;
    default:
      break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\u{";
      out.push_back(hex[byte >> 4]);
      out.push_back(hex[byte & 0x0F]);
      out += "}";
      continue;
    }
    out.push_back(c);
  }
  return out;
}

std::string asSentence(std::string_view text) {
  std::string sentence(text);
  if (sentence.empty())
    return sentence;
  const char last = sentence.back();
  const bool closed = last == '.' || last == '!' || last == '?' || sentence.ends_with("\u2026");
  if (!closed)
    sentence += '.';
  return sentence;
}

} // namespace lv
