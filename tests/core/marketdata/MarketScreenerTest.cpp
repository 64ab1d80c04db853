// The market screener: attention scores, criteria bounds, ordering and the local API's answer.
#include "core/marketdata/MarketScreener.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"
#include "core/strategy/NativeStrategyError.hpp"
#include "tests/core/marketdata/MarketTestSupport.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace lv {
namespace {

constexpr double kScreenNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kScreenInf = std::numeric_limits<double>::infinity();

MarketScreenerRow row(std::string ticker, double change, double volatility = 0, double price = 1) {
  return {.ticker = std::move(ticker), .price = price, .changePercent = change, .volatility30D = volatility,
          .marketTag = "trend-up", .source = "Yahoo Finance direct"};
}

TEST(MarketScreener, AttentionScore) {
  struct Case {
    double change;
    double volatility;
    int score;
  };
  const Case cases[] = {
      {2.5, 30, 50}, {-7, 0, 65}, {10, 120, 100}, {2.5, -4, 33}, {kScreenNaN, 500, 0},
      {5, kScreenInf, 0},  {0, 0, 0},   {0, 60, 35},    {-5, 59.9, 100}, {1, 1, 14},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.change) + " / " + std::to_string(c.volatility));
    EXPECT_EQ(row("A", c.change, c.volatility).attentionScore(), c.score);
  }
}

