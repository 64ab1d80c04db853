// Compiles parsed strategy statements into register code, twice: once with every input
// read checked, once for frames whose inputs are all finite.
#include "core/strategy/StrategyScriptCompiler.hpp"

#include "core/strategy/NativeStrategyError.hpp"

#include <bit>
#include <cassert>
#include <cmath>
#include <map>
#include <optional>

namespace lv {
namespace {

using Expression = NativeStrategyScript::Expression;
using Kind = Expression::Kind;

struct Comparison {
  std::string_view text;
  ScriptOpCode value;
  ScriptOpCode select;
  ScriptOpCode jumpUnless;
};

constexpr Comparison kComparisons[] = {
    {">", ScriptOpCode::greater, ScriptOpCode::selectGreater, ScriptOpCode::jumpUnlessGreater},
    {"<", ScriptOpCode::less, ScriptOpCode::selectLess, ScriptOpCode::jumpUnlessLess},
    {">=", ScriptOpCode::greaterEqual, ScriptOpCode::selectGreaterEqual, ScriptOpCode::jumpUnlessGreaterEqual},
    {"<=", ScriptOpCode::lessEqual, ScriptOpCode::selectLessEqual, ScriptOpCode::jumpUnlessLessEqual},
    {"==", ScriptOpCode::equal, ScriptOpCode::selectEqual, ScriptOpCode::jumpUnlessEqual},
    {"!=", ScriptOpCode::notEqual, ScriptOpCode::selectNotEqual, ScriptOpCode::jumpUnlessNotEqual},
};

const Comparison *comparisonOf(const Expression &node) {
  if (node.kind != Kind::binary)
    return nullptr;
  for (const auto &entry : kComparisons)
    if (entry.text == node.text)
      return &entry;
  return nullptr;
}

bool readsNothing(const Expression &node) {
  if (node.kind == Kind::variable)
    return false;
  for (const auto &operand : node.operands)
    if (!readsNothing(operand))
      return false;
  return true;
}

class Compiler {
public:
  explicit Compiler(const StrategyInputSet &inputs) {
    for (const auto &name : inputs) {
      inputSlots_.emplace(name, static_cast<std::uint32_t>(program_.frameTemplate.size()));
      program_.inputNames.push_back(name);
      program_.frameTemplate.push_back(missingScriptInput());
    }
  }

  ScriptProgram finish(const std::vector<NativeStrategyScript::Statement> &statements) {
    // Both code lists share the statement slots and constants, so they share one frame.
    std::vector<std::uint32_t> statementSlots;
    for (std::size_t i = 0; i < statements.size(); ++i)
      statementSlots.push_back(newSlot(0));
    program_.ops = compileAll(statements, statementSlots, true);
    program_.fastOps = compileAll(statements, statementSlots, false);
    program_.scoreSlot = statementSlots.back();
    return std::move(program_);
  }

private:
  ScriptProgram program_;
  std::map<std::string, std::uint32_t, std::less<>> inputSlots_;
  std::map<std::string, std::uint32_t, std::less<>> statementSlots_;
  std::map<std::uint64_t, std::uint32_t> constants_;
  std::vector<ScriptOp> ops_;
  bool checkInputs_ = true;

  std::vector<ScriptOp> compileAll(const std::vector<NativeStrategyScript::Statement> &statements,
                                   const std::vector<std::uint32_t> &slots, bool checkInputs) {
    checkInputs_ = checkInputs;
    ops_.clear();
    statementSlots_.clear();
    for (std::size_t i = 0; i < statements.size(); ++i) {
      // A statement cannot read itself, so its slot is a safe target for its own code.
      const std::uint32_t result = emit(statements[i].expression, slots[i]);
      if (result != slots[i])
        op(ScriptOpCode::move, slots[i], result);
      statementSlots_.insert_or_assign(statements[i].name, slots[i]);
    }
    op(ScriptOpCode::halt);
    assignScriptOpEntries(ops_);
    return std::move(ops_);
  }

  std::uint32_t newSlot(double initial) {
    program_.frameTemplate.push_back(initial);
    return static_cast<std::uint32_t>(program_.frameTemplate.size() - 1);
  }

  std::uint32_t constant(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    if (const auto it = constants_.find(bits); it != constants_.end())
      return it->second;
    const std::uint32_t slot = newSlot(value);
    constants_.emplace(bits, slot);
    return slot;
  }

  std::size_t op(ScriptOpCode code, std::uint32_t dst = 0, std::uint32_t a = 0, std::uint32_t b = 0,
                 std::uint32_t c = 0, std::uint32_t d = 0) {
    ops_.push_back({code, 0, dst, a, b, c, d});
    return ops_.size() - 1;
  }

  void patchTarget(std::size_t jump) { ops_[jump].c = static_cast<std::uint32_t>(ops_.size()); }

