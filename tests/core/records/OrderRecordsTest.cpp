// Order, connector and broker records: JSON forms and the secrets left out of them.
#include "core/records/OrderRecords.hpp"

#include "tests/support/RecordShapeHarness.hpp"

namespace lv {
namespace {

const char *kCredentials = R"({"broker":"alpaca","apiKey":"PKTEST","host":"paper-api.example.test","port":443,
  "account":"acct-1","isPaper":true,"isActive":false,"hasStoredSecret":true,"updatedAt":"2024-05-01T00:00:00Z"})";

TEST(OrderRecords, JsonShapes) {
  test::checkShapes({
      {{"order",
        parseJson(R"({"id":"split-1","connectorID":"cx-native-paper","ticker":"NVDA","action":"split","quantity":90.5,
            "orderType":"corporate-action","status":"adjusted","price":0.5,"createdAt":"2024-06-10T00:00:00Z",
            "source":"Yahoo Finance split ratio 10.0"})"),
        {"id", "connectorID", "ticker", "action", "quantity", "orderType", "status", "price", "createdAt", "source"},
        {}},
       &test::checkRecordShape<ExecutionOrder>},
      {{"request",
        parseJson(R"({"connectorID":"cx-alpaca-paper","ticker":" btc-usd ","action":"buy","quantity":0.25,"orderType":"market",
            "source":"manual","confirmLive":false})"),
        {"connectorID", "ticker", "action", "quantity", "orderType", "source", "confirmLive"},
        {}},
       &test::checkRecordShape<ExecutionRequest>},
      {{"connector",
        parseJson(R"({"id":"cx-alpaca-paper","name":"Local Paper Simulator","platform":"Local Simulator","mode":"paper",
            "status":"configured","accountLabel":"Simulated paper account","updatedAt":"2024-01-02T00:00:00Z"})"),
        {"id", "name", "platform", "mode", "status", "accountLabel", "updatedAt"},
        {}},
       &test::checkRecordShape<TradingConnector>},
      {{"broker credentials", parseJson(kCredentials),
        {"broker", "apiKey", "host", "port", "account", "isPaper", "isActive", "hasStoredSecret", "updatedAt"},
        {}},
       &test::checkRecordShape<BrokerCredentials>},
      {{"broker connection status",
        parseJson(R"({"broker":"alpaca","connected":false,"message":"not tested","mode":"paper","accountLabel":"acct-1",
            "lastCheckedAt":"2024-05-01T00:00:00Z"})"),
        {"broker", "connected", "message", "mode", "accountLabel", "lastCheckedAt"},
        {}},
       &test::checkRecordShape<BrokerConnectionStatus>},
  });
}

TEST(OrderRecords, BrokerSecretsNeverTakeAJsonForm) {
  const BrokerCredentials credentials{.broker = "alpaca", .apiKey = "PKTEST", .apiSecret = "s3cr3t-value",
                                      .passphrase = "pass-phrase-value", .host = "h", .port = 443};
  const std::string written = encodeJsonText(credentials);
  EXPECT_EQ(written.find("s3cr3t-value"), std::string::npos);
  EXPECT_EQ(written.find("pass-phrase-value"), std::string::npos);
  EXPECT_EQ(written.find("apiSecret"), std::string::npos);
  EXPECT_EQ(written.find("passphrase"), std::string::npos);

  Json document = parseJson(kCredentials);
  document["apiSecret"] = "from-a-file";
  document["passphrase"] = "from-a-file";
  const auto decoded = JsonReader(document).as<BrokerCredentials>();
  EXPECT_TRUE(decoded.apiSecret.empty());
  EXPECT_TRUE(decoded.passphrase.empty());
}

TEST(OrderRecords, EqualityCoversEveryField) {
  const ExecutionOrder order{.id = "ord-1", .source = "manual-entry"};
  ExecutionOrder other = order;
  other.source = "local-paper-observed-5m";
  EXPECT_FALSE(order == other);
  const BrokerCredentials credentials{.broker = "alpaca", .apiSecret = "a"};
  BrokerCredentials rotated = credentials;
  rotated.apiSecret = "b";
  EXPECT_FALSE(credentials == rotated);
}

} // namespace
} // namespace lv
