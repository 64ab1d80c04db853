// Reference evaluation of strategy expression trees.
#include "core/strategy/NativeStrategyScript.hpp"

#include "core/strategy/NativeStrategyError.hpp"

#include <cmath>

namespace lv {
namespace {

using Expression = NativeStrategyScript::Expression;

double finite(double value) {
  if (!std::isfinite(value))
    throw NativeStrategyError::invalid("non-finite score");
  return value;
}

double truth(bool value) { return value ? 1.0 : 0.0; }

double evaluateBinary(const Expression &node, const StrategyInputs &values) {
  const std::string &op = node.text;
  const Expression &leftNode = node.operands.at(0);
  const Expression &rightNode = node.operands.at(1);
  if (op == "&&") {
    if (leftNode.evaluate(values) == 0)
      return 0;
    return truth(rightNode.evaluate(values) != 0);
  }
  if (op == "||") {
    if (leftNode.evaluate(values) != 0)
      return 1;
    return truth(rightNode.evaluate(values) != 0);
  }
  const double left = leftNode.evaluate(values);
  const double right = rightNode.evaluate(values);
  if (op == "+")
    return left + right;
  if (op == "-")
    return left - right;
  if (op == "*")
    return left * right;
  if (op == "/") {
    if (right == 0)
      throw NativeStrategyError::invalid("division by zero");
    return left / right;
  }
  if (op == ">")
    return truth(left > right);
  if (op == "<")
    return truth(left < right);
  if (op == ">=")
    return truth(left >= right);
  if (op == "<=")
    return truth(left <= right);
  if (op == "==")
    return truth(left == right);
  if (op == "!=")
    return truth(left != right);
  throw NativeStrategyError::invalid("unknown operator " + op);
}

double evaluateFunction(const Expression &node, const StrategyInputs &values) {
  const std::string &name = node.text;
  std::vector<double> arguments;
  arguments.reserve(node.operands.size());
  for (const auto &operand : node.operands)
    arguments.push_back(operand.evaluate(values));
  const auto unsupported = [&] { return NativeStrategyError::invalid("unsupported function or arguments: " + name); };
  if (name == "abs") {
    if (arguments.size() != 1)
      throw unsupported();
    return std::fabs(arguments[0]);
  }
  if (name == "clamp") {
    if (arguments.size() != 3)
      throw unsupported();
    const double x = arguments[0], lo = arguments[1], hi = arguments[2];
    const double m = hi < x ? hi : x;
    return lo <= m ? m : lo;
  }
  if (arguments.empty() || (name != "min" && name != "max" && name != "mean"))
    throw unsupported();
  double result = arguments[0];
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const double value = arguments[i];
    if (name == "min")
      result = value < result ? value : result;
    else if (name == "max")
      result = result < value ? value : result;
    else
      result += value;
  }
  if (name == "mean")
    result /= static_cast<double>(arguments.size());
  return result;
}

void collectVariables(const Expression &node, std::set<std::string> &names) {
  if (node.kind == Expression::Kind::variable)
    names.insert(node.text);
  for (const auto &operand : node.operands)
    collectVariables(operand, names);
}

} // namespace

double NativeStrategyScript::Expression::evaluate(const StrategyInputs &values) const {
  switch (kind) {
  case Kind::number:
    return finite(number);
  case Kind::variable: {
    const auto it = values.find(text);
    if (it == values.end())
      throw NativeStrategyError::unsupported("historical " + text + " is not available");
    return finite(it->second);
  }
  case Kind::unary: {
    const double operand = operands.at(0).evaluate(values);
    if (text == "-")
      return finite(-operand);
    if (text == "!")
      return truth(operand == 0);
    throw NativeStrategyError::invalid("unknown operator " + text);
  }
  case Kind::binary:
    return finite(evaluateBinary(*this, values));
  case Kind::conditional:
    if (operands.at(0).evaluate(values) != 0)
      return finite(operands.at(1).evaluate(values));
    return finite(operands.at(2).evaluate(values));
  case Kind::function:
    return finite(evaluateFunction(*this, values));
  }
  return 0;
}

std::set<std::string> NativeStrategyScript::Expression::variables() const {
  std::set<std::string> names;
  collectVariables(*this, names);
  return names;
}

} // namespace lv
