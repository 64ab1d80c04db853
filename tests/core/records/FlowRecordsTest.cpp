// Flow and insider activity records: JSON forms and the insider trade's built identifier.
#include "core/records/FlowRecords.hpp"

#include "tests/support/RecordShapeHarness.hpp"

namespace lv {
namespace {

const char *kInsiderFields = R"("ticker":"ABC","officerName":"Jane Roe","officerTitle":"CFO","transactionType":"sale",
  "shares":1200.5,"pricePerShare":41.25,"totalValue":49520.625,"date":"2024-05-01","filingUrl":"https://example.test/f4")";

TEST(FlowRecords, JsonShapes) {
  test::checkShapes({
      {{"whale transaction",
        parseJson(R"({"id":"wt-1","blockchain":"ethereum","symbol":"ETH","amount":1500.5,"amountUsd":4.8e6,"fromOwner":"unknown",
            "toOwner":"exchange-a","fromType":"wallet","toType":"exchange","timestamp":"1714550400","txHash":"0xabc"})"),
        {"id", "blockchain", "symbol", "amount", "amountUsd", "fromOwner", "toOwner", "fromType", "toType", "timestamp",
         "txHash"},
        {}},
       &test::checkRecordShape<WhaleTransaction>},
      {{"whale alert rule",
        parseJson(R"({"id":"wa-1","ticker":"BTC","thresholdUsd":1e6,"chain":"bitcoin","createdAt":"2024-05-01T00:00:00Z"})"),
        {"id", "ticker", "thresholdUsd", "createdAt"},
        {"chain"}},
       &test::checkRecordShape<WhaleAlertConfig>},
      {{"pending transaction",
        parseJson(R"({"txHash":"0xdef","fromAddress":"0x1","toAddress":"0x2","valueEth":12.5,"gasPriceGwei":31.2,
            "timestamp":"2024-05-01T00:00:00Z"})"),
        {"txHash", "fromAddress", "toAddress", "valueEth", "gasPriceGwei", "timestamp"},
        {}},
       &test::checkRecordShape<PendingTransaction>},
      {{"insider trade", parseJson(std::string(R"({"id":"it-1",)") + kInsiderFields + "}"),
        {"ticker", "officerName", "officerTitle", "transactionType", "shares", "pricePerShare", "totalValue", "date",
         "filingUrl"},
        {},
        {"id"}},
       &test::checkRecordShape<InsiderTrade>},
      {{"volume anomaly",
        parseJson(R"({"ticker":"NVDA","latestVolume":9.1e7,"avgVolume":4.2e7,"stdVolume":1.1e7,"zScore":4.45,"isAnomaly":true,
            "date":"2024-05-01","forecastRegime":"elevated","forecastScore":0.8,"forecastConfidence":0.6,
            "recentVolumeRatio":2.17})"),
        {"ticker", "latestVolume", "avgVolume", "stdVolume", "zScore", "isAnomaly", "date"},
        {"forecastRegime", "forecastScore", "forecastConfidence", "recentVolumeRatio"}},
       &test::checkRecordShape<VolumeAnomaly>},
  });
}

TEST(FlowRecords, InsiderTradeIdentifierFallsBackToItsOwnFields) {
  struct Case {
    const char *description;
    std::string idMember;
    std::string officerName;
    std::string id;
  };
  const Case cases[] = {
      {"id missing", "", "Jane Roe", "Jane Roe|2024-05-01|ABC"},
      {"id null", R"("id":null,)", "Jane Roe", "Jane Roe|2024-05-01|ABC"},
      {"id a number", R"("id":42,)", "Jane Roe", "Jane Roe|2024-05-01|ABC"},
      {"id an object", R"("id":{"v":1},)", "Jane Roe", "Jane Roe|2024-05-01|ABC"},
      {"separator in the name is kept", "", " Roe | Jane ", " Roe | Jane |2024-05-01|ABC"},
      {"text id is kept", R"("id":"it-9",)", "Jane Roe", "it-9"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Json document = parseJson("{" + c.idMember + kInsiderFields + "}");
    document["officerName"] = c.officerName;
    const auto trade = JsonReader(document).as<InsiderTrade>();
    EXPECT_EQ(trade.id, c.id);
    const Json written = encodeJson(trade);
    EXPECT_EQ(written.at("id"), c.id) << "the identifier is always written";
    EXPECT_TRUE(JsonReader(written).as<InsiderTrade>() == trade);
  }
}

TEST(FlowRecords, InsiderTradeOtherKeysStayStrict) {
  test::checkMalformed({
      {"no ticker although id is present",
       parseJson(R"({"id":"it-1","officerName":"J","officerTitle":"t","transactionType":"buy","shares":1,)"
                 R"("pricePerShare":1,"totalValue":1,"date":"d","filingUrl":"u"})"),
       &test::decodeFailure<InsiderTrade>, "expected value at ticker"},
      {"no officer and no id",
       parseJson(R"({"ticker":"A","officerTitle":"t","transactionType":"buy","shares":1,"pricePerShare":1,)"
                 R"("totalValue":1,"date":"d","filingUrl":"u"})"),
       &test::decodeFailure<InsiderTrade>, "expected value at officerName"},
  });
}

TEST(FlowRecords, WhaleTransactionsShareIdentityButNotEquality) {
  const WhaleTransaction a{.id = "wt-1", .amount = 10};
  WhaleTransaction b = a;
  b.amount = 11;
  EXPECT_EQ(a.id, b.id);
  EXPECT_FALSE(a == b);
  const PendingTransaction pending{.txHash = "0xdef"};
  EXPECT_EQ(pending.id(), "0xdef");
}

} // namespace
} // namespace lv
