// A validating reader of JSON text that walks it in place: members, elements and decoded strings, no tree.
#include "core/foundation/JsonTextScanner.hpp"

#include "core/foundation/JsonReader.hpp"
#include "core/foundation/Text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace lv {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// True when any of the eight bytes needs a closer look: a quote, a backslash, a control byte or
// a byte above 0x7F.
bool needsLook(std::uint64_t word) {
  const std::uint64_t quote = word ^ (kOnes * '"');
  const std::uint64_t slash = word ^ (kOnes * '\\');
  const std::uint64_t hasQuote = (quote - kOnes) & ~quote;
  const std::uint64_t hasSlash = (slash - kOnes) & ~slash;
  const std::uint64_t hasControl = (word - kOnes * 0x20) & ~word;
  return ((hasQuote | hasSlash | hasControl) & kHighs) != 0 || (word & kHighs) != 0;
}

void appendUtf8(std::string &out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

} // namespace

void JsonTextScanner::fail() const {
  throw JsonSyntaxError("The data is not valid JSON (byte " + std::to_string(pos_ + 1) + ").");
}

void JsonTextScanner::skipSpace() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
      return;
    ++pos_;
  }
}

char JsonTextScanner::peekValue() {
  skipSpace();
  if (pos_ >= text_.size())
    fail();
  const char c = text_[pos_];
  switch (c) {
  case '{':
  case '[':
  case '"':
  case '-':
  case 't':
  case 'f':
  case 'n':
    return c;
  default:
    if (c >= '0' && c <= '9')
      return c;
    fail();
  }
}

void JsonTextScanner::beginObject() {
  if (peekValue() != '{')
    fail();
  ++pos_;
  if (first_.size() > 512)
    fail();
  first_.push_back(1);
}

bool JsonTextScanner::nextInContainer(char close) {
  skipSpace();
  if (pos_ >= text_.size() || first_.empty())
    fail();
  if (consume(close)) {
    first_.pop_back();
    return false;
  }
  if (!first_.back()) {
    if (!consume(','))
      fail();
    skipSpace();
  }
  first_.back() = 0;
  return true;
}

bool JsonTextScanner::nextMember(std::string &key) {
  if (!nextInContainer('}'))
    return false;
  if (pos_ >= text_.size() || text_[pos_] != '"')
    fail();
  const Span span = scanString();
  key.assign(decoded(span));
  skipSpace();
  if (pos_ >= text_.size() || text_[pos_] != ':')
    fail();
  ++pos_;
  return true;
}

void JsonTextScanner::beginArray() {
  if (peekValue() != '[')
    fail();
  ++pos_;
  if (first_.size() > 512)
    fail();
  first_.push_back(1);
}

bool JsonTextScanner::nextElement() { return nextInContainer(']'); }

std::string_view JsonTextScanner::readString() {
  bool ascii = true;
  return readString(ascii);
}

std::string_view JsonTextScanner::readString(bool &ascii) {
  if (peekValue() != '"')
    fail();
  const Span span = scanString();
  ascii = span.ascii;
  return decoded(span);
}

bool JsonTextScanner::takeNull() {
  if (peekValue() != 'n')
    return false;
  skipLiteral("null");
  return true;
}

void JsonTextScanner::skipValue() {
  SkipStrings ignore;
  walk(ignore, static_cast<int>(first_.size()));
}

void JsonTextScanner::finish() {
  skipSpace();
  if (pos_ != text_.size())
    fail();
}

JsonTextScanner::Span JsonTextScanner::scanString() {
  Span span;
  ++pos_;
  span.begin = pos_;
  const char *data = text_.data();
  const std::size_t size = text_.size();
  while (true) {
    while (pos_ + 8 <= size) {
      std::uint64_t word = 0;
      std::memcpy(&word, data + pos_, sizeof word);
      if (needsLook(word))
        break;
      pos_ += 8;
    }
    if (pos_ >= size)
      fail();
    const auto c = static_cast<unsigned char>(data[pos_]);
    if (c == '"') {
      span.end = pos_;
      ++pos_;
      return span;
    }
    if (c < 0x20)
      fail();
    if (c == '\\') {
      span.escaped = true;
      if (pos_ + 1 >= size)
        fail();
      const char kind = data[pos_ + 1];
      if (kind == 'u') {
        const std::uint32_t code = escapedUnit();
        if (code >= 0xDC00 && code <= 0xDFFF)
          fail();
        if (code >= 0xD800 && code <= 0xDBFF) {
          // Only a pair stands for a character; the full parser refuses a lone half wherever it is.
          const std::size_t high = pos_;
          pos_ += 6;
          if (pos_ + 1 >= size || data[pos_] != '\\' || data[pos_ + 1] != 'u') {
            pos_ = high;
            fail();
          }
          const std::uint32_t low = escapedUnit();
          if (low < 0xDC00 || low > 0xDFFF)
            fail();
        }
        // The decoded text, not the bytes as written, is what the ASCII flag describes.
        if (code >= 0x80)
          span.ascii = false;
        pos_ += 6;
      } else if (std::strchr("\"\\/bfnrt", kind) != nullptr && kind != '\0') {
        pos_ += 2;
      } else {
        fail();
      }
      continue;
    }
    if (c < 0x80) {
      ++pos_;
      continue;
    }
    span.ascii = false;
    // Well-formed UTF-8 only: no overlong forms, no surrogates, nothing above U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0)
        low = 0xA0;
      if (c == 0xED)
        high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0)
        low = 0x90;
      if (c == 0xF4)
        high = 0x8F;
    } else {
      fail();
    }
    if (pos_ + length > size)
      fail();
    const auto second = static_cast<unsigned char>(data[pos_ + 1]);
    if (second < low || second > high)
      fail();
    for (std::size_t k = 2; k < length; ++k)
      if (!isContinuation(static_cast<unsigned char>(data[pos_ + k])))
        fail();
    pos_ += length;
  }
}

