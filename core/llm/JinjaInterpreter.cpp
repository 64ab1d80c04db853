// Runs a parsed chat template: scopes, loops, operators, filters, tests and the methods of str and dict.
#include "core/llm/JinjaInterpreter.hpp"

#include "core/llm/JinjaBuiltins.hpp"
#include "core/llm/JinjaText.hpp"

#include <algorithm>
#include <cmath>
#include <pthread.h>
#include <unordered_map>
#include <utility>

namespace lv::jinja {

namespace {

// Walks the parsed statement tree recursively, appending text to an output string and evaluating
// expressions to values on the way. Names live in a stack of scopes: the bottom one holds the
// built-in functions and the given variables, a loop pushes one on top, and a macro or caller body
// swaps in a stack of its own while it runs. Break and continue travel back as return values until
// a loop takes them, while errors leave as exceptions. Statements, expressions and larger copies
// are charged to a render budget, which the entry function sets up before the walk starts.
enum class Flow { normal, breakLoop, continueLoop };

// Far more than any conversation needs; a template asking for more would only fill memory.
constexpr std::int64_t kMaxRangeItems = 100'000;
// Macros may recurse over nested data; a deeper chain of calls would exhaust the stack.
constexpr int kMaxMacroDepth = 256;
// Statements and expressions run recursively; macro calls multiply the depth the parser allows, so
// the running depth has its own bound, well inside a thread's stack.
constexpr int kMaxRunDepth = 2048;
// The final text is at most kMaxTemplateTextBytes; filter and set blocks render it more than once.
constexpr std::size_t kMaxRenderedBytes = 8 * kMaxTemplateTextBytes;
// Left free below the deepest statement: printing, comparing and JSON walk values up to
// kMaxTemplateNesting deep there.
constexpr std::size_t kStackMarginBytes = std::size_t{1} << 20;

// One instance serves one render: run() resets neither the scopes nor the counters. Macro and
// caller values capture `this` and a reference to their node, so the interpreter and the parsed
// Body must both outlive them.
class Interpreter {
public:
  // The stack floor is measured on the constructing thread, so run() has to be called on that same
  // thread.
  explicit Interpreter(const Object &variables) : stackFloor_(stackFloor()) {
    scopes_.emplace_back();
    // The `true` passed to Value::object marks the result as a namespace, the only kind of value
    // whose attributes assign() agrees to set.
    scopes_.back()["namespace"] = Value::function([](Arguments &args) {
      Object fields;
      if (!args.positional.empty() && args.positional[0].kind() == Value::Kind::object)
        fields = args.positional[0].asObject();
      for (const auto &[key, value] : args.keywords)
        fields.emplace_back(key, value);
      return Value::object(std::move(fields), true);
    });
    scopes_.back()["range"] = Value::function([](Arguments &args) {
      // With fewer than two positional arguments the first one is the stop, as in Python: range(5)
      // runs from 0 to 4, range(2, 5) from 2 to 4.
      const bool single = args.positional.size() < 2;
      const std::int64_t start = single ? 0 : args.get(0, "start").asInteger();
      const std::int64_t stop = args.get(single ? 0 : 1, "stop").asInteger();
      const std::int64_t step = args.positional.size() > 2 ? args.positional[2].asInteger() : 1;
      if (step == 0)
        throw TemplateError("range() arg 3 must not be zero");
      // Counted in 128 bits, so neither the count nor the last step can overflow.
      const __int128 span = step > 0 ? static_cast<__int128>(stop) - start : static_cast<__int128>(start) - stop;
      const __int128 stride = step > 0 ? static_cast<__int128>(step) : -static_cast<__int128>(step);
      // Division rounded up. range(0, 10, 3) has span 10 and stride 3, so (10 + 2) / 3 = 4 items:
      // 0, 3, 6, 9. range(5, 0, -2) has span 5 and stride 2, so 3 items: 5, 3, 1. A span of zero
      // or less gives an empty list.
      const __int128 count = span <= 0 ? 0 : (span + stride - 1) / stride;
      // Checked before reserve(), so an oversized range is refused before memory is taken for it.
      if (count > kMaxRangeItems)
        throw TemplateError("The chat template asks range() for more than " + std::to_string(kMaxRangeItems) + " numbers.");
      Array items;
      items.reserve(static_cast<std::size_t>(count));
      for (__int128 i = 0; i < count; ++i)
        items.push_back(Value::integer(static_cast<std::int64_t>(start + i * step)));
      return Value::array(std::move(items));
    });
    // Built like a namespace but without the flag, so a template cannot assign attributes on the
    // result.
    scopes_.back()["dict"] = Value::function([](Arguments &args) {
      Object fields;
      if (!args.positional.empty() && args.positional[0].kind() == Value::Kind::object)
        fields = args.positional[0].asObject();
      for (const auto &[key, value] : args.keywords)
        fields.emplace_back(key, value);
      return Value::object(std::move(fields));
    });
    // Stored after the built-ins, so a variable named `range`, `dict` or `namespace` replaces the
    // built-in of that name.
    for (const auto &[name, value] : variables)
      scopes_.back()[name] = value;
  }

