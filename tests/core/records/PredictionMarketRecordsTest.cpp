// Prediction-market records: JSON forms and identities.
#include "core/records/PredictionMarketRecords.hpp"

#include "tests/support/RecordShapeHarness.hpp"

namespace lv {
namespace {

TEST(PredictionMarketRecords, JsonShapes) {
  test::checkShapes({
      {{"market",
        parseJson(R"({"conditionId":"0xc0nd","question":"Will the Fed cut in June?","slug":"fed-decision","category":"Economy",
            "outcomeYesPrice":0.42,"outcomeNoPrice":0.58,"volume24h":15000.5,"liquidity":820000.25,
            "endDate":"2024-06-12","active":true})"),
        {"conditionId", "question", "slug", "category", "outcomeYesPrice", "outcomeNoPrice", "volume24h", "liquidity",
         "endDate", "active"},
        {}},
       &test::checkRecordShape<PredictionMarket>},
      {{"signal",
        parseJson(R"({"ticker":"SPY","question":"Will the Fed cut in June?","probability":0.42,"relevance":"high",
            "direction":"bullish","marketSlug":"fed-decision"})"),
        {"ticker", "question", "probability", "relevance", "direction", "marketSlug"},
        {}},
       &test::checkRecordShape<PredictionMarketSignal>},
  });
}

TEST(PredictionMarketRecords, Identities) {
  struct Case {
    const char *description;
    PredictionMarketSignal signal;
    const char *id;
  };
  const Case cases[] = {
      {"ticker and slug", {.ticker = "SPY", .marketSlug = "fed-decision"}, "SPY|fed-decision"},
      {"separators copied unchanged", {.ticker = "A|B", .marketSlug = " x|y "}, "A|B| x|y "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(c.signal.id(), c.id);
  }
  PredictionMarketSignal lower{.ticker = "SPY", .probability = 0.4, .marketSlug = "fed-decision"};
  PredictionMarketSignal higher = lower;
  higher.probability = 0.6;
  EXPECT_EQ(lower.id(), higher.id());
  EXPECT_FALSE(lower == higher);
  EXPECT_EQ(PredictionMarket{.conditionId = "0xc0nd"}.id(), "0xc0nd");
}

} // namespace
} // namespace lv
