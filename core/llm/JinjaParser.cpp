// Recursive-descent parser of the chat-template subset: statements and Jinja's operator precedence.
#include "core/llm/JinjaParser.hpp"

#include "core/foundation/NumberText.hpp"
#include "core/llm/JinjaBuiltins.hpp"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

namespace lv::jinja {

namespace {

class Parser {
public:
  // Counts one level of nesting while it lives; past kMaxTemplateNesting the template is refused
  // before the parser's own recursion could exhaust the stack.
  class Nesting {
  public:
    explicit Nesting(Parser &parser) : parser_(parser) {
      if (++parser_.nesting_ > kMaxTemplateNesting)
        parser_.failTooDeep();
    }
    ~Nesting() { --parser_.nesting_; }
    Nesting(const Nesting &) = delete;
    Nesting &operator=(const Nesting &) = delete;

  private:
    Parser &parser_;
  };

  explicit Parser(const std::vector<Token> &tokens) : tokens_(tokens) {}

  Body parseAll() {
    std::string ended;
    Body body = parseBody({}, ended);
    if (peek().kind != Token::Kind::end)
      fail("Unexpected tag");
    return body;
  }

private:
  using K = Token::Kind;

  const Token &peek(std::size_t ahead = 0) const {
    const std::size_t index = pos_ + ahead;
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }
  const Token &next() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }
  bool isSymbol(const char *symbol, std::size_t ahead = 0) const {
    return peek(ahead).kind == K::symbol && peek(ahead).text == symbol;
  }
  bool isName(const char *name, std::size_t ahead = 0) const {
    return peek(ahead).kind == K::name && peek(ahead).text == name;
  }
  bool acceptSymbol(const char *symbol) {
    if (!isSymbol(symbol))
      return false;
    ++pos_;
    return true;
  }
  bool acceptName(const char *name) {
    if (!isName(name))
      return false;
    ++pos_;
    return true;
  }
  void expectSymbol(const char *symbol) {
    if (!acceptSymbol(symbol))
      fail(std::string("Expected '") + symbol + "'");
  }
  std::string expectName() {
    if (peek().kind != K::name)
      fail("Expected a name");
    return next().text;
  }
  void expect(K kind, const char *what) {
    if (peek().kind != kind)
      fail(std::string("Expected ") + what);
    ++pos_;
  }
  [[noreturn]] void failTooDeep() const {
    fail("The chat template nests more than " + std::to_string(kMaxTemplateNesting) + " deep");
  }
  [[noreturn]] void fail(const std::string &message) const {
    const Token &token = peek();
    throw TemplateError(message + " near '" + token.text + "' (line " + std::to_string(token.line) + ")");
  }

  // Parses nodes until a statement whose keyword is one of `ends`; leaves that keyword unread
  // (after its "{%") and names it in `ended`.
  Body parseBody(std::initializer_list<const char *> ends, std::string &ended) {
    Body body;
    while (true) {
      const Token &token = peek();
      if (token.kind == K::end) {
        if (ends.size() > 0)
          fail(std::string("Missing '") + *ends.begin() + "'");
        return body;
      }
      if (token.kind == K::text) {
        body.push_back(Node{.kind = Node::Kind::text, .text = next().text, .line = token.line});
        continue;
      }
      if (token.kind == K::expressionOpen) {
        ++pos_;
        Node node{.kind = Node::Kind::output, .line = token.line};
        node.expression = parseExpression();
        expect(K::expressionClose, "'}}'");
        body.push_back(std::move(node));
        continue;
      }
      if (token.kind != K::statementOpen)
        fail("Unexpected token");
      for (const char *end : ends) {
        if (isName(end, 1)) {
          ++pos_;
          ended = next().text;
          return body;
        }
      }
      ++pos_;
      body.push_back(parseStatement());
    }
  }

