// The journal's own detail panels as the factories its detail pane takes.
#pragma once

#include "app/runs/RunsViewParts.hpp"

#include <memory>

namespace lv {

class WallClock;

// The replay hero, decision rows (placed in time by `clock`), timeline, recommendations and
// comparison panels; the other slots stay empty.
RunsViewParts runPanelParts(std::shared_ptr<const WallClock> clock);

} // namespace lv
