// Click placement and the toolbar's edits of a drawing list: z-indexes, copies, deletes and stacking.
#include "core/charts/ChartDrawingEdits.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Ids.hpp"
#include "core/strategy/NativeStrategyError.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lv {
namespace {

// 2025-03-01T14:05:09Z
ManualClock placementClock() { return ManualClock(dateFromUnixSeconds(1740837909.0)); }

// Builds a drawing that passes validation, with fixed anchors and style, so two calls with the
// same id and z-index compare equal. The tests rely on this to show that a drawing was left
// untouched.
ChartDrawing listed(std::string id, std::optional<int> zIndex) {
  ChartDrawing drawing;
  drawing.id = std::move(id);
  drawing.start = {"2024-05-01", 100};
  drawing.end = {"2024-05-02", 110};
  drawing.color = "#5bc0eb";
  drawing.width = 3;
  drawing.zIndex = zIndex;
  return drawing;
}

// Keeps list order and leaves an absent z-index absent, so a comparison also shows whether a
// drawing without one was given a number.
std::vector<std::optional<int>> zIndexesOf(const std::vector<ChartDrawing> &drawings) {
  std::vector<std::optional<int>> values;
  for (const auto &drawing : drawings)
    values.push_back(drawing.zIndex);
  return values;
}

TEST(ChartDrawingEdits, ClickMovesThroughIdleArmedAndAnchored) {
  const ChartAnchor first{"2024-05-01", 100};
  const ChartAnchor second{"2024-05-09", 120};
  // The date reads, but the negative price fails validation, so this click is refused only where a
  // whole drawing is built from it.
  const ChartAnchor belowZero{"2024-05-09", -3};
  // One click as a transition: tool, draft and list before it, and the same three after it. When
  // nothing is appended, newZIndex is not looked at.
  struct Case {
    const char *description;
    std::optional<ChartDrawingKind> tool;
    std::optional<ChartAnchor> draft;
    std::vector<ChartDrawing> before;
    ChartAnchor click;
    bool throws;
    std::optional<ChartDrawingKind> toolAfter;
    std::optional<ChartAnchor> draftAfter;
    std::size_t countAfter;
    std::optional<int> newZIndex; // of the appended drawing
  };
  // A new drawing goes one above the highest z-index, with an absent one counting as 0 and no
  // floor at 0: {3, absent} gives 4, {-5} gives -4, and an empty list gives 0. In the last case
  // 10000 has no room above it, so y and x become 0 and 1 and the new drawing gets 2.
  const Case cases[] = {
      {"idle ignores the click", std::nullopt, std::nullopt, {listed("x", 1)}, first, false, std::nullopt, std::nullopt, 1,
       std::nullopt},
      {"armed stores the first anchor", ChartDrawingKind::trendline, std::nullopt, {}, first, false,
       ChartDrawingKind::trendline, first, 0, std::nullopt},
      {"a first anchor below zero is stored unchecked", ChartDrawingKind::ray, std::nullopt, {}, belowZero, false,
       ChartDrawingKind::ray, belowZero, 0, std::nullopt},
      {"anchored places the line; first drawing gets 0", ChartDrawingKind::trendline, first, {}, second, false,
       std::nullopt, std::nullopt, 1, 0},
      {"an invalid second click keeps the draft", ChartDrawingKind::trendline, first, {listed("x", 1)}, belowZero, true,
       ChartDrawingKind::trendline, first, 1, std::nullopt},
      {"two clicks on one point are valid", ChartDrawingKind::measure, first, {}, first, false, std::nullopt,
       std::nullopt, 1, 0},
      {"a note needs one click; above 3 and absent comes 4", ChartDrawingKind::text, std::nullopt,
       {listed("x", 3), listed("y", std::nullopt)}, first, false, std::nullopt, std::nullopt, 3, 4},
      {"above a lone -5 comes -4", ChartDrawingKind::fibonacci, first, {listed("x", -5)}, second, false, std::nullopt,
       std::nullopt, 2, -4},
      {"an invalid note keeps the tool armed", ChartDrawingKind::text, std::nullopt, {}, belowZero, true,
       ChartDrawingKind::text, std::nullopt, 0, std::nullopt},
      {"at the top limit the list is renumbered first", ChartDrawingKind::rectangle, first,
       {listed("x", 10000), listed("y", -2)}, second, false, std::nullopt, std::nullopt, 3, 2},
  };
  ManualClock clock = placementClock();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    // The click changes tool, draft and list in place, so it works on copies and the case keeps
    // the state before it for the comparisons below.
    std::optional<ChartDrawingKind> tool = c.tool;
    std::optional<ChartAnchor> draft = c.draft;
    std::vector<ChartDrawing> drawings = c.before;
    bool threw = false;
    // Caught by hand instead of with EXPECT_THROW, so that the state checks below run for refused
    // and accepted clicks alike. A refused click must leave tool, draft and list as they were, so
    // the user can click again.
    try {
      ChartDrawingEdits::click(c.click, tool, draft, drawings, std::string("AAPL"), clock);
    } catch (const NativeStrategyError &error) {
      threw = true;
      EXPECT_STREQ(error.what(), "Invalid strategy: Invalid drawing anchors or style.");
    }
    EXPECT_EQ(threw, c.throws);
    EXPECT_EQ(tool, c.toolAfter);
    EXPECT_EQ(draft, c.draftAfter);
    // This has to stop the test on a mismatch, because the code below calls back() on the list and
    // takes its last element for the new drawing.
    ASSERT_EQ(drawings.size(), c.countAfter);
    // Nothing was appended, so the whole list must equal the earlier one, stored z-indexes
    // included. The checks after this describe a new drawing and would look at an old one.
    if (c.throws || drawings.size() == c.before.size()) {
      EXPECT_EQ(drawings, c.before);
      continue;
    }
    const ChartDrawing &made = drawings.back();
    EXPECT_EQ(made.zIndex, c.newZIndex);
    // Reading the tool is valid here because the one case without a tool appends nothing and has
    // already left the loop.
    EXPECT_EQ(made.kind, *c.tool);
    EXPECT_TRUE(isUuidText(made.id));
    // A UUID's only letters are the hex digits a to f, so finding none in lower case is enough to
    // show that the text is upper-case.
    EXPECT_EQ(made.id.find_first_of("abcdef"), std::string::npos) << "upper-case text";
    EXPECT_EQ(made.createdAt, "2025-03-01T14:05:09Z");
    EXPECT_EQ(made.color, "#f5b85b");
    EXPECT_EQ(made.width, 2);
    EXPECT_FALSE(made.locked);
    EXPECT_FALSE(made.purpose);
    EXPECT_EQ(made.symbol, "AAPL");
    EXPECT_EQ(made.pane, 0);
    EXPECT_EQ(made.isVisible, true);
    EXPECT_EQ(made.syncScope, ChartDrawingSyncScope::chart);
    // A note is placed by a single click that serves as both anchors, and it starts with a label.
    // The other kinds take the stored draft as start and the second click as end, which is why
    // c.draft is set in each case that reaches the other branch.
    if (*c.tool == ChartDrawingKind::text) {
      EXPECT_EQ(made.start, c.click);
      EXPECT_EQ(made.end, c.click);
      EXPECT_EQ(made.label, "Annotation");
    } else {
      EXPECT_EQ(made.start, *c.draft);
      EXPECT_EQ(made.end, c.click);
      EXPECT_EQ(made.label, "");
    }
    // Covers the older drawings too, since placing a new one at the top limit rewrites their
    // z-indexes.
    for (const auto &drawing : drawings)
      EXPECT_NO_THROW(drawing.validate());
  }
}