  std::string run(const Body &body) {
    std::string out;
    execute(body, out);
    return out;
  }

private:
  using Scope = std::unordered_map<std::string, Value>;

  // Stops at the first node that breaks or continues, skips the nodes after it and hands the flow
  // to the enclosing statement.
  Flow execute(const Body &body, std::string &out) {
    for (const Node &node : body) {
      const Flow flow = executeNode(node, out);
      if (flow != Flow::normal)
        return flow;
    }
    return Flow::normal;
  }

  // The lowest frame address a render may reach on this thread: its stack less a margin for the
  // value walks and builtins below the deepest statement. Null where the stack cannot be read.
  static const char *stackFloor() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
      return nullptr;
    void *lowest = nullptr;
    std::size_t size = 0;
    const int read = pthread_attr_getstack(&attributes, &lowest, &size);
    pthread_attr_destroy(&attributes);
    if (read != 0 || !lowest)
      return nullptr;
    // The stack grows downwards, so the margin is added to its lowest address. An 8 MiB stack
    // keeps 1 MiB free; a 512 KiB stack keeps half, 256 KiB, since a full margin would leave it no
    // room at all.
    return static_cast<const char *>(lowest) + std::min(size / 2, kStackMarginBytes);
  }

  // Every statement and expression run is a step of the render's budget, and a level of its depth.
  // Macros nest statements, so the count alone does not keep a small thread stack from overflowing.
  class RunDepth {
  public:
    RunDepth(Interpreter &interpreter, int line) : interpreter_(interpreter) {
      RenderBudget::spend(1);
      // A lower address means a deeper stack. A null floor switches this check off and leaves only
      // the counted limit below.
      if (interpreter_.stackFloor_ && static_cast<const char *>(__builtin_frame_address(0)) < interpreter_.stackFloor_)
        fail(line, "The chat template nests too deep for the stack of its thread while rendering");
      if (++interpreter_.runDepth_ > kMaxRunDepth) {
        // A constructor that throws gets no destructor call, so the increment has to be undone
        // here.
        --interpreter_.runDepth_;
        fail(line, "The chat template nests more than " + std::to_string(kMaxRunDepth) + " deep while rendering");
      }
    }
    ~RunDepth() { --interpreter_.runDepth_; }
    RunDepth(const RunDepth &) = delete;
    RunDepth &operator=(const RunDepth &) = delete;

  private:
    Interpreter &interpreter_;
  };