  Node parseStatement() {
    const Nesting nesting(*this);
    const int line = peek().line;
    const std::string keyword = expectName();
    if (keyword == "if")
      return parseIf(line);
    if (keyword == "for")
      return parseFor(line);
    if (keyword == "set")
      return parseSet(line);
    if (keyword == "macro")
      return parseMacro(line);
    if (keyword == "call")
      return parseCallBlock(line);
    if (keyword == "filter") {
      Node node{.kind = Node::Kind::filterBlock, .line = line};
      node.filter = parseFilterChain();
      expect(K::statementClose, "'%}'");
      std::string ended;
      node.body = parseBody({"endfilter"}, ended);
      expect(K::statementClose, "'%}'");
      return node;
    }
    if (keyword == "break" || keyword == "continue") {
      expect(K::statementClose, "'%}'");
      return Node{.kind = keyword == "break" ? Node::Kind::breakLoop : Node::Kind::continueLoop, .line = line};
    }
    throw TemplateError("Unsupported statement '" + keyword + "' (line " + std::to_string(line) + ")");
  }

  Node parseIf(int line) {
    Node node{.kind = Node::Kind::branch, .line = line};
    ExprPtr condition = parseExpression();
    while (true) {
      expect(K::statementClose, "'%}'");
      std::string ended;
      Body body = parseBody({"endif", "elif", "else"}, ended);
      node.branches.emplace_back(condition, std::move(body));
      if (ended == "elif") {
        condition = parseExpression();
        continue;
      }
      if (ended == "else") {
        expect(K::statementClose, "'%}'");
        node.elseBody = parseBody({"endif"}, ended);
      }
      expect(K::statementClose, "'%}'");
      return node;
    }
  }

  Node parseFor(int line) {
    Node node{.kind = Node::Kind::loop, .line = line};
    node.targets.push_back(expectName());
    while (acceptSymbol(","))
      node.targets.push_back(expectName());
    if (!acceptName("in"))
      fail("Expected 'in'");
    node.expression = parseOr();
    if (acceptName("if"))
      node.filter = parseOr();
    expect(K::statementClose, "'%}'");
    std::string ended;
    node.body = parseBody({"endfor", "else"}, ended);
    if (ended == "else") {
      expect(K::statementClose, "'%}'");
      node.elseBody = parseBody({"endfor"}, ended);
    }
    expect(K::statementClose, "'%}'");
    return node;
  }

  // "(a, b=default, ...)" of a macro or a call block.
  void parseParameters(Node &node) {
    expectSymbol("(");
    while (!isSymbol(")")) {
      node.targets.push_back(expectName());
      node.defaults.push_back(acceptSymbol("=") ? parseExpression() : nullptr);
      if (!acceptSymbol(","))
        break;
    }
    expectSymbol(")");
  }

  Node parseMacro(int line) {
    Node node{.kind = Node::Kind::macro, .line = line};
    node.attribute = expectName();
    parseParameters(node);
    expect(K::statementClose, "'%}'");
    std::set<std::string> names;
    std::set<std::string> *outer = std::exchange(macroNames_, &names);
    std::string ended;
    node.body = parseBody({"endmacro"}, ended);
    macroNames_ = outer;
    node.usesVarargs = names.contains("varargs");
    node.usesKwargs = names.contains("kwargs");
    expect(K::statementClose, "'%}'");
    return node;
  }

  Node parseCallBlock(int line) {
    Node node{.kind = Node::Kind::callBlock, .line = line};
    if (isSymbol("("))
      parseParameters(node);
    node.expression = parseExpression();
    if (node.expression->kind != Expr::Kind::call)
      fail("Expected a macro call");
    expect(K::statementClose, "'%}'");
    std::string ended;
    node.body = parseBody({"endcall"}, ended);
    expect(K::statementClose, "'%}'");
    return node;
  }

  // "name(args) | name ..." applied to a block's rendered text.
  ExprPtr parseFilterChain() {
    const int line = peek().line;
    Expr first{.kind = Expr::Kind::filter, .line = line};
    first.name = expectName();
    checkFilter(first.name);
    first.operands.push_back(make(Expr{.kind = Expr::Kind::blockText, .line = line}));
    if (isSymbol("("))
      parseArguments(first);
    checkNamedArgument(first);
    return parseFilters(make(std::move(first)));
  }

  Node parseSet(int line) {
    Node node{.kind = Node::Kind::assign, .line = line};
    node.targets.push_back(expectName());
    if (acceptSymbol("."))
      node.attribute = expectName();
    while (node.attribute.empty() && acceptSymbol(","))
      node.targets.push_back(expectName());
    if (node.targets.size() == 1 && node.attribute.empty() && acceptSymbol("|"))
      node.filter = parseFilterChain();
    if (peek().kind == K::statementClose && node.targets.size() == 1 && node.attribute.empty()) {
      ++pos_;
      node.kind = Node::Kind::assignBlock;
      std::string ended;
      node.body = parseBody({"endset"}, ended);
      expect(K::statementClose, "'%}'");
      return node;
    }
    expectSymbol("=");
    node.expression = parseTupleOrExpression();
    expect(K::statementClose, "'%}'");
    return node;
  }

