// The evaluation loop of compiled strategy scripts.
#include "core/strategy/StrategyScriptProgram.hpp"

#include "core/strategy/NativeStrategyError.hpp"

#include <bit>
#include <cmath>
#include <iterator>

namespace lv {
namespace {

constexpr std::uint64_t kMissingBits = 0x7ff8'0000'5c0f'e001ULL;

[[noreturn]] [[gnu::noinline]] [[gnu::cold]] void failNonFinite() {
  throw NativeStrategyError::invalid("non-finite score");
}

[[noreturn]] [[gnu::noinline]] [[gnu::cold]] void failDivisionByZero() {
  throw NativeStrategyError::invalid("division by zero");
}

[[noreturn]] [[gnu::noinline]] [[gnu::cold]] void failInput(const std::string &name, double value) {
  if (isMissingScriptInput(value))
    throw NativeStrategyError::unsupported("historical " + name + " is not available");
  failNonFinite();
}

inline double checked(double value) {
  if (!std::isfinite(value)) [[unlikely]]
    failNonFinite();
  return value;
}

} // namespace

double missingScriptInput() { return std::bit_cast<double>(kMissingBits); }

bool isMissingScriptInput(double value) { return std::bit_cast<std::uint64_t>(value) == kMissingBits; }

namespace {

// How many operand-source variants an instruction has, and whether it writes a register the next one
// may read straight from the accumulator. One switch, so a new opcode is classified once.
struct ScriptOpShape {
  int variants;
  bool producer;
};

ScriptOpShape scriptOpShape(ScriptOpCode code) {
  switch (code) {
  case ScriptOpCode::checkInput:
  case ScriptOpCode::failNonFinite:
  case ScriptOpCode::andShort:
  case ScriptOpCode::orShort:
  case ScriptOpCode::jump:
  case ScriptOpCode::halt:
    return {1, false};
  case ScriptOpCode::jumpIfZero:
    return {2, false};
  case ScriptOpCode::move:
  case ScriptOpCode::negate:
  case ScriptOpCode::logicalNot:
  case ScriptOpCode::truth:
  case ScriptOpCode::absolute:
  case ScriptOpCode::clamp:
  case ScriptOpCode::select:
    return {2, true};
  case ScriptOpCode::jumpUnlessGreater:
  case ScriptOpCode::jumpUnlessLess:
  case ScriptOpCode::jumpUnlessGreaterEqual:
  case ScriptOpCode::jumpUnlessLessEqual:
  case ScriptOpCode::jumpUnlessEqual:
  case ScriptOpCode::jumpUnlessNotEqual:
    return {3, false};
  case ScriptOpCode::logicalAnd:
  case ScriptOpCode::logicalOr:
  case ScriptOpCode::add:
  case ScriptOpCode::subtract:
  case ScriptOpCode::multiply:
  case ScriptOpCode::divide:
  case ScriptOpCode::addUnchecked:
  case ScriptOpCode::subtractUnchecked:
  case ScriptOpCode::multiplyUnchecked:
  case ScriptOpCode::greater:
  case ScriptOpCode::less:
  case ScriptOpCode::greaterEqual:
  case ScriptOpCode::lessEqual:
  case ScriptOpCode::equal:
  case ScriptOpCode::notEqual:
  case ScriptOpCode::minimum:
  case ScriptOpCode::maximum:
  case ScriptOpCode::selectGreater:
  case ScriptOpCode::selectLess:
  case ScriptOpCode::selectGreaterEqual:
  case ScriptOpCode::selectLessEqual:
  case ScriptOpCode::selectEqual:
  case ScriptOpCode::selectNotEqual:
    return {3, true};
  }
  return {1, false};
}

} // namespace

int scriptOpVariants(ScriptOpCode code) { return scriptOpShape(code).variants; }

bool isScriptOpProducer(ScriptOpCode code) { return scriptOpShape(code).producer; }

void assignScriptOpEntries(std::vector<ScriptOp> &ops) {
  const auto jumps = [](ScriptOpCode code) {
    return code == ScriptOpCode::jump || code == ScriptOpCode::jumpIfZero || code == ScriptOpCode::andShort ||
           code == ScriptOpCode::orShort ||
           (code >= ScriptOpCode::jumpUnlessGreater && code <= ScriptOpCode::jumpUnlessNotEqual);
  };
  // An instruction reached by a jump has more than one predecessor, so it reads the frame.
  std::vector<bool> isTarget(ops.size() + 1, false);
  for (const auto &op : ops)
    if (jumps(op.code))
      isTarget[op.c] = true;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    ScriptOp &op = ops[i];
    int variant = 0;
    const int variants = scriptOpVariants(op.code);
    if (i > 0 && !isTarget[i] && isScriptOpProducer(ops[i - 1].code)) {
      const std::uint32_t previous = ops[i - 1].dst;
      if (variants >= 2 && op.a == previous)
        variant = 1;
      else if (variants == 3 && op.b == previous)
        variant = 2;
    }
    op.entry = static_cast<std::uint8_t>(static_cast<int>(op.code) * 3 + variant);
  }
}

