// Sample JSON of research runs shared by the run and job tests.
#pragma once

#include "core/research/ResearchRunRecords.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv::test {

inline constexpr const char *kSampleRequest = R"({"tickers":["AAPL","MSFT"],"startDate":"2024-01-02",
  "endDate":"2024-06-28","llmRuntime":"cloud","useLightpanda":false,"selectedAnalysts":[],"agentOverrides":[],
  "paperTrade":false,"strategyScript":"","benchmarkMode":"sp500"})";

inline constexpr const char *kSampleFrozenSnapshot = R"({"schemaVersion":1,"capturedAt":"2024-06-28T20:00:00Z",
  "requestedStartDate":"2024-01-02","requestedEndDate":"2024-06-28","contentSHA256":"00ff",
  "series":[{"ticker":"AAPL","interval":"1d","source":"chart","currency":"USD",
             "candles":[{"date":"2024-06-28","open":1.5,"high":2.5,"low":1.25,"close":2.0,"volume":100}]}]})";

inline Recommendation sampleRecommendation(std::string ticker, RecommendationAction action) {
  Recommendation rec;
  rec.id = "rec-" + ticker;
  rec.ticker = std::move(ticker);
  rec.action = action;
  rec.confidence = 55;
  rec.reasoning = "observed close above the 20-day mean";
  rec.catalyst = "none stated";
  rec.sparkline = {1.0, 2.0};
  EvidenceItem evidence;
  evidence.id = "ev-" + rec.ticker;
  evidence.title = "Close";
  evidence.source = "Market data";
  evidence.snippet = "2.0";
  evidence.linkedTickers = {rec.ticker};
  rec.evidence = {evidence};
  return rec;
}

// A response with every key: two recommendations, a note, an alert and a frozen snapshot.
inline Json sampleResponseJson() {
  return Json{
      {"runID", "RUN-A"},
      {"createdAt", "2024-06-28T20:00:00Z"},
      {"recommendations", Json::array({encodeJson(sampleRecommendation("AAPL", RecommendationAction::buy)),
                                       encodeJson(sampleRecommendation("MSFT", RecommendationAction::none))})},
      {"notes", Json::array({"Observed prices only."})},
      {"llmProvider", "On-device"},
      {"llmModel", "model-a"},
      {"portfolioSnapshot", encodeJson(PortfolioSnapshot::notEvaluated("2024-06-28T20:00:00Z"))},
      {"backtest", encodeJson(notRunBacktestSummary())},
      {"alerts", Json::array({Json{{"id", "al-1"}, {"severity", "high"}, {"title", "t"}, {"body", "b"}, {"ticker", "AAPL"}}})},
      {"frozenMarketSnapshot", parseJson(kSampleFrozenSnapshot)},
  };
}

} // namespace lv::test