  Flow executeNode(const Node &node, std::string &out) {
    // Must be a named local: it holds the level until the statement ends, while a temporary would
    // give it back at once.
    const RunDepth depth(*this, node.line);
    switch (node.kind) {
    case Node::Kind::text:
      emit(out, node.text, node.line);
      return Flow::normal;
    case Node::Kind::output:
      emit(out, evaluate(*node.expression).str(), node.line);
      return Flow::normal;
    case Node::Kind::branch:
      // Conditions are evaluated in order up to the first truthy one. The body runs in the current
      // scope, so names set inside an `if` stay visible after it.
      for (const auto &[condition, body] : node.branches)
        if (evaluate(*condition).truthy())
          return execute(body, out);
      return execute(node.elseBody, out);
    case Node::Kind::loop:
      return executeLoop(node, out);
    case Node::Kind::assign:
      assign(node, evaluate(*node.expression));
      return Flow::normal;
    // The body renders into its own string and reaches the output only if the template prints the
    // name later. Its text still counts towards renderedBytes_.
    case Node::Kind::assignBlock: {
      std::string captured;
      execute(node.body, captured);
      assign(node, node.filter ? filterBlockText(node, std::move(captured)) : Value::string(std::move(captured)));
      return Flow::normal;
    }
    case Node::Kind::filterBlock: {
      std::string captured;
      // The flow is held back until the captured text is filtered and emitted, so text rendered
      // before a break inside the block is not lost.
      const Flow flow = execute(node.body, captured);
      emit(out, filterBlockText(node, std::move(captured)).str(), node.line);
      return flow;
    }
    case Node::Kind::macro:
      // Defining a macro only binds a name in the innermost scope. Its body and defaults are first
      // evaluated when it is called.
      scopes_.back()[node.attribute] = Value::function([this, &node](Arguments &args) { return callMacro(node, args); });
      return Flow::normal;
    case Node::Kind::callBlock:
      emit(out, callWithCaller(node).str(), node.line);
      return Flow::normal;
    case Node::Kind::breakLoop:
      return Flow::breakLoop;
    case Node::Kind::continueLoop:
      return Flow::continueLoop;
    }
    return Flow::normal;
  }

  // The filter expression reads the captured text through a blockText leaf, which evaluate()
  // answers with the top of blockTexts_. A stack is needed because a filter argument may call a
  // macro that applies a filter block itself.
  Value filterBlockText(const Node &node, std::string captured) {
    blockTexts_.push_back(Value::string(std::move(captured)));
    const Value result = evaluate(*node.filter);
    blockTexts_.pop_back();
    return result;
  }

  // Runs `body` as a macro's (or caller's) own frame: `locals` over the given outer scopes.
  std::string runFrame(const Node &node, std::vector<Scope> outer, Scope locals, Arguments &args, const std::string &what) {
    // Macro and caller bodies count alike. The test comes before the increment, so 256 nested
    // frames run and the 257th is refused.
    if (frameDepth_ >= kMaxMacroDepth)
      fail(node.line, "The chat template calls macros more than " + std::to_string(kMaxMacroDepth) + " deep");
    const std::size_t count = node.targets.size();
    if (args.positional.size() > count && !node.usesVarargs)
      fail(node.line, what + " takes not more than " + std::to_string(count) + " argument(s)");
    // The outer scopes were copied for the frame, and each keyword is looked for among the parameters.
    for (const Scope &scope : outer)
      RenderBudget::spendItems(scope.size());
    // Three keywords against four parameters cost 3 * 5 = 15 items. The extra one makes keywords
    // cost something even when there are no parameters.
    RenderBudget::spendItems(args.keywords.size() * (count + 1));
    Array varargs;
    // Positional arguments fill the parameters from the left and the rest go to varargs: m(1, 2,
    // 3) on parameters a and b gives a = 1, b = 2 and varargs (3,).
    for (std::size_t i = 0; i < args.positional.size(); ++i) {
      if (i < count)
        locals[node.targets[i]] = args.positional[i];
      else
        varargs.push_back(args.positional[i]);
    }
    Object kwargs;
    for (const auto &[key, value] : args.keywords) {
      const auto target = std::find(node.targets.begin(), node.targets.end(), key);
      if (target != node.targets.end()) {
        // A parameter whose index is below the positional count is already filled. For parameters
        // a and b, m(1, a=2) fails because 0 < 1, while m(1, b=2) binds b because 1 is not below
        // 1.
        if (static_cast<std::size_t>(target - node.targets.begin()) < args.positional.size())
          fail(node.line, what + " got multiple values for argument '" + key + "'");
        locals[key] = value;
      } else if (key == "caller") {
        // Accepted although the macro does not list it, since callWithCaller() adds this keyword
        // to every call it makes. Testing it before usesKwargs keeps it out of kwargs.
        locals["caller"] = value;
      } else if (node.usesKwargs) {
        kwargs.emplace_back(key, value);
      } else {
        fail(node.line, what + " takes no keyword argument '" + key + "'");
      }
    }
    // Both names are set even when nothing was left over, so a body that uses them finds an empty
    // collection and not an undefined name.
    if (node.usesVarargs)
      locals["varargs"] = Value::tuple(std::move(varargs));
    if (node.usesKwargs)
      locals["kwargs"] = Value::object(std::move(kwargs));
    // The whole scope stack is replaced, not extended, so the body cannot see or change the scopes
    // of whoever called it. The locals go on top, where assignments in the body land.
    std::vector<Scope> saved = std::exchange(scopes_, std::move(outer));
    scopes_.push_back(std::move(locals));
    ++frameDepth_;
    std::string text;
    try {
      // Defaults are read in the frame, in order, so they may use the parameters before them.
      for (std::size_t i = 0; i < count; ++i)
        if (node.defaults[i] && !scopes_.back().contains(node.targets[i]))
          scopes_.back()[node.targets[i]] = evaluate(*node.defaults[i]);
      execute(node.body, text);
    } catch (...) {
      // Restores the caller's scopes and depth before the exception goes on, just as the normal
      // path does below.
      --frameDepth_;
      scopes_ = std::move(saved);
      throw;
    }
    --frameDepth_;
    scopes_ = std::move(saved);
    return text;
  }