  // A long chain of operators nests as deep as parentheses do, and is evaluated recursively too.
  ExprPtr make(Expr expr) {
    for (const ExprPtr &operand : expr.operands)
      if (operand)
        expr.depth = std::max(expr.depth, operand->depth + 1);
    for (const auto &keyword : expr.keywords)
      expr.depth = std::max(expr.depth, keyword.second->depth + 1);
    if (expr.depth > kMaxTemplateNesting)
      failTooDeep();
    return std::make_shared<const Expr>(std::move(expr));
  }

  ExprPtr parseTupleOrExpression() {
    ExprPtr first = parseExpression();
    if (!isSymbol(","))
      return first;
    Expr list{.kind = Expr::Kind::list, .line = first->line};
    list.operands.push_back(first);
    while (acceptSymbol(","))
      list.operands.push_back(parseExpression());
    return make(std::move(list));
  }

  ExprPtr parseExpression() {
    const Nesting nesting(*this);
    ExprPtr value = parseOr();
    while (acceptName("if")) {
      Expr conditional{.kind = Expr::Kind::conditional, .line = value->line};
      conditional.operands = {value, parseOr()};
      if (acceptName("else"))
        conditional.operands.push_back(parseExpression());
      value = make(std::move(conditional));
    }
    return value;
  }

  ExprPtr binary(std::string op, ExprPtr left, ExprPtr right) {
    Expr expr{.kind = Expr::Kind::binary, .name = std::move(op), .line = left->line};
    expr.operands = {std::move(left), std::move(right)};
    return make(std::move(expr));
  }

  ExprPtr parseOr() {
    ExprPtr left = parseAnd();
    while (acceptName("or"))
      left = binary("or", left, parseAnd());
    return left;
  }

  ExprPtr parseAnd() {
    ExprPtr left = parseNot();
    while (acceptName("and"))
      left = binary("and", left, parseNot());
    return left;
  }

  ExprPtr parseNot() {
    if (isName("not")) {
      const Nesting nesting(*this);
      const int line = next().line;
      Expr expr{.kind = Expr::Kind::unary, .name = "not", .line = line};
      expr.operands = {parseNot()};
      return make(std::move(expr));
    }
    return parseCompare();
  }

  ExprPtr parseCompare() {
    ExprPtr left = parseMath1();
    while (true) {
      if (peek().kind == K::symbol && (peek().text == "==" || peek().text == "!=" || peek().text == "<" ||
                                       peek().text == ">" || peek().text == "<=" || peek().text == ">=")) {
        const std::string op = next().text;
        left = binary(op, left, parseMath1());
      } else if (acceptName("in")) {
        left = binary("in", left, parseMath1());
      } else if (isName("not") && isName("in", 1)) {
        pos_ += 2;
        left = binary("not in", left, parseMath1());
      } else {
        return left;
      }
    }
  }

  ExprPtr parseMath1() {
    ExprPtr left = parseConcat();
    while (isSymbol("+") || isSymbol("-")) {
      const std::string op = next().text;
      left = binary(op, left, parseConcat());
    }
    return left;
  }

  ExprPtr parseConcat() {
    ExprPtr left = parseMath2();
    while (acceptSymbol("~"))
      left = binary("~", left, parseMath2());
    return left;
  }

  ExprPtr parseMath2() {
    ExprPtr left = parsePow();
    while (isSymbol("*") || isSymbol("/") || isSymbol("//") || isSymbol("%")) {
      const std::string op = next().text;
      left = binary(op, left, parsePow());
    }
    return left;
  }

  ExprPtr parsePow() {
    ExprPtr left = parseUnary(true);
    while (acceptSymbol("**"))
      left = binary("**", left, parseUnary(true));
    return left;
  }