// Threaded dispatch: each handler jumps straight to the next one, which keeps branch
// prediction per instruction. Every list ends in halt, so no bounds test is needed. The
// previous result also stays in `acc`, so a dependent instruction need not wait for the
// frame store to be forwarded.
#define LV_NEXT() goto *kHandlers[(op = pc++)->entry]
#define LV_PUT(value)                                                                                                  \
  do {                                                                                                                 \
    acc = (value);                                                                                                     \
    f[op->dst] = acc;                                                                                                  \
    LV_NEXT();                                                                                                         \
  } while (0)
#define LV_UNARY(name, ...)                                                                                            \
  name##_0 : {                                                                                                         \
    const double a = f[op->a];                                                                                         \
    __VA_ARGS__;                                                                                                       \
  }                                                                                                                    \
  name##_1 : {                                                                                                         \
    const double a = acc;                                                                                              \
    __VA_ARGS__;                                                                                                       \
  }
#define LV_BINARY(name, ...)                                                                                           \
  name##_0 : {                                                                                                         \
    const double a = f[op->a], b = f[op->b];                                                                           \
    __VA_ARGS__;                                                                                                       \
  }                                                                                                                    \
  name##_1 : {                                                                                                         \
    const double a = acc, b = f[op->b];                                                                                \
    __VA_ARGS__;                                                                                                       \
  }                                                                                                                    \
  name##_2 : {                                                                                                         \
    const double a = f[op->a], b = acc;                                                                                \
    __VA_ARGS__;                                                                                                       \
  }
#define LV_ONE(name) &&name##_0, &&name##_0, &&name##_0
#define LV_TWO(name) &&name##_0, &&name##_1, &&name##_0
#define LV_THREE(name) &&name##_0, &&name##_1, &&name##_2