  std::uint32_t destination(std::optional<std::uint32_t> target) { return target ? *target : newSlot(0); }

  bool isInput(const std::string &name) const { return !statementSlots_.contains(name); }

  std::uint32_t variableSlot(const std::string &name) const {
    if (const auto it = statementSlots_.find(name); it != statementSlots_.end())
      return it->second;
    const auto it = inputSlots_.find(name);
    assert(it != inputSlots_.end() && "parsed scripts only read known names");
    return it->second;
  }

  // A value that needs no code and cannot fail: a finite constant, a statement's value, or an
  // input when inputs are known to be finite.
  bool isPlainValue(const Expression &node) const {
    if (node.kind == Kind::number)
      return std::isfinite(node.number);
    return node.kind == Kind::variable && (!checkInputs_ || !isInput(node.text));
  }

  // An expression whose checked evaluation can never fail, so it may run ahead of the test
  // that guards it.
  bool cannotFail(const Expression &node) const {
    switch (node.kind) {
    case Kind::number:
    case Kind::variable:
      return isPlainValue(node);
    case Kind::unary:
    case Kind::conditional:
      break;
    case Kind::binary:
      if (node.text == "+" || node.text == "-" || node.text == "*" || node.text == "/")
        return false;
      break;
    case Kind::function:
      if (node.text == "mean")
        return false;
      break;
    }
    for (const auto &operand : node.operands)
      if (!cannotFail(operand))
        return false;
    return true;
  }

  // Built only from +, - and * over plain values. Non-finite values are absorbing under these
  // operations, so computing such a branch unchecked and testing its result once raises
  // exactly when the checked evaluation would.
  bool isSpeculable(const Expression &node) const {
    switch (node.kind) {
    case Kind::number:
    case Kind::variable:
      return isPlainValue(node);
    case Kind::unary:
      return node.text == "-" && isSpeculable(node.operands[0]);
    case Kind::binary:
      return (node.text == "+" || node.text == "-" || node.text == "*") && isSpeculable(node.operands[0]) &&
             isSpeculable(node.operands[1]);
    case Kind::conditional:
    case Kind::function:
      return false;
    }
    return false;
  }

  std::uint32_t emitUnchecked(const Expression &node) {
    if (node.kind == Kind::number || node.kind == Kind::variable)
      return emit(node);
    if (node.kind == Kind::unary) {
      const std::uint32_t operand = emitUnchecked(node.operands[0]);
      const std::uint32_t dst = newSlot(0);
      op(ScriptOpCode::negate, dst, operand);
      return dst;
    }
    const std::uint32_t left = emitUnchecked(node.operands[0]);
    const std::uint32_t right = emitUnchecked(node.operands[1]);
    const std::uint32_t dst = newSlot(0);
    const ScriptOpCode code = node.text == "+"   ? ScriptOpCode::addUnchecked
                              : node.text == "-" ? ScriptOpCode::subtractUnchecked
                                                 : ScriptOpCode::multiplyUnchecked;
    op(code, dst, left, right);
    return dst;
  }

  // Emits code for the node and returns the slot that holds its value: `target` when the node
  // computes something, the value's own slot for constants and variables.
  std::uint32_t emit(const Expression &node, std::optional<std::uint32_t> target = std::nullopt) {
    if (node.kind != Kind::number && node.kind != Kind::variable && readsNothing(node)) {
      // A subtree without names always gives the same value; one that fails stays as code so
      // that its error is raised in evaluation order.
      try {
        return constant(node.evaluate(StrategyInputs{}));
      } catch (const NativeStrategyError &) {
      }
    }
    switch (node.kind) {
    case Kind::number:
      if (!std::isfinite(node.number)) {
        op(ScriptOpCode::failNonFinite);
        return constant(0);
      }
      return constant(node.number);
    case Kind::variable: {
      const std::uint32_t slot = variableSlot(node.text);
      if (checkInputs_ && isInput(node.text))
        op(ScriptOpCode::checkInput, 0, slot);
      return slot;
    }
    case Kind::unary: {
      const std::uint32_t operand = emit(node.operands[0]);
      const std::uint32_t dst = destination(target);
      op(node.text == "-" ? ScriptOpCode::negate : ScriptOpCode::logicalNot, dst, operand);
      return dst;
    }
    case Kind::binary:
      return emitBinary(node, target);
    case Kind::conditional:
      return emitConditional(node, target);
    case Kind::function:
      return emitFunction(node, target);
    }
    return constant(0);
  }

