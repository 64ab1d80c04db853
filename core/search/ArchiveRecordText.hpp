// The text a found record is shown as: pretty-printed JSON in the archive's own layout.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <string>
#include <string_view>

namespace lv {

// Re-lays `json` out with sorted keys, two-space indentation, " : " between a name and its value
// and every "/" inside a string written "\/". Empty objects and arrays read "{}" and "[]".
// Throws JsonSyntaxError when `json` is not JSON.
std::string prettyArchiveJson(std::string_view json);
// The same layout of a value: what prettyArchiveJson(writeJsonCompact(value)) gives, without the
// text in between. Throws JsonEncodeError for a text that is not UTF-8 or a non-finite number.
std::string prettyArchiveValue(const Json &value);

} // namespace lv
