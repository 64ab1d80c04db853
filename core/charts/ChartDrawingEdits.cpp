// Click placement and the editor's and object tree's changes to a drawing list.
#include "core/charts/ChartDrawingEdits.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/Text.hpp"

#include <algorithm>
#include <numeric>

namespace lv {

namespace {

// 0, 1, 2 … in painting order, so that one more step at either end fits the valid range again.
void renumberInStackingOrder(std::vector<ChartDrawing> &drawings) {
  // Sorts a list of positions instead of the drawings, so the list keeps its order and only the
  // z-indexes change. Stack indexes 5, 2, 5 with ids b, c, a sort to positions 1, 2, 0, which
  // gives the drawings z-indexes 2, 0, 1.
  std::vector<std::size_t> order(drawings.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (drawings[a].stackIndex() != drawings[b].stackIndex())
      return drawings[a].stackIndex() < drawings[b].stackIndex();
    return drawings[a].id < drawings[b].id;
  });
  for (std::size_t rank = 0; rank < order.size(); ++rank)
    drawings[order[rank]].zIndex = static_cast<int>(rank);
}

// One above the highest z-index (an empty list's highest counts as −1).
int nextTopZIndex(std::vector<ChartDrawing> &drawings) {
  // Wider than int, so that adding one to the largest index cannot overflow before the range
  // check.
  long long top = -1;
  // The first drawing replaces the starting −1 instead of being compared with it. A list holding
  // −5 and −3 therefore gets −2, not 0.
  for (std::size_t i = 0; i < drawings.size(); ++i)
    top = i == 0 ? drawings[i].stackIndex() : std::max<long long>(top, drawings[i].stackIndex());
  if (top + 1 > kChartDrawingMaxZIndex) {
    // The ranks now end at size − 1, so the index returned equals the number of drawings.
    renumberInStackingOrder(drawings);
    top = static_cast<long long>(drawings.size()) - 1;
  }
  return static_cast<int>(top + 1);
}

// One below the lowest z-index of a non-empty list.
int nextBottomZIndex(std::vector<ChartDrawing> &drawings) {
  long long bottom = 0;
  // As above, the first drawing sets the start value: 3 and 7 give 2, where a comparison with 0
  // would give −1.
  for (std::size_t i = 0; i < drawings.size(); ++i)
    bottom = i == 0 ? drawings[i].stackIndex() : std::min<long long>(bottom, drawings[i].stackIndex());
  if (bottom - 1 < kChartDrawingMinZIndex) {
    // After renumbering the lowest rank is 0, so the result is −1.
    renumberInStackingOrder(drawings);
    bottom = 0;
  }
  return static_cast<int>(bottom - 1);
}

// The pointer leads into the vector's own storage, so it must not be kept across an insertion or
// removal.
ChartDrawing *findMutable(std::vector<ChartDrawing> &drawings, std::string_view id) {
  const auto it = std::find_if(drawings.begin(), drawings.end(), [&](const ChartDrawing &d) { return d.id == id; });
  return it == drawings.end() ? nullptr : &*it;
}

} // namespace

// The defaults filled in here become real values once applyStyle writes the style back, even if
// the user changed nothing.
ChartDrawingStyle ChartDrawingStyle::of(const ChartDrawing &drawing) {
  return {drawing.label, drawing.color, drawing.width, drawing.purpose.value_or(ChartDrawingPurpose::observation),
          drawing.syncScope.value_or(ChartDrawingSyncScope::chart)};
}

void ChartDrawingEdits::click(const ChartAnchor &anchor, std::optional<ChartDrawingKind> &tool,
                              std::optional<ChartAnchor> &draft, std::vector<ChartDrawing> &drawings,
                              const std::optional<std::string> &symbol, const WallClock &clock) {
  if (!tool)
    return;
  // The first click leaves the tool armed, so the next click arrives here with a draft and
  // completes the drawing. Text needs a single point and skips this step; a leftover draft is
  // ignored and then cleared below.
  if (*tool != ChartDrawingKind::text && !draft) {
    draft = anchor;
    return;
  }
  // The list may be renumbered on the way to the new z-index: work on a copy until it validates.
  std::vector<ChartDrawing> next = drawings;
  ChartDrawing drawing;
  drawing.zIndex = nextTopZIndex(next);
  drawing.createdAt = formatIso8601(clock.now());
  drawing.id = uuidUpper();
  drawing.kind = *tool;
  if (*tool == ChartDrawingKind::text) {
    drawing.start = anchor;
    drawing.end = anchor;
    drawing.label = "Annotation";
  } else {
    // The points stay in click order, so the end may lie earlier in time than the start.
    drawing.start = *draft;
    drawing.end = anchor;
  }
  drawing.color = "#f5b85b";
  drawing.width = 2;
  drawing.locked = false;
  drawing.symbol = symbol;
  drawing.pane = 0;
  drawing.isVisible = true;
  drawing.syncScope = ChartDrawingSyncScope::chart;
  // Must come before the assignments below: a throw here leaves list, draft and tool alone, and
  // the user can click again.
  drawing.validate();
  next.push_back(std::move(drawing));
  drawings = std::move(next);
  draft.reset();
  tool.reset();
}

