// The strategy script language: parsing, evaluation and the editor's validation.
#pragma once

#include "core/strategy/StrategyScriptProgram.hpp"
#include "core/strategy/StrategyValidation.hpp"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

using StrategyInputSet = std::set<std::string, std::less<>>;
using StrategyInputs = std::map<std::string, double, std::less<>>;

// A parsed script: named assignments ending in `score`. Immutable; safe to evaluate from
// several threads at once. Every failure is a NativeStrategyError.
class NativeStrategyScript {
public:
  struct Expression {
    enum class Kind { number, variable, unary, binary, conditional, function };

    Kind kind = Kind::number;
    double number = 0;
    std::string text; // variable name, operator or function name
    std::vector<Expression> operands;

    // Reference evaluation over named values; missing names, division by zero and
    // non-finite results throw.
    double evaluate(const StrategyInputs &values) const;
    // Every name a variable node reads, anywhere in the tree.
    std::set<std::string> variables() const;

    bool operator==(const Expression &) const = default;
  };

  struct Statement {
    std::string name;
    Expression expression;

    bool operator==(const Statement &) const = default;
  };

  // Parses with knownInputs() as the allowed inputs.
  explicit NativeStrategyScript(std::string_view script);
  // Parses with the caller's input names (the chart studies pass their per-bar names).
  NativeStrategyScript(std::string_view script, const StrategyInputSet &allowedInputs);

  const std::vector<Statement> &statements() const { return statements_; }
  // The kept lines, trimmed, joined by line feeds.
  const std::string &normalized() const { return normalized_; }
  // The allowed inputs that some statement reads.
  const StrategyInputSet &requiredInputs() const { return requiredInputs_; }

  // Evaluates every statement over the inputs and returns `score`.
  double score(const StrategyInputs &inputs) const;

  // The per-bar path, which allocates nothing: fill the input slots of a frame from
  // makeFrame() (missingValue() for an unavailable input) and call score(frame) for each bar.
  std::vector<double> makeFrame() const { return program_.frameTemplate; }
  std::optional<std::size_t> inputSlot(std::string_view name) const;
  static double missingValue() { return missingScriptInput(); }
  double score(std::span<double> frame) const;

  // Parses with knownInputs() and previews the score when the script reads no input. Never throws.
  static StrategyValidation validate(std::string_view script);

  // The inputs the daily backtest computes from candles.
  static const StrategyInputSet &historicalInputs();
  // The allowed inputs of strategy scripts.
  static const StrategyInputSet &knownInputs();

private:
  std::vector<Statement> statements_;
  std::string normalized_;
  StrategyInputSet requiredInputs_;
  ScriptProgram program_;
};

} // namespace lv
