// The text a found record is shown as: pretty-printed JSON in the archive's own layout.
#pragma once

#include <string>
#include <string_view>

namespace lv {

// Re-lays `json` out with sorted keys, two-space indentation, " : " between a name and its value
// and every "/" inside a string written "\/". Empty objects and arrays read "{}" and "[]".
// Throws JsonSyntaxError when `json` is not JSON.
std::string prettyArchiveJson(std::string_view json);

} // namespace lv
