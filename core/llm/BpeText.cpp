// UTF-8 and split-pattern helpers of the byte-level BPE tokenizer.
#include "core/llm/BpeText.hpp"

#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <cstdio>

namespace lv::bpe {

namespace {

// The range the byte after each lead byte must fall in; the later bytes are always 80..BF.
struct LeadRule {
  // 0 marks a byte that cannot start a code point; low and high matter only for lengths of 2 and
  // more.
  std::size_t length;
  unsigned char low;
  unsigned char high;
};

// The narrowed second-byte ranges do the validation: E0 and F0 refuse overlong forms, ED refuses
// the surrogates D800 to DFFF, and F4 refuses values above 10FFFF. Continuation bytes, C0, C1 and
// F5 to FF end at length 0.
LeadRule leadRule(unsigned char lead) {
  if (lead < 0x80)
    return {1, 0, 0};
  if (lead >= 0xC2 && lead <= 0xDF)
    return {2, 0x80, 0xBF};
  if (lead == 0xE0)
    return {3, 0xA0, 0xBF};
  if (lead == 0xED)
    return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF)
    return {3, 0x80, 0xBF};
  if (lead == 0xF0)
    return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3)
    return {4, 0x80, 0xBF};
  if (lead == 0xF4)
    return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// How many bytes from `i` belong to the code point's well-formed prefix (at least 1).
std::size_t wellFormedPrefix(std::string_view text, std::size_t i, bool &complete) {
  // Reads text[i] unchecked, so i must be below text.size().
  const LeadRule rule = leadRule(static_cast<unsigned char>(text[i]));
  complete = rule.length == 1;
  if (rule.length <= 1)
    return 1;
  std::size_t k = 1;
  for (; k < rule.length && i + k < text.size(); ++k) {
    const auto byte = static_cast<unsigned char>(text[i + k]);
    const unsigned char low = k == 1 ? rule.low : 0x80;
    const unsigned char high = k == 1 ? rule.high : 0xBF;
    if (byte < low || byte > high)
      break;
  }
  // False when a bad byte or the end of the text stopped the loop early. For E2 82 41, k stops at
  // 2 of 3, so lossyUtf8 writes one U+FFFD for the two bytes and goes on at 41.
  complete = k == rule.length;
  return k;
}

// Unicode's White_Space property, which no longer holds U+180E.
constexpr std::string_view kWhiteSpace = R"(\t-\r\x{85}\p{Z})";

// The regex library's tables stop at Unicode 14; ICU's are newer.
constexpr std::uint8_t kRegexUnicodeMajor = 14;

// Letters and numbers assigned after the regex library's tables, as class members ("\x{A}-\x{B}...").
struct NewerClassMembers {
  std::string letters;
  std::string numbers;
};

// Built on the first call by walking the whole code space, then shared, since the scan is too long
// to repeat for each pattern.
const NewerClassMembers &newerClassMembers() {
  static const NewerClassMembers members = [] {
    NewerClassMembers out;
    const auto addRange = [](std::string &text, UChar32 first, UChar32 last) {
      // The longest range, two six-digit code points, takes 21 characters and the terminator.
      char buffer[40];
      std::snprintf(buffer, sizeof buffer, "\\x{%X}-\\x{%X}", static_cast<unsigned>(first), static_cast<unsigned>(last));
      text += buffer;
    };
    UChar32 letterStart = -1;
    UChar32 numberStart = -1;
    // Runs one step past the last code point, where both flags are false, so that a run reaching
    // 10FFFF is still closed and written.
    for (UChar32 cp = 0; cp <= 0x110000; ++cp) {
      bool letter = false;
      bool number = false;
      if (cp <= 0x10FFFF) {
        UVersionInfo age;
        u_charAge(cp, age);
        // ICU gives unassigned code points age 0, so they fail this test as well as the older
        // ones.
        if (age[0] > kRegexUnicodeMajor) {
          const std::uint32_t mask = U_GET_GC_MASK(cp);
          letter = (mask & U_GC_L_MASK) != 0;
          number = (mask & U_GC_N_MASK) != 0;
        }
      }
      if (letter && letterStart < 0)
        letterStart = cp;
      if (!letter && letterStart >= 0) {
        addRange(out.letters, letterStart, cp - 1);
        letterStart = -1;
      }
      if (number && numberStart < 0)
        numberStart = cp;
      if (!number && numberStart >= 0) {
        addRange(out.numbers, numberStart, cp - 1);
        numberStart = -1;
      }
    }
    return out;
  }();
  return members;
}

} // namespace

std::size_t wellFormedLength(std::string_view text, std::size_t i) {
  bool complete = false;
  const std::size_t length = wellFormedPrefix(text, i, complete);
  return complete ? length : 0;
}

// Steps by whole code points, so a bad or cut-off sequence is reported at its lead byte. ASCII
// takes the short path.
std::size_t firstInvalidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = wellFormedLength(text, i);
    if (length == 0)
      return i;
    i += length;
  }
  return std::string_view::npos;
}

std::string lossyUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    bool complete = false;
    const std::size_t length = wellFormedPrefix(bytes, i, complete);
    if (complete)
      out.append(bytes.substr(i, length));
    else
      out += "\xEF\xBF\xBD";
    i += length;
  }
  return out;
}

// Picks the length by value and does not check for surrogates or values above 10FFFF; the caller
// must pass a valid code point. U+0120 becomes C4 A0.
void appendUtf8(std::string &out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Copies the pattern while tracking whether it is inside a bracket class, since the same escape
// needs its own brackets outside a class and must be bare members inside one. So \s+ becomes
// [\t-\r\x{85}\p{Z}]+, while [^\s] only gains the members.
std::string currentUnicodePattern(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() * 2);
  bool inClass = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      const char next = pattern[i + 1];
      if (next == 's') {
        out += inClass ? std::string(kWhiteSpace) : "[" + std::string(kWhiteSpace) + "]";
        ++i;
        continue;
      }
      // A negated set cannot be written as a list of members, so \S inside a class falls through
      // and is copied as it stands.
      if (next == 'S' && !inClass) {
        out += "[^" + std::string(kWhiteSpace) + "]";
        ++i;
        continue;
      }
      const std::string_view property = pattern.substr(i, 5);
      if (property == R"(\p{N})" || property == R"(\p{L})") {
        const std::string &newer = property == R"(\p{N})" ? newerClassMembers().numbers : newerClassMembers().letters;
        const std::string members = std::string(property) + newer;
        out += inClass ? members : "[" + members + "]";
        // The property is five characters long; the loop's own ++i supplies the fifth step.
        i += 4;
        continue;
      }
      // Other escapes are copied as a pair, so that \[ or \] does not change inClass and the
      // second backslash of \\s does not start a new escape.
      out += c;
      out += next;
      ++i;
      continue;
    }
    if (c == '[' && !inClass) {
      inClass = true;
      out += c;
      // A ']' or '^]' right after the opening bracket is a literal member.
      if (i + 1 < pattern.size() && pattern[i + 1] == '^') {
        out += '^';
        ++i;
      }
      if (i + 1 < pattern.size() && pattern[i + 1] == ']') {
        out += ']';
        ++i;
      }
      continue;
    }
    if (c == ']' && inClass)
      inClass = false;
    out += c;
  }
  return out;
}

} // namespace lv::bpe
