// Tokenizer and precedence-climbing parser of strategy expressions.
#include "core/strategy/StrategyScriptParser.hpp"

#include "core/strategy/NativeStrategyError.hpp"
#include "core/strategy/StrategyText.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace lv {
namespace {

using Expression = NativeStrategyScript::Expression;

// Deeper input would exhaust the stack in the recursive parser and evaluators.
constexpr int kMaxNesting = 512;

constexpr std::size_t kSnippetCharacters = 12;

struct OperatorPrecedence {
  std::string_view op;
  int precedence;
};

constexpr std::array<OperatorPrecedence, 12> kPrecedence{{
    {"||", 0},
    {"&&", 1},
    {"==", 2},
    {"!=", 2},
    {">", 3},
    {"<", 3},
    {">=", 3},
    {"<=", 3},
    {"+", 4},
    {"-", 4},
    {"*", 5},
    {"/", 5},
}};

struct FunctionArity {
  std::string_view name;
  std::size_t minimum;
  std::optional<std::size_t> exact;
};

constexpr std::array<FunctionArity, 5> kFunctions{{
    {"abs", 1, 1},
    {"min", 1, std::nullopt},
    {"max", 1, std::nullopt},
    {"mean", 1, std::nullopt},
    {"clamp", 3, 3},
}};

std::optional<int> precedenceOf(std::string_view token) {
  for (const auto &entry : kPrecedence)
    if (entry.op == token)
      return entry.precedence;
  return std::nullopt;
}

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isName(std::string_view token) {
  if (token.empty() || !isNameStart(token.front()))
    return false;
  for (const char c : token)
    if (!isNameChar(c))
      return false;
  return true;
}

// Length of the token at the start of `rest`, tried in the pattern's order: a name, a
// decimal number, a two-character operator, a one-character operator. Zero when none matches.
std::size_t matchToken(std::string_view rest) {
  const char first = rest.front();
  std::size_t length = 0;
  if (isNameStart(first)) {
    length = 1;
    while (length < rest.size() && isNameChar(rest[length]))
      ++length;
    return length;
  }
  if (isDigit(first)) {
    while (length < rest.size() && isDigit(rest[length]))
      ++length;
    if (length < rest.size() && rest[length] == '.') {
      ++length;
      while (length < rest.size() && isDigit(rest[length]))
        ++length;
    }
    return length;
  }
  if (first == '.' && rest.size() > 1 && isDigit(rest[1])) {
    length = 1;
    while (length < rest.size() && isDigit(rest[length]))
      ++length;
    return length;
  }
  if (rest.size() >= 2) {
    const std::string_view pair = rest.substr(0, 2);
    if (pair == "&&" || pair == "||" || pair == ">=" || pair == "<=" || pair == "==" || pair == "!=")
      return 2;
  }
  if (std::string_view("+*/()?,:<>!-").find(first) != std::string_view::npos)
    return 1;
  return 0;
}

std::vector<std::string_view> tokenize(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t offset = 0;
  while (offset < text.size()) {
    std::size_t whitespaceLength = 0;
    if (isWhitespaceAt(text, offset, whitespaceLength)) {
      offset += whitespaceLength;
      continue;
    }
    const std::string_view rest = text.substr(offset);
    const std::size_t length = matchToken(rest);
    if (length == 0)
      throw NativeStrategyError::unsupported("expression token near " + graphemePrefix(rest, kSnippetCharacters));
    tokens.push_back(rest.substr(0, length));
    offset += length;
  }
  return tokens;
}

Expression makeNumber(double value) {
  Expression node;
  node.kind = Expression::Kind::number;
  node.number = value;
  return node;
}

Expression makeNode(Expression::Kind kind, std::string_view text, std::vector<Expression> operands) {
  Expression node;
  node.kind = kind;
  node.text = std::string(text);
  node.operands = std::move(operands);
  return node;
}

// An expression with the depth of its tree, so that long operator chains stay bounded too.
struct Parsed {
  Expression expression;
  int depth = 1;
};

class Parser {
public:
  explicit Parser(std::string_view text) : tokens_(tokenize(text)) {}

  Expression parse() {
    Parsed result = conditional();
    if (index_ < tokens_.size())
      throw NativeStrategyError::invalid("unexpected token " + std::string(tokens_[index_]));
    return std::move(result.expression);
  }

private:
  std::vector<std::string_view> tokens_;
  std::size_t index_ = 0;
  int nesting_ = 0;

