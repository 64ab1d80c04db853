// The strategy language: statement splitting, tokens, precedence, evaluation and validation.
#include "core/strategy/NativeStrategyScript.hpp"

#include "core/strategy/NativeStrategyError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace lv {
namespace {

std::string errorOf(std::string_view script) {
  try {
    NativeStrategyScript parsed(script);
  } catch (const NativeStrategyError &error) {
    return error.what();
  }
  return "";
}

TEST(NativeStrategyScript, RefusesMalformedScriptsWithTheirMessage) {
  struct Case {
    const char *description;
    const char *script;
    const char *message;
  };
  const Case cases[] = {
      {"empty", "", "Invalid strategy: script is empty"},
      {"blank and comment lines", "  \n\t\n# note\n ;; \n", "Invalid strategy: script is empty"},
      {"double equals", "score == 1", "Unavailable in native strategies: only named assignments are supported"},
      {"nothing after equals", "score =", "Unavailable in native strategies: only named assignments are supported"},
      {"no equals", "score 1", "Unavailable in native strategies: only named assignments are supported"},
      {"bad name", "2x = 1", "Invalid strategy: invalid assignment name 2x"},
      {"empty name", "= 1", "Invalid strategy: invalid assignment name "},
      {"name with operator", "x <= 1", "Invalid strategy: invalid assignment name x <"},
      {"prefix is case-sensitive", "Signal x = 1", "Invalid strategy: invalid assignment name Signal x"},
      {"only one prefix removed", "let signal x = 1", "Invalid strategy: invalid assignment name signal x"},
      {"membership form", "score = market_tag in [1]", "Unavailable in native strategies: expression token near [1]"},
      {"quoted text, twelve characters", "score = x == \"mean-reverting\"",
       "Unavailable in native strategies: expression token near \"mean-revert"},
      {"lone ampersand", "score = 1 & 2", "Unavailable in native strategies: expression token near & 2"},
      {"percent", "score = 5%", "Unavailable in native strategies: expression token near %"},
      {"hash after text is not a comment", "score = 1 # 2",
       "Unavailable in native strategies: expression token near # 2"},
      {"exponent is not part of a number", "score = 1e3", "Invalid strategy: unexpected token e3"},
      {"snippet counts characters, not bytes", "score = 1 \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       "Unavailable in native strategies: expression token near "
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
      {"two numbers", "score = 1 2", "Invalid strategy: unexpected token 2"},
      {"unclosed parenthesis", "score = (1", "Invalid strategy: expected )"},
      {"conditional without colon", "score = 1 ? 2", "Invalid strategy: expected :"},
      {"dangling operator", "score = 1 +", "Invalid strategy: incomplete expression"},
      {"operator cannot start operand", "score = * 2", "Invalid strategy: unexpected token *"},
      {"unknown function", "score = foo(1)", "Unavailable in native strategies: function foo"},
      {"unknown function checked after its arguments", "score = foo(1", "Invalid strategy: expected )"},
      {"clamp needs three", "score = clamp(1, 2)", "Invalid strategy: wrong argument count for clamp"},
      {"mean needs one", "score = mean()", "Invalid strategy: wrong argument count for mean"},
      {"abs needs exactly one", "score = abs(1, 2)", "Invalid strategy: wrong argument count for abs"},
      {"assigned twice", "x = 1; x = 2; score = x", "Invalid strategy: duplicate or reserved name x"},
      {"input overwritten", "confidence = 1\nscore = confidence",
       "Invalid strategy: duplicate or reserved name confidence"},
      {"forward reference", "score = y; y = 1", "Invalid strategy: unknown variable y"},
      {"self reference", "score = score + 1", "Invalid strategy: unknown variable score"},
      {"unknown names sorted", "score = zeta + alpha + market_tag",
       "Invalid strategy: unknown variable alpha, market_tag, zeta"},
      {"must end in score", "score = 1; x = 2", "Invalid strategy: finish with score = ..."},
      {"first failing line wins", "a = foo(1)\nscore = [", "Unavailable in native strategies: function foo"},
      {"inf literal cannot be called", "score = inf(1)", "Invalid strategy: unexpected token ("},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(errorOf(c.script), c.message);
  }
}

TEST(NativeStrategyScript, EvaluatesByPrecedenceAndItsRules) {
  struct Case {
    const char *description;
    const char *expression;
    double expected;
  };
  const Case cases[] = {
      {"left-associative minus", "2 - 3 - 4", -5},
      {"product before sum", "1 + 2 * 3", 7},
      {"unary binds tightest", "-2 * 3", -6},
      {"not binds tighter than equality", "!0 == 1", 1},
      {"double negation", "--3", 3},
      {"conditional is right-associative", "1 ? 2 : 0 ? 3 : 4", 2},
      {"nested else branch", "0 ? 2 : 0 ? 3 : 4", 4},
      {"conditional binds loosest", "1 + 1 ? 5 : 6", 5},
      {"and short-circuits", "0 && (1 / 0)", 0},
      {"or short-circuits", "1 || (1 / 0)", 1},
      {"and gives a truth value", "1 && 5", 1},
      {"or gives a truth value", "0 || 7", 1},
      {"or of zeros", "0 || 0", 0},
      {"comparisons chain left to right", "3 > 2 > 1", 0},
      {"less or equal", "2 <= 2", 1},
      {"not equal", "2 != 2", 0},
      {"equality below comparison", "1 < 2 == 1", 1},
      {"and binds tighter than or", "1 || 0 && 0", 1},
      {"division", "7 / 2", 3.5},
      {"point forms", "1. + .5", 1.5},
      {"clamp above", "clamp(5, 0, 1)", 1},
      {"clamp below", "clamp(-5, 0, 1)", 0},
      {"clamp with crossed bounds gives lo", "clamp(0.5, 1, 0)", 1},
      {"mean", "mean(1, 2, 6)", 3},
      {"mean of one", "mean(4)", 4},
      {"min", "min(3, -1, 2)", -1},
      {"max", "max(3, -1, 7, 2)", 7},
      {"abs", "abs(-2.5)", 2.5},
      {"nested calls", "max(min(1, 2), abs(-3) / 2)", 1.5},
      {"unicode white space between tokens",
       "1\xE2\x80\x83+\xC2\xA0"
       "2",
       3},
      {"parentheses", "(1 + 2) * 3", 9},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const std::string script = std::string("score = ") + c.expression;
    const NativeStrategyScript parsed(script);
    EXPECT_DOUBLE_EQ(parsed.score(StrategyInputs{}), c.expected);
    const auto validation = NativeStrategyScript::validate(script);
    EXPECT_TRUE(validation.isValid);
    EXPECT_DOUBLE_EQ(validation.previewScore, c.expected);
  }
}

TEST(NativeStrategyScript, EvaluationFailures) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char *description;
    const char *script;
    StrategyInputs inputs;
    const char *message;
  };
  const Case cases[] = {
      {"division by zero", "score = 1 / (2 - 2)", {}, "Invalid strategy: division by zero"},
      {"missing input",
       "score = confidence * 2",
       {},
       "Unavailable in native strategies: historical confidence is not available"},
      {"not-a-number input", "score = confidence * 0", {{"confidence", nan}}, "Invalid strategy: non-finite score"},
      {"not-a-number input read by a comparison",
       "score = confidence > 0",
       {{"confidence", nan}},
       "Invalid strategy: non-finite score"},
      {"overflowing product",
       "x = 10000000000 * 10000000000; y = x * x * x * x * x * x * x * x * x * x * x * x * x * x * x * x; score = y * "
       "y * y",
       {},
       "Invalid strategy: non-finite score"},
      {"nan literal", "score = nan", {}, "Invalid strategy: non-finite score"},
      {"inf statement name is read as a literal", "inf = 1; score = inf", {}, "Invalid strategy: non-finite score"},
      {"unused statement still evaluated", "x = 1 / 0; score = 1", {}, "Invalid strategy: division by zero"},
      {"first error in evaluation order",
       "score = confidence / 0 + (1 / 0)",
       {},
       "Unavailable in native strategies: historical confidence is not available"},
      {"overflowing sum inside mean",
       "score = mean(confidence, confidence, 0)",
       {{"confidence", 1e308}},
       "Invalid strategy: non-finite score"},
      {"overflowing input", "score = confidence * 10", {{"confidence", 1.7e308}}, "Invalid strategy: non-finite score"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    try {
      const NativeStrategyScript parsed(c.script);
      parsed.score(c.inputs);
      ADD_FAILURE() << "evaluated";
    } catch (const NativeStrategyError &error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(NativeStrategyScript, ShortCircuitSkipsMissingInputs) {
  const NativeStrategyScript parsed("score = 0 && confidence");
  EXPECT_EQ(parsed.requiredInputs(), StrategyInputSet{"confidence"});
  EXPECT_EQ(parsed.score(StrategyInputs{}), 0);
  const NativeStrategyScript branch("score = price_change_24h > 0 ? 1 : confidence");
  EXPECT_EQ(branch.score(StrategyInputs{{"price_change_24h", 1}}), 1);
  EXPECT_THROW(branch.score(StrategyInputs{{"price_change_24h", -1}}), NativeStrategyError);
}

TEST(NativeStrategyScript, SplitsStatementsAndKeepsNormalizedLines) {
  struct Case {
    const char *description;
    const char *script;
    const char *normalized;
    std::size_t statements;
    double score;
  };
  const Case cases[] = {
      {"semicolons", "x = 1; score = x * 2", "x = 1\nscore = x * 2", 2, 2},
      {"prefixes kept in normalized", "signal a = 2\nlet b = a + 1\nscore = b",
       "signal a = 2\nlet b = a + 1\nscore = b", 3, 3},
      {"comments and blanks dropped, lines trimmed", "# heading\n\n\t x = 4 \t\n   # indented comment\nscore = x",
       "x = 4\nscore = x", 2, 4},
      {"CR LF line ends", "x = 1\r\nscore = x + 1\r\n", "x = 1\nscore = x + 1", 2, 2},
      {"lone CR line ends", "x = 1\rscore = x + 2\r", "x = 1\nscore = x + 2", 2, 3},
      {"ideographic spaces trimmed", "\xE3\x80\x80score = 5\xE3\x80\x80", "score = 5", 1, 5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const NativeStrategyScript parsed(c.script);
    EXPECT_EQ(parsed.normalized(), c.normalized);
    EXPECT_EQ(parsed.statements().size(), c.statements);
    EXPECT_EQ(parsed.statements().back().name, "score");
    EXPECT_DOUBLE_EQ(parsed.score(StrategyInputs{}), c.score);
  }
}

TEST(NativeStrategyScript, ParsesIntoTheExpressionTree) {
  using Kind = NativeStrategyScript::Expression::Kind;
  const NativeStrategyScript tree("signal score = -price_change_24h * 2 > 1 ? clamp(volatility_30d, 0, 1) : 3");
  ASSERT_EQ(tree.statements().size(), 1u);
  const auto &root = tree.statements()[0].expression;
  ASSERT_EQ(root.kind, Kind::conditional);
  const auto &condition = root.operands[0];
  EXPECT_EQ(condition.kind, Kind::binary);
  EXPECT_EQ(condition.text, ">");
  EXPECT_EQ(condition.operands[0].text, "*");
  EXPECT_EQ(condition.operands[0].operands[0].kind, Kind::unary);
  EXPECT_EQ(root.operands[1].kind, Kind::function);
  EXPECT_EQ(root.operands[1].operands.size(), 3u);
  EXPECT_EQ(root.variables(), (std::set<std::string>{"price_change_24h", "volatility_30d"}));
  EXPECT_EQ(tree.requiredInputs(), (StrategyInputSet{"price_change_24h", "volatility_30d"}));
}

TEST(NativeStrategyScript, ValidationWarnings) {
  const char *preview = "Preview score unavailable without observed recommendation inputs.";
  const char *backtest =
      "Backtest unavailable: this script needs historical research signals absent from market candles.";
  struct Case {
    const char *description;
    const char *script;
    bool valid;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
    double preview;
  };
  const Case cases[] = {
      {"constant script previews", "x = 1; score = x * 2", true, {}, {}, 2},
      {"historical input only", "signal score = price_change_24h > 0 ? 1 : 0", true, {preview}, {}, 0},
      {"research signal", "score = confidence / 70", true, {preview, backtest}, {}, 0},
      {"parse failure", "score = 1 +", false, {}, {"Invalid strategy: incomplete expression"}, 0},
      {"preview failure", "score = 1 / 0", false, {}, {"Invalid strategy: division by zero"}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const auto validation = NativeStrategyScript::validate(c.script);
    EXPECT_EQ(validation.isValid, c.valid);
    EXPECT_EQ(validation.warnings, c.warnings);
    EXPECT_EQ(validation.errors, c.errors);
    EXPECT_EQ(validation.previewScore, c.preview);
    const std::string normalized = c.valid ? NativeStrategyScript(c.script).normalized() : std::string(c.script);
    EXPECT_EQ(validation.normalizedScript, normalized);
  }
}

TEST(NativeStrategyScript, DefaultDraftScriptScoresObservedInputs) {
  const NativeStrategyScript draft("signal momentum = price_change_24h > 0 ? 1.12 : 0.94\n"
                                   "let risk = clamp(1.25 - (volatility_30d / 100), 0.75, 1.25)\n"
                                   "score = clamp(momentum * risk, 0, 1)");
  EXPECT_DOUBLE_EQ(draft.score(StrategyInputs{{"price_change_24h", 2}, {"volatility_30d", 40}}), 0.952);
  EXPECT_DOUBLE_EQ(draft.score(StrategyInputs{{"price_change_24h", -1}, {"volatility_30d", 40}}), 0.94 * 0.85);
  EXPECT_DOUBLE_EQ(draft.score(StrategyInputs{{"price_change_24h", 1}, {"volatility_30d", 10}}), 1);
}

TEST(NativeStrategyScript, CustomInputSetsAndFrames) {
  const StrategyInputSet barInputs{"close", "open"};
  const NativeStrategyScript formula("score = (close - open) / open * 100", barInputs);
  EXPECT_DOUBLE_EQ(formula.score(StrategyInputs{{"close", 110}, {"open", 100}}), 10);
  EXPECT_EQ(errorOf("score = confidence"), "");
  try {
    NativeStrategyScript refused("score = confidence", barInputs);
    ADD_FAILURE();
  } catch (const NativeStrategyError &error) {
    EXPECT_STREQ(error.what(), "Invalid strategy: unknown variable confidence");
  }

  std::vector<double> frame = formula.makeFrame();
  const auto close = formula.inputSlot("close");
  const auto open = formula.inputSlot("open");
  ASSERT_TRUE(close && open);
  EXPECT_FALSE(formula.inputSlot("high"));
  for (int bar = 1; bar <= 3; ++bar) {
    frame[*open] = 100;
    frame[*close] = 100 + bar;
    EXPECT_DOUBLE_EQ(formula.score(frame), bar);
  }
  frame[*open] = NativeStrategyScript::missingValue();
  try {
    formula.score(frame);
    ADD_FAILURE();
  } catch (const NativeStrategyError &error) {
    EXPECT_STREQ(error.what(), "Unavailable in native strategies: historical open is not available");
  }
  frame[*open] = 0;
  EXPECT_THROW(formula.score(frame), NativeStrategyError);
}

TEST(NativeStrategyScript, RefusesNestingThatWouldExhaustTheStack) {
  const std::string deepParentheses = "score = " + std::string(100000, '(') + "1" + std::string(100000, ')');
  EXPECT_EQ(errorOf(deepParentheses), "Invalid strategy: expression nests too deeply");
  std::string longSum = "score = 1";
  for (int i = 0; i < 100000; ++i)
    longSum += " + 1";
  EXPECT_EQ(errorOf(longSum), "Invalid strategy: expression nests too deeply");
  std::string modest = "score = 1";
  for (int i = 0; i < 300; ++i)
    modest += " + 1";
  EXPECT_DOUBLE_EQ(NativeStrategyScript(modest).score(StrategyInputs{}), 301);
}

// Random expressions over a few inputs, so the compiled code can be checked against the tree.
class ExpressionGenerator {
public:
  explicit ExpressionGenerator(unsigned seed) : random_(seed) {}

  std::string expression(int depth) {
    if (depth == 0 || pick(4) == 0)
      return leaf();
    switch (pick(6)) {
    case 0:
      return "-" + expression(depth - 1);
    case 1:
      return "!" + expression(depth - 1);
    case 2: {
      static const char *ops[] = {"+", "-", "*", "/", ">", "<", ">=", "<=", "==", "!=", "&&", "||"};
      return "(" + expression(depth - 1) + " " + ops[pick(12)] + " " + expression(depth - 1) + ")";
    }
    case 3:
      return "(" + expression(depth - 1) + " ? " + expression(depth - 1) + " : " + expression(depth - 1) + ")";
    case 4: {
      static const char *functions[] = {"min", "max", "mean"};
      std::string call = std::string(functions[pick(3)]) + "(" + expression(depth - 1);
      for (int n = pick(3); n > 0; --n)
        call += ", " + expression(depth - 1);
      return call + ")";
    }
    default:
      return pick(2) == 0
                 ? "abs(" + expression(depth - 1) + ")"
                 : "clamp(" + expression(depth - 1) + ", " + expression(depth - 1) + ", " + expression(depth - 1) + ")";
    }
  }

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

private:
  std::mt19937 random_;

  std::string leaf() {
    static const char *leaves[] = {"0", "1", "2.5", "0.5", "confidence", "quantity", "score_delta", "a", "nan"};
    return leaves[pick(9)];
  }
};

std::string outcome(const std::function<double()> &evaluate) {
  try {
    const double value = evaluate();
    return std::to_string(value);
  } catch (const NativeStrategyError &error) {
    return error.what();
  }
}

TEST(NativeStrategyScript, CompiledEvaluationMatchesTheTree) {
  ExpressionGenerator generator(20240131);
  const double big = 1e200;
  const std::vector<StrategyInputs> inputSets = {
      {{"confidence", 70}, {"quantity", 0}, {"score_delta", -2}},
      {{"confidence", big}, {"quantity", big}, {"score_delta", -big}},
      {{"confidence", 1}, {"score_delta", std::numeric_limits<double>::quiet_NaN()}},
      {},
  };
  int compared = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string script = "a = " + generator.expression(2) + "\nscore = " + generator.expression(4);
    std::optional<NativeStrategyScript> parsed;
    try {
      parsed.emplace(script);
    } catch (const NativeStrategyError &) {
      continue;
    }
    for (const auto &inputs : inputSets) {
      SCOPED_TRACE(script);
      const auto compiled = outcome([&] { return parsed->score(inputs); });
      const auto tree = outcome([&] {
        StrategyInputs values = inputs;
        for (const auto &statement : parsed->statements())
          values[statement.name] = statement.expression.evaluate(values);
        return values.at("score");
      });
      EXPECT_EQ(compiled, tree);
      ++compared;
    }
  }
  EXPECT_GT(compared, 8000);
}

} // namespace
} // namespace lv
