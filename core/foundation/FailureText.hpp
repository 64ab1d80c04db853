// The sentence a caught failure shows the user.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace lv {

// The failure's own `what()`; `unknown` for anything thrown that is not a std::exception.
std::string failureText(const std::exception_ptr &failure, std::string_view unknown = "Unknown error");

} // namespace lv
