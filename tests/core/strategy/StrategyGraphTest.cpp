// The strategy graph: kinds, wiring, the validation messages, the starter graph and the JSON form.
#include "core/strategy/StrategyGraph.hpp"

#include "core/foundation/Ids.hpp"
#include "core/foundation/JsonKit.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace lv {
namespace {

const char *kMissingOutput = "Add an output node so the graph can transpile into `score = ...`.";
const char *kDangling = "One or more connections reference nodes that no longer exist.";
const char *kBadConstant = "Constant nodes must contain a numeric value.";
const char *kUnwiredOutput = "The output node is missing its value connection.";
const char *kCycle = "The visual strategy graph contains a cycle. Connections must remain acyclic.";

std::string fixedId(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}

// Builds graphs with predictable ids.
struct GraphBuilder {
  StrategyGraph graph;
  int next = 1;

  std::string node(StrategyNodeKind kind, std::string value = "", std::string title = "") {
    const std::string id = fixedId(next++);
    graph.nodes.push_back({id, kind, {0, 0}, title.empty() ? std::string(displayName(kind)) : title, std::move(value)});
    return id;
  }
  void wire(const std::string &from, const std::string &to, const std::string &slot) {
    graph.edges.push_back({fixedId(1000 + next++), from, to, slot});
  }
};

TEST(StrategyGraph, KindTable) {
  const auto kinds = allStrategyNodeKinds();
  ASSERT_EQ(kinds.size(), 19u);
  EXPECT_EQ(kinds.front(), StrategyNodeKind::confidence);
  EXPECT_EQ(kinds.back(), StrategyNodeKind::score);
  EXPECT_EQ(displayName(StrategyNodeKind::priceChange24h), "price_change_24h");
  EXPECT_EQ(displayName(StrategyNodeKind::divide), "/");
  EXPECT_EQ(std::vector<std::string_view>(inputSlots(StrategyNodeKind::ternary).begin(),
                                          inputSlots(StrategyNodeKind::ternary).end()),
            (std::vector<std::string_view>{"if", "then", "else"}));
  EXPECT_TRUE(inputSlots(StrategyNodeKind::constant).empty());
  EXPECT_EQ(categoryLabel(StrategyNodeKind::mean), "function");
  EXPECT_EQ(categoryLabel(StrategyNodeKind::score), "output");
  EXPECT_EQ(kStrategyNodeKindDragType, "com.quillmerek.strategy-node-kind");
  for (const auto kind : kinds) {
    SCOPED_TRACE(std::string(toRaw(kind)));
    std::string quoted(toRaw(kind));
    quoted.insert(quoted.begin(), '"');
    quoted.push_back('"');
    EXPECT_EQ(strategyNodeKindDragPayload(kind), quoted);
    EXPECT_EQ(strategyNodeKindFromDragPayload(strategyNodeKindDragPayload(kind)), kind);
  }
  EXPECT_FALSE(strategyNodeKindFromDragPayload("\"Add\""));
  EXPECT_FALSE(strategyNodeKindFromDragPayload("add"));
}

TEST(StrategyGraph, ValidationMessages) {
  struct Case {
    const char *description;
    std::function<void(GraphBuilder &)> build;
    std::vector<std::string> expected;
  };
  using K = StrategyNodeKind;
  const Case cases[] = {
      {"empty graph", [](GraphBuilder &) {}, {kMissingOutput}},
      {"no output outweighs everything else",
       [](GraphBuilder &g) {
         const auto c = g.node(K::constant, "x");
         g.wire(fixedId(99), c, "value");
       },
       {kMissingOutput}},
      {"two unwired score nodes report once",
       [](GraphBuilder &g) {
         g.node(K::score);
         g.node(K::score);
       },
       {kUnwiredOutput}},
      {"only the first score node is the output",
       [](GraphBuilder &g) {
         const auto first = g.node(K::score);
         const auto second = g.node(K::score);
         g.wire(g.node(K::confidence), second, "value");
         (void)first;
       },
       {kUnwiredOutput}},
      {"empty constant",
       [](GraphBuilder &g) { g.wire(g.node(K::constant, ""), g.node(K::score), "value"); },
       {kBadConstant}},
      {"constant with a leading space",
       [](GraphBuilder &g) { g.wire(g.node(K::constant, " 1"), g.node(K::score), "value"); },
       {kBadConstant}},
      {"constant with a trailing space",
       [](GraphBuilder &g) { g.wire(g.node(K::constant, "1 "), g.node(K::score), "value"); },
       {kBadConstant}},
      {"numeric spellings accepted",
       [](GraphBuilder &g) {
         const auto out = g.node(K::score);
         const auto add = g.node(K::add);
         g.wire(add, out, "value");
         for (const char *text : {"+1", "-2.5", "1e5", "0x1p3", "inf", "NaN", "1.", ".5"})
           g.node(K::constant, text);
         g.wire(g.node(K::constant, "2"), add, "lhs");
       },
       {}},
      {"duplicate wires into one slot",
       [](GraphBuilder &g) {
         const auto gate = g.node(K::greaterThan, "", "Gate");
         g.wire(gate, g.node(K::score), "value");
         const auto c = g.node(K::confidence);
         g.wire(c, gate, "lhs");
         g.wire(c, gate, "lhs");
       },
       {"Gate has duplicate wires connected to the same input."}},
      {"wire into a slot the kind lacks",
       [](GraphBuilder &g) {
         const auto gate = g.node(K::greaterThan, "", "Gate");
         g.wire(gate, g.node(K::score), "value");
         g.wire(g.node(K::confidence), gate, "x");
       },
       {"Gate has an invalid input mapping."}},
      {"wire into a signal passes",
       [](GraphBuilder &g) {
         const auto c = g.node(K::confidence);
         g.wire(c, g.node(K::score), "value");
         g.wire(g.node(K::quantity), c, "anything");
       },
       {}},
      {"three dangling wires, one message",
       [](GraphBuilder &g) {
         const auto out = g.node(K::score);
         g.wire(g.node(K::confidence), out, "value");
         g.wire(fixedId(90), out, "x");
         g.wire(out, fixedId(91), "lhs");
         g.wire(fixedId(92), fixedId(93), "rhs");
       },
       {kDangling, "score has an invalid input mapping."}},
      {"messages sorted, lower-case titles last",
       [](GraphBuilder &g) {
         g.node(K::score);
         g.node(K::constant, "");
         const auto low = g.node(K::add, "", "adder");
         g.wire(g.node(K::quantity), low, "middle");
       },
       {kBadConstant, kUnwiredOutput, "adder has an invalid input mapping."}},
      {"operator with one input wired passes",
       [](GraphBuilder &g) {
         const auto gate = g.node(K::greaterThan);
         g.wire(gate, g.node(K::score), "value");
         g.wire(g.node(K::confidence), gate, "lhs");
       },
       {}},
      {"self-wire upstream of the output is a cycle",
       [](GraphBuilder &g) {
         const auto add = g.node(K::add);
         g.wire(add, g.node(K::score), "value");
         g.wire(add, add, "lhs");
       },
       {kCycle}},
      {"cycle through two nodes feeding the output",
       [](GraphBuilder &g) {
         const auto a = g.node(K::add);
         const auto b = g.node(K::multiply);
         g.wire(a, g.node(K::score), "value");
         g.wire(b, a, "lhs");
         g.wire(a, b, "rhs");
       },
       {kCycle}},
      {"cycle away from the output is not reported",
       [](GraphBuilder &g) {
         g.wire(g.node(K::confidence), g.node(K::score), "value");
         const auto a = g.node(K::add);
         const auto b = g.node(K::add);
         g.wire(a, b, "lhs");
         g.wire(b, a, "lhs");
       },
       {}},
      {"shared upstream node is no cycle",
       [](GraphBuilder &g) {
         const auto c = g.node(K::confidence);
         const auto add = g.node(K::add);
         g.wire(add, g.node(K::score), "value");
         g.wire(c, add, "lhs");
         g.wire(c, add, "rhs");
       },
       {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    GraphBuilder builder;
    c.build(builder);
    EXPECT_EQ(builder.graph.validationErrors(), c.expected);
  }
}

TEST(StrategyGraph, StarterGraph) {
  const StrategyGraph &starter = StrategyGraph::starter();
  EXPECT_EQ(&starter, &StrategyGraph::starter());
  ASSERT_EQ(starter.nodes.size(), 8u);
  EXPECT_TRUE(starter.edges.empty());
  EXPECT_EQ(starter.validationErrors(), std::vector<std::string>{kUnwiredOutput});
  EXPECT_EQ(starter.nodes[2].type, StrategyNodeKind::greaterThan);
  EXPECT_EQ(starter.nodes[2].title, ">");
  EXPECT_EQ(starter.nodes[5].value, "1.2");
  EXPECT_EQ(starter.nodes[7].position, (StrategyPoint{820, 200}));
  ASSERT_NE(starter.outputNode(), nullptr);
  EXPECT_EQ(starter.outputNode()->id, starter.nodes[7].id);
  for (const auto &node : starter.nodes)
    EXPECT_TRUE(isUuidText(node.id));
}

TEST(StrategyGraph, ConnectFirstAvailableInput) {
  GraphBuilder g;
  const auto source = g.node(StrategyNodeKind::confidence);
  const auto clamp = g.node(StrategyNodeKind::clamp);
  const auto constant = g.node(StrategyNodeKind::constant, "1");
  StrategyGraph &graph = g.graph;
  for (const char *slot : {"value", "min", "max"}) {
    SCOPED_TRACE(slot);
    ASSERT_TRUE(graph.connectFirstAvailableInput(source, clamp));
    EXPECT_EQ(graph.edges.back().toInput, slot);
    EXPECT_EQ(graph.edges.back().fromNodeID, source);
    EXPECT_TRUE(isUuidText(graph.edges.back().id));
  }
  const StrategyGraph full = graph;
  EXPECT_FALSE(graph.connectFirstAvailableInput(source, clamp));
  EXPECT_FALSE(graph.connectFirstAvailableInput(clamp, clamp));
  EXPECT_FALSE(graph.connectFirstAvailableInput(clamp, source));
  EXPECT_FALSE(graph.connectFirstAvailableInput(clamp, constant));
  EXPECT_FALSE(graph.connectFirstAvailableInput(fixedId(77), clamp));
  EXPECT_EQ(graph, full);
  ASSERT_EQ(graph.inboundConnections(clamp).size(), 3u);
  EXPECT_EQ(graph.connection(clamp, "min"), &graph.edges[1]);
  EXPECT_EQ(graph.connection(clamp, "lhs"), nullptr);
}

TEST(StrategyGraph, JsonRoundTripAndStrictDecoding) {
  StrategyGraph graph = StrategyGraph::starter();
  ASSERT_TRUE(graph.connectFirstAvailableInput(graph.nodes[1].id, graph.nodes[2].id));
  const auto json = encodeJson(graph);
  EXPECT_TRUE(json.at("nodes").at(3).at("position").is_array());
  EXPECT_EQ(decodeJsonText<StrategyGraph>(encodeJsonText(graph)), graph);

  const std::string id = fixedId(1);
  const std::string node = R"({"id":")" + id + R"(","type":"add","position":[1,2],"title":"+","value":""})";
  const auto lowered = decodeJsonText<StrategyNode>(
      R"({"id":"0000000a-0000-4000-8000-00000000000b","type":"add","position":[1,2],"title":"+","value":""})");
  EXPECT_EQ(lowered.id, "0000000A-0000-4000-8000-00000000000B");
  EXPECT_EQ(decodeJsonText<StrategyNode>(node).position, (StrategyPoint{1, 2}));

  struct Case {
    const char *description;
    std::string text;
    const char *message;
  };
  const Case cases[] = {
      {"unknown kind",
       R"({"nodes":[{"id":")" + id + R"(","type":"power","position":[0,0],"title":"","value":""}],"edges":[]})",
       "expected one of the known values, not \"power\" at nodes[0].type"},
      {"missing value", R"({"nodes":[{"id":")" + id + R"(","type":"add","position":[0,0],"title":""}],"edges":[]})",
       "expected value at nodes[0].value"},
      {"malformed id",
       R"({"nodes":[],"edges":[{"id":"x","fromNodeID":")" + id + R"(","toNodeID":")" + id + R"(","toInput":"a"}]})",
       "expected UUID text at edges[0].id"},
      {"position of three numbers",
       R"({"nodes":[{"id":")" + id + R"(","type":"add","position":[0,0,0],"title":"","value":""}],"edges":[]})",
       "expected two-element array of numbers at nodes[0].position"},
      {"no edges key", R"({"nodes":[]})", "expected value at edges"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    try {
      decodeJsonText<StrategyGraph>(c.text);
      ADD_FAILURE() << "decoded";
    } catch (const JsonDecodeError &error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

} // namespace
} // namespace lv
