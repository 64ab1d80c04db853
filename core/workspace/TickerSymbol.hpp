// The shape a typed ticker symbol must have before it is stored.
#pragma once

#include <string_view>

namespace lv {

// True for text matching "^[A-Z0-9^][A-Z0-9.^=-]{0,15}$": one to sixteen ASCII upper-case letters,
// digits and the marks . ^ = -, not starting with . = or -. Callers trim and upper-case first.
bool isValidTickerSymbol(std::string_view ticker);

} // namespace lv
