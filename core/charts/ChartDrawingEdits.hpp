// What the drawing toolbar does to a drawing list: click placement, restyling, lock, visibility,
// duplicate, delete and stacking. Plain functions over the list the toolbar's owner holds.
#pragma once

#include "core/charts/ChartDrawing.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class WallClock;

// The editor's working copy of a drawing's style.
struct ChartDrawingStyle {
  std::string label;
  std::string color = "#f5b85b";
  int width = 2;
  ChartDrawingPurpose purpose = ChartDrawingPurpose::observation;
  ChartDrawingSyncScope scope = ChartDrawingSyncScope::chart;

  // An absent purpose loads as observation, an absent scope as chart.
  static ChartDrawingStyle of(const ChartDrawing &drawing);

  bool operator==(const ChartDrawingStyle &) const = default;
};

// Every new z-index (placement, duplicate, bring forward, send backward) stays within the valid
// range: when the top plus one or the bottom minus one would leave it, the list is first renumbered
// 0, 1, 2 … in painting order (z-index, then id).
struct ChartDrawingEdits {
  // One chart click. No tool: nothing. A note is made at once; any other tool stores the first
  // click in `draft` and makes the drawing on the second. A made drawing is validated, appended
  // and disarms the tool (draft cleared). Throws NativeStrategyError when it is invalid, leaving
  // all three in-out values as they were.
  static void click(const ChartAnchor &anchor, std::optional<ChartDrawingKind> &tool, std::optional<ChartAnchor> &draft,
                    std::vector<ChartDrawing> &drawings, const std::optional<std::string> &symbol,
                    const WallClock &clock);

  // The first drawing with the id, or nothing (also for the empty id).
  static const ChartDrawing *find(const std::vector<ChartDrawing> &drawings, std::string_view id);

  // Writes the style into the first drawing with the id after validating the result; throws
  // NativeStrategyError and changes nothing when it is invalid. No drawing: nothing.
  static void applyStyle(std::vector<ChartDrawing> &drawings, std::string_view id, const ChartDrawingStyle &style);
  // The first drawing with the id; no drawing: nothing. Not validated.
  static void toggleLocked(std::vector<ChartDrawing> &drawings, std::string_view id);
  // An absent visibility counts as visible, so the first toggle stores false.
  static void toggleVisible(std::vector<ChartDrawing> &drawings, std::string_view id);
  // Appends an unlocked copy on top under a new id, " copy" added to a non-empty label unless the
  // label would pass the limit; returns the copy's id, or nothing when no drawing has the id.
  static std::optional<std::string> duplicate(std::vector<ChartDrawing> &drawings, std::string_view id,
                                              const WallClock &clock);
  // Removes every drawing with the id.
  static void remove(std::vector<ChartDrawing> &drawings, std::string_view id);
  // Top plus one / bottom minus one, even when the drawing already holds the extreme.
  static void bringForward(std::vector<ChartDrawing> &drawings, std::string_view id);
  static void sendBackward(std::vector<ChartDrawing> &drawings, std::string_view id);

  // The object tree's order: highest z-index first, equal z-indexes in list order.
  static std::vector<ChartDrawing> treeOrder(const std::vector<ChartDrawing> &drawings);
};

} // namespace lv