  // A macro sees the template's top-level names at the time of the call, and its own.
  Value callMacro(const Node &node, Arguments &args) {
    // Only the bottom scope is passed on, as a copy. A macro called inside a loop therefore cannot
    // read the loop's names, and a plain `set` in its body does not change the template's own.
    return Value::string(runFrame(node, {scopes_.front()}, {}, args, "macro '" + node.attribute + "'"));
  }

  // {% call(params) macro(args) %}body{% endcall %}: the macro gets `caller`, which renders the
  // body where the call block stands.
  Value callWithCaller(const Node &node) {
    const Expr &call = *node.expression;
    const Value callee = evaluate(*call.operands[0]);
    if (callee.kind() != Value::Kind::function)
      fail(node.line, "'" + describe(*call.operands[0]) + "' is not callable");
    // Operand 0 is the callee, so the arguments start at 1.
    Arguments args = evaluateArguments(call, 1);
    for (const Scope &scope : scopes_)
      RenderBudget::spendItems(scope.size());
    // The block's body must see the names in force here, although it runs later from inside the
    // macro. The closure owns this copy, and each caller() call starts from a fresh copy of it, so
    // assignments in the body do not carry over to the next call.
    std::vector<Scope> site = scopes_;
    args.keywords.emplace_back("caller", Value::function([this, &node, site](Arguments &callerArgs) {
      return Value::string(runFrame(node, site, {}, callerArgs, "caller"));
    }));
    return callee.asFunction()(args);
  }

  // Appends rendered text. Blocks render into texts of their own, one inside the other, so all the
  // text rendered is bounded too, not only each text.
  void emit(std::string &out, const std::string &text, int line) {
    // Charged before the append, so an exhausted budget stops the render before the copy is made.
    RenderBudget::spendCopied(text.size());
    // Never reduced, so nested text counts at each level: a 10-byte body in a filter block that
    // keeps its length adds 20, 10 when captured and 10 when the result is emitted.
    renderedBytes_ += text.size();
    if (renderedBytes_ > kMaxRenderedBytes)
      fail(line, "The chat template renders more than " + std::to_string(kMaxRenderedBytes >> 20) + " MB in all, its blocks counted each time");
    out += text;
    if (out.size() > kMaxTemplateTextBytes)
      fail(line, "The chat template renders more than " + std::to_string(kMaxTemplateTextBytes >> 20) + " MB");
  }

