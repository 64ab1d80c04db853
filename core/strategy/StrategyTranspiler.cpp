// The graph-to-script transpiler: emits each node feeding the output once, inputs first.
#include "core/strategy/StrategyTranspiler.hpp"

#include <map>
#include <optional>

namespace lv {
namespace {

const char *kMissingInputs = "The graph is missing one or more required node inputs.";

bool isComparison(StrategyNodeKind kind) {
  return kind == StrategyNodeKind::greaterThan || kind == StrategyNodeKind::lessThan;
}

class Emitter {
public:
  explicit Emitter(const StrategyGraph &graph) : graph_(graph) {}

  std::optional<std::string> emit(const StrategyNode &node) {
    if (const auto it = memo_.find(node.id); it != memo_.end())
      return it->second;
    switch (node.type) {
    case StrategyNodeKind::confidence:
    case StrategyNodeKind::priceChange24h:
    case StrategyNodeKind::volatility30d:
    case StrategyNodeKind::scoreDelta:
    case StrategyNodeKind::quantity: {
      std::string name = nextName();
      addLine("signal " + name + " = " + std::string(displayName(node.type)));
      return remember(node, std::move(name));
    }
    case StrategyNodeKind::constant:
      return remember(node, node.value);
    case StrategyNodeKind::score:
      return emitScore(node);
    case StrategyNodeKind::add:
    case StrategyNodeKind::subtract:
    case StrategyNodeKind::multiply:
    case StrategyNodeKind::divide:
    case StrategyNodeKind::greaterThan:
    case StrategyNodeKind::lessThan:
    case StrategyNodeKind::ternary:
    case StrategyNodeKind::clamp:
    case StrategyNodeKind::mean:
    case StrategyNodeKind::abs:
    case StrategyNodeKind::min:
    case StrategyNodeKind::max:
      return emitOperation(node);
    }
    return std::nullopt;
  }

  const std::string &script() const { return script_; }

private:
  const StrategyGraph &graph_;
  std::map<std::string, std::string> memo_;
  std::string script_;

  void addLine(const std::string &line) {
    if (!script_.empty())
      script_ += '\n';
    script_ += line;
  }

  std::optional<std::string> emitScore(const StrategyNode &node) {
    const StrategyConnection *wire = graph_.connection(node.id, "value");
    const StrategyNode *source = wire ? graph_.node(wire->fromNodeID) : nullptr;
    if (!source)
      return std::nullopt;
    const auto text = emit(*source);
    if (!text)
      return std::nullopt;
    addLine("score = " + *text);
    return remember(node, "score");
  }

  std::string nextName() const {
    std::string name = std::to_string(memo_.size() + 1);
    name.insert(name.begin(), 's');
    return name;
  }

  std::string remember(const StrategyNode &node, std::string text) {
    memo_.emplace(node.id, text);
    return text;
  }

  std::optional<std::string> emitOperation(const StrategyNode &node) {
    const auto slots = inputSlots(node.type);
    std::vector<std::string> arguments;
    bool conditionIsComparison = false;
    for (const std::string_view slot : slots) {
      const StrategyConnection *wire = graph_.connection(node.id, slot);
      const StrategyNode *source = wire ? graph_.node(wire->fromNodeID) : nullptr;
      if (!source)
        continue;
      if (const auto text = emit(*source)) {
        arguments.push_back(*text);
        if (slot == "if")
          conditionIsComparison = isComparison(source->type);
      }
    }
    if (arguments.size() != slots.size())
      return std::nullopt;
    const std::string expression = expressionFor(node, arguments, conditionIsComparison);
    const std::string name = nextName();
    addLine("signal " + name + " = " + expression);
    return remember(node, name);
  }

  // A comparison node yields 1.2 or 0.9, both above 0, so a conditional fed by one tests it
  // against 1: testing "> 0" would always take the then-branch.
  static std::string expressionFor(const StrategyNode &node, const std::vector<std::string> &args,
                                   bool conditionIsComparison) {
    switch (node.type) {
    case StrategyNodeKind::add:
      return args[0] + " + " + args[1];
    case StrategyNodeKind::subtract:
      return args[0] + " - " + args[1];
    case StrategyNodeKind::multiply:
      return args[0] + " * " + args[1];
    case StrategyNodeKind::divide:
      return args[0] + " / max(" + args[1] + ", 0.0001)";
    case StrategyNodeKind::greaterThan:
      return args[0] + " > " + args[1] + " ? 1.2 : 0.9";
    case StrategyNodeKind::lessThan:
      return args[0] + " < " + args[1] + " ? 1.2 : 0.9";
    case StrategyNodeKind::ternary:
      return args[0] + (conditionIsComparison ? " > 1 ? " : " > 0 ? ") + args[1] + " : " + args[2];
    case StrategyNodeKind::clamp:
      return "clamp(" + args[0] + ", " + args[1] + ", " + args[2] + ")";
    case StrategyNodeKind::mean:
      return "mean(" + args[0] + ", " + args[1] + ")";
    case StrategyNodeKind::min:
      return "min(" + args[0] + ", " + args[1] + ")";
    case StrategyNodeKind::max:
      return "max(" + args[0] + ", " + args[1] + ")";
    case StrategyNodeKind::abs:
      return "abs(" + args[0] + ")";
    case StrategyNodeKind::confidence:
    case StrategyNodeKind::priceChange24h:
    case StrategyNodeKind::volatility30d:
    case StrategyNodeKind::scoreDelta:
    case StrategyNodeKind::quantity:
    case StrategyNodeKind::constant:
    case StrategyNodeKind::score:
      break;
    }
    return args.empty() ? node.value : args[0];
  }
};

} // namespace

StrategyTranspileResult StrategyTranspiler::transpile(const StrategyGraph &graph) {
  auto errors = graph.validationErrors();
  if (!errors.empty())
    return {"", std::move(errors)};
  Emitter emitter(graph);
  if (!emitter.emit(*graph.outputNode()))
    return {"", {kMissingInputs}};
  return {emitter.script(), {}};
}

} // namespace lv
