// Text operations of the chat-template language, by code point and with Python's white space.
#include "core/llm/JinjaText.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace lv::jinja {

namespace {

// The code point of the UTF-8 sequence at `i` and its length; a broken byte counts as itself.
std::uint32_t codePointAt(const std::string &text, std::size_t i, std::size_t &length) {
  const auto lead = static_cast<unsigned char>(text[i]);
  length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
  if (i + length > text.size())
    length = 1;
  if (length == 1)
    return lead;
  std::uint32_t cp = lead & (0x7Fu >> length);
  for (std::size_t k = 1; k < length; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
  return cp;
}

bool isLineBoundary(std::uint32_t cp) {
  return (cp >= 0x0A && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x1E) || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

} // namespace

std::size_t utf8Length(const std::string &text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    std::size_t length = 1;
    codePointAt(text, i, length);
    i += length;
  }
  return count;
}

std::size_t utf8Advance(const std::string &text, std::size_t from, std::size_t count) {
  std::size_t i = from;
  for (; i < text.size() && count > 0; --count) {
    std::size_t length = 1;
    codePointAt(text, i, length);
    i += length;
  }
  return std::min(i, text.size());
}

std::vector<std::size_t> utf8Starts(const std::string &text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size();) {
    starts.push_back(i);
    std::size_t length = 1;
    codePointAt(text, i, length);
    i += length;
  }
  return starts;
}

// glibc's memmem: two-way matching, linear in the worst case for any needle. A plain find
// compares the needle at every offset, which a needle of many 'a's and a 'b' makes quadratic.
std::size_t findText(std::string_view text, std::string_view needle, std::size_t from) {
  if (from > text.size())
    return std::string_view::npos;
  if (needle.empty())
    return from;
  const void *found = memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  if (!found)
    return std::string_view::npos;
  return static_cast<std::size_t>(static_cast<const char *>(found) - text.data());
}

bool isPythonSpace(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string stripText(const std::string &text, const std::string *chars, bool left, bool right) {
  // Single bytes in a table, longer characters sorted: a long set costs each character of the text
  // a look-up, not a walk through the set.
  bool singles[256] = {};
  std::vector<std::string_view> set;
  if (chars != nullptr) {
    for (std::size_t i = 0; i < chars->size();) {
      std::size_t length = 1;
      codePointAt(*chars, i, length);
      if (length == 1)
        singles[static_cast<unsigned char>((*chars)[i])] = true;
      else
        set.emplace_back(chars->data() + i, length);
      i += length;
    }
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
  }
  const auto strippable = [&](std::size_t i, std::size_t &length) {
    const std::uint32_t cp = codePointAt(text, i, length);
    if (chars == nullptr)
      return isPythonSpace(cp);
    if (length == 1)
      return singles[static_cast<unsigned char>(text[i])];
    return std::binary_search(set.begin(), set.end(), std::string_view(text.data() + i, length));
  };
  std::size_t start = 0;
  if (left) {
    std::size_t length = 1;
    while (start < text.size() && strippable(start, length))
      start += length;
  }
  std::size_t end = text.size();
  if (right) {
    while (end > start) {
      std::size_t begin = end - 1;
      while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80)
        --begin;
      std::size_t length = 1;
      if (!strippable(begin, length) || begin + length != end)
        break;
      end = begin;
    }
  }
  return text.substr(start, end - start);
}

std::vector<std::string> splitOnWhiteSpace(const std::string &text, std::int64_t maxSplit) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  const auto spaceAt = [&](std::size_t i, std::size_t &length) { return isPythonSpace(codePointAt(text, i, length)); };
  while (true) {
    std::size_t length = 1;
    while (pos < text.size() && spaceAt(pos, length))
      pos += length;
    if (pos >= text.size())
      break;
    if (maxSplit >= 0 && static_cast<std::int64_t>(parts.size()) == maxSplit) {
      parts.push_back(stripText(text.substr(pos), nullptr, false, true));
      break;
    }
    std::size_t end = pos;
    while (end < text.size() && !spaceAt(end, length))
      end += length;
    parts.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  return parts;
}

namespace {

// Calls `line` with each line str.splitlines() gives, in place: every Python line boundary, the
// boundaries dropped.
template <typename Line> void forEachLine(const std::string &text, Line line) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    const std::uint32_t cp = codePointAt(text, i, length);
    if (!isLineBoundary(cp)) {
      i += length;
      continue;
    }
    line(std::string_view(text).substr(start, i - start));
    if (cp == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      ++length;
    i += length;
    start = i;
  }
  if (start < text.size())
    line(std::string_view(text).substr(start));
}

} // namespace

std::string escapeMarkup(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  // Runs of plain characters go in whole.
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view entity;
    switch (text[i]) {
    case '&': entity = "&amp;"; break;
    case '<': entity = "&lt;"; break;
    case '>': entity = "&gt;"; break;
    case '"': entity = "&#34;"; break;
    case '\'': entity = "&#39;"; break;
    default: continue;
    }
    out.append(text, plain, i - plain);
    out.append(entity);
    plain = i + 1;
  }
  out.append(text, plain);
  return out;
}

std::optional<std::string> indentText(const std::string &text, const std::string &indentation, bool first, bool blank,
                                      std::size_t maxBytes) {
  // As the reference does: a newline is added first, so a trailing line break keeps its line.
  std::string out;
  bool firstLine = true;
  bool tooLong = false;
  forEachLine(text + "\n", [&](std::string_view line) {
    if (tooLong)
      return;
    if (!firstLine)
      out += '\n';
    if (firstLine ? first : blank || !line.empty())
      out += indentation;
    out += line;
    firstLine = false;
    tooLong = out.size() > maxBytes;
  });
  if (tooLong)
    return std::nullopt;
  return out;
}

} // namespace lv::jinja
