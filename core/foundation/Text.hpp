// Unicode text operations through ICU.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lv {

// User-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view utf8);
// The most bytes one user-perceived character of real text takes: a base and the thirty marks that
// Unicode's stream-safe form allows after it, four bytes each, with room for the longest emoji
// sequences.
inline constexpr std::size_t kMostBytesPerGrapheme = 128;
// Whether a name or other limited text holds at most `limit` user-perceived characters and at most
// `limit` × kMostBytesPerGrapheme bytes, so one character of a million combining marks is as long as
// it looks in bytes. Counts graphemes only when the byte length leaves the answer open.
bool fitsGraphemeLimit(std::string_view utf8, std::size_t limit);
// The first `count` user-perceived characters; the whole text when it has no more. A character
// of several code points (a flag, an emoji sequence) is kept whole.
std::string prefixGraphemes(std::string_view utf8, std::size_t count);
// Full Unicode case mapping ("ß" -> "SS"), locale-independent.
std::string upperCased(std::string_view utf8);
std::string lowerCased(std::string_view utf8);
// Trims Unicode white space and line breaks at both ends.
std::string trimmed(std::string_view utf8);
// Trims spaces (Unicode category Zs) and tabs at both ends; line breaks and other white space stay.
// Ill-formed bytes count as content.
std::string_view trimmedSpacesAndTabs(std::string_view utf8);
// The user-perceived characters in order; code points when ICU cannot break the text.
std::vector<std::string> graphemeClusters(std::string_view utf8);
// NFC normalisation.
std::string normalizedNFC(std::string_view utf8);
// The localized standard comparison: collation in which runs of digits compare by numeric
// value and case and width count only after letters and accents. Zero only for canonically
// equivalent texts. Negative, zero or positive. Empty locale: the process locale.
int localizedStandardCompare(std::string_view a, std::string_view b, std::string_view locale = {});
// True when the text is valid UTF-8.
bool isValidUtf8(std::string_view bytes);
// The text with each ill-formed sequence (its maximal subpart) replaced by U+FFFD; valid text is
// returned unchanged.
std::string repairedUtf8(std::string_view bytes);
// Control characters made visible: "\n", "\r", "\t", and "\u{..}" for the other C0 bytes (NUL
// included) and DEL; every other byte unchanged.
std::string escapedControlCharacters(std::string_view text);
// Splits on a separator, keeping empty pieces.
std::vector<std::string> splitText(std::string_view text, char separator);
// The text closed as a sentence: a full stop is added unless it already ends in ".", "!", "?" or "…",
// so a composed message never ends in two. Empty text stays empty.
std::string asSentence(std::string_view text);

// The value of one hexadecimal digit of either case, or -1 for any other character.
inline int hexDigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

} // namespace lv