std::uint32_t JsonTextScanner::escapedUnit() const {
  if (pos_ + 6 > text_.size())
    fail();
  std::uint32_t code = 0;
  for (std::size_t k = 2; k < 6; ++k) {
    const int digit = hexDigitValue(text_[pos_ + k]);
    if (digit < 0)
      fail();
    code = (code << 4) | static_cast<std::uint32_t>(digit);
  }
  return code;
}

std::string_view JsonTextScanner::decoded(const Span &span) {
  const std::string_view raw = text_.substr(span.begin, span.end - span.begin);
  if (!span.escaped)
    return raw;
  scratch_.clear();
  scratch_.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const void *slash = std::memchr(raw.data() + i, '\\', raw.size() - i);
    const std::size_t next = slash ? static_cast<std::size_t>(static_cast<const char *>(slash) - raw.data()) : raw.size();
    scratch_.append(raw.data() + i, next - i);
    if (next == raw.size())
      break;
    i = next;
    const char kind = raw[++i];
    switch (kind) {
    case 'b':
      scratch_ += '\b';
      break;
    case 'f':
      scratch_ += '\f';
      break;
    case 'n':
      scratch_ += '\n';
      break;
    case 'r':
      scratch_ += '\r';
      break;
    case 't':
      scratch_ += '\t';
      break;
    case 'u': {
      auto unit = [&](std::size_t at) {
        return static_cast<std::uint32_t>((hexDigitValue(raw[at]) << 12) | (hexDigitValue(raw[at + 1]) << 8) |
                                          (hexDigitValue(raw[at + 2]) << 4) | hexDigitValue(raw[at + 3]));
      };
      // scanString() has checked the escape and paired every surrogate.
      std::uint32_t code = unit(i + 1);
      i += 4;
      if (code >= 0xD800 && code <= 0xDBFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (unit(i + 3) - 0xDC00);
        i += 6;
      }
      appendUtf8(scratch_, code);
      break;
    }
    default: // '"', '\\' and '/' stand for themselves
      scratch_ += kind;
      break;
    }
  }
  return scratch_;
}

void JsonTextScanner::skipNumber() {
  const std::size_t start = pos_;
  const auto digit = [this] { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; };
  consume('-');
  if (!digit())
    fail();
  // The decimal exponent of the number's first significant digit, as far as the digits show it.
  std::int64_t magnitude = -1;
  bool significant = false;
  if (text_[pos_] == '0') {
    ++pos_;
  } else {
    significant = true;
    while (digit()) {
      ++magnitude;
      ++pos_;
    }
  }
  if (consume('.')) {
    if (!digit())
      fail();
    while (digit()) {
      if (!significant && text_[pos_] != '0')
        significant = true;
      else if (!significant)
        --magnitude;
      ++pos_;
    }
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    const bool negative = pos_ < text_.size() && text_[pos_] == '-';
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-'))
      ++pos_;
    if (!digit())
      fail();
    std::int64_t exponent = 0;
    while (digit()) {
      exponent = std::min<std::int64_t>(exponent * 10 + (text_[pos_] - '0'), 1'000'000'000);
      ++pos_;
    }
    magnitude += negative ? -exponent : exponent;
  }
  // Beyond a double's range the full parser refuses the number; a value too small for one reads as
  // zero there, so only the large side is checked, and exactly only near the limit (about 1.8e308).
  if (!significant || magnitude < 308)
    return;
  double value = 0;
  const char *first = text_.data() + start;
  const auto [end, error] = std::from_chars(first, text_.data() + pos_, value);
  if (error != std::errc() || end != text_.data() + pos_ || !std::isfinite(value)) {
    pos_ = start;
    fail();
  }
}

void JsonTextScanner::skipLiteral(std::string_view word) {
  if (text_.substr(pos_, word.size()) != word)
    fail();
  pos_ += word.size();
}

} // namespace lv
