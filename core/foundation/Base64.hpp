// Standard Base64 with padding and no line breaks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lv {

std::string base64Encode(std::string_view bytes);
// Nothing on any character outside the alphabet or bad padding.
std::optional<std::string> base64Decode(std::string_view text);

} // namespace lv