  ExprPtr parseUnary(bool withFilters) {
    ExprPtr value;
    if (isSymbol("-") || isSymbol("+")) {
      const Nesting nesting(*this);
      const Token &op = next();
      Expr expr{.kind = Expr::Kind::unary, .name = op.text, .line = op.line};
      expr.operands = {parseUnary(false)};
      value = make(std::move(expr));
    } else {
      value = parsePrimary();
    }
    value = parsePostfix(value);
    return withFilters ? parseFilters(value) : value;
  }

  ExprPtr parsePrimary() {
    const Token &token = peek();
    switch (token.kind) {
    case K::string: {
      std::string text;
      while (peek().kind == K::string)
        text += next().text;
      return make(Expr{.kind = Expr::Kind::literal, .literal = Value::string(std::move(text)), .line = token.line});
    }
    case K::integer: {
      std::int64_t value = 0;
      const char *end = token.text.data() + token.text.size();
      const auto parsed = std::from_chars(token.text.data(), end, value);
      if (parsed.ec != std::errc() || parsed.ptr != end)
        fail(std::string(kTemplateIntegerLiteralText));
      ++pos_;
      return make(Expr{.kind = Expr::Kind::literal, .literal = Value::integer(value), .line = token.line});
    }
    case K::number: {
      // Not std::stod: it reads "0.5" as 0 once the desktop has set a decimal-comma LC_NUMERIC.
      const std::optional<double> value = parseDecimal(token.text);
      if (!value)
        fail(std::string(kTemplateNumberLiteralText));
      ++pos_;
      return make(Expr{.kind = Expr::Kind::literal, .literal = Value::number(*value), .line = token.line});
    }
    case K::name: {
      ++pos_;
      const std::string &name = token.text;
      if (name == "true" || name == "True")
        return make(Expr{.kind = Expr::Kind::literal, .literal = Value::boolean(true), .line = token.line});
      if (name == "false" || name == "False")
        return make(Expr{.kind = Expr::Kind::literal, .literal = Value::boolean(false), .line = token.line});
      if (name == "none" || name == "None")
        return make(Expr{.kind = Expr::Kind::literal, .literal = Value::none(), .line = token.line});
      if (macroNames_ != nullptr)
        macroNames_->insert(name);
      return make(Expr{.kind = Expr::Kind::name, .name = name, .line = token.line});
    }
    case K::symbol:
      break;
    default:
      fail("Expected an expression");
    }
    if (acceptSymbol("(")) {
      if (acceptSymbol(")"))
        return make(Expr{.kind = Expr::Kind::list, .tuple = true, .line = token.line});
      ExprPtr inner = parseExpression();
      if (isSymbol(",")) {
        Expr list{.kind = Expr::Kind::list, .tuple = true, .line = token.line};
        list.operands.push_back(inner);
        while (acceptSymbol(",") && !isSymbol(")"))
          list.operands.push_back(parseExpression());
        inner = make(std::move(list));
      }
      expectSymbol(")");
      return inner;
    }
    if (acceptSymbol("[")) {
      Expr list{.kind = Expr::Kind::list, .line = token.line};
      while (!isSymbol("]")) {
        list.operands.push_back(parseExpression());
        if (!acceptSymbol(","))
          break;
      }
      expectSymbol("]");
      return make(std::move(list));
    }
    if (acceptSymbol("{")) {
      Expr dict{.kind = Expr::Kind::dict, .line = token.line};
      while (!isSymbol("}")) {
        dict.operands.push_back(parseExpression());
        expectSymbol(":");
        dict.operands.push_back(parseExpression());
        if (!acceptSymbol(","))
          break;
      }
      expectSymbol("}");
      return make(std::move(dict));
    }
    fail("Expected an expression");
  }

  ExprPtr parsePostfix(ExprPtr value) {
    while (true) {
      const int line = peek().line;
      if (acceptSymbol(".")) {
        Expr expr{.kind = Expr::Kind::attribute, .line = line};
        expr.name = peek().kind == K::integer ? next().text : expectName();
        expr.operands = {value};
        value = make(std::move(expr));
      } else if (acceptSymbol("[")) {
        value = parseSubscript(value, line);
      } else if (isSymbol("(")) {
        checkCallee(*value);
        Expr call{.kind = Expr::Kind::call, .line = line};
        call.operands.push_back(value);
        parseArguments(call);
        value = make(std::move(call));
      } else {
        return value;
      }
    }
  }