  struct NestingGuard {
    explicit NestingGuard(int &nesting) : nesting_(nesting) {
      if (++nesting_ > kMaxNesting)
        throw NativeStrategyError::invalid("expression nests too deeply");
    }
    ~NestingGuard() { --nesting_; }
    int &nesting_;
  };

  static int checkedDepth(int depth) {
    if (depth > kMaxNesting)
      throw NativeStrategyError::invalid("expression nests too deeply");
    return depth;
  }

  std::optional<std::string_view> peek() const {
    if (index_ < tokens_.size())
      return tokens_[index_];
    return std::nullopt;
  }

  void expect(std::string_view token) {
    if (peek() == token) {
      ++index_;
      return;
    }
    throw NativeStrategyError::invalid("expected " + std::string(token));
  }

  Parsed conditional() {
    NestingGuard guard(nesting_);
    Parsed condition = binary(0);
    if (peek() != "?")
      return condition;
    ++index_;
    Parsed whenTrue = conditional();
    expect(":");
    Parsed whenFalse = conditional();
    const int depth = checkedDepth(1 + std::max({condition.depth, whenTrue.depth, whenFalse.depth}));
    std::vector<Expression> operands;
    operands.reserve(3);
    operands.push_back(std::move(condition.expression));
    operands.push_back(std::move(whenTrue.expression));
    operands.push_back(std::move(whenFalse.expression));
    return {makeNode(Expression::Kind::conditional, "", std::move(operands)), depth};
  }

  Parsed binary(int minimum) {
    Parsed left = primary();
    while (const auto token = peek()) {
      const auto precedence = precedenceOf(*token);
      if (!precedence || *precedence < minimum)
        break;
      ++index_;
      Parsed right = binary(*precedence + 1);
      const int depth = checkedDepth(1 + std::max(left.depth, right.depth));
      std::vector<Expression> operands;
      operands.reserve(2);
      operands.push_back(std::move(left.expression));
      operands.push_back(std::move(right.expression));
      left = {makeNode(Expression::Kind::binary, *token, std::move(operands)), depth};
    }
    return left;
  }

  Parsed primary() {
    NestingGuard guard(nesting_);
    if (index_ >= tokens_.size())
      throw NativeStrategyError::invalid("incomplete expression");
    const std::string_view token = tokens_[index_++];
    if (token == "-" || token == "!") {
      Parsed operand = primary();
      std::vector<Expression> operands;
      operands.push_back(std::move(operand.expression));
      return {makeNode(Expression::Kind::unary, token, std::move(operands)), checkedDepth(operand.depth + 1)};
    }
    if (token == "(") {
      Parsed inner = conditional();
      expect(")");
      return inner;
    }
    if (const auto value = parseCLocaleDouble(token))
      return {makeNumber(*value), 1};
    if (isName(token) && peek() == "(")
      return call(token);
    if (isName(token))
      return {makeNode(Expression::Kind::variable, token, {}), 1};
    throw NativeStrategyError::invalid("unexpected token " + std::string(token));
  }

  Parsed call(std::string_view name) {
    ++index_; // "("
    std::vector<Expression> arguments;
    int depth = 1;
    if (peek() == ")") {
      ++index_;
    } else {
      while (true) {
        Parsed argument = conditional();
        depth = std::max(depth, argument.depth + 1);
        arguments.push_back(std::move(argument.expression));
        if (peek() != ",")
          break;
        ++index_;
      }
      expect(")");
    }
    const FunctionArity *function = nullptr;
    for (const auto &entry : kFunctions)
      if (entry.name == name)
        function = &entry;
    if (!function)
      throw NativeStrategyError::unsupported("function " + std::string(name));
    const bool countOk = function->exact ? arguments.size() == *function->exact : arguments.size() >= function->minimum;
    if (!countOk)
      throw NativeStrategyError::invalid("wrong argument count for " + std::string(name));
    return {makeNode(Expression::Kind::function, name, std::move(arguments)), checkedDepth(depth)};
  }
};

} // namespace

NativeStrategyScript::Expression parseStrategyExpression(std::string_view text) { return Parser(text).parse(); }

} // namespace lv
