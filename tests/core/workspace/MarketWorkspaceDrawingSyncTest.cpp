// Drawing synchronisation between the panes of one workspace.
#include "core/workspace/MarketWorkspaceConfiguration.hpp"
#include "tests/core/workspace/MarketWorkspaceTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace lv {
namespace {

using testing::sampleDrawing;
using testing::sampleWorkspace;
using Scope = ChartDrawingSyncScope;

// Only the parts of a drawing the sync decides: id and symbol ("-" for none).
std::vector<std::string> shape(const MarketPaneConfiguration &pane) {
  std::vector<std::string> out;
  for (const auto &drawing : pane.drawings)
    out.push_back(drawing.id + "@" + drawing.symbol.value_or("-"));
  return out;
}
// One inner list for each pane, in pane order, and drawings in their order within the pane, so a
// comparison also catches a copy put in the wrong position.
std::vector<std::vector<std::string>> shapes(const MarketWorkspaceConfiguration &workspace) {
  std::vector<std::vector<std::string>> out;
  for (const auto &pane : workspace.panes)
    out.push_back(shape(pane));
  return out;
}

// Stores `updated` as pane `from`'s list and synchronises, as the window does.
void edit(MarketWorkspaceConfiguration &workspace, std::size_t from, std::vector<ChartDrawing> updated) {
  // The old list must be copied before the next line overwrites it. The synchronisation needs both
  // lists: a drawing in the previous one and missing from the updated one is a deletion to carry
  // to the other panes.
  const std::vector<ChartDrawing> previous = workspace.panes[from].drawings;
  workspace.panes[from].drawings = updated;
  workspace.synchronizeDrawings(workspace.panes[from].id, previous, updated);
}

// A chart drawing stays in the source pane and takes its ticker; a symbol drawing goes to the
// panes whose ticker equals its symbol, or the source ticker if it has none; a workspace drawing
// goes to every pane and loses its symbol. Each case compares the lists of all panes, so a change
// in a pane that should be left alone fails too.
TEST(MarketWorkspaceDrawingSyncTest, ScopesDecideWhereEachDrawingEndsUp) {
  const std::vector<std::string> fourPanes = {"AAPL", "MSFT", "AAPL", "MSFT"};
  struct Case {
    const char *description;
    std::vector<std::string> tickers;
    std::function<void(MarketWorkspaceConfiguration &)> setUp;
    std::function<void(MarketWorkspaceConfiguration &)> act;
    std::vector<std::vector<std::string>> expected;
  };
  // Gives every pane a chart drawing with its own ticker, to show that synchronising leaves them
  // in place and puts new copies after them.
  const auto withOthers = [](MarketWorkspaceConfiguration &w) {
    for (std::size_t i = 0; i < w.panes.size(); ++i)
      w.panes[i].drawings = {sampleDrawing("own" + std::to_string(i + 1), Scope::chart, w.panes[i].ticker)};
  };
  // The drawing starts with the symbol AAPL, so an expected "W@-" shows that the synchronisation
  // cleared it and not that it was never set.
  const auto workspaceLine = [](const std::string &color = "#FF8800") {
    auto drawing = sampleDrawing("W", Scope::workspace, "AAPL");
    drawing.color = color;
    return drawing;
  };
  // With panes AAPL, MSFT, AAPL, MSFT, a symbol drawing for MSFT made in the first pane ends up in
  // the second and fourth and leaves the first. The same drawing with "msft" matches no ticker, so
  // it ends up in no pane, not even the source.
  const std::vector<Case> cases = {
      {"an unknown source changes nothing", fourPanes, withOthers,
       [](auto &w) { w.synchronizeDrawings("nope", {}, std::vector{sampleDrawing("X", Scope::workspace)}); },
       {{"own1@AAPL"}, {"own2@MSFT"}, {"own3@AAPL"}, {"own4@MSFT"}}},
      {"a chart drawing takes the source ticker and stays", {"MSFT", "AAPL", "MSFT", "NVDA"}, {},
       [](auto &w) { edit(w, 0, {sampleDrawing("C", Scope::chart)}); }, {{"C@MSFT"}, {}, {}, {}}},
      {"no scope counts as chart", {"MSFT", "AAPL", "MSFT", "NVDA"}, {},
       [](auto &w) { edit(w, 2, {sampleDrawing("C", std::nullopt, "AAPL")}); }, {{}, {}, {"C@MSFT"}, {}}},
      {"a symbol drawing without a symbol reaches the panes of the source ticker", fourPanes, withOthers,
       [](auto &w) { edit(w, 0, {w.panes[0].drawings[0], sampleDrawing("S", Scope::symbol)}); },
       {{"own1@AAPL", "S@AAPL"}, {"own2@MSFT"}, {"own3@AAPL", "S@AAPL"}, {"own4@MSFT"}}},
      {"an explicit symbol leaves the source pane of another ticker", fourPanes, {},
       [](auto &w) { edit(w, 0, {sampleDrawing("S", Scope::symbol, "MSFT")}); },
       {{}, {"S@MSFT"}, {}, {"S@MSFT"}}},
      {"symbols are case-sensitive", fourPanes, {},
       [](auto &w) { edit(w, 0, {sampleDrawing("S", Scope::symbol, "msft")}); }, {{}, {}, {}, {}}},
      {"a workspace drawing reaches every pane without a symbol", {"A", "B", "C", "D", "E", "F"}, withOthers,
       [&](auto &w) { edit(w, 3, {w.panes[3].drawings[0], workspaceLine()}); },
       {{"own1@A", "W@-"}, {"own2@B", "W@-"}, {"own3@C", "W@-"}, {"own4@D", "W@-"}, {"own5@E", "W@-"},
        {"own6@F", "W@-"}}},
      {"redrawing it replaces the copies in place", {"A", "B", "C", "D", "E", "F"},
       [&](auto &w) {
         // The workspace drawing goes in first and the others are appended after it, so it sits at
         // index 0 everywhere. A copy that was removed and appended again would end up at index 1.
         edit(w, 3, {workspaceLine()});
         for (std::size_t i = 0; i < w.panes.size(); ++i)
           w.panes[i].drawings.push_back(sampleDrawing("after" + std::to_string(i + 1), Scope::chart, "X"));
       },
       [&](auto &w) {
         // The fourth pane is the source, so its chart drawing after4 is part of the updated list
         // and changes its symbol from X to D. The drawings of the other panes are not in that
         // list and keep X.
         edit(w, 3, {workspaceLine("#0000FF"), w.panes[3].drawings[1]});
         // The colour is checked here because the shapes compared later hold only id and symbol,
         // and an old copy would look the same there.
         for (const auto &pane : w.panes)
           EXPECT_EQ(pane.drawings[0].color, "#0000FF") << pane.id;
       },
       {{"W@-", "after1@X"}, {"W@-", "after2@X"}, {"W@-", "after3@X"}, {"W@-", "after4@D"}, {"W@-", "after5@X"},
        {"W@-", "after6@X"}}},
      {"deleting it in the source removes the other copies", {"A", "B", "C", "D", "E", "F"},
       [&](auto &w) { edit(w, 0, {workspaceLine()}); }, [](auto &w) { edit(w, 0, {}); },
       {{}, {}, {}, {}, {}, {}}},
      {"narrowing workspace to chart keeps only the source copy", fourPanes,
       [&](auto &w) { edit(w, 1, {workspaceLine()}); },
       [&](auto &w) {
         // The id stays the same while the scope shrinks, so the copies in the other panes must go
         // although the drawing still exists. The one left takes MSFT, the ticker of its pane, in
         // place of AAPL.
         auto narrowed = workspaceLine();
         narrowed.syncScope = Scope::chart;
         edit(w, 1, {narrowed});
       },
       {{}, {"W@MSFT"}, {}, {}}},
      {"an emptied list of chart drawings changes no other pane", fourPanes, withOthers,
       [](auto &w) { edit(w, 0, {}); }, {{}, {"own2@MSFT"}, {"own3@AAPL"}, {"own4@MSFT"}}},
      {"a removed copy is removed whatever its scope there", fourPanes,
       [](auto &w) {
         // S first reaches the two AAPL panes, then a chart drawing with the same id is put into
         // an MSFT pane. Deleting S in the source removes all of them: the id decides, not the
         // scope or symbol of the copy.
         edit(w, 0, {sampleDrawing("S", Scope::symbol)});
         w.panes[1].drawings = {sampleDrawing("S", Scope::chart, "MSFT")};
       },
       [](auto &w) { edit(w, 0, {}); }, {{}, {}, {}, {}}},
      {"a copy is appended after existing drawings", fourPanes, withOthers,
       [](auto &w) { edit(w, 1, {w.panes[1].drawings[0], sampleDrawing("S", Scope::symbol)}); },
       {{"own1@AAPL"}, {"own2@MSFT", "S@MSFT"}, {"own3@AAPL"}, {"own4@MSFT", "S@MSFT"}}},
  };
  for (const auto &c : cases) {
    auto workspace = sampleWorkspace(c.tickers);
    // Cases that start from panes without drawings have no set-up function, and calling an empty
    // one would throw.
    if (c.setUp)
      c.setUp(workspace);
    c.act(workspace);
    EXPECT_EQ(shapes(workspace), c.expected) << c.description;
  }
}

TEST(MarketWorkspaceDrawingSyncTest, EqualCopiesAreNotRewritten) {
  auto workspace = sampleWorkspace({"AAPL", "MSFT", "AAPL", "MSFT"});
  edit(workspace, 0, {sampleDrawing("S", Scope::symbol)});
  // Reserving may move the list's storage, so it has to come before the address is taken.
  workspace.panes[2].drawings.reserve(8);
  const ChartDrawing *before = workspace.panes[2].drawings.data();
  const auto copy = workspace;
  // The previous and updated lists are the same and the AAPL copy in the third pane already
  // matches, so there is nothing to do.
  workspace.synchronizeDrawings("P1", workspace.panes[0].drawings, workspace.panes[0].drawings);
  EXPECT_EQ(workspace, copy);
  // Equal values alone would also pass if the list had been rebuilt with the same content; an
  // unchanged address shows that it was not replaced by a new one.
  EXPECT_EQ(workspace.panes[2].drawings.data(), before);
}

// With only 12 possible ids, D0 to D11, the panes often hold the same id. The scope, symbol and a
// width of 1 to 3 vary separately, so two drawings with one id frequently differ in content and
// the synchronisation has something to replace.
ChartDrawing randomDrawing(std::mt19937 &random, const std::vector<std::string> &tickers) {
  static const std::vector<std::optional<Scope>> scopes = {std::nullopt, Scope::chart, Scope::symbol,
                                                          Scope::workspace};
  auto drawing = sampleDrawing("D" + std::to_string(random() % 12), scopes[random() % scopes.size()]);
  if (random() % 2)
    drawing.symbol = tickers[random() % tickers.size()];
  drawing.width = 1 + static_cast<int>(random() % 3);
  return drawing;
}

// Compares the workspace after one run with the workspace after a second run given the same two
// lists. This covers combinations that the table of cases does not, but it says only that the
// result is stable, not that it is the right one.
TEST(MarketWorkspaceDrawingSyncTest, ASecondRunWithTheSameArgumentsChangesNothing) {
  const std::vector<std::string> tickers = {"AAPL", "MSFT", "NVDA"};
  // The fixed seed repeats the same rounds on the next run, so a failure can be reproduced.
  std::mt19937 random(20240607);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> paneTickers;
    // Six panes share three tickers, so at least one ticker is on two or more panes and symbol
    // drawings can have somewhere to go.
    for (int i = 0; i < 6; ++i)
      paneTickers.push_back(tickers[random() % tickers.size()]);
    auto workspace = sampleWorkspace(paneTickers);
    // Each pane starts with 0 to 4 drawings that no synchronisation has put in order, and an id
    // may even occur twice in one of these lists.
    for (auto &pane : workspace.panes)
      for (unsigned i = random() % 5; i > 0; --i)
        pane.drawings.push_back(randomDrawing(random, tickers));
    const std::size_t from = random() % 6;
    const std::vector<ChartDrawing> previous = workspace.panes[from].drawings;
    // A pane's own list never repeats an id (the editor makes a new UUID per drawing).
    std::vector<ChartDrawing> updated;
    for (unsigned i = random() % 6; i > 0; --i) {
      auto drawing = randomDrawing(random, tickers);
      // A drawing whose id is already in the list is skipped and not drawn again, so the updated
      // list has at most 5 entries and often fewer.
      if (std::none_of(updated.begin(), updated.end(), [&](const auto &d) { return d.id == drawing.id; }))
        updated.push_back(std::move(drawing));
    }
    // The source pane gets its new list before the call, as in edit; that helper is not used
    // because both lists are needed again for the second run.
    workspace.panes[from].drawings = updated;

    workspace.synchronizeDrawings(workspace.panes[from].id, previous, updated);
    const auto once = workspace;
    // The arguments are the original lists, although the source pane may by now hold changed
    // symbols or fewer drawings.
    workspace.synchronizeDrawings(workspace.panes[from].id, previous, updated);
    // Stops at the first round that differs and prints both states with the source pane's index.
    ASSERT_EQ(workspace, once) << "round " << round << " " << ::testing::PrintToString(shapes(once)) << " "
                               << ::testing::PrintToString(shapes(workspace)) << " from " << from;
  }
}

} // namespace
} // namespace lv