TEST(ChartDrawingEdits, NewIdsAreUpperCaseAndNotesWithoutSymbolShowEverywhere) {
  ManualClock clock = placementClock();
  // The text tool needs no draft, so one click is enough to get a finished drawing.
  std::optional<ChartDrawingKind> tool = ChartDrawingKind::text;
  std::optional<ChartAnchor> draft;
  std::vector<ChartDrawing> drawings;
  ChartDrawingEdits::click({"2024-05-01", 10}, tool, draft, drawings, std::nullopt, clock);
  ASSERT_EQ(drawings.size(), 1u);
  EXPECT_FALSE(drawings[0].symbol);
  EXPECT_EQ(drawings[0].id.size(), 36u);
  EXPECT_EQ(drawings[0].id.find_first_of("abcdef"), std::string::npos);
  // A drawing without a symbol passes the symbol filter for whatever symbol is asked for.
  EXPECT_EQ(ChartDrawing::renderable(drawings, "MSFT").size(), 1u);
}

TEST(ChartDrawingEdits, ApplyStyleValidatesTheWholeCopy) {
  // Both drawings share an id on purpose: the edit must stop at the first match and leave the
  // second alone.
  std::vector<ChartDrawing> drawings{listed("a", 1), listed("a", 2)};
  drawings[0].locked = true;
  ChartDrawingStyle style{" Breakout ", "#ef5b5b", 4, ChartDrawingPurpose::target, ChartDrawingSyncScope::symbol};
  ChartDrawingEdits::applyStyle(drawings, "a", style);
  EXPECT_EQ(ChartDrawingStyle::of(drawings[0]), style) << "a locked drawing can be restyled, label as typed";
  EXPECT_EQ(drawings[0].zIndex, 1);
  EXPECT_EQ(drawings[1], listed("a", 2)) << "only the first match";

  // The label limit is 120, so 121 characters throw and 120 pass. After the throw the list must
  // equal this snapshot, meaning no part of a refused style may reach the stored drawing.
  const auto before = drawings;
  style.label = std::string(121, 'x');
  EXPECT_THROW(ChartDrawingEdits::applyStyle(drawings, "a", style), NativeStrategyError);
  EXPECT_EQ(drawings, before);
  style.label = std::string(120, 'x');
  ChartDrawingEdits::applyStyle(drawings, "a", style);
  EXPECT_EQ(drawings[0].label, style.label);

  // The style itself is fine now. It is refused because validation covers the whole drawing,
  // anchors included, and not just the fields being changed.
  drawings[0].start.price = -1;
  style.label = "ok";
  EXPECT_THROW(ChartDrawingEdits::applyStyle(drawings, "a", style), NativeStrategyError)
      << "stored anchors out of bounds cannot be restyled";
  // An id without a match is ignored and does not throw.
  EXPECT_NO_THROW(ChartDrawingEdits::applyStyle(drawings, "missing", style));

  // Reading a style fills in the optional fields: an absent purpose reads as observation and an
  // absent scope as chart.
  ChartDrawing bare = listed("b", std::nullopt);
  EXPECT_EQ(ChartDrawingStyle::of(bare).purpose, ChartDrawingPurpose::observation);
  EXPECT_EQ(ChartDrawingStyle::of(bare).scope, ChartDrawingSyncScope::chart);
}