  void assign(const Node &node, const Value &value) {
    // A non-empty attribute means the form `ns.name = value`, and the first target then names the
    // namespace.
    if (!node.attribute.empty()) {
      // This is a copy of the Value, yet the write reaches the original because copies of a
      // namespace share their fields. That is how a template carries state out of a loop.
      Value target = lookup(node.targets.front());
      if (!target.isNamespace())
        fail(node.line, "Cannot assign attribute on non-namespace object");
      Object &fields = target.mutableObject();
      RenderBudget::spendItems(fields.size());
      for (auto &[key, field] : fields) {
        if (key == node.attribute) {
          field = value;
          return;
        }
      }
      fields.emplace_back(node.attribute, value);
      return;
    }
    if (node.targets.size() == 1) {
      // Writes to the innermost scope only. Inside a loop this hides an outer name of the same
      // spelling until the loop ends, and does not change it.
      scopes_.back()[node.targets.front()] = value;
      return;
    }
    // Unpacking takes whatever iterate() accepts, so the string "ab" fills two names with "a" and
    // "b". The counts must match exactly.
    const Array items = iterate(value, node.line);
    if (items.size() != node.targets.size())
      fail(node.line, "Cannot unpack " + std::to_string(items.size()) + " values into " + std::to_string(node.targets.size()));
    for (std::size_t i = 0; i < items.size(); ++i)
      scopes_.back()[node.targets[i]] = items[i];
  }

  // Writes into the scope that executeLoop() has just pushed, both while filtering and while
  // running the body.
  void bindTargets(const Node &node, const Value &item) {
    if (node.targets.size() == 1) {
      scopes_.back()[node.targets.front()] = item;
      return;
    }
    const Array parts = iterate(item, node.line);
    if (parts.size() != node.targets.size())
      fail(node.line, "Cannot unpack loop item into " + std::to_string(node.targets.size()) + " names");
    for (std::size_t i = 0; i < parts.size(); ++i)
      scopes_.back()[node.targets[i]] = parts[i];
  }

  Flow executeLoop(const Node &node, std::string &out) {
    // Evaluated before the loop's scope exists, so in `for x in x` the second x is the outer one.
    const Array source = iterate(evaluate(*node.expression), node.line);
    // One scope serves all iterations, so a name set in one of them is still there in the next.
    scopes_.emplace_back();
    Array items;
    RenderBudget::spendItems(source.size());
    // The filter runs over the whole source first, so the loop counters describe the kept items
    // only. For [1, 2, 3, 4] with `if x > 2`, loop.length is 2 and loop.first holds for 3. At this
    // point `loop` still means an enclosing loop.
    if (node.filter) {
      for (const Value &item : source) {
        bindTargets(node, item);
        if (evaluate(*node.filter).truthy())
          items.push_back(item);
      }
    } else {
      items = source;
    }
    const auto count = static_cast<std::int64_t>(items.size());
    for (std::int64_t i = 0; i < count; ++i) {
      RenderBudget::spend(1);
      bindTargets(node, items[static_cast<std::size_t>(i)]);
      // With three items and i = 0 this gives index0 0, index 1, revindex0 2 and revindex 3. At
      // either end the missing neighbour is an undefined value.
      Object loop{
          {"index0", Value::integer(i)},
          {"index", Value::integer(i + 1)},
          {"revindex0", Value::integer(count - i - 1)},
          {"revindex", Value::integer(count - i)},
          {"first", Value::boolean(i == 0)},
          {"last", Value::boolean(i == count - 1)},
          {"length", Value::integer(count)},
          {"previtem", i > 0 ? items[static_cast<std::size_t>(i - 1)] : Value()},
          {"nextitem", i + 1 < count ? items[static_cast<std::size_t>(i + 1)] : Value()},
      };
      scopes_.back()["loop"] = Value::object(std::move(loop));
      // Only a break needs handling. A continue has already ended the body early, and the next
      // iteration simply follows.
      if (execute(node.body, out) == Flow::breakLoop)
        break;
    }
    // Popped before the else body, which therefore runs in the enclosing scope.
    scopes_.pop_back();
    // Also true when the filter dropped every item, but not after a break. The flow is returned
    // because a break in the else body belongs to the loop outside.
    if (items.empty())
      return execute(node.elseBody, out);
    return Flow::normal;
  }

