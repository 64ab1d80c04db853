// Keeps the drawings of a workspace's panes in step with their sync scopes after one pane changed.
#include "core/workspace/MarketWorkspaceConfiguration.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace lv {

namespace {

bool drawingIsShared(const ChartDrawing &drawing) {
  return drawing.syncScope == ChartDrawingSyncScope::symbol || drawing.syncScope == ChartDrawingSyncScope::workspace;
}

// One drawing of the updated list as it is written into its target panes.
struct SyncedDrawingCopy {
  ChartDrawing drawing;
  ChartDrawingSyncScope scope = ChartDrawingSyncScope::chart;
};

bool paneIsSyncTarget(const SyncedDrawingCopy &copy, const MarketPaneConfiguration &pane, std::size_t paneIndex,
                      std::size_t sourceIndex) {
  switch (copy.scope) {
  case ChartDrawingSyncScope::symbol:
    return copy.drawing.symbol && pane.ticker == *copy.drawing.symbol;
  case ChartDrawingSyncScope::workspace:
    return true;
  case ChartDrawingSyncScope::chart:
    return paneIndex == sourceIndex;
  }
  return false;
}

// Applies every copy to one pane in order: a target pane gets its first drawing of that id replaced
// (when different) or the copy appended; any other pane loses every drawing of that id. Each pane is
// independent of the others, so visiting pane by pane gives the same lists as drawing by drawing,
// and an index by id keeps it linear in the pane's size.
void applySyncedCopies(MarketPaneConfiguration &pane, std::size_t paneIndex, std::size_t sourceIndex,
                       const std::vector<SyncedDrawingCopy> &copies) {
  std::unordered_map<std::string_view, std::vector<std::size_t>> positions;
  positions.reserve(copies.size());
  for (const auto &copy : copies)
    positions.try_emplace(copy.drawing.id);
  std::vector<ChartDrawing> &drawings = pane.drawings;
  for (std::size_t i = 0; i < drawings.size(); ++i)
    if (const auto found = positions.find(drawings[i].id); found != positions.end())
      found->second.push_back(i);

  std::vector<bool> removed(drawings.size(), false);
  bool anyRemoved = false;
  for (const auto &copy : copies) {
    std::vector<std::size_t> &at = positions.find(copy.drawing.id)->second;
    if (!paneIsSyncTarget(copy, pane, paneIndex, sourceIndex)) {
      for (const std::size_t index : at)
        removed[index] = true;
      anyRemoved = anyRemoved || !at.empty();
      at.clear();
      continue;
    }
    if (at.empty()) {
      at.push_back(drawings.size());
      drawings.push_back(copy.drawing);
      removed.push_back(false);
      continue;
    }
    if (drawings[at.front()] != copy.drawing)
      drawings[at.front()] = copy.drawing;
  }
  if (!anyRemoved)
    return;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < drawings.size(); ++i) {
    if (removed[i])
      continue;
    if (kept != i)
      drawings[kept] = std::move(drawings[i]);
    ++kept;
  }
  drawings.resize(kept);
}

} // namespace

void MarketWorkspaceConfiguration::synchronizeDrawings(std::string_view from, std::span<const ChartDrawing> previous,
                                                       std::span<const ChartDrawing> updated) {
  const auto source = std::find_if(panes.begin(), panes.end(), [&](const auto &pane) { return pane.id == from; });
  if (source == panes.end())
    return;
  const std::size_t sourceIndex = static_cast<std::size_t>(source - panes.begin());
  const std::string sourceTicker = source->ticker;

  // The arguments may be one of the panes' own lists, so everything needed is taken before any edit.
  std::unordered_set<std::string_view> updatedIDs;
  updatedIDs.reserve(updated.size());
  for (const auto &drawing : updated)
    updatedIDs.insert(drawing.id);
  std::unordered_set<std::string> removedSharedIDs;
  for (const auto &drawing : previous)
    if (drawingIsShared(drawing) && !updatedIDs.contains(drawing.id))
      removedSharedIDs.insert(drawing.id);

  std::vector<SyncedDrawingCopy> copies;
  copies.reserve(updated.size());
  for (const auto &drawing : updated) {
    SyncedDrawingCopy copy{.drawing = drawing, .scope = drawing.syncScope.value_or(ChartDrawingSyncScope::chart)};
    switch (copy.scope) {
    case ChartDrawingSyncScope::symbol:
      if (!copy.drawing.symbol)
        copy.drawing.symbol = sourceTicker;
      break;
    case ChartDrawingSyncScope::workspace:
      copy.drawing.symbol.reset();
      break;
    case ChartDrawingSyncScope::chart:
      copy.drawing.symbol = sourceTicker;
      break;
    }
    copies.push_back(std::move(copy));
  }

  if (!removedSharedIDs.empty()) {
    for (std::size_t index = 0; index < panes.size(); ++index) {
      if (index == sourceIndex)
        continue;
      std::erase_if(panes[index].drawings,
                    [&](const ChartDrawing &drawing) { return removedSharedIDs.contains(drawing.id); });
    }
  }
  if (copies.empty())
    return;
  for (std::size_t index = 0; index < panes.size(); ++index)
    applySyncedCopies(panes[index], index, sourceIndex, copies);
}

} // namespace lv
