// Tokenizer and precedence parser of one strategy expression.
#pragma once

#include "core/strategy/NativeStrategyScript.hpp"

#include <string_view>

namespace lv {

// Parses the text after a statement's "=". Throws NativeStrategyError on a token the
// language has no rule for, on a malformed expression and on a call of an unknown function.
NativeStrategyScript::Expression parseStrategyExpression(std::string_view text);

} // namespace lv
