// The result views the journal shows: the saved-backtest screen, the backtest panel and the run
// comparison chart.
#pragma once

#include "app/runs/RunsViewParts.hpp"

namespace lv {

// Fills the three result-view slots that are still empty; slots already given stay as they are.
RunsViewParts withResultViews(RunsViewParts parts);

} // namespace lv
