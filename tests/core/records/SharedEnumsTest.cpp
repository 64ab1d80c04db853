// Shared enumerations: exact raw texts, the forgiving action decoding and agent routing rows.
#include "core/records/SharedEnums.hpp"

#include "tests/support/RecordShapeHarness.hpp"

namespace lv {
namespace {

using test::CapturedLog;

TEST(SharedEnums, RecommendationActionDecodesForgivingly) {
  struct Case {
    const char *description;
    const char *json;
    RecommendationAction expected;
    const char *logLine; // empty: no line
  };
  const Case cases[] = {
      {"capitals with blank and line break", "\" Buy\\n\"", RecommendationAction::buy, ""},
      {"short in capitals", "\"SHORT\"", RecommendationAction::short_, ""},
      {"tab-padded hold", "\"\\thold \"", RecommendationAction::hold, ""},
      {"none itself", "\"none\"", RecommendationAction::none, ""},
      {"unknown phrase", "\"strong buy\"",
       RecommendationAction::none, "[Quillmerek] Unknown recommendation action 'strong buy' \u2014 decoded as 'none'"},
      {"empty text", "\"\"", RecommendationAction::none,
       "[Quillmerek] Unknown recommendation action '' \u2014 decoded as 'none'"},
      {"text as read, before trimming", "\" Accumulate \"", RecommendationAction::none,
       "[Quillmerek] Unknown recommendation action ' Accumulate ' \u2014 decoded as 'none'"},
      {"control characters escaped", "\"sell\\nnow\"", RecommendationAction::none,
       "[Quillmerek] Unknown recommendation action 'sell\\nnow' \u2014 decoded as 'none'"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    CapturedLog log;
    EXPECT_EQ(decodeJsonText<RecommendationAction>(c.json), c.expected);
    if (*c.logLine == '\0') {
      EXPECT_TRUE(log.lines.empty());
    } else {
      ASSERT_EQ(log.lines.size(), 1u);
      EXPECT_EQ(log.lines[0], c.logLine);
    }
  }
  EXPECT_THROW(decodeJsonText<RecommendationAction>("1"), JsonDecodeError);
  EXPECT_THROW(decodeJsonText<RecommendationAction>("null"), JsonDecodeError);
}

TEST(SharedEnums, RawTextsAreExact) {
  EXPECT_EQ(encodeJsonText(RecommendationAction::short_), "\"short\"");
  EXPECT_EQ(fromRaw<RecommendationAction>("Buy"), std::nullopt);
  EXPECT_EQ(fromRaw<RecommendationAction>("cover"), RecommendationAction::cover);

  struct Case {
    const char *description;
    const char *json;
    bool decodes;
  };
  const Case runtimes[] = {
      {"cloud", "\"cloud\"", true},          {"localOllama still decodes", "\"localOllama\"", true},
      {"localMLX", "\"localMLX\"", true},    {"case differs", "\"localmlx\"", false},
      {"unknown", "\"local\"", false},       {"not a string", "0", false},
  };
  for (const auto &c : runtimes) {
    SCOPED_TRACE(c.description);
    if (c.decodes)
      EXPECT_EQ(encodeJsonText(decodeJsonText<LLMRuntime>(c.json)), c.json);
    else
      EXPECT_THROW(decodeJsonText<LLMRuntime>(c.json), JsonDecodeError);
  }
  const Case benchmarks[] = {
      {"blended", "\"blended\"", true},   {"sp500", "\"sp500\"", true},
      {"nasdaq100", "\"nasdaq100\"", true}, {"cryptoBasket", "\"cryptoBasket\"", true},
      {"capitals", "\"SP500\"", false},   {"padded", "\" sp500\"", false},
  };
  for (const auto &c : benchmarks) {
    SCOPED_TRACE(c.description);
    if (c.decodes)
      EXPECT_EQ(encodeJsonText(decodeJsonText<BenchmarkMode>(c.json)), c.json);
    else
      EXPECT_THROW(decodeJsonText<BenchmarkMode>(c.json), JsonDecodeError);
  }
}

TEST(SharedEnums, AgentModelOverrideRecord) {
  test::checkRecordShape<AgentModelOverride>({
      .sample = parseJson(R"({"agentID":"fundamentals","modelName":"gpt-4o-mini","provider":"openai"})"),
      .required = {"agentID", "modelName", "provider"},
      .wrongValues = {{"provider as number", "/provider", "3", "expected string at provider"}},
  });
  test::expectIdentity<AgentModelOverride>(parseJson(R"({"agentID":"a","modelName":"m","provider":"p"})"));
  // Plain concatenation: two different rows can share an identity.
  EXPECT_EQ((AgentModelOverride{"a-b", "c", "d"}).id(), "a-b-c-d");
  EXPECT_EQ((AgentModelOverride{"a", "b-c", "d"}).id(), "a-b-c-d");
}

} // namespace
} // namespace lv