double ScriptProgram::run(double *f) const {
  static const void *const kHandlers[] = {
      LV_ONE(checkInput),
      LV_ONE(failNonFinite),
      LV_TWO(move),
      LV_TWO(negate),
      LV_TWO(logicalNot),
      LV_TWO(truth),
      LV_THREE(logicalAnd),
      LV_THREE(logicalOr),
      LV_THREE(add),
      LV_THREE(subtract),
      LV_THREE(multiply),
      LV_THREE(divide),
      LV_THREE(addUnchecked),
      LV_THREE(subtractUnchecked),
      LV_THREE(multiplyUnchecked),
      LV_THREE(greater),
      LV_THREE(less),
      LV_THREE(greaterEqual),
      LV_THREE(lessEqual),
      LV_THREE(equal),
      LV_THREE(notEqual),
      LV_TWO(absolute),
      LV_THREE(minimum),
      LV_THREE(maximum),
      LV_TWO(clamp),
      LV_TWO(select),
      LV_THREE(selectGreater),
      LV_THREE(selectLess),
      LV_THREE(selectGreaterEqual),
      LV_THREE(selectLessEqual),
      LV_THREE(selectEqual),
      LV_THREE(selectNotEqual),
      LV_TWO(jumpIfZero),
      LV_THREE(jumpUnlessGreater),
      LV_THREE(jumpUnlessLess),
      LV_THREE(jumpUnlessGreaterEqual),
      LV_THREE(jumpUnlessLessEqual),
      LV_THREE(jumpUnlessEqual),
      LV_THREE(jumpUnlessNotEqual),
      LV_ONE(andShort),
      LV_ONE(orShort),
      LV_ONE(jump),
      LV_ONE(halt),
  };
  static_assert(std::size(kHandlers) == (static_cast<std::size_t>(ScriptOpCode::halt) + 1) * 3);

  bool inputsFinite = true;
  for (std::size_t i = 0; i < inputNames.size(); ++i)
    inputsFinite &= std::isfinite(f[i]);
  const ScriptOp *const code = inputsFinite ? fastOps.data() : ops.data();
  const ScriptOp *pc = code;
  const ScriptOp *op = nullptr;
  double acc = 0;
  LV_NEXT();

checkInput_0:
  if (!std::isfinite(f[op->a])) [[unlikely]]
    failInput(inputNames[op->a], f[op->a]);
  LV_NEXT();
failNonFinite_0:
  failNonFinite();
  LV_UNARY(move, LV_PUT(a))
  LV_UNARY(negate, LV_PUT(-a))
  LV_UNARY(logicalNot, LV_PUT(a == 0 ? 1.0 : 0.0))
  LV_UNARY(truth, LV_PUT(a != 0 ? 1.0 : 0.0))
  LV_BINARY(logicalAnd, LV_PUT((a != 0) & (b != 0) ? 1.0 : 0.0))
  LV_BINARY(logicalOr, LV_PUT((a != 0) | (b != 0) ? 1.0 : 0.0))
  LV_BINARY(add, LV_PUT(checked(a + b)))
  LV_BINARY(subtract, LV_PUT(checked(a - b)))
  LV_BINARY(multiply, LV_PUT(checked(a * b)))
  LV_BINARY(divide, if (b == 0) [[unlikely]] failDivisionByZero(); LV_PUT(checked(a / b)))
  LV_BINARY(addUnchecked, LV_PUT(a + b))
  LV_BINARY(subtractUnchecked, LV_PUT(a - b))
  LV_BINARY(multiplyUnchecked, LV_PUT(a * b))
  LV_BINARY(greater, LV_PUT(a > b ? 1.0 : 0.0))
  LV_BINARY(less, LV_PUT(a < b ? 1.0 : 0.0))
  LV_BINARY(greaterEqual, LV_PUT(a >= b ? 1.0 : 0.0))
  LV_BINARY(lessEqual, LV_PUT(a <= b ? 1.0 : 0.0))
  LV_BINARY(equal, LV_PUT(a == b ? 1.0 : 0.0))
  LV_BINARY(notEqual, LV_PUT(a != b ? 1.0 : 0.0))
  LV_UNARY(absolute, LV_PUT(std::fabs(a)))
  LV_BINARY(minimum, LV_PUT(b < a ? b : a))
  LV_BINARY(maximum, LV_PUT(a < b ? b : a))
  LV_UNARY(clamp, const double lo = f[op->b]; const double hi = f[op->c]; const double m = hi < a ? hi : a;
           LV_PUT(lo <= m ? m : lo))
  LV_UNARY(select, const std::uint32_t pick[2] = {op->c, op->b}; LV_PUT(checked(f[pick[a != 0]])))
  LV_BINARY(selectGreater, const std::uint32_t pick[2] = {op->d, op->c}; LV_PUT(checked(f[pick[a > b]])))
  LV_BINARY(selectLess, const std::uint32_t pick[2] = {op->d, op->c}; LV_PUT(checked(f[pick[a < b]])))
  LV_BINARY(selectGreaterEqual, const std::uint32_t pick[2] = {op->d, op->c}; LV_PUT(checked(f[pick[a >= b]])))
  LV_BINARY(selectLessEqual, const std::uint32_t pick[2] = {op->d, op->c}; LV_PUT(checked(f[pick[a <= b]])))
  LV_BINARY(selectEqual, const std::uint32_t pick[2] = {op->d, op->c}; LV_PUT(checked(f[pick[a == b]])))
  LV_BINARY(selectNotEqual, const std::uint32_t pick[2] = {op->d, op->c}; LV_PUT(checked(f[pick[a != b]])))
  LV_UNARY(jumpIfZero, if (a == 0) pc = code + op->c; LV_NEXT())
  LV_BINARY(jumpUnlessGreater, if (!(a > b)) pc = code + op->c; LV_NEXT())
  LV_BINARY(jumpUnlessLess, if (!(a < b)) pc = code + op->c; LV_NEXT())
  LV_BINARY(jumpUnlessGreaterEqual, if (!(a >= b)) pc = code + op->c; LV_NEXT())
  LV_BINARY(jumpUnlessLessEqual, if (!(a <= b)) pc = code + op->c; LV_NEXT())
  LV_BINARY(jumpUnlessEqual, if (!(a == b)) pc = code + op->c; LV_NEXT())
  LV_BINARY(jumpUnlessNotEqual, if (!(a != b)) pc = code + op->c; LV_NEXT())
andShort_0:
  if (f[op->a] == 0) {
    f[op->dst] = 0;
    pc = code + op->c;
  }
  LV_NEXT();
orShort_0:
  if (f[op->a] != 0) {
    f[op->dst] = 1;
    pc = code + op->c;
  }
  LV_NEXT();
jump_0:
  pc = code + op->c;
  LV_NEXT();
halt_0:
  return f[scoreSlot];
}

#undef LV_NEXT
#undef LV_PUT
#undef LV_UNARY
#undef LV_BINARY
#undef LV_ONE
#undef LV_TWO
#undef LV_THREE

} // namespace lv