  // Searches from the innermost scope outwards. A name found nowhere gives an undefined value, not
  // an error.
  Value lookup(const std::string &name) const {
    for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope) {
      const auto found = scope->find(name);
      if (found != scope->end())
        return found->second;
    }
    return {};
  }

  [[noreturn]] static void fail(int line, const std::string &message) {
    throw TemplateError(message + " (line " + std::to_string(line) + ")");
  }

  static Array iterate(const Value &value, int line) {
    switch (value.kind()) {
    case Value::Kind::undefined:
    case Value::Kind::none:
      // None is an error, while an undefined value iterates as an empty list, so a loop over a
      // missing variable goes to its else body.
      if (value.isNone())
        fail(line, "'NoneType' object is not iterable");
      return {};
    case Value::Kind::array:
      RenderBudget::spendItems(value.asArray().size());
      return value.asArray();
    // Iterating a dict yields its keys, in stored order.
    case Value::Kind::object: {
      Array keys;
      for (const auto &[key, field] : value.asObject())
        keys.push_back(Value::string(key));
      return keys;
    }
    case Value::Kind::string:
      return characterValues(value.asString());
    case Value::Kind::boolean:
    case Value::Kind::integer:
    case Value::Kind::number:
    case Value::Kind::function:
      fail(line, "Value is not iterable");
    }
    return {};
  }

  // `firstOperand` skips the callee or the filtered value, which shares the operand list with the
  // positional arguments.
  Arguments evaluateArguments(const Expr &expr, std::size_t firstOperand) {
    Arguments args;
    for (std::size_t i = firstOperand; i < expr.operands.size(); ++i)
      args.positional.push_back(evaluate(*expr.operands[i]));
    for (const auto &[key, operand] : expr.keywords)
      args.keywords.emplace_back(key, evaluate(*operand));
    return args;
  }

  Value evaluate(const Expr &expr) {
    const RunDepth depth(*this, expr.line);
    switch (expr.kind) {
    case Expr::Kind::literal:
      return expr.literal;
    case Expr::Kind::name:
      return lookup(expr.name);
    case Expr::Kind::list: {
      Array items;
      for (const auto &operand : expr.operands)
        items.push_back(evaluate(*operand));
      return expr.tuple ? Value::tuple(std::move(items)) : Value::array(std::move(items));
    }
    case Expr::Kind::dict: {
      Object fields;
      // Operands alternate between key and value. Keys are stored as text, so {1: 'a'} gets the
      // key "1".
      for (std::size_t i = 0; i + 1 < expr.operands.size(); i += 2)
        fields.emplace_back(evaluate(*expr.operands[i]).str(), evaluate(*expr.operands[i + 1]));
      return Value::object(std::move(fields));
    }
    case Expr::Kind::attribute: {
      const Value object = evaluate(*expr.operands[0]);
      // Only the object has to be defined; a missing attribute gives undefined. With `a` an empty
      // dict, a.b is undefined and a.b.c fails with "'a.b' is undefined".
      if (object.isUndefined())
        fail(expr.line, "'" + describe(*expr.operands[0]) + "' is undefined");
      return attributeOf(object, expr.name);
    }
    case Expr::Kind::subscript: {
      const Value object = evaluate(*expr.operands[0]);
      if (object.isUndefined())
        fail(expr.line, "'" + describe(*expr.operands[0]) + "' is undefined");
      return subscriptOf(object, evaluate(*expr.operands[1]));
    }
    case Expr::Kind::slice: {
      const Value object = evaluate(*expr.operands[0]);
      // An omitted part is a null operand and becomes none, which sliceOf() replaces by its
      // default.
      const auto part = [&](std::size_t i) { return expr.operands[i] ? evaluate(*expr.operands[i]) : Value::none(); };
      return sliceOf(object, part(1), part(2), part(3), expr.line);
    }
    case Expr::Kind::call: {
      const Value callee = evaluate(*expr.operands[0]);
      if (callee.kind() != Value::Kind::function)
        fail(expr.line, "'" + describe(*expr.operands[0]) + "' is not callable");
      Arguments args = evaluateArguments(expr, 1);
      return callee.asFunction()(args);
    }
    case Expr::Kind::filter: {
      const Value input = evaluate(*expr.operands[0]);
      Arguments args = evaluateArguments(expr, 1);
      return applyFilter(expr.name, input, args, expr.line);
    }
    case Expr::Kind::test: {
      const Value input = evaluate(*expr.operands[0]);
      Arguments args = evaluateArguments(expr, 1);
      // Comparing with `negated` flips the answer for `is not`: a test giving false with negated
      // set yields true.
      return Value::boolean(applyTest(expr.name, input, args, expr.line) != expr.negated);
    }
    case Expr::Kind::unary: {
      const Value operand = evaluate(*expr.operands[0]);
      if (expr.name == "not")
        return Value::boolean(!operand.truthy());
      if (!operand.isNumeric())
        fail(expr.line, "Bad operand type for unary " + expr.name);
      if (expr.name == "+")
        return operand;
      if (operand.kind() == Value::Kind::number)
        return Value::number(-operand.asNumber());
      return Value::integer(negatedInteger(operand.asInteger(), expr.line));
    }
    case Expr::Kind::binary:
      return evaluateBinary(expr);
    case Expr::Kind::blockText:
      return blockTexts_.empty() ? Value() : blockTexts_.back();
    case Expr::Kind::conditional:
      // The operands are stored as value, condition, else. The condition runs first and only the
      // chosen side is evaluated; without an else part the result is undefined.
      if (evaluate(*expr.operands[1]).truthy())
        return evaluate(*expr.operands[0]);
      return expr.operands.size() > 2 ? evaluate(*expr.operands[2]) : Value();
    }
    return {};
  }