  ExprPtr parseSubscript(ExprPtr value, int line) {
    const auto parsePart = [this]() -> ExprPtr {
      if (isSymbol(":") || isSymbol("]"))
        return nullptr;
      return parseExpression();
    };
    ExprPtr start = parsePart();
    if (!acceptSymbol(":")) {
      // "messages[]" would leave the subscript without an index to evaluate.
      if (!start)
        fail("The chat template's subscript holds no index");
      expectSymbol("]");
      Expr expr{.kind = Expr::Kind::subscript, .line = line};
      expr.operands = {value, start};
      return make(std::move(expr));
    }
    ExprPtr stop = parsePart();
    ExprPtr step;
    if (acceptSymbol(":"))
      step = parsePart();
    expectSymbol("]");
    Expr expr{.kind = Expr::Kind::slice, .line = line};
    expr.operands = {value, start, stop, step};
    return make(std::move(expr));
  }

  // Reads "(a, b, key=c)" into the expression's operands and keywords.
  void parseArguments(Expr &call) {
    expectSymbol("(");
    while (!isSymbol(")")) {
      if (peek().kind == K::name && isSymbol("=", 1)) {
        const std::string key = next().text;
        ++pos_;
        call.keywords.emplace_back(key, parseExpression());
      } else {
        call.operands.push_back(parseExpression());
      }
      if (!acceptSymbol(","))
        break;
    }
    expectSymbol(")");
  }

  ExprPtr parseFilters(ExprPtr value) {
    while (true) {
      const int line = peek().line;
      if (acceptSymbol("|")) {
        Expr filter{.kind = Expr::Kind::filter, .line = line};
        filter.name = expectName();
        checkFilter(filter.name);
        filter.operands.push_back(value);
        if (isSymbol("("))
          parseArguments(filter);
        checkNamedArgument(filter);
        value = parsePostfix(make(std::move(filter)));
      } else if (acceptName("is")) {
        Expr test{.kind = Expr::Kind::test, .line = line};
        test.negated = acceptName("not");
        test.name = expectName();
        if (!isSupportedTest(test.name))
          failUnsupported("test", test.name);
        test.operands.push_back(value);
        if (isSymbol("("))
          parseArguments(test);
        else if (peek().kind == K::string || peek().kind == K::integer || peek().kind == K::number)
          test.operands.push_back(parsePrimary());
        value = make(std::move(test));
      } else {
        return value;
      }
    }
  }

  // What the interpreter cannot run is refused now, when the model is loaded, not at the first prompt.
  [[noreturn]] void failUnsupported(const char *what, const std::string &name) const {
    throw TemplateError("The chat template uses the " + std::string(what) + " '" + name + "', which is not supported (line " +
                        std::to_string(peek().line) + ")");
  }
  void checkFilter(const std::string &name) const {
    if (!isSupportedFilter(name))
      failUnsupported("filter", name);
  }
  // The test of select and reject, the filter of map, when the template names them literally.
  void checkNamedArgument(const Expr &filter) const {
    const auto literalAt = [&](std::size_t index) -> const Value * {
      if (index >= filter.operands.size() || filter.operands[index]->kind != Expr::Kind::literal ||
          !filter.operands[index]->literal.isString())
        return nullptr;
      return &filter.operands[index]->literal;
    };
    if (filter.name == "select" || filter.name == "reject" || filter.name == "selectattr" || filter.name == "rejectattr") {
      const Value *test = literalAt(filter.name.ends_with("attr") ? 2 : 1);
      if (test != nullptr && !isSupportedTest(test->asString()))
        failUnsupported("test", test->asString());
    }
    if (filter.name == "map")
      if (const Value *named = literalAt(1); named != nullptr && !isSupportedFilter(named->asString()))
        failUnsupported("filter", named->asString());
  }
  void checkCallee(const Expr &callee) const {
    if (callee.kind == Expr::Kind::attribute && !isSupportedMethod(callee.name))
      failUnsupported("method", callee.name);
    if (callee.kind == Expr::Kind::name && isUnsupportedGlobal(callee.name))
      failUnsupported("function", callee.name);
  }

  const std::vector<Token> &tokens_;
  std::size_t pos_ = 0;
  int nesting_ = 0;
  std::set<std::string> *macroNames_ = nullptr;  // the names the macro being parsed reads
};

} // namespace

Body parseTemplate(const std::vector<Token> &tokens) { return Parser(tokens).parseAll(); }

} // namespace lv::jinja
