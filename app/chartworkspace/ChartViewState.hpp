// The little view state the Charts screen's panels share; everything else lives in the chart store.
#pragma once

#include "core/charts/ChartDrawing.hpp"

#include <optional>
#include <string>

namespace lv {

struct ChartViewState {
  std::optional<ChartDrawingKind> drawingTool;
  std::optional<ChartAnchor> drawingDraft;
  std::string levelDraft;
  std::string layoutNameDraft;
  // While set the canvas draws natively under the fallback banner.
  std::optional<std::string> interactiveChartError;
  // Written by the web renderer only.
  bool isFollowingLive = true;
  // Only grows; each new value asks the web renderer to scroll to the latest bar once.
  int scrollToPresentRequest = 0;
};

} // namespace lv
