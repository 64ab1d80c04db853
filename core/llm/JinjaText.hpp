// Text operations of the chat-template language, by code point and with Python's white space.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::jinja {

// The number of code points of a UTF-8 text (Python indexes strings by code point); a broken
// byte counts as one.
std::size_t utf8Length(const std::string &text);
// The byte offset `count` code points past `from`, or text.size() where the text ends first.
std::size_t utf8Advance(const std::string &text, std::size_t from, std::size_t count);
// The byte offset where each code point starts, in order.
std::vector<std::size_t> utf8Starts(const std::string &text);
// The first offset at or after `from` where `needle` starts in `text`, or npos: in time linear in
// the text whatever the needle (an empty one is found at `from`).
std::size_t findText(std::string_view text, std::string_view needle, std::size_t from);
// str.isspace() of one code point: Unicode white space and the separators U+001C..U+001F.
bool isPythonSpace(std::uint32_t cp);
// str.strip(chars): with no chars (chars == nullptr), Python's white space.
std::string stripText(const std::string &text, const std::string *chars, bool left, bool right);
// str.split() with no separator: runs of white space, none at either end; at most maxSplit splits when >= 0.
std::vector<std::string> splitOnWhiteSpace(const std::string &text, std::int64_t maxSplit);
// markupsafe.escape of a plain text.
std::string escapeMarkup(const std::string &text);
// The indent filter: `indentation` before every line after the first (and the first when asked);
// blank lines only with `blank`. Nothing when the result would pass `maxBytes`.
std::optional<std::string> indentText(const std::string &text, const std::string &indentation, bool first, bool blank,
                                      std::size_t maxBytes);

} // namespace lv::jinja
