// Strict JSON forms of the research request, analyst agent and run alert records.
#include "core/research/ResearchRequestRecords.hpp"

#include "tests/support/RecordShapeHarness.hpp"

namespace lv {
namespace {

constexpr const char *kRequest = R"json({
  "tickers": ["AAPL", "BTC-USD"], "startDate": "2024-01-02", "endDate": "2024-06-28",
  "llmRuntime": "localMLX", "useLightpanda": false, "selectedAnalysts": ["fundamentals"],
  "agentOverrides": [{"agentID": "fundamentals", "modelName": "m", "provider": "p"}],
  "watchlistID": "wl-1", "paperTrade": true, "strategyScript": "score = momentum(20)",
  "benchmarkMode": "blended"})json";

TEST(ResearchRequestRecords, RequestKeys) {
  test::checkRecordShape<ResearchRequest>({
      .sample = parseJson(kRequest),
      .required = {"tickers", "startDate", "endDate", "llmRuntime", "useLightpanda", "selectedAnalysts",
                   "agentOverrides", "paperTrade", "strategyScript", "benchmarkMode"},
      .optional = {"watchlistID"},
      .wrongValues =
          {
              {"runtime in other case", "/llmRuntime", "\"LOCALMLX\"", R"(expected one of the known values, not "LOCALMLX" at llmRuntime)"},
              {"unknown benchmark", "/benchmarkMode", "\"dow\"", R"(expected one of the known values, not "dow" at benchmarkMode)"},
              {"ticker not text", "/tickers/1", "5", "expected string at tickers[1]"},
              {"override without provider", "/agentOverrides/0", R"({"agentID":"a","modelName":"m"})",
               "expected value at agentOverrides[0].provider"},
              {"flag as text", "/paperTrade", "\"true\"", "expected boolean at paperTrade"},
              {"watchlist as number", "/watchlistID", "7", "expected string at watchlistID"},
          },
  });
}

TEST(ResearchRequestRecords, RequestValuesSurviveRoundTrip) {
  auto request = decodeJsonText<ResearchRequest>(kRequest);
  EXPECT_EQ(request.llmRuntime, LLMRuntime::localMLX);
  EXPECT_EQ(request.agentOverrides.at(0).modelName, "m");
  request.llmRuntime = LLMRuntime::localOllama;
  request.selectedAnalysts.clear();
  request.watchlistID.reset();
  const Json written = encodeJson(request);
  EXPECT_EQ(written.at("llmRuntime"), "localOllama");
  EXPECT_EQ(written.at("selectedAnalysts"), Json::array());
  EXPECT_FALSE(written.contains("watchlistID"));
  EXPECT_EQ(decodeJsonText<ResearchRequest>(written.dump()).llmRuntime, LLMRuntime::localOllama);
}

TEST(ResearchRequestRecords, AgentInfoKeysAndIdentity) {
  constexpr const char *sample =
      R"({"key":"value","displayName":"Value","description":"d","investingStyle":"deep value","type":"analyst","order":3})";
  test::checkRecordShape<AgentInfo>({
      .sample = parseJson(sample),
      .required = {"key", "displayName", "description", "investingStyle", "type", "order"},
      .wrongValues =
          {
              {"fractional order", "/order", "2.5", "expected integer at order"},
              {"order as text", "/order", "\"3\"", "expected integer at order"},
          },
  });
  test::expectIdentity<AgentInfo>(parseJson(sample));
}

TEST(ResearchRequestRecords, AlertItemKeysAndIdentity) {
  constexpr const char *sample = R"({"id":"a1","severity":"High","title":"t","body":"b","ticker":"AAPL"})";
  test::checkRecordShape<AlertItem>({
      .sample = parseJson(sample),
      .required = {"id", "severity", "title", "body"},
      .optional = {"ticker"},
      .wrongValues = {{"ticker as list", "/ticker", "[]", "expected string at ticker"}},
  });
  test::expectIdentity<AlertItem>(parseJson(sample));
  auto withTicker = decodeJsonText<AlertItem>(sample);
  auto portfolioWide = withTicker;
  portfolioWide.ticker.reset();
  EXPECT_NE(withTicker, portfolioWide);
  withTicker.ticker = "";
  EXPECT_NE(withTicker, portfolioWide);
}

} // namespace
} // namespace lv