TEST(ChartDrawingEdits, LockAndVisibilityToggleTheFirstMatch) {
  std::vector<ChartDrawing> drawings{listed("a", std::nullopt)};
  // An absent flag counts as visible, so the first toggle hides the drawing. From then on the flag
  // holds an explicit value.
  ChartDrawingEdits::toggleVisible(drawings, "a");
  EXPECT_EQ(drawings[0].isVisible, false) << "absent counts as visible";
  ChartDrawingEdits::toggleVisible(drawings, "a");
  EXPECT_EQ(drawings[0].isVisible, true) << "never back to absent";
  ChartDrawingEdits::toggleLocked(drawings, "a");
  EXPECT_TRUE(drawings[0].locked);
  ChartDrawingEdits::toggleLocked(drawings, "zzz");
  EXPECT_TRUE(drawings[0].locked);
}

TEST(ChartDrawingEdits, DuplicateStacksAnUnlockedCopyOnTop) {
  ManualClock clock = placementClock();
  struct Case {
    const char *description;
    std::string label;
    std::string copyLabel;
  };
  // The suffix " copy" is five characters long and is added only if the result stays within 120:
  // 115 + 5 = 120 fits, while 116 + 5 = 121 would fail validation, so that label is copied
  // unchanged.
  const Case cases[] = {
      {"unlabelled stays unlabelled", "", ""},
      {"a label gains copy", "Breakout", "Breakout copy"},
      {"even blanks gain it", "  ", "   copy"},
      {"115 characters reach 120", std::string(115, 'x'), std::string(115, 'x') + " copy"},
      {"116 characters are left as they are", std::string(116, 'x'), std::string(116, 'x')},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    std::vector<ChartDrawing> drawings{listed("a", 7), listed("b", std::nullopt)};
    drawings[0].label = c.label;
    // The source is locked and hidden to show the difference: the copy drops the lock but stays
    // hidden.
    drawings[0].locked = true;
    drawings[0].isVisible = false;
    const auto id = ChartDrawingEdits::duplicate(drawings, "a", clock);
    ASSERT_TRUE(id);
    ASSERT_EQ(drawings.size(), 3u);
    const ChartDrawing &copy = drawings.back();
    EXPECT_EQ(copy.id, *id);
    EXPECT_TRUE(isUuidText(copy.id));
    EXPECT_EQ(copy.label, c.copyLabel);
    EXPECT_FALSE(copy.locked);
    EXPECT_EQ(copy.isVisible, false);
    EXPECT_EQ(copy.start, drawings[0].start);
    EXPECT_EQ(copy.end, drawings[0].end);
    // One above the highest z-index in the list, 7, with the absent one counting as 0.
    EXPECT_EQ(copy.zIndex, 8);
    EXPECT_EQ(copy.createdAt, "2025-03-01T14:05:09Z");
    EXPECT_NO_THROW(copy.validate());
  }
  // Without a match there is no new id to return, and the list does not grow.
  std::vector<ChartDrawing> none{listed("a", 1)};
  EXPECT_FALSE(ChartDrawingEdits::duplicate(none, "", clock));
  EXPECT_EQ(none.size(), 1u);
}

