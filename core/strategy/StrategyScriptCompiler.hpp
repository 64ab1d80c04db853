// Compiles parsed strategy statements into register code.
#pragma once

#include "core/strategy/NativeStrategyScript.hpp"

#include <vector>

namespace lv {

// Statements must come from the parser: names resolved, functions and arities checked.
ScriptProgram compileScriptProgram(const std::vector<NativeStrategyScript::Statement> &statements,
                                   const StrategyInputSet &requiredInputs);

} // namespace lv
