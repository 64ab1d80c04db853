// Text operations of the chat-template language, by code point and with Python's white space.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lv::jinja {

// A UTF-8 text split into code points (Python indexes strings by code point).
std::vector<std::string> utf8Characters(const std::string &text);
// utf8Characters(text).size(), without building them.
std::size_t utf8Length(const std::string &text);
// str.isspace() of one code point: Unicode white space and the separators U+001C..U+001F.
bool isPythonSpace(std::uint32_t cp);
// str.strip(chars): with no chars (chars == nullptr), Python's white space.
std::string stripText(const std::string &text, const std::string *chars, bool left, bool right);
// str.split() with no separator: runs of white space, none at either end; at most maxSplit splits when >= 0.
std::vector<std::string> splitOnWhiteSpace(const std::string &text, std::int64_t maxSplit);
// str.splitlines(): every Python line boundary, the boundaries dropped.
std::vector<std::string> splitLines(const std::string &text);
// markupsafe.escape of a plain text.
std::string escapeMarkup(const std::string &text);
// The indent filter: `indentation` before every line after the first (and the first when asked);
// blank lines only with `blank`.
std::string indentText(const std::string &text, const std::string &indentation, bool first, bool blank);

} // namespace lv::jinja
