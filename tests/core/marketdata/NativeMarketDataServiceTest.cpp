// The chart API client: ticker rules, range table, request URL, origin setting, answer cache and errors.
#include "core/marketdata/NativeMarketDataService.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "tests/core/marketdata/MarketTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <thread>

namespace lv {
namespace {

using lv::testing::chartAnswer;
using namespace std::chrono_literals;

constexpr const char *kServiceChartPath = "/v8/finance/chart/";

std::string serviceErrorText(const std::function<void()> &call) {
  try {
    call();
  } catch (const std::exception &error) {
    return error.what();
  }
  return "no error";
}

TEST(NativeMarketDataService, NormalisesTickers) {
  struct Case {
    const char *description;
    const char *input;
    const char *normalised;   // nullptr: refused
  };
  const Case cases[] = {
      {"lower case with blanks and a line break", " aapl \n", "AAPL"},
      {"hyphen", "brk-b", "BRK-B"},
      {"caret", "^gspc", "^GSPC"},
      {"equals sign", "eurusd=x", "EURUSD=X"},
      {"dot suffix", "bbri.jk", "BBRI.JK"},
      {"leading digit", "7203.T", "7203.T"},
      {"fifteen characters", "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},
      {"sixteen characters", "ABCDEFGHIJKLMNOP", nullptr},
      {"empty", "", nullptr},
      {"only blanks", "   ", nullptr},
      {"inner blank", "AA PL", nullptr},
      {"a bare dot", ".", nullptr},
      {"two dots", "..", nullptr},
      {"leading dot", ".A", nullptr},
      {"leading hyphen", "-A", nullptr},
      {"leading equals sign", "=X", nullptr},
      {"slash", "A/B", nullptr},
      {"percent", "A%2F", nullptr},
      {"question mark", "A?B", nullptr},
      {"non-ASCII letter", "\xC3\x84PPL", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    if (c.normalised) {
      EXPECT_EQ(NativeMarketDataService::normalizedTicker(c.input), c.normalised);
      continue;
    }
    try {
      NativeMarketDataService::normalizedTicker(c.input);
      ADD_FAILURE() << "accepted";
    } catch (const MarketDataError &error) {
      EXPECT_EQ(error.kind, MarketDataError::Kind::invalidTicker);
      EXPECT_EQ(error.payload, c.input);
      EXPECT_EQ(std::string(error.what()), std::string("Unsupported ticker ") + c.input + ".");
    }
  }
}

TEST(NativeMarketDataService, MapsIntervalsAndDaysToRanges) {
  constexpr auto kLargest = std::numeric_limits<std::int64_t>::max();
  constexpr auto kSmallest = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char *interval;
    std::int64_t days;
    const char *providerInterval;   // nullptr: refused
    const char *range;
  };
  const Case cases[] = {
      {"5m", 9999, "5m", "5d"},   {"1h", 1, "60m", "1mo"},     {"1wk", 1, "1wk", "5y"},
      {"1d", kSmallest, "1d", "5d"}, {"1d", -3, "1d", "5d"},   {"1d", 0, "1d", "5d"},
      {"1d", 5, "1d", "5d"},      {"1d", 6, "1d", "1mo"},      {"1d", 30, "1d", "1mo"},
      {"1d", 31, "1d", "3mo"},    {"1d", 90, "1d", "3mo"},     {"1d", 91, "1d", "6mo"},
      {"1d", 180, "1d", "6mo"},   {"1d", 181, "1d", "1y"},     {"1d", 365, "1d", "1y"},
      {"1d", 366, "1d", "2y"},    {"1d", 730, "1d", "2y"},     {"1d", 731, "1d", "10y"},
      {"1d", 3650, "1d", "10y"},  {"1d", 3651, "1d", "max"},   {"1d", kLargest, "1d", "max"},
      {"60m", 30, nullptr, nullptr}, {"1D", 30, nullptr, nullptr}, {" 1d", 30, nullptr, nullptr},
      {"", 30, nullptr, nullptr},  {"1mo", 30, nullptr, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.interval) + " / " + std::to_string(c.days));
    if (c.providerInterval) {
      EXPECT_EQ(NativeMarketDataService::chartQuery(c.interval, c.days),
                (NativeMarketDataService::ChartQuery{c.providerInterval, c.range}));
      continue;
    }
    EXPECT_EQ(serviceErrorText([&] { NativeMarketDataService::chartQuery(c.interval, c.days); }),
              std::string("Unsupported chart interval ") + c.interval + ".");
  }
}

TEST(NativeMarketDataService, BuildsTheRequest) {
  const std::string prefix = "https://query1.finance.yahoo.com/v8/finance/chart/";
  const std::string common = "events=div%7Csplit%7Cearn&includeAdjustedClose=true&includePrePost=false";
  struct Case {
    const char *description;
    const char *ticker;
    const char *interval;
    std::int64_t days;
    std::string url;
  };
  const Case cases[] = {
      {"daily two years", " aapl ", "1d", 400, prefix + "AAPL?interval=1d&" + common + "&range=2y"},
      {"hourly asks for 60m", "MSFT", "1h", 30, prefix + "MSFT?interval=60m&" + common + "&range=1mo"},
      {"caret is percent-encoded", "^gspc", "1d", 5, prefix + "%5EGSPC?interval=1d&" + common + "&range=5d"},
      {"equals sign and dot stay", "EURUSD=X", "1wk", 1, prefix + "EURUSD=X?interval=1wk&" + common + "&range=5y"},
      {"max is sent as a period", "BRK-B", "1d", 3651,
       prefix + "BRK-B?interval=1d&" + common + "&period1=0&period2=1700000000"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    FakeHttpClient http;
    http.route(kServiceChartPath, 200, chartAnswer({1, 2}, std::string(c.interval) == "1h" ? "60m" : c.interval).dump());
    ManualClock clock(dateFromUnixSeconds(1700000000.75));
    NativeMarketDataService service(http, clock, clock.steady());
    service.candles(c.ticker, c.interval, c.days);
    ASSERT_EQ(http.requestCount(), 1u);
    const HttpRequest request = http.requests().front();
    EXPECT_EQ(request.url, c.url);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.timeout, std::chrono::milliseconds(60'000));
    EXPECT_EQ(request.body, "");
    EXPECT_EQ(request.headers, (std::vector<std::pair<std::string, std::string>>{{"User-Agent", "Lumbrevault/1.0"}}));
  }
}

TEST(NativeMarketDataService, AcceptsOnlyHttpsOrigins) {
  struct Case {
    const char *description;
    std::optional<std::string> setting;   // nothing: the key is unset
    const char *urlStart;                 // nullptr: refused, nothing is sent
  };
  const Case cases[] = {
      {"unset uses the default", std::nullopt, "https://query1.finance.yahoo.com/v8/finance/chart/AAPL?"},
      {"own host with port and trailing slash", "https://quotes.example.test:8443/",
       "https://quotes.example.test:8443/v8/finance/chart/AAPL?"},
      {"upper-case scheme", "HTTPS://quotes.example.test", "https://quotes.example.test/v8/finance/chart/AAPL?"},
      {"plain http", "http://quotes.example.test", nullptr},
      {"no host", "https://", nullptr},
      {"a path", "https://quotes.example.test/api", nullptr},
      {"user info", "https://user@quotes.example.test", nullptr},
      {"query", "https://quotes.example.test?x=1", nullptr},
      {"port zero", "https://quotes.example.test:0", nullptr},
      {"port out of range", "https://quotes.example.test:70000", nullptr},
      {"other scheme", "file:///etc/passwd", nullptr},
      {"blank host", "https:// ", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    UserDefaults defaults;
    if (c.setting)
      defaults.set(kChartOriginDefaultsKey, *c.setting);
    FakeHttpClient http;
    http.route(kServiceChartPath, 200, chartAnswer({1, 2}).dump());
    ManualClock clock;
    NativeMarketDataService service(http, clock, clock.steady(), defaults);
    if (!c.urlStart) {
      EXPECT_EQ(serviceErrorText([&] { service.candles("AAPL", "1d", 30); }), "Market provider returned an invalid response.");
      EXPECT_EQ(http.requestCount(), 0u);
      continue;
    }
    service.candles("AAPL", "1d", 30);
    ASSERT_EQ(http.requestCount(), 1u);
    EXPECT_EQ(http.requests().front().url.rfind(c.urlStart, 0), 0u) << http.requests().front().url;
  }
}

TEST(NativeMarketDataService, CachesSuccessfulAnswersForTwentySteadySeconds) {
  struct Step {
    double advanceSeconds;   // both clock faces
    double wallJumpSeconds;  // then the wall face alone (negative steps back)
    const char *ticker;
    const char *interval;
    std::int64_t days;
    bool expectsRequest;
  };
  struct Case {
    const char *description;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"repeat within 20 seconds", {{0, 0, "AAPL", "1d", 30, true}, {19.9, 0, "AAPL", "1d", 30, false}}},
      {"at 20 seconds the entry is stale", {{0, 0, "AAPL", "1d", 30, true}, {20, 0, "AAPL", "1d", 30, true}}},
      {"days share an entry through the range", {{0, 0, "AAPL", "1d", 700, true}, {1, 0, "AAPL", "1d", 400, false}}},
      {"days in another range do not", {{0, 0, "AAPL", "1d", 5, true}, {1, 0, "AAPL", "1d", 6, true}}},
      {"ticker spelling normalises to one key", {{0, 0, "AAPL", "1d", 30, true}, {1, 0, " aapl", "1d", 30, false}}},
      {"other ticker", {{0, 0, "AAPL", "1d", 30, true}, {1, 0, "MSFT", "1d", 30, true}}},
      {"other interval", {{0, 0, "AAPL", "1d", 30, true}, {1, 0, "AAPL", "1wk", 30, true}}},
      {"a wall clock stepping back keeps no stale entry",
       {{0, 0, "AAPL", "1d", 30, true}, {25, -3600, "AAPL", "1d", 30, true}}},
      {"a wall clock jumping ahead does not expire a fresh entry",
       {{0, 0, "AAPL", "1d", 30, true}, {1, 3600, "AAPL", "1d", 30, false}}},
      {"a refetch restarts the lifetime",
       {{0, 0, "AAPL", "1d", 30, true}, {20, 0, "AAPL", "1d", 30, true}, {19, 0, "AAPL", "1d", 30, false}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    FakeHttpClient http;
    http.route(kServiceChartPath, 200, chartAnswer({100, 101}).dump());
    http.route("interval=1wk", 200, chartAnswer({100, 101}, "1wk").dump());
    ManualClock clock;
    NativeMarketDataService service(http, clock, clock.steady());
    std::size_t expectedRequests = 0;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step &step = c.steps[i];
      clock.advance(std::chrono::duration<double>(step.advanceSeconds));
      if (step.wallJumpSeconds != 0)
        clock.setWall(clock.now() + std::chrono::duration<double>(step.wallJumpSeconds));
      service.candles(step.ticker, step.interval, step.days);
      expectedRequests += step.expectsRequest ? 1 : 0;
      EXPECT_EQ(http.requestCount(), expectedRequests);
    }
  }
}

TEST(NativeMarketDataService, OtherCallsRunWhileARequestIsInFlight) {
  FakeHttpClient http;
  std::promise<void> slowStarted;
  std::promise<void> fastFinished;
  auto fastFinishedSignal = fastFinished.get_future();
  bool fastFinishedFirst = false;
  http.route("/chart/SLOW?", [&](const HttpRequest &) {
    slowStarted.set_value();
    // The wait only guards against a hang; the fast call finishes at once unless a lock is held.
    fastFinishedFirst = fastFinishedSignal.wait_for(10s) == std::future_status::ready;
    HttpResponse response;
    response.status = 200;
    response.body = chartAnswer({1, 2}).dump();
    return response;
  });
  http.route("/chart/FAST?", 200, chartAnswer({3, 4}).dump());
  ManualClock clock;
  NativeMarketDataService service(http, clock, clock.steady());
  std::thread slow([&] { service.candles("SLOW", "1d", 30); });
  slowStarted.get_future().wait();
  EXPECT_EQ(service.candles("FAST", "1d", 30).candles.back().close, 4);
  fastFinished.set_value();
  slow.join();
  EXPECT_TRUE(fastFinishedFirst);
  service.candles("SLOW", "1d", 30);
  service.candles("FAST", "1d", 30);
  EXPECT_EQ(http.requestCount(), 2u);
}

TEST(NativeMarketDataService, CacheHitKeepsTheFetchTime) {
  FakeHttpClient http;
  http.route(kServiceChartPath, 200, chartAnswer({100, 101}).dump());
  ManualClock clock(dateFromUnixSeconds(1710509400));
  NativeMarketDataService service(http, clock, clock.steady());
  const auto first = service.candles("AAPL", "1d", 30);
  clock.advance(10s);
  const auto second = service.candles("AAPL", "1d", 30);
  EXPECT_EQ(second, first);
  EXPECT_EQ(second.provenance->fetchedAt, "2024-03-15T13:30:00Z");
}

TEST(NativeMarketDataService, FailuresAreNeverCached) {
  struct Case {
    const char *description;
    std::function<void(FakeHttpClient &)> failing;
    std::string message;
  };
  const Case cases[] = {
      {"HTTP 404", [](FakeHttpClient &http) { http.route(kServiceChartPath, 404, "not json at all"); },
       "Market provider error: HTTP 404"},
      {"HTTP 429", [](FakeHttpClient &http) { http.route(kServiceChartPath, 429, ""); }, "Market provider error: HTTP 429"},
      {"HTTP 500 with a valid body",
       [](FakeHttpClient &http) { http.route(kServiceChartPath, 500, chartAnswer({1, 2}).dump()); },
       "Market provider error: HTTP 500"},
      {"no HTTP status", [](FakeHttpClient &http) { http.route(kServiceChartPath, 0, ""); },
       "Market provider returned an invalid response."},
      {"transport failure passes through",
       [](FakeHttpClient &http) { http.fail(kServiceChartPath, HttpFailure::timeout, "The request timed out."); },
       "The request timed out."},
      {"body that is not JSON, named as its transport failures are",
       [](FakeHttpClient &http) { http.route(kServiceChartPath, 200, "<html>"); },
       "Market data (query1.finance.yahoo.com): The data is not valid JSON (byte 1)."},
      {"no usable bars",
       [](FakeHttpClient &http) {
         Json answer = chartAnswer({1, 2});
         answer["chart"]["result"][0]["indicators"]["quote"][0]["close"] = Json::array({nullptr, nullptr});
         http.route(kServiceChartPath, 200, answer.dump());
       },
       "Market provider returned no usable candles for AAPL."},
      {"an answer about another symbol",
       [](FakeHttpClient &http) {
         http.route(kServiceChartPath, 200, lv::testing::chartFixture("tankful__yahoo_chart_gspc.json"));
       },
       "Market provider returned candles for ^GSPC, not AAPL."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    FakeHttpClient http;
    c.failing(http);
    ManualClock clock;
    NativeMarketDataService service(http, clock, clock.steady());
    EXPECT_EQ(serviceErrorText([&] { service.candles("aapl", "1d", 30); }), c.message);
    EXPECT_EQ(serviceErrorText([&] { service.candles("aapl", "1d", 30); }), c.message);
    EXPECT_EQ(http.requestCount(), 2u);
    http.route(kServiceChartPath, 200, chartAnswer({1, 2}).dump());
    EXPECT_EQ(service.candles("aapl", "1d", 30).candles.size(), 2u);
  }
}

TEST(NativeMarketDataService, AnAnswerCountsOnlyForTheSymbolItNames) {
  struct Case {
    const char *description;
    const char *fixture;
    const char *ticker;
    const char *interval;
    std::string outcome;   // the bar count, or the error
  };
  const Case cases[] = {
      {"the recorded AAPL answer for AAPL", "yfinance-rs__history_chart_AAPL.json", "AAPL", "1d", "126 bars"},
      {"asked in lower case", "yfinance-rs__history_chart_AAPL.json", " aapl", "1d", "126 bars"},
      {"an index with its caret", "tankful__yahoo_chart_gspc.json", "^gspc", "1d", "2 bars"},
      {"an exchange suffix, hourly", "idx-annas820__chart_bbri_5d_1h.json", "BBRI.JK", "1h", "34 bars"},
      {"AAPL's bars asked as SPY", "yfinance-rs__history_chart_AAPL.json", "SPY", "1d",
       "Market provider returned candles for AAPL, not SPY."},
      {"AAPL's empty window asked as SPY", "bradjacobs__aapl_chart_no_results.json", "SPY", "1h",
       "Market provider answered for AAPL, not SPY, and returned no candles."},
      {"AAPL's empty window asked as AAPL", "bradjacobs__aapl_chart_no_results.json", "AAPL", "1h",
       "Market provider returned no usable candles for AAPL."},
      {"an index answer asked as the stock", "tankful__yahoo_chart_gspc.json", "GSPC", "1d",
       "Market provider returned candles for ^GSPC, not GSPC."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    FakeHttpClient http;
    http.route(kServiceChartPath, 200, lv::testing::chartFixture(c.fixture));
    ManualClock clock;
    NativeMarketDataService service(http, clock, clock.steady());
    std::string outcome;
    try {
      outcome = std::to_string(service.candles(c.ticker, c.interval, 180).candles.size()) + " bars";
    } catch (const MarketDataError &error) {
      outcome = error.what();
    }
    EXPECT_EQ(outcome, c.outcome);
  }
}

TEST(NativeMarketDataService, StaleEntryIsNotServedAfterAFailure) {
  FakeHttpClient http;
  http.route(kServiceChartPath, 200, chartAnswer({1, 2}).dump());
  ManualClock clock;
  NativeMarketDataService service(http, clock, clock.steady());
  service.candles("AAPL", "1d", 30);
  http.route(kServiceChartPath, 503, "");
  clock.advance(21s);
  EXPECT_EQ(serviceErrorText([&] { service.candles("AAPL", "1d", 30); }), "Market provider error: HTTP 503");
  EXPECT_EQ(serviceErrorText([&] { service.candles("AAPL", "1d", 30); }), "Market provider error: HTTP 503");
}

TEST(NativeMarketDataService, InvalidArgumentsFailBeforeTheCache) {
  FakeHttpClient http;
  http.route(kServiceChartPath, 200, chartAnswer({1, 2}).dump());
  ManualClock clock;
  NativeMarketDataService service(http, clock, clock.steady());
  service.candles("AAPL", "1d", 30);
  EXPECT_EQ(serviceErrorText([&] { service.candles("AAPL ", "60m", 30); }), "Unsupported chart interval 60m.");
  EXPECT_EQ(serviceErrorText([&] { service.candles("..", "1d", 30); }), "Unsupported ticker ...");
  EXPECT_EQ(serviceErrorText([&] { service.candles(" A B ", "1d", 30); }), "Unsupported ticker  A B .");
  EXPECT_EQ(http.requestCount(), 1u);
}

TEST(NativeMarketDataService, AssemblesTheResponse) {
  FakeHttpClient http;
  http.route(kServiceChartPath, 200, chartAnswer({100, 101, 102}, "60m").dump());
  ManualClock clock(dateFromUnixSeconds(1710600000.9));
  NativeMarketDataService service(http, clock, clock.steady());
  const auto response = service.candles(" msft ", "1h", 30);
  EXPECT_EQ(response.ticker, "MSFT");
  EXPECT_EQ(response.interval, "1h");
  EXPECT_EQ(response.source, "Yahoo Finance direct");
  EXPECT_EQ(response.degraded, false);
  EXPECT_FALSE(response.warning.has_value());
  EXPECT_EQ(response.provenance,
            (MarketDataProvenance{"Yahoo Finance chart API", "observed", "2024-03-16T14:40:00Z",
                                  "2024-03-17T13:30:00Z", ""}));
  EXPECT_EQ(response.splits, std::vector<MarketSplit>{});
  EXPECT_EQ(response.dividends, std::vector<MarketDividend>{});
  EXPECT_EQ(response.currency, "USD");
  EXPECT_EQ(response.exchange, "NMS");
  EXPECT_EQ(response.instrumentType, "EQUITY");
  EXPECT_EQ(response.dataWarning(), std::nullopt);
}

TEST(NativeMarketDataService, DerivesQuotes) {
  struct Case {
    const char *description;
    std::vector<double> closes;
    double price;
    double change;
    double volatility;
    const char *tag;
  };
  const Case cases[] = {
      {"two closes", {100, 102}, 102, 2.0, 0, "trend-up"},
      {"up then down", {100, 110, 99}, 99, -10.0, 0.1 * 15.874507866387544 * 100, "trend-down"},
      {"unchanged close is up", {50, 55, 55}, 55, 0, 0.05 * 15.874507866387544 * 100, "trend-up"},
      {"a zero close gives no return", {0, 10, 11}, 11, 10.0, 0, "trend-up"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    FakeHttpClient http;
    http.route(kServiceChartPath, 200, chartAnswer(c.closes).dump());
    ManualClock clock;
    NativeMarketDataService service(http, clock, clock.steady());
    const StreamQuote quote = service.quote(" aapl ");
    EXPECT_EQ(quote.ticker, "AAPL");
    EXPECT_DOUBLE_EQ(quote.price, c.price);
    EXPECT_NEAR(quote.change24h, c.change, 1e-9);
    EXPECT_NEAR(quote.volatility30d, c.volatility, 1e-9);
    EXPECT_EQ(quote.marketTag, c.tag);
    EXPECT_EQ(quote.source, "Yahoo Finance direct");
    EXPECT_EQ(quote.degraded, false);
    EXPECT_FALSE(quote.warning.has_value());
    EXPECT_TRUE(http.requests().front().url.ends_with("&range=1mo"));
    service.candles("AAPL", "1d", 6);
    EXPECT_EQ(http.requestCount(), 1u) << "the quote shares the month entry";
  }
}

TEST(NativeMarketDataService, QuoteFailures) {
  struct Case {
    const char *description;
    std::function<void(FakeHttpClient &)> answer;
    std::string message;
  };
  const Case cases[] = {
      {"one bar", [](FakeHttpClient &http) { http.route(kServiceChartPath, 200, chartAnswer({100}).dump()); },
       "Market provider returned no usable candles for AAPL."},
      {"previous close of zero",
       [](FakeHttpClient &http) { http.route(kServiceChartPath, 200, chartAnswer({5, 0, 3}).dump()); },
       "Market provider returned no usable candles for AAPL."},
      {"previous close negative",
       [](FakeHttpClient &http) { http.route(kServiceChartPath, 200, chartAnswer({-1, 3}).dump()); },
       "Market provider returned no usable candles for AAPL."},
      {"fetch failure passes through", [](FakeHttpClient &http) { http.route(kServiceChartPath, 404, ""); },
       "Market provider error: HTTP 404"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    FakeHttpClient http;
    c.answer(http);
    ManualClock clock;
    NativeMarketDataService service(http, clock, clock.steady());
    EXPECT_EQ(serviceErrorText([&] { service.quote("aapl"); }), c.message);
  }
}

} // namespace
} // namespace lv
