// Number conversion, trimming and character rules of strategy texts.
#include "core/strategy/StrategyText.hpp"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace lv {
namespace {

locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// Scalar at offset, or a negative value for a malformed sequence; advances offset.
UChar32 nextScalar(std::string_view text, std::size_t &offset) {
  UChar32 c = 0;
  int32_t index = static_cast<int32_t>(offset);
  U8_NEXT(reinterpret_cast<const uint8_t *>(text.data()), index, static_cast<int32_t>(text.size()), c);
  offset = static_cast<std::size_t>(index);
  return c;
}

} // namespace

std::optional<double> parseCLocaleDouble(std::string_view text) {
  if (text.empty())
    return std::nullopt;
  const unsigned char first = static_cast<unsigned char>(text.front());
  if (first == ' ' || (first >= '\t' && first <= '\r'))
    return std::nullopt;
  const std::string copy(text);
  char *end = nullptr;
  const double value = strtod_l(copy.c_str(), &end, cLocale());
  if (end != copy.c_str() + copy.size())
    return std::nullopt;
  return value;
}

bool isWhitespaceAt(std::string_view utf8, std::size_t offset, std::size_t &length) {
  std::size_t next = offset;
  const UChar32 c = nextScalar(utf8, next);
  length = next > offset ? next - offset : 1;
  return c >= 0 && u_isUWhiteSpace(c);
}

std::string graphemePrefix(std::string_view utf8, std::size_t count) {
  UErrorCode status = U_ZERO_ERROR;
  UText *text = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
  UBreakIterator *breaks = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
  if (U_FAILURE(status)) {
    ubrk_close(breaks);
    utext_close(text);
    return std::string(utf8.substr(0, count));
  }
  ubrk_setUText(breaks, text, &status);
  std::size_t end = 0;
  for (std::size_t taken = 0; taken < count; ++taken) {
    const int32_t next = ubrk_next(breaks);
    if (next == UBRK_DONE)
      break;
    end = static_cast<std::size_t>(next);
  }
  ubrk_close(breaks);
  utext_close(text);
  return std::string(utf8.substr(0, end));
}

} // namespace lv