TEST(MarketScreener, CriteriaBounds) {
  std::string accented;
  for (int i = 0; i < 32; ++i)
    accented += "e\xCC\x81";   // e + combining acute: one character, three bytes
  struct Case {
    const char *description;
    MarketScreenerCriteria criteria;
    bool valid;
  };
  const Case cases[] = {
      {"defaults", {}, true},
      {"32 characters", {.query = std::string(32, 'q')}, true},
      {"33 characters", {.query = std::string(33, 'q')}, false},
      {"32 letters with combining marks", {.query = accented}, true},
      {"move 100", {.minimumAbsoluteMove = 100}, true},
      {"move negative zero", {.minimumAbsoluteMove = -0.0}, true},
      {"move 100.0001", {.minimumAbsoluteMove = 100.0001}, false},
      {"move -0.1", {.minimumAbsoluteMove = -0.1}, false},
      {"move NaN", {.minimumAbsoluteMove = kScreenNaN}, false},
      {"move infinite", {.minimumAbsoluteMove = kScreenInf}, false},
      {"volatility 500", {.minimumVolatility = 500}, true},
      {"volatility 500.5", {.minimumVolatility = 500.5}, false},
      {"volatility NaN", {.minimumVolatility = kScreenNaN}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    try {
      c.criteria.validate();
      EXPECT_TRUE(c.valid) << "accepted";
    } catch (const NativeStrategyError &error) {
      EXPECT_FALSE(c.valid) << "refused";
      EXPECT_EQ(error.kind, NativeStrategyError::Kind::invalid);
      EXPECT_STREQ(error.what(), "Invalid strategy: Invalid screener criteria.");
    }
  }
}

TEST(MarketScreener, CriteriaJsonIsStrict) {
  const MarketScreenerCriteria criteria{.query = "ai", .focus = MarketScreenerFocus::movers,
                                        .minimumAbsoluteMove = 2.5, .minimumVolatility = 30};
  EXPECT_EQ(encodeJsonText(criteria), R"({"focus":"movers","minimumAbsoluteMove":2.5,"minimumVolatility":30.0,"query":"ai"})");
  EXPECT_EQ(decodeJsonText<MarketScreenerCriteria>(encodeJsonText(criteria)), criteria);
  EXPECT_THROW(decodeJsonText<MarketScreenerCriteria>(
                   R"({"focus":"Movers","minimumAbsoluteMove":1,"minimumVolatility":1,"query":""})"),
               JsonDecodeError);
  EXPECT_THROW(decodeJsonText<MarketScreenerCriteria>(R"({"focus":"all","minimumAbsoluteMove":1,"query":""})"),
               JsonDecodeError);
  const MarketScreenerRow priced = row("AAPL", 1.5, 20, 190);
  EXPECT_EQ(decodeJsonText<MarketScreenerRow>(encodeJsonText(priced)), priced);
  EXPECT_EQ(toRaw(MarketScreenerDisplayMode::table), "table");
}

std::vector<std::string> tickers(const std::vector<MarketScreenerRow> &rows) {
  std::vector<std::string> out;
  for (const auto &r : rows)
    out.push_back(r.ticker + (r.source == "second" ? "'" : ""));
  return out;
}

TEST(MarketScreener, Ordering) {
  MarketScreenerRow duplicate = row("A2", 0);
  duplicate.source = "second";
  struct Case {
    const char *description;
    std::vector<MarketScreenerRow> rows;
    const char *key;
    const char *direction;
    std::vector<std::string> order;   // a trailing ' marks the row whose source is "second"
  };
  const Case cases[] = {
      {"volatility descending, NaN last, ties by ticker",
       {row("Z", 0, 40), row("N", 0, kScreenNaN), row("B", 0, 40)}, "volatility", "desc", {"B", "Z", "N"}},
      {"volatility ascending, NaN still last",
       {row("N", 0, kScreenNaN), row("Z", 0, 40), row("B", 0, 10)}, "volatility", "asc", {"B", "Z", "N"}},
      {"unknown key orders by change", {row("A", 1), row("B", 3), row("C", 2)}, "momentum", "desc", {"B", "C", "A"}},
      {"direction in other case is descending", {row("A", 1), row("B", 3)}, "change", "ASC", {"B", "A"}},
      {"empty direction is descending", {row("A", 1), row("B", 3)}, "change", "", {"B", "A"}},
      {"price ascending", {row("A", 0, 0, 30), row("B", 0, 0, 10)}, "price", "asc", {"B", "A"}},
      {"attention descending", {row("CALM", 0.1, 1), row("HOT", 6, 90), row("MID", 2, 10)}, "attention", "desc",
       {"HOT", "MID", "CALM"}},
      {"infinite change goes after finite ones", {row("I", kScreenInf), row("F", -50)}, "change", "desc", {"F", "I"}},
      {"both non-finite tie by ticker", {row("Y", kScreenNaN), row("X", kScreenInf)}, "change", "asc", {"X", "Y"}},
      {"digit runs compare by value", {row("A10", 0), row("A2", 0), row("A1", 0)}, "ticker", "asc",
       {"A1", "A2", "A10"}},
      {"ticker descending", {row("A2", 0), row("A10", 0), row("B", 0)}, "ticker", "desc", {"B", "A10", "A2"}},
      {"equal tickers keep input order ascending", {row("A2", 5), row("A10", 0), duplicate}, "ticker", "asc",
       {"A2", "A2'", "A10"}},
      {"equal tickers keep input order descending", {row("A2", 5), duplicate, row("A10", 0)}, "ticker", "desc",
       {"A10", "A2", "A2'"}},
      {"equal numbers and tickers keep input order", {duplicate, row("A2", 0)}, "change", "asc", {"A2'", "A2"}},
      {"empty input", {}, "change", "desc", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(tickers(MarketScreenerAnalysis::sorted(c.rows, c.key, c.direction, "en_US")), c.order);
  }
}

TEST(MarketScreener, BuildsTheLocalAnswer) {
  FakeHttpClient http;
  http.route("/chart/UP?", 200, lv::testing::chartAnswer({100, 110}).dump());
  http.route("/chart/DOWN?", 200, lv::testing::chartAnswer({100, 90}).dump());
  http.route("/chart/GONE?", 404, "");
  struct Case {
    const char *description;
    std::optional<std::string> tickers;
    std::optional<std::string> sort;
    std::optional<std::string> direction;
    std::vector<std::string> rows;
    std::vector<MarketScreenerError> errors;
    std::int64_t checked;
    const char *effectiveSort;
    const char *effectiveDirection;
  };
  const Case cases[] = {
      {"no tickers", std::nullopt, std::nullopt, std::nullopt, {}, {}, 0, "change", "desc"},
      {"an empty entry and a failure", "up,,gone", std::nullopt, std::nullopt, {"UP"},
       {{"gone", "Market provider error: HTTP 404"}}, 2, "change", "desc"},
      {"ordered ascending by change", "up,down", std::nullopt, "asc", {"DOWN", "UP"}, {}, 2, "change", "asc"},
      {"unknown keys are echoed", "down,up", "sideways", "up", {"UP", "DOWN"}, {}, 2, "sideways", "up"},
      {"duplicates and bad tickers are kept in request order", " up ,..,up", "ticker", "asc", {"UP", "UP"},
       {{"..", "Unsupported ticker ..."}}, 3, "ticker", "asc"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    ManualClock clock;
    NativeMarketDataService market(http, clock, clock.steady());
    const auto response = buildMarketScreenerResponse(market, c.tickers, c.sort, c.direction, "en_US");
    EXPECT_EQ(tickers(response.rows), c.rows);
    EXPECT_EQ(response.errors, c.errors);
    EXPECT_EQ(response.checked, c.checked);
    EXPECT_EQ(response.degraded, !c.errors.empty());
    EXPECT_EQ(response.sort, c.effectiveSort);
    EXPECT_EQ(response.direction, c.effectiveDirection);
  }
}

TEST(MarketScreener, RowsCarryTheQuote) {
  const StreamQuote flagged{.ticker = "X", .price = 5, .change24h = -1, .volatility30d = 12, .marketTag = "trend-down",
                            .source = "heuristic", .degraded = true, .warning = "careful"};
  EXPECT_EQ(makeMarketScreenerRow(flagged),
            (MarketScreenerRow{"X", 5, -1, 12, "trend-down", "heuristic", true, "careful"}));
  const StreamQuote plain{.ticker = "X", .price = 5, .marketTag = "trend-up", .source = "s"};
  const auto r = makeMarketScreenerRow(plain);
  EXPECT_FALSE(r.degraded);
  EXPECT_EQ(r.warning, "");
}

} // namespace
} // namespace lv
