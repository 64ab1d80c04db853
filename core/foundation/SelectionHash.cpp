// Canonical (pretty, sorted-key) and compact sorted-key JSON writers and SHA-256 digests.
#include "core/foundation/SelectionHash.hpp"

#include "core/foundation/Base64.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Text.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace lv {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Above this magnitude integral doubles switch to exponent form (2^54).
constexpr double kPositionalUpper = 18014398509481984.0;
constexpr double kPositionalLower = 0.0001;

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

unsigned char foldCase(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 'A' && byte <= 'Z')
    return static_cast<unsigned char>(byte - 'A' + 'a');
  return byte;
}

// Compares two digit runs by numeric value: leading zeros skipped, then length, then digits.
int compareDigitRuns(std::string_view a, std::string_view b) {
  const auto stripZeros = [](std::string_view run) {
    const auto first = run.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : run.substr(first);
  };
  a = stripZeros(a);
  b = stripZeros(b);
  if (a.size() != b.size())
    return a.size() < b.size() ? -1 : 1;
  const int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Case-insensitive comparison in which digit runs compare by value; 0 when equivalent.
int compareKeysLoosely(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDecimalDigit(a[i]) && isDecimalDigit(b[j])) {
      std::size_t endA = i;
      while (endA < a.size() && isDecimalDigit(a[endA]))
        ++endA;
      std::size_t endB = j;
      while (endB < b.size() && isDecimalDigit(b[endB]))
        ++endB;
      const int order = compareDigitRuns(a.substr(i, endA - i), b.substr(j, endB - j));
      if (order != 0)
        return order;
      i = endA;
      j = endB;
      continue;
    }
    const unsigned char left = foldCase(a[i]);
    const unsigned char right = foldCase(b[j]);
    if (left != right)
      return left < right ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size())
    return 1;
  if (j < b.size())
    return -1;
  return 0;
}

[[noreturn]] void failNonFinite() { throw JsonEncodeError("Unable to encode a non-finite number in JSON."); }

// Shortest round-trip digits laid out positionally for ordinary magnitudes, else as d.ddde±XX.
void appendDouble(std::string &out, double value) {
  if (!std::isfinite(value))
    failNonFinite();
  if (value == 0) {
    out += std::signbit(value) ? "-0" : "0";
    return;
  }
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  const std::string_view scientific(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));

  const auto ePos = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, ePos);
  const std::string_view exponentText = scientific.substr(ePos + 1);
  int exponent = 0;
  std::from_chars(exponentText.data() + (exponentText.front() == '+' ? 1 : 0), exponentText.data() + exponentText.size(),
                  exponent);
  const bool negative = mantissa.front() == '-';
  if (negative)
    mantissa.remove_prefix(1);
  // At most 17 significant digits: kept on the stack, as a document holds many numbers.
  std::array<char, 32> digitBuffer{};
  std::size_t digitCount = 0;
  for (const char c : mantissa)
    if (c != '.')
      digitBuffer[digitCount++] = c;
  const std::string_view digits(digitBuffer.data(), digitCount);

  if (negative)
    out += '-';
  const double magnitude = std::fabs(value);
  if (magnitude < kPositionalLower || magnitude > kPositionalUpper) {
    out += digits.front();
    if (digits.size() > 1) {
      out += '.';
      out.append(digits.substr(1));
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    const int absExponent = std::abs(exponent);
    if (absExponent < 10)
      out += '0';
    out += std::to_string(absExponent);
    return;
  }
  // Number of digits before the decimal point.
  const int pointAt = exponent + 1;
  const int count = static_cast<int>(digits.size());
  if (pointAt <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-pointAt), '0');
    out += digits;
  } else if (pointAt >= count) {
    out += digits;
    out.append(static_cast<std::size_t>(pointAt - count), '0');
  } else {
    out.append(digits.substr(0, static_cast<std::size_t>(pointAt)));
    out += '.';
    out.append(digits.substr(static_cast<std::size_t>(pointAt)));
  }
}

// True for the bytes a string writes escaped: quote, backslash, slash and controls.
bool escapedByte(unsigned char byte) { return byte < 0x20 || byte == '"' || byte == '\\' || byte == '/'; }

void appendEscape(std::string &out, char c) {
  switch (c) {
  case '"':
    out += "\\\"";
    return;
  case '\\':
    out += "\\\\";
    return;
  case '/':
    out += "\\/";
    return;
  case '\b':
    out += "\\b";
    return;
  case '\f':
    out += "\\f";
    return;
  case '\n':
    out += "\\n";
    return;
  case '\r':
    out += "\\r";
    return;
  case '\t':
    out += "\\t";
    return;
  }
  const auto byte = static_cast<unsigned char>(c);
  out += "\\u00";
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0x0F];
}

// Runs of bytes that need no escape are appended whole.
void appendString(std::string &out, std::string_view text) {
  if (!isValidUtf8(text))
    throw JsonEncodeError(std::string(kNotUtf8EncodeMessage));
  out += '"';
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!escapedByte(static_cast<unsigned char>(text[i])))
      continue;
    out.append(text, runStart, i - runStart);
    appendEscape(out, text[i]);
    runStart = i + 1;
  }
  out.append(text, runStart, text.size() - runStart);
  out += '"';
}

