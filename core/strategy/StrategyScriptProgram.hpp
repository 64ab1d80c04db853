// The compiled form of a strategy script: register code over one flat frame of doubles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lv {

// One instruction. Slots index the frame; jump targets index the instruction list.
enum class ScriptOpCode : std::uint8_t {
  checkInput, // a: input slot; fails when the value is missing or non-finite
  failNonFinite,
  move,
  negate,
  logicalNot,
  truth,
  logicalAnd, // dst = a != 0 && b != 0, both already computed
  logicalOr,
  add,
  subtract,
  multiply,
  divide,
  addUnchecked, // the three unchecked forms serve branches computed ahead of their test
  subtractUnchecked,
  multiplyUnchecked,
  greater,
  less,
  greaterEqual,
  lessEqual,
  equal,
  notEqual,
  absolute,
  minimum,
  maximum,
  clamp,         // dst = clamp(a, b, c)
  select,        // dst = a != 0 ? b : c; fails when the chosen value is not finite
  selectGreater, // dst = a > b ? c : d, and likewise for the other comparisons; checked like select
  selectLess,
  selectGreaterEqual,
  selectLessEqual,
  selectEqual,
  selectNotEqual,
  jumpIfZero,        // a == 0: jump to c
  jumpUnlessGreater, // !(a > b): jump to c, and likewise for the other comparisons
  jumpUnlessLess,
  jumpUnlessGreaterEqual,
  jumpUnlessLessEqual,
  jumpUnlessEqual,
  jumpUnlessNotEqual,
  andShort, // a == 0: dst = 0, jump to c
  orShort,  // a != 0: dst = 1, jump to c
  jump,     // to c
  halt,
};

struct ScriptOp {
  ScriptOpCode code = ScriptOpCode::halt;
  std::uint8_t entry = 0; // handler index: code * 3 + the operand taken from the previous result
  std::uint32_t dst = 0;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t c = 0;
  std::uint32_t d = 0;
};

// Frame layout: the required inputs first (in name order), then constants, statement
// results and temporaries. Running writes only statement and temporary slots, so one frame
// serves many evaluations.
struct ScriptProgram {
  std::vector<ScriptOp> ops;           // every input read checked where it happens
  std::vector<ScriptOp> fastOps;       // the same without input checks, for frames whose inputs are all finite
  std::vector<double> frameTemplate;   // inputs marked missing, constants filled in
  std::vector<std::string> inputNames; // slot i holds inputNames[i]
  std::uint32_t scoreSlot = 0;

  // Runs every statement; returns the score. Throws NativeStrategyError like the tree evaluation.
  double run(double *frame) const;
};

// How an instruction may take an operand from the previous instruction's result instead of
// the frame: 1 (never), 2 (operand a) or 3 (operand a or b).
int scriptOpVariants(ScriptOpCode code);
// True when the instruction writes dst and leaves its value as the previous result.
bool isScriptOpProducer(ScriptOpCode code);
// Sets every instruction's handler entry; the previous result is used only on straight-line steps.
void assignScriptOpEntries(std::vector<ScriptOp> &ops);

// The marker of an input the caller could not provide: a NaN with its own payload.
double missingScriptInput();
bool isMissingScriptInput(double value);

} // namespace lv