  // Spells out names and attribute chains only, so the error text for messages[0].role reads
  // "value.role".
  static std::string describe(const Expr &expr) {
    if (expr.kind == Expr::Kind::name)
      return expr.name;
    if (expr.kind == Expr::Kind::attribute)
      return describe(*expr.operands[0]) + "." + expr.name;
    return "value";
  }

  Value evaluateBinary(const Expr &expr) {
    const std::string &op = expr.name;
    const Value left = evaluate(*expr.operands[0]);
    // `and` and `or` return one of their operands, not a boolean, and evaluate the right one only
    // if needed. This lets `x and x.y` pass when x is undefined.
    if (op == "and")
      return left.truthy() ? evaluate(*expr.operands[1]) : left;
    if (op == "or")
      return left.truthy() ? left : evaluate(*expr.operands[1]);
    const Value right = evaluate(*expr.operands[1]);
    if (op == "==")
      return Value::boolean(left == right);
    if (op == "!=")
      return Value::boolean(!(left == right));
    // Comparing with (op == "in") negates for `not in`: "a" not in "abc" finds it, and true ==
    // false gives false.
    if (op == "in" || op == "not in")
      return Value::boolean(contains(right, left, expr.line) == (op == "in"));
    if (op == "~") {
      std::string text = left.str();
      text += right.isString() ? right.asString() : right.str();
      return Value::string(std::move(text));
    }
    if (op == "<" || op == ">" || op == "<=" || op == ">=") {
      const int order = compareValues(left, right, expr.line);
      const bool result = op == "<" ? order < 0 : op == ">" ? order > 0 : op == "<=" ? order <= 0 : order >= 0;
      return Value::boolean(result);
    }
    return arithmetic(op, left, right, expr.line);
  }

  // The back is the innermost scope and the front the top-level one, which stays in place for the
  // whole render.
  std::vector<Scope> scopes_;
  std::vector<Value> blockTexts_;  // the rendered bodies of the filter blocks being applied
  int frameDepth_ = 0;
  int runDepth_ = 0;
  std::size_t renderedBytes_ = 0;
  const char *stackFloor_;
};

} // namespace

std::string renderTemplate(const Body &body, const Object &variables, const CancelToken *cancel) {
  // Has to be a named local, built first and alive until run() returns, because the interpreter
  // charges it through static calls and never receives it as an argument.
  const RenderBudget budget(kMaxRenderSteps, kMaxRenderMemoryBytes, cancel);
  return Interpreter(variables).run(body);
}

} // namespace lv::jinja