  std::uint32_t emitBinary(const Expression &node, std::optional<std::uint32_t> target) {
    const std::string &text = node.text;
    if (text == "&&" || text == "||") {
      const bool isAnd = text == "&&";
      const std::uint32_t left = emit(node.operands[0]);
      if (cannotFail(node.operands[1])) {
        const std::uint32_t right = emit(node.operands[1]);
        const std::uint32_t dst = destination(target);
        op(isAnd ? ScriptOpCode::logicalAnd : ScriptOpCode::logicalOr, dst, left, right);
        return dst;
      }
      const std::uint32_t dst = destination(target);
      const std::size_t jump = op(isAnd ? ScriptOpCode::andShort : ScriptOpCode::orShort, dst, left);
      const std::uint32_t right = emit(node.operands[1]);
      op(ScriptOpCode::truth, dst, right);
      patchTarget(jump);
      return dst;
    }
    const std::uint32_t left = emit(node.operands[0]);
    const std::uint32_t right = emit(node.operands[1]);
    const std::uint32_t dst = destination(target);
    if (const Comparison *comparison = comparisonOf(node)) {
      op(comparison->value, dst, left, right);
      return dst;
    }
    const ScriptOpCode code = text == "+"   ? ScriptOpCode::add
                              : text == "-" ? ScriptOpCode::subtract
                              : text == "*" ? ScriptOpCode::multiply
                                            : ScriptOpCode::divide;
    op(code, dst, left, right);
    return dst;
  }

  // A comparison test is fused into the select or the jump, and a negated test swaps the
  // branches. Branches that cannot fail, or that can be computed unchecked, are computed
  // ahead and selected without a branch; the select checks the chosen value.
  std::uint32_t emitConditional(const Expression &node, std::optional<std::uint32_t> target) {
    const Expression *test = &node.operands[0];
    const Expression *thenBranch = &node.operands[1];
    const Expression *elseBranch = &node.operands[2];
    while (test->kind == Kind::unary && test->text == "!") {
      test = &test->operands[0];
      std::swap(thenBranch, elseBranch);
    }
    const Comparison *comparison = comparisonOf(*test);
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    if (comparison) {
      left = emit(test->operands[0]);
      right = emit(test->operands[1]);
    } else {
      left = emit(*test);
    }
    const Expression &thenNode = *thenBranch;
    const Expression &elseNode = *elseBranch;
    const bool thenSafe = cannotFail(thenNode);
    const bool elseSafe = cannotFail(elseNode);
    if ((thenSafe || isSpeculable(thenNode)) && (elseSafe || isSpeculable(elseNode))) {
      const std::uint32_t whenTrue = thenSafe ? emit(thenNode) : emitUnchecked(thenNode);
      const std::uint32_t whenFalse = elseSafe ? emit(elseNode) : emitUnchecked(elseNode);
      const std::uint32_t dst = destination(target);
      if (comparison)
        op(comparison->select, dst, left, right, whenTrue, whenFalse);
      else
        op(ScriptOpCode::select, dst, left, whenTrue, whenFalse);
      return dst;
    }
    const std::uint32_t dst = destination(target);
    const std::size_t toElse =
        comparison ? op(comparison->jumpUnless, 0, left, right) : op(ScriptOpCode::jumpIfZero, 0, left);
    if (const std::uint32_t value = emit(thenNode, dst); value != dst)
      op(ScriptOpCode::move, dst, value);
    const std::size_t toEnd = op(ScriptOpCode::jump);
    patchTarget(toElse);
    if (const std::uint32_t value = emit(elseNode, dst); value != dst)
      op(ScriptOpCode::move, dst, value);
    patchTarget(toEnd);
    return dst;
  }

  std::uint32_t emitFunction(const Expression &node, std::optional<std::uint32_t> target) {
    std::vector<std::uint32_t> arguments;
    arguments.reserve(node.operands.size());
    for (const auto &operand : node.operands)
      arguments.push_back(emit(operand));
    const std::string &name = node.text;
    if (name == "abs" || name == "clamp") {
      const std::uint32_t dst = destination(target);
      if (name == "abs")
        op(ScriptOpCode::absolute, dst, arguments[0]);
      else
        op(ScriptOpCode::clamp, dst, arguments[0], arguments[1], arguments[2]);
      return dst;
    }
    if (arguments.size() == 1)
      return arguments[0];
    const ScriptOpCode code = name == "min"   ? ScriptOpCode::minimum
                              : name == "max" ? ScriptOpCode::maximum
                                              : ScriptOpCode::add;
    const std::uint32_t dst = destination(target);
    op(code, dst, arguments[0], arguments[1]);
    for (std::size_t i = 2; i < arguments.size(); ++i)
      op(code, dst, dst, arguments[i]);
    if (name == "mean")
      op(ScriptOpCode::divide, dst, dst, constant(static_cast<double>(arguments.size())));
    return dst;
  }
};

} // namespace

ScriptProgram compileScriptProgram(const std::vector<NativeStrategyScript::Statement> &statements,
                                   const StrategyInputSet &requiredInputs) {
  return Compiler(requiredInputs).finish(statements);
}

} // namespace lv
