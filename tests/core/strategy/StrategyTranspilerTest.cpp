// Graph to script: dependency order, naming, the fixed expression forms and the refusals.
#include "core/strategy/StrategyTranspiler.hpp"

#include "core/strategy/NativeStrategyScript.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace lv {
namespace {

using K = StrategyNodeKind;

struct TranspileGraphBuilder {
  StrategyGraph graph;
  int next = 1;

  std::string id(int n) const {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
  }
  std::string node(K kind, std::string value = "") {
    const std::string nodeId = id(next++);
    graph.nodes.push_back({nodeId, kind, {0, 0}, std::string(displayName(kind)), std::move(value)});
    return nodeId;
  }
  void wire(const std::string &from, const std::string &to, const std::string &slot) {
    graph.edges.push_back({id(1000 + next++), from, to, slot});
  }
};

// The starter graph's layout with the wiring of the editor's worked example.
void wiredStarter(TranspileGraphBuilder &g) {
  g.node(K::confidence);
  const auto change = g.node(K::priceChange24h);
  const auto gate = g.node(K::greaterThan);
  const auto zero = g.node(K::constant, "0");
  const auto ternary = g.node(K::ternary);
  const auto high = g.node(K::constant, "1.2");
  const auto low = g.node(K::constant, "0.9");
  const auto score = g.node(K::score);
  g.wire(change, gate, "lhs");
  g.wire(zero, gate, "rhs");
  g.wire(gate, ternary, "if");
  g.wire(high, ternary, "then");
  g.wire(low, ternary, "else");
  g.wire(ternary, score, "value");
}

TEST(StrategyTranspiler, Transpiles) {
  const char *missing = "The graph is missing one or more required node inputs.";
  struct Case {
    const char *description;
    std::function<void(TranspileGraphBuilder &)> build;
    StrategyTranspileResult expected;
  };
  const Case cases[] = {
      {"unwired starter",
       [](TranspileGraphBuilder &g) { g.graph = StrategyGraph::starter(); },
       {"", {"The output node is missing its value connection."}}},
      {"constant straight into score",
       [](TranspileGraphBuilder &g) { g.wire(g.node(K::constant, "0.5"), g.node(K::score), "value"); },
       {"score = 0.5", {}}},
      {"signal into score",
       [](TranspileGraphBuilder &g) { g.wire(g.node(K::confidence), g.node(K::score), "value"); },
       {"signal s1 = confidence\nscore = s1", {}}},
      {"one signal into both inputs is written once",
       [](TranspileGraphBuilder &g) {
         const auto c = g.node(K::confidence);
         const auto add = g.node(K::add);
         g.wire(c, add, "lhs");
         g.wire(c, add, "rhs");
         g.wire(add, g.node(K::score), "value");
       },
       {"signal s1 = confidence\nsignal s2 = s1 + s1\nscore = s2", {}}},
      {"comparison with one input wired",
       [](TranspileGraphBuilder &g) {
         const auto gate = g.node(K::greaterThan);
         g.wire(g.node(K::confidence), gate, "lhs");
         g.wire(gate, g.node(K::score), "value");
       },
       {"", {missing}}},
      {"input wired from a node that is gone",
       [](TranspileGraphBuilder &g) {
         const auto abs = g.node(K::abs);
         g.wire(abs, g.node(K::score), "value");
         g.graph.nodes.push_back({g.id(500), K::quantity, {}, "quantity", ""});
         g.wire(g.id(500), abs, "value");
         g.graph.nodes.pop_back();
       },
       {"", {"One or more connections reference nodes that no longer exist."}}},
      {"divide keeps its divisor away from zero",
       [](TranspileGraphBuilder &g) {
         const auto divide = g.node(K::divide);
         g.wire(g.node(K::confidence), divide, "lhs");
         g.wire(g.node(K::constant, "-2"), divide, "rhs");
         g.wire(divide, g.node(K::score), "value");
       },
       {"signal s1 = confidence\nsignal s3 = s1 / max(-2, 0.0001)\nscore = s3", {}}},
      {"starter wired as in the editor's example",
       wiredStarter,
       {"signal s1 = price_change_24h\nsignal s3 = s1 > 0 ? 1.2 : 0.9\nsignal s6 = s3 > 1 ? 1.2 : 0.9\nscore = s6",
        {}}},
      {"conditional on a plain signal tests above zero",
       [](TranspileGraphBuilder &g) {
         const auto ternary = g.node(K::ternary);
         g.wire(g.node(K::scoreDelta), ternary, "if");
         g.wire(g.node(K::constant, "2"), ternary, "then");
         g.wire(g.node(K::constant, "3"), ternary, "else");
         g.wire(ternary, g.node(K::score), "value");
       },
       {"signal s1 = score_delta\nsignal s4 = s1 > 0 ? 2 : 3\nscore = s4", {}}},
      {"functions in slot order",
       [](TranspileGraphBuilder &g) {
         const auto clamp = g.node(K::clamp);
         const auto mean = g.node(K::mean);
         const auto less = g.node(K::lessThan);
         g.wire(g.node(K::volatility30d), mean, "a");
         g.wire(g.node(K::quantity), mean, "b");
         g.wire(mean, clamp, "value");
         g.wire(g.node(K::constant, "0"), clamp, "min");
         g.wire(less, clamp, "max");
         g.wire(g.node(K::constant, "1"), less, "lhs");
         g.wire(g.node(K::constant, "2"), less, "rhs");
         g.wire(clamp, g.node(K::score), "value");
       },
       {"signal s1 = volatility_30d\nsignal s2 = quantity\nsignal s3 = mean(s1, s2)\nsignal s7 = 1 < 2 ? 1.2 : 0.9\n"
        "signal s8 = clamp(s3, 0, s7)\nscore = s8",
        {}}},
      {"later score node feeding the output",
       [](TranspileGraphBuilder &g) {
         const auto output = g.node(K::score);
         const auto inner = g.node(K::score);
         const auto add = g.node(K::add);
         g.wire(g.node(K::constant, "1"), inner, "value");
         g.wire(inner, add, "lhs");
         g.wire(g.node(K::constant, "2"), add, "rhs");
         g.wire(add, output, "value");
       },
       {"score = 1\nsignal s4 = score + 2\nscore = s4", {}}},
      {"nodes that do not feed the output add nothing",
       [](TranspileGraphBuilder &g) {
         g.node(K::quantity);
         const auto unused = g.node(K::max);
         g.wire(g.node(K::confidence), unused, "a");
         g.wire(g.node(K::constant, "7"), g.node(K::score), "value");
       },
       {"score = 7", {}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    TranspileGraphBuilder builder;
    c.build(builder);
    const auto result = StrategyTranspiler::transpile(builder.graph);
    EXPECT_EQ(result, c.expected);
  }
}

TEST(StrategyTranspiler, ComparisonFeedingAConditionalFollowsTheComparison) {
  TranspileGraphBuilder builder;
  wiredStarter(builder);
  const auto result = StrategyTranspiler::transpile(builder.graph);
  ASSERT_TRUE(result.errors.empty());
  const NativeStrategyScript script(result.script);
  EXPECT_DOUBLE_EQ(script.score(StrategyInputs{{"price_change_24h", 2}}), 1.2);
  EXPECT_DOUBLE_EQ(script.score(StrategyInputs{{"price_change_24h", -2}}), 0.9);
}

TEST(StrategyTranspiler, RepeatedScoreIsRefusedByTheLanguage) {
  TranspileGraphBuilder g;
  const auto output = g.node(K::score);
  const auto inner = g.node(K::score);
  const auto add = g.node(K::add);
  g.wire(g.node(K::constant, "1"), inner, "value");
  g.wire(inner, add, "lhs");
  g.wire(g.node(K::constant, "2"), add, "rhs");
  g.wire(add, output, "value");
  const auto validation = NativeStrategyScript::validate(StrategyTranspiler::transpile(g.graph).script);
  EXPECT_EQ(validation.errors, std::vector<std::string>{"Invalid strategy: duplicate or reserved name score"});
}

} // namespace
} // namespace lv
