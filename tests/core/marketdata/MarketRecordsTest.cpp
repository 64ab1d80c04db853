// The market records: data warning precedence, JSON forms, identities and the local API answers.
#include "core/marketdata/MarketRecords.hpp"

#include "core/foundation/JsonKit.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace lv {
namespace {

MarketDataProvenance provenance(std::string status, std::string warning = "") {
  return {"Yahoo Finance chart API", std::move(status), "2024-03-15T13:30:00Z", "2024-03-15T13:30:00Z",
          std::move(warning)};
}

TEST(MarketCandlesResponse, DataWarningFollowsItsPrecedence) {
  const std::string synthetic = "Synthetic chart data — not observed market prices.";
  const std::string degradedText = "Market provider returned degraded chart data.";
  struct Case {
    const char *description;
    MarketCandlesResponse response;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"as the client makes it",
       {.source = "Yahoo Finance direct", .degraded = false, .provenance = provenance("observed")},
       std::nullopt},
      {"empty own warning counts as absent",
       {.source = "Yahoo Finance direct", .warning = "", .provenance = provenance("observed", "stale feed")},
       "stale feed"},
      {"own warning beats heuristic source", {.source = "heuristic", .warning = "mine"}, "mine"},
      {"provenance warning beats degraded",
       {.source = "x", .degraded = true, .provenance = provenance("observed", "pw")},
       "pw"},
      {"heuristic source without provenance", {.source = "heuristic"}, synthetic},
      {"source differing in case matches nothing", {.source = "Heuristic"}, std::nullopt},
      {"source with a blank matches nothing", {.source = "heuristic "}, std::nullopt},
      {"synthetic status beats degraded flag",
       {.source = "x", .degraded = true, .provenance = provenance("synthetic")},
       synthetic},
      {"degraded status with degraded false",
       {.source = "x", .degraded = false, .provenance = provenance("degraded")},
       degradedText},
      {"degraded flag without provenance", {.source = "x", .degraded = true}, degradedText},
      {"blank warning is not empty", {.source = "heuristic", .warning = " "}, " "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(c.response.dataWarning(), c.expected);
  }
  EXPECT_EQ(synthetic.size(), 52u);
  EXPECT_EQ(degradedText.size(), 45u);
}

TEST(MarketCandlesResponse, RoundTripsAndLeavesAbsentFieldsOut) {
  MarketCandlesResponse response{
      .ticker = "AAPL",
      .interval = "1d",
      .source = "Yahoo Finance direct",
      .candles = {{"2024-03-15T13:30:00Z", 1, 2, 0.5, 1.5, 100, 1.25}, {"2024-03-18T13:30:00Z", 1, 2, 0.5, 1.5, 0}},
      .degraded = false,
      .provenance = provenance("observed"),
      .splits = std::vector<MarketSplit>{{dateFromReferenceSeconds(86400), 4}},
      .currency = "USD",
      .dividends = std::vector<MarketDividend>{},
  };
  const std::string text = encodeJsonText(response);
  EXPECT_EQ(decodeJsonText<MarketCandlesResponse>(text), response);
  const Json json = parseJson(text);
  EXPECT_EQ(json.at("degraded"), false);
  EXPECT_FALSE(json.contains("warning"));
  EXPECT_FALSE(json.contains("exchange"));
  EXPECT_EQ(json.at("dividends"), Json::array());
  EXPECT_FALSE(json.at("candles")[1].contains("adjustedClose"));
  EXPECT_EQ(json.at("splits")[0].at("date"), 86400.0);

  response.degraded.reset();
  response.splits.reset();
  response.dividends.reset();
  const Json bare = parseJson(encodeJsonText(response));
  EXPECT_FALSE(bare.contains("degraded"));
  EXPECT_FALSE(bare.contains("splits"));
  EXPECT_FALSE(bare.contains("dividends"));
  const auto decoded = decodeJsonText<MarketCandlesResponse>(bare.dump());
  EXPECT_FALSE(decoded.splits.has_value());
  EXPECT_FALSE(decoded.dividends.has_value());

  response.candles[0].close = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(encodeJsonText(response), JsonEncodeError);
}

TEST(MarketRecords, MalformedInputsFailWithTheirPath) {
  struct Case {
    const char *description;
    std::function<void()> decode;
    const char *message;
  };
  const Case cases[] = {
      {"candle without volume",
       [] { decodeJsonText<MarketCandle>(R"({"date":"d","open":1,"high":1,"low":1,"close":1})"); },
       "expected value at volume"},
      {"candle with fractional volume",
       [] { decodeJsonText<MarketCandle>(R"({"date":"d","open":1,"high":1,"low":1,"close":1,"volume":1.5})"); },
       "expected integer at volume"},
      {"candle with null close",
       [] { decodeJsonText<MarketCandle>(R"({"date":"d","open":1,"high":1,"low":1,"close":null,"volume":1})"); },
       "expected value at close"},
      {"provenance without warning",
       [] {
         decodeJsonText<MarketDataProvenance>(R"({"provider":"p","status":"s","fetchedAt":"f","observedAt":"o"})");
       },
       "expected value at warning"},
      {"split without ratio", [] { decodeJsonText<MarketSplit>(R"({"date":86400})"); }, "expected value at ratio"},
      {"dividend with text date", [] { decodeJsonText<MarketDividend>(R"({"date":"x","amount":1})"); },
       "expected number at date"},
      {"response with a bad nested candle",
       [] {
         decodeJsonText<MarketCandlesResponse>(
             R"({"ticker":"A","interval":"1d","source":"s","candles":[{"date":"d","open":1,"high":1,"low":1,"close":1}]})");
       },
       "expected value at candles[0].volume"},
      {"response with splits of the wrong type",
       [] {
         decodeJsonText<MarketCandlesResponse>(R"({"ticker":"A","interval":"1d","source":"s","candles":[],"splits":{}})");
       },
       "expected array at splits"},
      {"stream quote without source",
       [] {
         decodeJsonText<StreamQuote>(
             R"({"ticker":"A","price":1,"change24h":0,"volatility30d":0,"marketTag":"trend-up"})");
       },
       "expected value at source"},
      {"history point without volume",
       [] { decodeJsonText<MarketHistoryPoint>(R"({"date":"d","open":1,"high":1,"low":1,"close":1})"); },
       "expected value at volume"},
      {"history without points", [] { decodeJsonText<MarketHistory>(R"({"ticker":"A"})"); },
       "expected value at points"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    try {
      c.decode();
      ADD_FAILURE() << "decoded";
    } catch (const JsonDecodeError &error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(MarketRecords, IdentitiesAndReferenceDates) {
  const MarketCandle a{"2024-03-15T13:30:00Z", 1, 2, 3, 4, 5};
  const MarketCandle b{"2024-03-15T13:30:00Z", 9, 9, 9, 9, 9};
  EXPECT_EQ(a.id(), b.id());

  struct Case {
    const char *description;
    double unixTime;
    const char *id;
  };
  const Case cases[] = {
      {"midnight", 1710460800.0, "2024-03-15T00:00:00Z"},
      {"half a second after midnight", 1710460800.5, "2024-03-15T00:00:00Z"},
      {"1.5 seconds after midnight", 1710460801.5, "2024-03-15T00:00:01Z"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ((MarketDividend{dateFromUnixSeconds(c.unixTime), 0.26}).id(), c.id);
  }

  const auto split = decodeJsonText<MarketSplit>(R"({"date":86400,"ratio":4})");
  EXPECT_EQ(formatIso8601(split.date), "2001-01-02T00:00:00Z");
  EXPECT_EQ(split.ratio, 4.0);
  const auto early = decodeJsonText<MarketDividend>(R"({"date":-86400.25,"amount":0.5})");
  EXPECT_EQ(parseJson(encodeJsonText(early)).at("date"), -86400.25);
}

TEST(StreamQuote, OptionalFieldsStayDistinct) {
  StreamQuote quote{.ticker = "AAPL", .price = 102, .change24h = 2, .volatility30d = 0, .marketTag = "trend-up",
                    .source = "Yahoo Finance direct"};
  EXPECT_FALSE(parseJson(encodeJsonText(quote)).contains("degraded"));
  quote.degraded = false;
  EXPECT_EQ(parseJson(encodeJsonText(quote)).at("degraded"), false);
  EXPECT_EQ(decodeJsonText<StreamQuote>(encodeJsonText(quote)), quote);

  StreamQuote withEmptyWarning = quote;
  withEmptyWarning.warning = "";
  EXPECT_NE(quote, withEmptyWarning);
  const auto decoded = decodeJsonText<StreamQuote>(
      R"({"ticker":"A","price":1,"change24h":0,"volatility30d":0,"marketTag":"trend-up","source":"s","degraded":null})");
  EXPECT_FALSE(decoded.degraded.has_value());
  EXPECT_FALSE(decoded.warning.has_value());
}

TEST(MarketQuote, SnakeCaseKeysWithFallbacks) {
  const char *base = R"("current_price":10,"price_change_24h":-1.5,"volatility_30d":20,"market_tag":"trend-down","source":"s")";
  struct Case {
    const char *description;
    std::string text;
    std::optional<std::string> error;   // nothing: decodes
    bool degraded = false;
    const char *warning = "";
  };
  const Case cases[] = {
      {"without degraded and warning", std::string("{") + base + "}", std::nullopt},
      {"null degraded", std::string("{") + base + R"(,"degraded":null,"warning":null})", std::nullopt},
      {"given degraded and warning", std::string("{") + base + R"(,"degraded":true,"warning":"w"})", std::nullopt,
       true, "w"},
      {"degraded of the wrong type", std::string("{") + base + R"(,"degraded":"yes"})", "expected boolean at degraded"},
      {"missing current_price", R"({"price_change_24h":1,"volatility_30d":1,"market_tag":"t","source":"s"})",
       "expected value at current_price"},
      {"field names instead of keys",
       R"({"currentPrice":1,"priceChange24h":1,"volatility30d":1,"marketTag":"t","source":"s"})",
       "expected value at current_price"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    try {
      const auto quote = decodeJsonText<MarketQuote>(c.text);
      ASSERT_FALSE(c.error) << "decoded";
      EXPECT_EQ(quote.currentPrice, 10);
      EXPECT_EQ(quote.degraded, c.degraded);
      EXPECT_EQ(quote.warning, c.warning);
    } catch (const JsonDecodeError &error) {
      ASSERT_TRUE(c.error) << error.what();
      EXPECT_EQ(error.what(), *c.error);
    }
  }
  const auto quote = decodeJsonText<MarketQuote>(std::string("{") + base + "}");
  EXPECT_EQ(parseJson(encodeJsonText(quote)),
            parseJson(R"({"current_price":10,"degraded":false,"market_tag":"trend-down","price_change_24h":-1.5,"source":"s","volatility_30d":20,"warning":""})"));
}

TEST(MarketQuote, LocalAnswersCarryTheQuoteAndTheCandles) {
  const StreamQuote degraded{.ticker = "X", .price = 5, .change24h = 1, .volatility30d = 2, .marketTag = "trend-up",
                             .source = "heuristic", .degraded = true,
                             .warning = "Synthetic chart data — not observed market prices."};
  const MarketQuote answer = makeMarketQuote(degraded);
  EXPECT_EQ(answer.currentPrice, 5);
  EXPECT_TRUE(answer.degraded);
  EXPECT_EQ(answer.warning, *degraded.warning);
  const MarketQuote clean = makeMarketQuote({.ticker = "X", .price = 5, .marketTag = "trend-up", .source = "s"});
  EXPECT_FALSE(clean.degraded);
  EXPECT_EQ(clean.warning, "");

  MarketCandlesResponse response{.ticker = "AAPL", .interval = "1d", .source = "Yahoo Finance direct"};
  EXPECT_EQ(parseJson(encodeJsonText(makeMarketHistory(response))),
            parseJson(R"({"ticker":"AAPL","points":[],"source":"Yahoo Finance direct"})"));
  response.candles = {{"d1", 1, 2, 0.5, 1.5, 7, 1.4}, {"d2", 2, 3, 1, 2.5, 8}};
  const MarketHistory history = makeMarketHistory(response);
  ASSERT_EQ(history.points.size(), 2u);
  EXPECT_EQ(history.points[0], (MarketHistoryPoint{"d1", 1, 2, 0.5, 1.5, 7}));
  EXPECT_FALSE(parseJson(encodeJsonText(history)).at("points")[0].contains("adjustedClose"));
  const auto withoutSource = decodeJsonText<MarketHistory>(R"({"ticker":"A","points":[]})");
  EXPECT_FALSE(withoutSource.source.has_value());
  EXPECT_FALSE(parseJson(encodeJsonText(withoutSource)).contains("source"));
}

} // namespace
} // namespace lv
