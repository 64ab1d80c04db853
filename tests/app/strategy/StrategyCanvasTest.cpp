// The canvas offscreen: drops, node drags, click wiring, the node sheet and the script it transpiles to.
#include "app/strategy/StrategyCanvasView.hpp"

#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/strategy/StrategyCanvasGeometry.hpp"
#include "app/strategy/StrategyNodeEditor.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "core/strategy/StrategyTranspiler.hpp"

#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace lv {
namespace {

// A host that owns the graph and counts what the canvas tells it.
struct CanvasHost {
  // The canvas reads and writes this copy through the binding. A test may also edit it directly,
  // but must then call refresh() for the canvas to show the edit.
  StrategyGraph graph;
  int changes = 0;
  int writes = 0;
  // Declared after the graph so that it is destroyed first, because its callbacks reach the graph
  // and the counters through this. For the same reason a host must stay where it was built: moving
  // one would leave the callbacks pointing at the old object.
  std::unique_ptr<StrategyCanvasView> view;

  explicit CanvasHost(StrategyGraph initial = {}) : graph(std::move(initial)) {
    view = std::make_unique<StrategyCanvasView>(
        StrategyGraphBinding{[this] { return graph; },
                             [this](const StrategyGraph &next) {
                               // The write lands here before onChange runs. The equality check in
                               // the other callback holds that order, so a canvas that notified
                               // first would fail every test that changes the graph.
                               graph = next;
                               ++writes;
                             }},
        [this](const StrategyGraph &next) {
          EXPECT_EQ(next, graph) << "onChange must see the written graph";
          ++changes;
        });
    view->resize(800, 420);
    view->show();
    // Lets the show and resize events run, so the canvas has its geometry before a test aims at a
    // card.
    QApplication::processEvents();
  }

  StrategyCanvasArea &canvas() { return *view->canvas(); }

  // Takes ownership of the raw pointer and frees the data on return, whether or not the drop is
  // accepted.
  bool drop(QMimeData *data, QPointF at) {
    std::unique_ptr<QMimeData> owned(data);
    // The drop handler itself: a real drop needs a live drag session, which offscreen has not.
    return canvas().dropKind(*owned, at);
  }

  // Returns the new node's id, relying on an accepted drop appending to the end of the node list.
  // Tests use these ids for clicks and for comparing wires.
  std::string dropKind(StrategyNodeKind kind, QPointF at) {
    EXPECT_TRUE(drop(strategyNodeKindMimeData(kind), at));
    return graph.nodes.back().id;
  }