const ChartDrawing *ChartDrawingEdits::find(const std::vector<ChartDrawing> &drawings, std::string_view id) {
  const auto it = std::find_if(drawings.begin(), drawings.end(), [&](const ChartDrawing &d) { return d.id == id; });
  return it == drawings.end() ? nullptr : &*it;
}

void ChartDrawingEdits::applyStyle(std::vector<ChartDrawing> &drawings, std::string_view id,
                                   const ChartDrawingStyle &style) {
  ChartDrawing *target = findMutable(drawings, id);
  if (!target)
    return;
  // Works on a copy because validation can throw, and the drawing in the list must not be left
  // half restyled.
  ChartDrawing copy = *target;
  copy.label = style.label;
  copy.color = style.color;
  copy.width = style.width;
  copy.purpose = style.purpose;
  copy.syncScope = style.scope;
  copy.validate();
  *target = std::move(copy);
}

void ChartDrawingEdits::toggleLocked(std::vector<ChartDrawing> &drawings, std::string_view id) {
  if (ChartDrawing *target = findMutable(drawings, id))
    target->locked = !target->locked;
}

void ChartDrawingEdits::toggleVisible(std::vector<ChartDrawing> &drawings, std::string_view id) {
  if (ChartDrawing *target = findMutable(drawings, id))
    target->isVisible = !target->shown();
}

std::optional<std::string> ChartDrawingEdits::duplicate(std::vector<ChartDrawing> &drawings, std::string_view id,
                                                        const WallClock &clock) {
  const ChartDrawing *source = find(drawings, id);
  if (!source)
    return std::nullopt;
  // Copied before anything else, since the renumbering and the append below both act on the list
  // that the source pointer leads into.
  ChartDrawing copy = *source;
  copy.id = uuidUpper();
  // A copy past the label limit would make a saved layout fail to load, so " copy" is left off then.
  if (!copy.label.empty() && fitsGraphemeLimit(copy.label + " copy", kChartDrawingLabelLimit))
    copy.label += " copy";
  copy.locked = false;
  // Computed before the append, so the copy's inherited index is not counted. With 0, 1, 2 in the
  // list the copy gets 3.
  copy.zIndex = nextTopZIndex(drawings);
  copy.createdAt = formatIso8601(clock.now());
  // Appended by copy, not moved, because the id is still read for the return value.
  drawings.push_back(copy);
  return copy.id;
}

void ChartDrawingEdits::remove(std::vector<ChartDrawing> &drawings, std::string_view id) {
  std::erase_if(drawings, [&](const ChartDrawing &d) { return d.id == id; });
}

void ChartDrawingEdits::bringForward(std::vector<ChartDrawing> &drawings, std::string_view id) {
  // Checked first because nextTopZIndex may renumber the whole list, which an unknown id must not
  // cause.
  if (!findMutable(drawings, id))
    return;
  // Goes straight to the front, not one place up: raising the lowest of 0, 1, 2 gives 3, 1, 2. The
  // other drawings keep their indexes unless the range runs out.
  const int top = nextTopZIndex(drawings);
  findMutable(drawings, id)->zIndex = top;
}

void ChartDrawingEdits::sendBackward(std::vector<ChartDrawing> &drawings, std::string_view id) {
  // Also guarantees the non-empty list that nextBottomZIndex expects.
  if (!findMutable(drawings, id))
    return;
  const int bottom = nextBottomZIndex(drawings);
  findMutable(drawings, id)->zIndex = bottom;
}

// Ties stay in list order here, while renumbering breaks them by id. Drawings a and b that share
// an index are listed a, b, but after a renumbering b ranks higher and is listed first.
std::vector<ChartDrawing> ChartDrawingEdits::treeOrder(const std::vector<ChartDrawing> &drawings) {
  std::vector<ChartDrawing> ordered = drawings;
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const ChartDrawing &a, const ChartDrawing &b) { return a.stackIndex() > b.stackIndex(); });
  return ordered;
}

} // namespace lv