TEST(ChartDrawingEdits, RemoveTakesEveryMatch) {
  // Unlike restyling and toggling, which stop at the first match, deleting takes both drawings
  // that share the id.
  std::vector<ChartDrawing> drawings{listed("a", 1), listed("b", 2), listed("a", 3)};
  ChartDrawingEdits::remove(drawings, "a");
  EXPECT_EQ(drawings, std::vector<ChartDrawing>{listed("b", 2)});
}

TEST(ChartDrawingEdits, StackingStepsStayWithinTheLimits) {
  // An absent z-index starts from 0, so one step up gives 1 and one step down gives -1.
  std::vector<ChartDrawing> lone{listed("a", std::nullopt)};
  ChartDrawingEdits::bringForward(lone, "a");
  EXPECT_EQ(lone[0].zIndex, 1);
  ChartDrawingEdits::bringForward(lone, "a");
  EXPECT_EQ(lone[0].zIndex, 2) << "the top moves again";
  std::vector<ChartDrawing> other{listed("a", std::nullopt)};
  ChartDrawingEdits::sendBackward(other, "a");
  EXPECT_EQ(other[0].zIndex, -1);

  // At the limits the list is renumbered in painting order (z-index, then id) before the step.
  std::vector<ChartDrawing> high{listed("c", 10000), listed("b", 5), listed("a", 5)};
  // Painting order is a, b, c, because a and b tie at 5 and the id decides. They become 0, 1, 2,
  // and b then moves above the highest, to 3. Read in list order c, b, a, that is 2, 3, 0.
  ChartDrawingEdits::bringForward(high, "b");
  EXPECT_EQ(zIndexesOf(high), (std::vector<std::optional<int>>{2, 3, 0}));
  std::vector<ChartDrawing> low{listed("a", -10000), listed("b", 4)};
  // Here a and b are renumbered to 0 and 1, and b then goes one below the lowest, to -1.
  ChartDrawingEdits::sendBackward(low, "b");
  EXPECT_EQ(zIndexesOf(low), (std::vector<std::optional<int>>{0, -1}));
  // Starting from 0, 20005 steps cannot fit below the limit of 10000, so the drawings stay valid
  // only if the list is renumbered along the way.
  for (int press = 0; press < 20005; ++press)
    ChartDrawingEdits::bringForward(low, "a");
  for (const auto &drawing : low)
    EXPECT_NO_THROW(drawing.validate());

  std::vector<ChartDrawing> untouched{listed("a", 1)};
  ChartDrawingEdits::bringForward(untouched, "missing");
  EXPECT_EQ(untouched[0].zIndex, 1);
}

TEST(ChartDrawingEdits, TreeOrderIsTopFirstWithListOrderTies) {
  // z and a tie at 0, since a has no z-index, and they stay in list order. Painting order would
  // break the same tie by id and put a first.
  const std::vector<ChartDrawing> drawings{listed("z", 0), listed("m", 2), listed("a", std::nullopt), listed("q", -1)};
  std::vector<std::string> ids;
  for (const auto &drawing : ChartDrawingEdits::treeOrder(drawings))
    ids.push_back(drawing.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"m", "z", "a", "q"}));
}

} // namespace
} // namespace lv