  void mouse(QEvent::Type type, QPointF at) {
    // Qt separates the button that caused an event from the buttons held after it. A move has no
    // causing button but still holds the left one, which makes it a drag, while a release is
    // caused by the left button and leaves none held.
    QMouseEvent event(type, at, canvas().mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers synchronously, so a test can check the graph on the next line. It does
    // not take ownership, which is why a stack event is fine.
    QApplication::sendEvent(&canvas(), &event);
  }

  // Computed from the node's current position, so it stays right after a drag. The id must belong
  // to a node still in the graph, since the lookup is dereferenced unchecked.
  QPointF centreOf(const std::string &id) { return canvas().cardRect(*graph.node(id)).center(); }

  // Press and release land on the same point, with no move between them, so the canvas cannot take
  // the pair for a drag.
  void click(const std::string &id) {
    mouse(QEvent::MouseButtonPress, centreOf(id));
    mouse(QEvent::MouseButtonRelease, centreOf(id));
  }

  std::vector<std::string> bannerTexts() {
    std::vector<std::string> texts;
    for (PremiumStatusBanner *banner : view->banners())
      texts.push_back((banner->title() + " | " + banner->subtitle()).toStdString());
    return texts;
  }
};

TEST(StrategyCanvasTest, StarterGraphShowsItsOneIssue) {
  CanvasHost host(StrategyGraph::starter());
  EXPECT_EQ(host.graph.nodes.size(), 8u);
  // Comparing the whole list also proves that there is no second banner.
  EXPECT_EQ(host.bannerTexts(), std::vector<std::string>{"Graph issue | The output node is missing its value connection."});
  EXPECT_EQ(host.view->paletteItems().size(), 16u);
  EXPECT_EQ(host.view->paletteItems().front()->kind(), StrategyNodeKind::confidence);
  EXPECT_EQ(host.view->paletteItems().back()->kind(), StrategyNodeKind::score);
}

// The drop point becomes the card's top-left corner, then is clamped to the canvas. With a 600 by
// 360 canvas x ends between 20 and 430 and y between 20 and 290, so a drop at (590, 100) lands at
// (430, 100): only the coordinate out of range moves.
TEST(StrategyCanvasTest, DropsPlaceClampedNodes) {
  struct Case {
    const char *what;
    StrategyNodeKind kind;
    QPointF at;
    StrategyPoint expected;
    std::string value;
  } cases[] = {
      {"near the top-left corner", StrategyNodeKind::add, {5, 5}, {20, 20}, ""},
      {"past the right edge", StrategyNodeKind::constant, {590, 100}, {430, 100}, "1.0"},
      {"past the bottom", StrategyNodeKind::score, {100, 400}, {100, 290}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CanvasHost host;
    // The expected corners depend on this size, so it must be set before the drop.
    host.canvas().resize(600, 360);
    host.dropKind(c.kind, c.at);
    ASSERT_EQ(host.graph.nodes.size(), 1u);
    const StrategyNode &node = host.graph.nodes.front();
    EXPECT_EQ(node.type, c.kind);
    EXPECT_EQ(node.position, c.expected);
    EXPECT_EQ(node.title, displayName(c.kind));
    EXPECT_EQ(node.value, c.value);
    // 36 characters is the length of a hyphenated UUID: 32 hex digits and 4 hyphens.
    EXPECT_EQ(node.id.size(), 36u);
    EXPECT_EQ(host.changes, 1);
  }
}

// Each row fails for one reason: a good payload offered only as plain text, a well-formed JSON
// string naming no kind, and a kind name without the quotes JSON needs. A refusal must leave the
// graph empty and report no change.
TEST(StrategyCanvasTest, DropWithoutKindIsRefused) {
  struct Case {
    const char *what;
    QByteArray payload;
    bool withType;
  } cases[] = {{"other type only", "\"add\"", false}, {"unknown kind", "\"pow\"", true}, {"not JSON", "add", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CanvasHost host;
    auto *data = new QMimeData;
    if (c.withType)
      data->setData("com.quillmerek.strategy-node-kind", c.payload);
    else
      data->setText(QString::fromUtf8(c.payload));
    EXPECT_FALSE(host.drop(data, {100, 100}));
    EXPECT_TRUE(host.graph.nodes.empty());
    EXPECT_EQ(host.changes, 0);
  }
}

// A click on a node with nothing selected picks it as the source, and a click on a second node
// with a free input wires the two and clears the selection. The four drops and three wires give
// the seven changes expected below.
TEST(StrategyCanvasTest, ClickWiringTranspilesAndRemovalBreaksIt) {
  CanvasHost host;
  const std::string price = host.dropKind(StrategyNodeKind::priceChange24h, {40, 40});
  const std::string one = host.dropKind(StrategyNodeKind::constant, {40, 200});
  const std::string minus = host.dropKind(StrategyNodeKind::subtract, {260, 100});
  const std::string score = host.dropKind(StrategyNodeKind::score, {480, 100});
  EXPECT_EQ(host.changes, 4);

  host.click(price);
  EXPECT_EQ(host.view->selectedOutputNodeID(), price);
  host.click(minus);
  EXPECT_FALSE(host.view->selectedOutputNodeID());
  ASSERT_EQ(host.graph.edges.size(), 1u);
  // Wires fill inputs in order: the first source clicked becomes the left operand and the next the
  // right, which decides the sign of the subtraction.
  EXPECT_EQ(host.graph.edges[0].toInput, "lhs");
  host.click(one);
  host.click(minus);
  // The click before this one finished the wire from the constant and cleared the selection, so
  // this second click on the same node starts a new wire from it.
  host.click(minus);
  host.click(score);
  EXPECT_EQ(host.changes, 7);
  ASSERT_EQ(host.graph.edges.size(), 3u);
  EXPECT_EQ(host.graph.edges[1].toInput, "rhs");

  EXPECT_TRUE(host.bannerTexts().empty());
  // The constant is written inline as 1.0 and gets no signal of its own, which is why the script
  // goes from s1 to s3.
  EXPECT_EQ(StrategyTranspiler::transpile(host.graph).script,
            "signal s1 = price_change_24h\nsignal s3 = s1 - 1.0\nscore = s3");

  // The host removes the subtract node and its wires; the canvas shows the broken graph at once.
  std::erase_if(host.graph.nodes, [&](const StrategyNode &node) { return node.id == minus; });
  // The wires go with the node, so none is left pointing at a missing id. The score node then has
  // no input, which is the issue the banner reports.
  std::erase_if(host.graph.edges, [&](const StrategyConnection &edge) { return edge.fromNodeID == minus || edge.toNodeID == minus; });
  // The edit above bypassed the binding, so the canvas has to be told to read the graph again.
  host.view->refresh();
  EXPECT_EQ(host.bannerTexts(), std::vector<std::string>{"Graph issue | The output node is missing its value connection."});
  EXPECT_FALSE(StrategyTranspiler::transpile(host.graph).errors.empty());
}

// Starts with both inputs of the comparison taken, so no click can add a wire: edges stay at 2 and
// changes at 0 in each row. Only the selection varies. A second click on the same node clears it,
// a node without inputs takes it over, and a full target drops it. In the last row the full target
// has cleared it, so the constant clicked next becomes a fresh selection.
TEST(StrategyCanvasTest, TapStateMachine) {
  struct Case {
    const char *what;
    std::vector<int> clicks; // indexes into signal, signal, full ">", constant
    size_t edges;
    int changes;
    int selected; // index of the selected node after the clicks, or -1
  } cases[] = {
      {"same node twice", {0, 0}, 2, 0, -1},
      {"second signal takes the selection", {0, 1}, 2, 0, 1},
      {"full target drops it", {3, 2}, 2, 0, -1},
      {"signal into full target then constant", {0, 2, 3}, 2, 0, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CanvasHost host;
    std::vector<std::string> ids = {host.dropKind(StrategyNodeKind::confidence, {40, 40}),
                                    host.dropKind(StrategyNodeKind::quantity, {40, 140}),
                                    host.dropKind(StrategyNodeKind::greaterThan, {260, 80}),
                                    host.dropKind(StrategyNodeKind::constant, {40, 260})};
    // Wired on the graph itself rather than by clicks, so the canvas starts with nothing selected.
    ASSERT_TRUE(host.graph.connectFirstAvailableInput(ids[0], ids[2]));
    ASSERT_TRUE(host.graph.connectFirstAvailableInput(ids[1], ids[2]));
    // Discards the four changes reported by the drops, leaving only what the clicks cause.
    host.changes = 0;
    for (int index : c.clicks)
      host.click(ids[size_t(index)]);
    EXPECT_EQ(host.graph.edges.size(), c.edges);
    EXPECT_EQ(host.changes, c.changes);
    EXPECT_EQ(host.view->selectedOutputNodeID(), c.selected < 0 ? std::nullopt : std::optional(ids[size_t(c.selected)]));
  }
}

// The selection holds an id, which can outlive its node. The click on the target must use up that
// stale selection: no wire, no change reported, and the target not selected in its place.
TEST(StrategyCanvasTest, VanishedSourceDropsSelectionWithoutWire) {
  CanvasHost host;
  const std::string source = host.dropKind(StrategyNodeKind::confidence, {40, 40});
  const std::string target = host.dropKind(StrategyNodeKind::abs, {260, 40});
  host.click(source);
  // The source was dropped first, so it is the front node.
  host.graph.nodes.erase(host.graph.nodes.begin());
  host.view->refresh();
  const int before = host.changes;
  host.click(target);
  EXPECT_FALSE(host.view->selectedOutputNodeID());
  EXPECT_TRUE(host.graph.edges.empty());
  EXPECT_EQ(host.changes, before);
}

TEST(StrategyCanvasTest, DraggingACardReportsEveryStepAndStaysInside) {
  CanvasHost host;
  host.canvas().resize(600, 360);
  const std::string id = host.dropKind(StrategyNodeKind::add, {100, 100});
  host.changes = 0;
  const QPointF start = host.centreOf(id);
  host.mouse(QEvent::MouseButtonPress, start);
  host.mouse(QEvent::MouseMove, start + QPointF(4, 0)); // below the 10-point threshold
  EXPECT_EQ(host.changes, 0);
  host.mouse(QEvent::MouseMove, QPointF(300, 200));
  // The press was at the card's centre, 75 right of and 28 below its corner, so a pointer at (300,
  // 200) puts the corner at (225, 172).
  EXPECT_EQ(host.graph.nodes[0].position, (StrategyPoint{225, 172}));
  host.mouse(QEvent::MouseMove, QPointF(900, -50));
  // Unclamped, the corner would be at (825, -78). Both coordinates are pulled back to the limits
  // that apply to drops.
  EXPECT_EQ(host.graph.nodes[0].position, (StrategyPoint{430, 20}));
  host.mouse(QEvent::MouseButtonRelease, QPointF(900, -50));
  // One change for each move past the threshold; the release adds none.
  EXPECT_EQ(host.changes, 2);
  EXPECT_FALSE(host.view->selectedOutputNodeID()) << "a drag is not a click";
}

TEST(StrategyCanvasTest, NodeSheetSavesEditedCopy) {
  CanvasHost host;
  const std::string id = host.dropKind(StrategyNodeKind::constant, {40, 40});
  host.changes = 0;
  // The double-click event alone opens the sheet, without the press and release a real one would
  // bring.
  host.mouse(QEvent::MouseButtonDblClick, host.centreOf(id));
  ASSERT_TRUE(host.view->editingNode());
  StrategyNodeEditor *editor = host.view->nodeEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->titleField()->text().toStdString(), displayName(StrategyNodeKind::constant));
  EXPECT_EQ(editor->valueField()->text(), "1.0");
  EXPECT_EQ(editor->saveButton()->objectName(), "save_strategy_node");
  // An empty title is kept as typed and does not fall back to the kind's display name.
  editor->titleField()->setText("");
  editor->valueField()->setText("2.5");
  editor->saveButton()->click();
  QApplication::processEvents();
  EXPECT_FALSE(host.view->editingNode());
  EXPECT_EQ(host.graph.nodes[0].title, "");
  EXPECT_EQ(host.graph.nodes[0].value, "2.5");
  EXPECT_EQ(host.graph.nodes[0].type, StrategyNodeKind::constant);
  // Two fields were edited but one change is reported, so the edits reach the graph together on
  // Save.
  EXPECT_EQ(host.changes, 1);

  // An edit saved after its node vanished changes nothing.
  StrategyNode ghost = host.graph.nodes[0];
  // The saved copy still carries the old id. Saving must not bring the node back.
  host.graph.nodes.clear();
  host.view->saveEditedNode(ghost);
  EXPECT_TRUE(host.graph.nodes.empty());
  EXPECT_EQ(host.changes, 1);
}

// The bend is half the horizontal distance, but at least 60. A gap of 300 gives 150, a gap of 100
// would give 50 and is raised to 60, and a target to the left has a negative gap, so it also gets
// 60.
TEST(StrategyCanvasTest, WireCurves) {
  struct Case {
    const char *what;
    QPointF from, to;
    double bend;
  } cases[] = {
      {"backwards wire bends 60", {550, 28}, {100, 28}, 60},
      {"short wire bends 60", {0, 0}, {100, 50}, 60},
      {"long wire bends half", {0, 0}, {300, 50}, 150},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const QPainterPath path = strategyWirePath(c.from, c.to);
    // A single cubic curve is stored as four elements: the start, two control points and the end.
    // The assertion guards the indexed reads below.
    ASSERT_EQ(path.elementCount(), 4);
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(c.from.x() + c.bend, c.from.y()));
    EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(c.to.x() - c.bend, c.to.y()));
    EXPECT_EQ(QPointF(path.elementAt(3)), c.to);
  }
  StrategyNode node;
  node.position = {400, 10};
  // A wire leaves from the right edge, 150 across, and enters at the left edge, both 28 down:
  // (400, 10) gives (550, 38) and (400, 38).
  EXPECT_EQ(strategyWireStart(node), QPointF(550, 38));
  EXPECT_EQ(strategyWireEnd(node), QPointF(400, 38));
}

// A chain of 98 operators over signals into one output: what every drag step revalidates.
TEST(StrategyCanvasTest, HundredNodeGraphValidatesAndTranspilesWithinAFrameBudget) {
  StrategyGraph graph;
  auto add = [&](StrategyNodeKind kind) {
    StrategyNode node;
    // Pads the node's index to 12 digits, so each id is unique and has the usual 36 characters.
    // Node 7 ends in 000000000007.
    node.id = "00000000-0000-0000-0000-" + std::string(12 - std::to_string(graph.nodes.size()).size(), '0') +
              std::to_string(graph.nodes.size());
    node.type = kind;
    node.title = std::string(displayName(kind));
    graph.nodes.push_back(node);
    return node.id;
  };
  std::string last = add(StrategyNodeKind::priceChange24h);
  const std::string signal = add(StrategyNodeKind::volatility30d);
  // Starting from two signals, the loop adds 97 operators, and the score node brings the total to
  // 100. Each operator takes the previous result and the shared signal, so the chain is as deep as
  // it is long.
  while (graph.nodes.size() < 99) {
    const std::string next = add(graph.nodes.size() % 2 ? StrategyNodeKind::add : StrategyNodeKind::multiply);
    ASSERT_TRUE(graph.connectFirstAvailableInput(last, next));
    ASSERT_TRUE(graph.connectFirstAvailableInput(signal, next));
    last = next;
  }
  ASSERT_TRUE(graph.connectFirstAvailableInput(last, add(StrategyNodeKind::score)));
  ASSERT_EQ(graph.nodes.size(), 100u);

  double best = 1e9;
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const auto issues = graph.validationErrors();
    const auto result = StrategyTranspiler::transpile(graph);
    // The clock stops before the assertions, so their cost is not counted.
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(issues.empty());
    ASSERT_TRUE(result.errors.empty());
    ASSERT_NE(result.script.find("score = s"), std::string::npos);
    // The fastest of five runs is kept, so a pause caused by the machine does not fail the test.
    best = std::min(best, ms);
  }
  EXPECT_LT(best, 5.0);
}

// In the node sheet Return in either entry saves the node, as the sheet's Save does.
TEST(StrategyCanvasTest, ReturnInTheNodeSheetSavesTheNode) {
  for (const bool inTitle : {true, false}) {
    SCOPED_TRACE(inTitle ? "title" : "value");
    CanvasHost host;
    const std::string id = host.dropKind(StrategyNodeKind::constant, {40, 40});
    host.mouse(QEvent::MouseButtonDblClick, host.centreOf(id));
    StrategyNodeEditor *editor = host.view->nodeEditor();
    ASSERT_NE(editor, nullptr);
    QLineEdit *entry = (inTitle ? editor->titleField() : editor->valueField())->lineEdit();
    // The spy must exist before the key press. A count of exactly one shows that Return goes
    // through the Save button and does not trigger it twice.
    QSignalSpy clicks(editor->saveButton(), &QAbstractButton::clicked);
    QTest::keyClick(entry, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_FALSE(host.view->editingNode());
  }
}

} // namespace
} // namespace lv
