// The catalogue of built-in strategy templates.
#pragma once

#include "core/strategy/StrategyPresetRecords.hpp"

#include <vector>

namespace lv {

// The 36 templates in display order, built once per process (thread-safe) with a fresh
// random id for each entry; the list never changes afterwards.
const std::vector<StrategyTemplate> &bundledStrategyTemplates();

} // namespace lv