std::string base64Text(const std::vector<std::uint8_t> &bytes) {
  return base64Encode(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

// One writer for both forms; the compact form drops every line feed, indent and blank.
class SortedWriter {
public:
  explicit SortedWriter(bool pretty, std::span<const CanonicalList> lists = {}) : pretty_(pretty), lists_(lists) {}

  void reserve(std::size_t capacity) { out_.reserve(capacity); }
  std::string take() { return std::move(out_); }

  void write(const Json &value, int level) {
    switch (value.type()) {
    case Json::value_t::null:
      out_ += "null";
      return;
    case Json::value_t::boolean:
      out_ += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      out_ += std::to_string(value.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      out_ += std::to_string(value.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      appendDouble(out_, value.get<double>());
      return;
    case Json::value_t::string:
      appendString(out_, value.get_ref<const std::string &>());
      return;
    case Json::value_t::binary:
      appendString(out_, base64Text(value.get_binary()));
      return;
    case Json::value_t::array:
      writeArray(value, level);
      return;
    case Json::value_t::object:
      writeObject(value, level);
      return;
    case Json::value_t::discarded:
      throw JsonEncodeError("Unable to encode a discarded JSON value.");
    }
  }

private:
  void newline(int level) {
    if (!pretty_)
      return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(level) * 2, ' ');
  }

  // An empty container is its brackets with two line feeds and its own indent between.
  void writeEmpty(char open, char close, int level) {
    out_ += open;
    if (pretty_) {
      out_ += '\n';
      newline(level);
    }
    out_ += close;
  }

  // An array of `count` elements; `writeElement(i, level)` writes the i-th.
  template <class WriteElement> void writeElements(std::size_t count, int level, WriteElement writeElement) {
    if (count == 0) {
      writeEmpty('[', ']', level);
      return;
    }
    out_ += '[';
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0)
        out_ += ',';
      newline(level + 1);
      writeElement(i, level + 1);
    }
    newline(level);
    out_ += ']';
  }

  void writeArray(const Json &value, int level) {
    writeElements(value.size(), level, [&](std::size_t i, int at) { write(value[i], at); });
  }

  // The list given for a top-level member, if any.
  const CanonicalList *listFor(std::string_view key, int level) const {
    if (level != 0)
      return nullptr;
    for (const CanonicalList &list : lists_)
      if (list.key == key)
        return &list;
    return nullptr;
  }

  void writeObject(const Json &value, int level) {
    if (value.empty()) {
      writeEmpty('{', '}', level);
      return;
    }
    std::vector<Json::const_iterator> members;
    members.reserve(value.size());
    bool ordered = true;
    for (auto it = value.cbegin(); it != value.cend(); ++it) {
      // Objects hold their keys in byte order, which is often the canonical order already.
      ordered = ordered && (members.empty() || canonicalKeyLess(members.back().key(), it.key()));
      members.push_back(it);
    }
    if (!ordered)
      std::sort(members.begin(), members.end(), [](const Json::const_iterator &a, const Json::const_iterator &b) {
        return canonicalKeyLess(a.key(), b.key());
      });
    out_ += '{';
    bool first = true;
    for (const auto &member : members) {
      if (!first)
        out_ += ',';
      first = false;
      newline(level + 1);
      appendString(out_, member.key());
      out_ += pretty_ ? " : " : ":";
      if (const CanonicalList *list = listFor(member.key(), level))
        writeElements(list->count, level + 1, [&](std::size_t i, int at) { write(list->element(i), at); });
      else
        write(member.value(), level + 1);
    }
    newline(level);
    out_ += '}';
  }

  bool pretty_;
  std::span<const CanonicalList> lists_;
  std::string out_;
};

std::string writeSorted(const Json &value, bool pretty) {
  SortedWriter writer(pretty);
  writer.write(value, 0);
  return writer.take();
}

} // namespace

bool canonicalKeyLess(std::string_view a, std::string_view b) {
  const int order = compareKeysLoosely(a, b);
  if (order != 0)
    return order < 0;
  // Equivalent keys ("a" and "A", "a1" and "a01") still need one fixed order.
  return a < b;
}

std::string sha256Hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is unavailable.");
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHexDigits[digest[i] >> 4];
    hex += kHexDigits[digest[i] & 0x0F];
  }
  return hex;
}

std::string SelectionHash::data(const Json &value) { return writeSorted(value, true); }

std::string SelectionHash::dataWithLists(const Json &shell, std::span<const CanonicalList> lists, std::size_t capacity) {
  SortedWriter writer(true, lists);
  writer.reserve(capacity);
  writer.write(shell, 0);
  return writer.take();
}

std::string SelectionHash::digest(const Json &value) { return sha256Hex(data(value)); }

std::string SelectionHash::bytesDigest(std::string_view bytes) { return sha256Hex(bytes); }

std::string compactSortedJson(const Json &value) { return writeSorted(value, false); }

std::string canonicalNested(std::string_view alone, int levels) {
  const std::string indent(static_cast<std::size_t>(levels) * 2, ' ');
  std::string nested;
  nested.reserve(alone.size() + alone.size() / 8);
  for (std::size_t i = 0; i < alone.size(); ++i) {
    nested += alone[i];
    if (alone[i] == '\n' && (i + 1 == alone.size() || alone[i + 1] != '\n'))
      nested += indent;
  }
  return nested;
}

} // namespace lv
