// Chart answers to records: the recorded provider answers, malformed answers and bar building.
#include "core/marketdata/NativeMarketDataService.hpp"

#include "core/foundation/Clock.hpp"
#include "core/marketdata/ChartEnvelope.hpp"
#include "tests/core/marketdata/MarketTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace lv {
namespace {

using lv::testing::chartAnswer;
using lv::testing::chartFixture;

constexpr const char *kChartPath = "/v8/finance/chart/";

struct Served {
  FakeHttpClient http;
  ManualClock clock;
  NativeMarketDataService service{http, clock, clock.steady()};
  explicit Served(const std::string &fixture) { http.route(kChartPath, 200, chartFixture(fixture)); }
};

TEST(ChartDecoding, DailyAnswerWithDividends) {
  Served served("yfinance-rs__history_chart_AAPL.json");
  const auto response = served.service.candles("aapl", "1d", 180);
  EXPECT_TRUE(served.http.requests().front().url.ends_with("&range=6mo"));
  ASSERT_EQ(response.candles.size(), 126u);
  const MarketCandle &first = response.candles.front();
  EXPECT_EQ(first.date, "2025-02-25T14:30:00Z");
  EXPECT_DOUBLE_EQ(first.close, 247.0399932861328);
  EXPECT_EQ(first.volume, 48013300);
  ASSERT_TRUE(first.adjustedClose.has_value());
  EXPECT_DOUBLE_EQ(*first.adjustedClose, 246.43678283691406);
  EXPECT_EQ(response.candles.back().date, "2025-08-25T16:38:35Z");
  EXPECT_EQ(response.provenance->observedAt, "2025-08-25T16:38:35Z");
  ASSERT_TRUE(response.dividends.has_value());
  EXPECT_EQ(*response.dividends, (std::vector<MarketDividend>{{dateFromUnixSeconds(1747056600), 0.26},
                                                              {dateFromUnixSeconds(1754919000), 0.26}}));
  EXPECT_EQ(response.dividends->front().id(), "2025-05-12T13:30:00Z");
  EXPECT_EQ(response.splits, std::vector<MarketSplit>{});
  EXPECT_EQ(response.currency, "USD");
  EXPECT_EQ(response.exchange, "NMS");
  EXPECT_EQ(response.instrumentType, "EQUITY");
}

TEST(ChartDecoding, IndexWithVolumesAboveThirtyTwoBits) {
  Served served("tankful__yahoo_chart_gspc.json");
  const auto response = served.service.candles("^gspc", "1d", 2);
  EXPECT_NE(served.http.requests().front().url.find("/chart/%5EGSPC?"), std::string::npos);
  EXPECT_EQ(response.ticker, "^GSPC");
  ASSERT_EQ(response.candles.size(), 2u);
  EXPECT_EQ(response.candles[0].volume, 6055670000);
  EXPECT_DOUBLE_EQ(response.candles[1].close, 7659.43994140625);
  EXPECT_EQ(response.instrumentType, "INDEX");
  EXPECT_EQ(response.exchange, "SNP");
}

TEST(ChartDecoding, HourlyAnswerDropsWholeNullBars) {
  Served served("idx-annas820__chart_bbri_5d_1h.json");
  const auto response = served.service.candles("bbri.jk", "1h", 30);
  EXPECT_NE(served.http.requests().front().url.find("interval=60m"), std::string::npos);
  EXPECT_EQ(response.interval, "1h");
  EXPECT_EQ(response.currency, "IDR");
  ASSERT_EQ(response.candles.size(), 34u);   // 40 stamps, 6 of them whole null bars
  EXPECT_EQ(response.candles.front().date, "2026-10-12T02:00:00Z");
  EXPECT_EQ(response.candles.front().volume, 0);
  for (const auto &bar : response.candles)
    EXPECT_FALSE(bar.adjustedClose.has_value()) << bar.date;
}

TEST(ChartDecoding, MonthlyAnswerWithASplit) {
  const auto decoded = NativeMarketDataService::decodeChart(chartFixture("scheb__splitData.json"), "1mo");
  ASSERT_EQ(decoded.candles.size(), 61u);
  EXPECT_EQ(decoded.splits, (std::vector<MarketSplit>{{dateFromUnixSeconds(1598880600), 4.0}}));
  EXPECT_EQ(decoded.dividends, std::vector<MarketDividend>{});
  const auto &bars = decoded.candles;
  EXPECT_EQ(bars[bars.size() - 1].close, bars[bars.size() - 2].close);
  EXPECT_EQ(NativeMarketDataService::decodeChart(chartFixture("scheb__splitData.json"), std::nullopt).candles.size(),
            61u);
}

TEST(ChartDecoding, RecordedAnswersThatFail) {
  struct Case {
    const char *fixture;
    const char *interval;
    std::int64_t days;
    const char *message;
  };
  const Case cases[] = {
      {"scheb__splitData.json", "1d", 3650, "Market provider error: Requested 1d candles, received 1mo granularity."},
      {"bradjacobs__aapl_chart_no_results.json", "1h", 30, "Market provider returned no usable candles for AAPL."},
      {"idx-fzn0x__chart_bbca_1mo_1m_error.json", "1d", 30,
       "Market provider error: 1m data not available for startTime=1791244799 and endTime=1793923199. Only 8 days "
       "worth of 1m granularity data are allowed to be fetched per request."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fixture);
    Served served(c.fixture);
    try {
      served.service.candles("AAPL", c.interval, c.days);
      ADD_FAILURE() << "decoded";
    } catch (const std::exception &error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(ChartDecoding, ChecksTheAnswer) {
  struct Case {
    const char *description;
    std::function<void(Json &)> change;
    std::optional<std::string> expectedInterval;
    std::string outcome;   // an error text, or "<n> bars"
  };
  const auto result = [](Json &answer) -> Json & { return answer["chart"]["result"][0]; };
  const auto quote = [result](Json &answer) -> Json & { return result(answer)["indicators"]["quote"][0]; };
  const auto splits = [result](Json &answer, Json events) { result(answer)["events"]["splits"] = std::move(events); };
  const auto split = [](double numerator, double denominator) {
    return Json{{"date", 1710509400}, {"numerator", numerator}, {"denominator", denominator}};
  };
  const std::string invalid = "Market provider returned an invalid response.";
  const Case cases[] = {
      {"well formed", [](Json &) {}, "1d", "3 bars"},
      {"provider error with a description",
       [](Json &a) { a["chart"]["error"] = {{"code", "Not Found"}, {"description", "No data found"}}; }, "1d",
       "Market provider error: No data found"},
      {"error object with a null description",
       [](Json &a) { a["chart"]["error"] = {{"code", "x"}, {"description", nullptr}}; }, "1d", "3 bars"},
      {"error object with an empty description", [](Json &a) { a["chart"]["error"] = {{"description", ""}}; }, "1d",
       "3 bars"},
      {"result null", [](Json &a) { a["chart"]["result"] = nullptr; }, "1d", invalid},
      {"result empty", [](Json &a) { a["chart"]["result"] = Json::array(); }, "1d", invalid},
      {"no timestamps", [result](Json &a) { result(a).erase("timestamp"); }, "1d", invalid},
      {"no quote", [result](Json &a) { result(a)["indicators"]["quote"] = Json::array(); }, "1d", invalid},
      {"weekly bars for a daily request", [result](Json &a) { result(a)["meta"]["dataGranularity"] = "1wk"; }, "1d",
       "Market provider error: Requested 1d candles, received 1wk granularity."},
      {"no granularity", [result](Json &a) { result(a)["meta"].erase("dataGranularity"); }, "1d",
       "Market provider error: Requested 1d candles, received unknown granularity."},
      {"no meta", [result](Json &a) { result(a).erase("meta"); }, "1d",
       "Market provider error: Requested 1d candles, received unknown granularity."},
      {"60m answered as 1h", [result](Json &a) { result(a)["meta"]["dataGranularity"] = "1h"; }, "60m", "3 bars"},
      {"1h answered as 60m", [result](Json &a) { result(a)["meta"]["dataGranularity"] = "60m"; }, "1h",
       "Market provider error: Requested 1h candles, received 60m granularity."},
      {"no expected interval skips the check", [result](Json &a) { result(a)["meta"]["dataGranularity"] = "3mo"; },
       std::nullopt, "3 bars"},
      {"granularity is checked before the events",
       [=](Json &a) {
         result(a)["meta"]["dataGranularity"] = "1wk";
         splits(a, {{"x", split(0, 1)}});
       },
       "1d", "Market provider error: Requested 1d candles, received 1wk granularity."},
      {"split numerator 0", [=](Json &a) { splits(a, {{"x", split(0, 1)}}); }, "1d", invalid},
      {"split denominator 0", [=](Json &a) { splits(a, {{"x", split(4, 0)}}); }, "1d", invalid},
      {"split ratio of exactly 1000", [=](Json &a) { splits(a, {{"x", split(1000, 1)}}); }, "1d", "3 bars"},
      {"split ratio just above 1000", [=](Json &a) { splits(a, {{"x", split(1000.0001, 1)}}); }, "1d", invalid},
      {"negative split ratio", [=](Json &a) { splits(a, {{"x", split(-2, 1)}}); }, "1d", invalid},
      {"dividend of 0",
       [result](Json &a) { result(a)["events"]["dividends"] = {{"x", {{"date", 1}, {"amount", 0}}}}; }, "1d",
       invalid},
      {"negative dividend",
       [result](Json &a) { result(a)["events"]["dividends"] = {{"x", {{"date", 1}, {"amount", -0.2}}}}; }, "1d",
       invalid},
      {"no chart", [](Json &a) { a = Json{{"finance", nullptr}}; }, "1d", "expected value at chart"},
      {"null timestamp", [result](Json &a) { result(a)["timestamp"][1] = nullptr; }, "1d",
       "expected number at chart.result[0].timestamp[1]"},
      {"fractional volume", [quote](Json &a) { quote(a)["volume"][1] = 1.5; }, "1d",
       "expected integer at chart.result[0].indicators.quote[0].volume[1]"},
      {"text price", [quote](Json &a) { quote(a)["close"][0] = "10"; }, "1d",
       "expected number at chart.result[0].indicators.quote[0].close[0]"},
      {"missing open list", [quote](Json &a) { quote(a).erase("open"); }, "1d",
       "expected value at chart.result[0].indicators.quote[0].open"},
      {"a window without bars: bare quote, no timestamps",
       [=](Json &a) {
         result(a).erase("timestamp");
         quote(a) = Json::object();
       },
       "1d", "0 bars"},
      {"a bare quote beside timestamps", [quote](Json &a) { quote(a) = Json::object(); }, "1d", "0 bars"},
      {"only the open list, no timestamps",
       [=](Json &a) {
         result(a).erase("timestamp");
         quote(a) = Json{{"open", Json::array()}};
       },
       "1d", "expected value at chart.result[0].indicators.quote[0].high"},
      {"missing indicators", [result](Json &a) { result(a).erase("indicators"); }, "1d",
       "expected value at chart.result[0].indicators"},
      {"split without date",
       [=](Json &a) { splits(a, {{"1596254400", {{"numerator", 4}, {"denominator", 1}}}}); }, "1d",
       "expected value at chart.result[0].events.splits.1596254400.date"},
      {"granularity of the wrong type", [result](Json &a) { result(a)["meta"]["dataGranularity"] = 1; }, "1d",
       "expected string at chart.result[0].meta.dataGranularity"},
      {"object inside a price list", [quote](Json &a) { quote(a)["close"][1] = {{"v", {1, 2}}}; }, "1d",
       "expected number at chart.result[0].indicators.quote[0].close[1]"},
      {"list inside the volumes", [quote](Json &a) { quote(a)["volume"][0] = Json::array({1, Json::array({2})}); },
       "1d", "expected integer at chart.result[0].indicators.quote[0].volume[0]"},
      {"boolean volume", [quote](Json &a) { quote(a)["volume"][2] = true; }, "1d",
       "expected integer at chart.result[0].indicators.quote[0].volume[2]"},
      {"volume beyond 64 bits", [quote](Json &a) { quote(a)["volume"][1] = 18446744073709551615ull; }, "1d",
       "expected integer in range at chart.result[0].indicators.quote[0].volume[1]"},
      {"integral volume written as a float", [quote](Json &a) { quote(a)["volume"][1] = 1e3; }, "1d", "3 bars"},
      {"timestamps as text", [result](Json &a) { result(a)["timestamp"] = "1710509400"; }, "1d",
       "expected array at chart.result[0].timestamp"},
      {"price list as an object", [quote](Json &a) { quote(a)["high"] = {{"0", 1}}; }, "1d",
       "expected array at chart.result[0].indicators.quote[0].high"},
      {"adjusted list element without its list",
       [result](Json &a) { result(a)["indicators"]["adjclose"] = Json::array({Json::object()}); }, "1d",
       "expected value at chart.result[0].indicators.adjclose[0].adjclose"},
      {"a later result is read as strictly",
       [](Json &a) { a["chart"]["result"].push_back({{"indicators", {{"quote", 5}}}}); }, "1d",
       "expected array at chart.result[1].indicators.quote"},
      {"chart as a list", [](Json &a) { a["chart"] = Json::array({a["chart"]}); }, "1d", "expected object at chart"},
      {"every close null", [quote](Json &a) { quote(a)["close"] = Json::array({nullptr, nullptr, nullptr}); }, "1d",
       "0 bars"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Json answer = chartAnswer({10, 11, 12});
    c.change(answer);
    std::string outcome;
    try {
      outcome = std::to_string(NativeMarketDataService::decodeChart(answer.dump(), c.expectedInterval).candles.size()) +
                " bars";
    } catch (const std::exception &error) {
      outcome = error.what();
    }
    EXPECT_EQ(outcome, c.outcome);
  }
}

TEST(ChartDecoding, ReadsTheAnswerText) {
  const std::string quote = R"("quote":[{"open":[1,2],"high":[1,2],"low":[1,2],"close":[1,2],"volume":[5,6]}])";
  struct Case {
    const char *description;
    std::string text;
    std::string outcome;   // an error text, the closes joined by spaces, or kAsParser
  };
  const std::string kAsParser = "as the kit's parser words it";
  const Case cases[] = {
      {"repeated list keeps the last",
       R"({"chart":{"result":[{"meta":{"dataGranularity":"1d"},"timestamp":[0,60],"indicators":{)" + quote +
           R"(,"quote":[{"open":[3],"high":[3],"low":[3],"close":[3],"volume":[7]}]}}]}})",
       "3"},
      {"unknown members of any shape are skipped",
       R"({"chart":{"result":[{"meta":{"dataGranularity":"1d","tradingPeriods":[[{"start":1}]]},"comparisons":[[1,[2]]],)"
       R"("timestamp":[0,60],"indicators":{"unadjclose":[{"unadjclose":[1,"x"]}],)" + quote + "}}]}}",
       "1 2"},
      {"top level list", "[1]", "expected object at the top level"},
      {"truncated text", R"({"chart":{"result":[{"timestamp":[0,)", kAsParser},
      {"trailing text", R"({"chart":{}} x)", kAsParser},
      {"number too large for a double",
       R"({"chart":{"result":[{"timestamp":[1e999],"indicators":{)" + quote + "}}]}}",
       "The data is not valid JSON (byte 39)."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    std::string outcome;
    try {
      for (const auto &bar : NativeMarketDataService::decodeChart(c.text, "1d").candles) {
        if (!outcome.empty())
          outcome += ' ';
        outcome += std::to_string(static_cast<int>(bar.close));
      }
    } catch (const std::exception &error) {
      outcome = error.what();
    }
    if (c.outcome != kAsParser) {
      EXPECT_EQ(outcome, c.outcome);
      continue;
    }
    try {
      parseJson(c.text);
      ADD_FAILURE() << "the kit parsed it";
    } catch (const JsonSyntaxError &error) {
      EXPECT_EQ(outcome, error.what());
    }
  }
}

TEST(ChartDecoding, TimesOutsideTheYears1900To2200AreRefused) {
  const Json monthly = parseJson(chartFixture("scheb__splitData.json"));
  const Json daily = parseJson(chartFixture("yfinance-rs__history_chart_AAPL.json"));
  const auto firstResult = [](Json &answer) -> Json & { return answer["chart"]["result"][0]; };
  const auto firstDividend = [&](Json &answer) -> Json & { return firstResult(answer)["events"]["dividends"].begin().value(); };
  const auto firstSplit = [&](Json &answer) -> Json & { return firstResult(answer)["events"]["splits"].begin().value(); };
  const std::string refused = "Market provider returned an invalid response.";
  struct Case {
    const char *description;
    const Json &fixture;
    const char *interval;
    std::function<void(Json &)> change;
    std::string outcome;   // the error text, or the first bar's date
  };
  const Case cases[] = {
      {"a bar far beyond any calendar", monthly, "1mo", [&](Json &a) { firstResult(a)["timestamp"][3] = 1e20; }, refused},
      {"a bar in the year 11476", monthly, "1mo", [&](Json &a) { firstResult(a)["timestamp"][3] = 3e11; }, refused},
      {"a bar before 1900", monthly, "1mo", [&](Json &a) { firstResult(a)["timestamp"][0] = -2208988801.0; }, refused},
      {"a bar in 2201", monthly, "1mo", [&](Json &a) { firstResult(a)["timestamp"][5] = 7289654400.0; }, refused},
      {"a split in the year 11476", monthly, "1mo", [&](Json &a) { firstSplit(a)["date"] = 3e11; }, refused},
      {"a dividend far beyond any calendar", daily, "1d", [&](Json &a) { firstDividend(a)["date"] = 1e20; }, refused},
      {"a dividend before 1900", daily, "1d", [&](Json &a) { firstDividend(a)["date"] = -3e9; }, refused},
      {"the first second of 1900", monthly, "1mo", [&](Json &a) { firstResult(a)["timestamp"][0] = -2208988800.0; },
       "1900-01-01T00:00:00Z"},
      {"the last second of 2200", daily, "1d", [&](Json &a) { firstDividend(a)["date"] = 7289654399.0; }, "2025-02-25T14:30:00Z"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Json answer = c.fixture;
    c.change(answer);
    std::string outcome;
    try {
      outcome = NativeMarketDataService::decodeChart(answer.dump(), c.interval).candles.front().date;
    } catch (const MarketDataError &error) {
      outcome = error.what();
    }
    EXPECT_EQ(outcome, c.outcome);
  }
}

TEST(ChartDecoding, OrdersCorporateActionsByDate) {
  Json answer = chartAnswer({10, 11});
  auto &events = answer["chart"]["result"][0]["events"];
  events["dividends"] = {{"a", {{"date", 300}, {"amount", 0.3}}},
                         {"b", {{"date", 100}, {"amount", 0.1}}},
                         {"c", {{"date", 200}, {"amount", 0.2}}}};
  events["splits"] = {{"a", {{"date", 900}, {"numerator", 1}, {"denominator", 10}}},
                      {"z", {{"date", 50}, {"numerator", 2}, {"denominator", 1}}}};
  const auto decoded = NativeMarketDataService::decodeChart(answer.dump(), "1d");
  EXPECT_EQ(decoded.dividends, (std::vector<MarketDividend>{{dateFromUnixSeconds(100), 0.1},
                                                            {dateFromUnixSeconds(200), 0.2},
                                                            {dateFromUnixSeconds(300), 0.3}}));
  EXPECT_EQ(decoded.splits,
            (std::vector<MarketSplit>{{dateFromUnixSeconds(50), 2.0}, {dateFromUnixSeconds(900), 0.1}}));
}

TEST(ChartDecoding, BuildsBars) {
  const double inf = std::numeric_limits<double>::infinity();
  using Prices = std::vector<std::optional<double>>;
  struct Case {
    const char *description;
    std::vector<double> timestamps;
    ChartQuote quote;
    std::optional<Prices> adjusted;
    std::vector<MarketCandle> bars;
  };
  const ChartQuote three{{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {10, 20, 30}};
  const Case cases[] = {
      {"epoch and one day later", {0, 86400}, {{1, 2}, {1, 2}, {1, 2}, {1, 2}, {5, 6}}, std::nullopt,
       {{"1970-01-01T00:00:00Z", 1, 1, 1, 1, 5}, {"1970-01-02T00:00:00Z", 2, 2, 2, 2, 6}}},
      {"null close and null volume are dropped", {0, 60, 120},
       {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, std::nullopt, 3}, {10, 20, std::nullopt}}, std::nullopt,
       {{"1970-01-01T00:00:00Z", 1, 1, 1, 1, 10}}},
      {"non-finite price is dropped", {0, 60}, {{1, 2}, {1, inf}, {1, 2}, {1, 2}, {1, 2}}, std::nullopt,
       {{"1970-01-01T00:00:00Z", 1, 1, 1, 1, 1}}},
      {"adjusted close only when positive and finite", {0, 60, 120}, three, Prices{std::nullopt, 0.0, 2.5},
       {{"1970-01-01T00:00:00Z", 1, 1, 1, 1, 10}, {"1970-01-01T00:01:00Z", 2, 2, 2, 2, 20},
        {"1970-01-01T00:02:00Z", 3, 3, 3, 3, 30, 2.5}}},
      {"negative adjusted close is left out", {0}, three, Prices{-1.0}, {{"1970-01-01T00:00:00Z", 1, 1, 1, 1, 10}}},
      {"short adjusted list", {0, 60, 120}, three, Prices{0.5},
       {{"1970-01-01T00:00:00Z", 1, 1, 1, 1, 10, 0.5}, {"1970-01-01T00:01:00Z", 2, 2, 2, 2, 20},
        {"1970-01-01T00:02:00Z", 3, 3, 3, 3, 30}}},
      {"longer timestamps stop at the shortest list", {0, 60, 120, 180, 240}, three, std::nullopt,
       {{"1970-01-01T00:00:00Z", 1, 1, 1, 1, 10}, {"1970-01-01T00:01:00Z", 2, 2, 2, 2, 20},
        {"1970-01-01T00:02:00Z", 3, 3, 3, 3, 30}}},
      {"a short volume list stops early", {0, 60, 120}, {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {10}},
       std::nullopt, {{"1970-01-01T00:00:00Z", 1, 1, 1, 1, 10}}},
      {"provider order is kept", {120, 0}, {{1, 2}, {1, 2}, {1, 2}, {1, 2}, {1, 2}}, std::nullopt,
       {{"1970-01-01T00:02:00Z", 1, 1, 1, 1, 1}, {"1970-01-01T00:00:00Z", 2, 2, 2, 2, 2}}},
      {"no timestamps", {}, three, std::nullopt, {}},
      {"fractional timestamp drops the fraction", {1710509400.9}, three, std::nullopt,
       {{"2024-03-15T13:30:00Z", 1, 1, 1, 1, 10}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(NativeMarketDataService::makeCandles(c.timestamps, c.quote, c.adjusted ? &*c.adjusted : nullptr),
              c.bars);
  }
}

TEST(ChartDecoding, EmptyAdjustedListGivesNoAdjustedCloses) {
  Json answer = chartAnswer({10, 11});
  answer["chart"]["result"][0]["indicators"]["adjclose"] = Json::array();
  for (const auto &bar : NativeMarketDataService::decodeChart(answer.dump(), "1d").candles)
    EXPECT_FALSE(bar.adjustedClose.has_value());
  answer["chart"]["result"][0]["indicators"].erase("adjclose");
  for (const auto &bar : NativeMarketDataService::decodeChart(answer.dump(), "1d").candles)
    EXPECT_FALSE(bar.adjustedClose.has_value());
}

TEST(ChartDecoding, BarDatesMatchTheGeneralFormatter) {
  const double stamps[] = {0,           -1,          -0.5,         86399.999,     951782400,    951868799,
                           1710509400,  -1325583000, -2208988800,  -62135596800, -62135596801, 253402300799,
                           253402300800, 4102444800, 1e13,         -1e13,        1582934400,   -12219292800};
  std::vector<double> timestamps(std::begin(stamps), std::end(stamps));
  const std::size_t n = timestamps.size();
  const ChartQuote quote{std::vector<std::optional<double>>(n, 1.0), std::vector<std::optional<double>>(n, 1.0),
                         std::vector<std::optional<double>>(n, 1.0), std::vector<std::optional<double>>(n, 1.0),
                         std::vector<std::optional<std::int64_t>>(n, 1)};
  const auto bars = NativeMarketDataService::makeCandles(timestamps, quote, nullptr);
  ASSERT_EQ(bars.size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(std::to_string(timestamps[i]));
    EXPECT_EQ(bars[i].date, formatIso8601(dateFromUnixSeconds(timestamps[i])));
  }
  EXPECT_EQ(bars[2].date, "1969-12-31T23:59:59Z");
  EXPECT_EQ(bars[5].date, "2000-02-29T23:59:59Z");
}

} // namespace
} // namespace lv
