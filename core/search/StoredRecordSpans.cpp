// Where the records of a stored archive lie in its text, so they can be searched as stored.
#include "core/search/StoredRecordSpans.hpp"

#include <algorithm>
#include <cstring>

namespace lv {

namespace {

// Finds the elements of chosen top-level arrays in JSON text without decoding them.
// storedRecordSpans walks the members of the outer object, steps over unwanted values with
// skipValue and records a view of each element in the wanted arrays. The views point into the
// caller's text, which must outlive them. Positions run forward only, and kNone from a helper
// turns the whole result into nullopt.
constexpr std::size_t kNone = std::string_view::npos;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skipSpace(std::string_view text, std::size_t pos) {
  while (pos < text.size() && isSpace(text[pos]))
    ++pos;
  return pos;
}

// Past the closing quote of the string whose opening quote is at `pos`.
std::size_t skipString(std::string_view text, std::size_t pos) {
  const char *data = text.data();
  std::size_t at = pos + 1;
  while (at < text.size()) {
    const void *quote = std::memchr(data + at, '"', text.size() - at);
    if (!quote)
      return kNone;
    const auto end = static_cast<std::size_t>(static_cast<const char *>(quote) - data);
    // A quote after an odd number of backslashes is escaped. In "a\"b" the quote at index 3 has
    // one before it and is passed over; the one at index 5 has none, so the result is 6.
    std::size_t slashes = 0;
    while (end - slashes > pos + 1 && data[end - slashes - 1] == '\\')
      ++slashes;
    if (slashes % 2 == 0)
      return end + 1;
    at = end + 1;
  }
  return kNone;
}

// Past the value that starts at `pos`. The text is known to be valid JSON, so only strings and
// brackets are followed; kNone when it ends first.
std::size_t skipValue(std::string_view text, std::size_t pos) {
  std::size_t depth = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '"') {
      pos = skipString(text, pos);
      if (pos == kNone)
        return kNone;
    } else if (c == '{' || c == '[') {
      ++depth;
      ++pos;
    } else if (c == '}' || c == ']') {
      // At depth 0 a closing bracket belongs to the enclosing container, so a number or literal
      // ends just before it.
      if (depth == 0)
        return pos;
      --depth;
      ++pos;
    } else if (c == ',' && depth == 0) {
      return pos;
    } else if (isSpace(c) && depth == 0) {
      return pos;
    } else {
      ++pos;
    }
    // A string or a bracketed value is complete once depth is back at 0; without this the scan
    // would run on into what follows.
    if (depth == 0 && (c == '"' || c == '}' || c == ']'))
      return pos;
  }
  // A bare number or literal may end with the text, but an open bracket may not.
  return depth == 0 ? pos : kNone;
}

} // namespace

std::optional<std::vector<std::vector<std::string_view>>> storedRecordSpans(std::string_view text,
                                                                             std::initializer_list<std::string_view> keys) {
  std::vector<std::vector<std::string_view>> spans(keys.size());
  std::vector<char> found(keys.size(), 0);
  std::size_t pos = skipSpace(text, 0);
  if (pos >= text.size() || text[pos] != '{')
    return std::nullopt;
  pos = skipSpace(text, pos + 1);
  while (pos < text.size() && text[pos] != '}') {
    if (text[pos] == ',')
      pos = skipSpace(text, pos + 1);
    if (pos >= text.size() || text[pos] != '"')
      return std::nullopt;
    const std::size_t keyEnd = skipString(text, pos);
    if (keyEnd == kNone)
      return std::nullopt;
    // keyEnd lies one past the closing quote, so taking off 2 leaves out both quotes.
    const std::string_view key = text.substr(pos + 1, keyEnd - pos - 2);
    if (key.find('\\') != std::string_view::npos)
      return std::nullopt; // an escaped name could spell a wanted one
    pos = skipSpace(text, keyEnd);
    if (pos >= text.size() || text[pos] != ':')
      return std::nullopt;
    pos = skipSpace(text, pos + 1);
    const auto wanted = std::find(keys.begin(), keys.end(), key);
    if (wanted == keys.end()) {
      pos = skipValue(text, pos);
      if (pos == kNone)
        return std::nullopt;
      pos = skipSpace(text, pos);
      continue;
    }
    if (pos >= text.size() || text[pos] != '[')
      return std::nullopt;
    const auto index = static_cast<std::size_t>(wanted - keys.begin());
    std::vector<std::string_view> &records = spans[index];
    // A repeated name starts its list again, so the last occurrence wins.
    records.clear();
    found[index] = 1;
    pos = skipSpace(text, pos + 1);
    while (pos < text.size() && text[pos] != ']') {
      if (text[pos] == ',')
        pos = skipSpace(text, pos + 1);
      const std::size_t end = skipValue(text, pos);
      // An element of no length means a value was expected and none stood there, as after a
      // trailing comma.
      if (end == kNone || end == pos)
        return std::nullopt;
      records.push_back(text.substr(pos, end - pos));
      pos = skipSpace(text, end);
    }
    if (pos >= text.size())
      return std::nullopt;
    pos = skipSpace(text, pos + 1);
  }
  // The text must reach its closing brace and every key must have been seen; an empty array counts
  // as seen.
  if (pos >= text.size() || std::find(found.begin(), found.end(), 0) != found.end())
    return std::nullopt;
  return spans;
}

} // namespace lv
