// Text operations of the chat-template language, by code point and with Python's white space.
#include "core/llm/JinjaText.hpp"

#include <algorithm>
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

std::vector<std::string> utf8Characters(const std::string &text) {
  std::vector<std::string> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    codePointAt(text, i, length);
    out.push_back(text.substr(i, length));
    i += length;
  }
  return out;
}

std::size_t utf8Length(const std::string &text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    std::size_t length = 1;
    codePointAt(text, i, length);
    i += length;
  }
  return count;
}

bool isPythonSpace(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string stripText(const std::string &text, const std::string *chars, bool left, bool right) {
  std::vector<std::string> set;
  if (chars != nullptr)
    set = utf8Characters(*chars);
  const auto strippable = [&](std::size_t i, std::size_t &length) {
    const std::uint32_t cp = codePointAt(text, i, length);
    if (chars == nullptr)
      return isPythonSpace(cp);
    const std::string_view character(text.data() + i, length);
    return std::find(set.begin(), set.end(), character) != set.end();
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

std::vector<std::string> splitLines(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    const std::uint32_t cp = codePointAt(text, i, length);
    if (!isLineBoundary(cp)) {
      i += length;
      continue;
    }
    lines.push_back(text.substr(start, i - start));
    if (cp == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      ++length;
    i += length;
    start = i;
  }
  if (start < text.size())
    lines.push_back(text.substr(start));
  return lines;
}

std::string escapeMarkup(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&#34;"; break;
    case '\'': out += "&#39;"; break;
    default: out += c;
    }
  }
  return out;
}

std::string indentText(const std::string &text, const std::string &indentation, bool first, bool blank) {
  // As the reference does: a newline is added first, so a trailing line break keeps its line.
  const std::vector<std::string> lines = splitLines(text + "\n");
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0)
      out += '\n';
    const bool indented = i == 0 ? first : blank || !lines[i].empty();
    if (indented)
      out += indentation;
    out += lines[i];
  }
  return out;
}

} // namespace lv::jinja
