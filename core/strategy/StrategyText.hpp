// Text rules shared by the strategy language, the allocation parser and the graph checks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lv {

// The C-locale strtod reading of the whole text: sign, decimal or hexadecimal digits, exponent,
// inf, infinity and nan in any letter case. Nothing for empty text, text with leading white
// space or text the conversion does not consume entirely. Overflow reads as infinity.
std::optional<double> parseCLocaleDouble(std::string_view text);

// The Unicode scalar at `offset` is White_Space; `length` receives its byte length (at least 1).
bool isWhitespaceAt(std::string_view utf8, std::size_t offset, std::size_t &length);

// The first `count` user-perceived characters of the text (fewer at its end).
std::string graphemePrefix(std::string_view utf8, std::size_t count);

} // namespace lv
