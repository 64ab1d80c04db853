// How the strategy editor shows a strategy: as a script or as a visual graph.
#pragma once

#include "core/foundation/EnumText.hpp"

namespace lv {

// Raw values (and ids) equal the case names.
enum class StrategyEditorMode { code, visual };

inline constexpr EnumCase<StrategyEditorMode> kStrategyEditorModeCases[] = {
    {StrategyEditorMode::code, "code"},
    {StrategyEditorMode::visual, "visual"},
};
inline EnumCases<StrategyEditorMode> enumCases(StrategyEditorMode) { return kStrategyEditorModeCases; }

} // namespace lv
