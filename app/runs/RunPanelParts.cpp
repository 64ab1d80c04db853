// Fills the detail pane's slots with the journal's replay and narrative panels.
#include "app/runs/RunPanelParts.hpp"

#include "app/runs/RunNarrativePanels.hpp"
#include "app/runs/RunReplayPanels.hpp"
#include "core/foundation/Clock.hpp"

#include <utility>

namespace lv {

// Fills a set of factory functions, through which a detail pane can create its panels without
// naming their classes. Each factory returns a new widget under the parent it is given, and slots
// not assigned here keep their defaults.
RunsViewParts runPanelParts(std::shared_ptr<const WallClock> clock) {
  RunsViewParts parts;
  parts.replayHero = [](const RunDetail &run, QWidget *parent) -> QWidget * { return new RunReplayHero(run, parent); };
  // The factory keeps its share of the clock and reads it at each call, so a row gets the time of
  // its own creation.
  parts.decisionMemoryRow = [clock = std::move(clock)](const DecisionMemoryEntry &entry, QWidget *parent) -> QWidget * {
    return new DecisionMemoryRow(entry, clock->now(), parent);
  };
  parts.timelinePanel = [](const RunDetail &run, QWidget *parent) -> QWidget * { return new RunTimelinePanel(run, parent); };
  parts.recommendationsPanel = [](const RunDetail &run, std::function<void(const Recommendation &)> openEvidence,
                                  QWidget *parent) -> QWidget * {
    return new RunRecommendationsPanel(run, std::move(openEvidence), parent);
  };
  parts.comparisonPanel = [](const RunComparison &comparison, QWidget *parent) -> QWidget * {
    return new RunComparisonPanel(comparison, parent);
  };
  return parts;
}

} // namespace lv
