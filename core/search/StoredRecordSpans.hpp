// Where the records of a stored archive lie in its text, so they can be searched as stored.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace lv {

// The elements of the named arrays of a JSON object, one list per name in the order given; a name
// that occurs twice counts by its last occurrence, as the decoder reads it. The text must already
// have passed a validating parse: only strings and brackets are followed. Nothing when the text is
// not such an object, a named member is missing or not an array, or a member name is escaped.
std::optional<std::vector<std::vector<std::string_view>>> storedRecordSpans(std::string_view text,
                                                                             std::initializer_list<std::string_view> keys);

} // namespace lv
