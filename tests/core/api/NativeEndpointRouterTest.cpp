// The local API's routes over the HTTP fake, recorded chart answers and a workspace in a scratch folder.
#include "core/api/NativeEndpointRouter.hpp"

#include "core/api/NativeFeatureError.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/settings/InMemorySecretStore.hpp"
#include "core/settings/KeychainError.hpp"
#include "core/workspace/NativeWorkspaceStore.hpp"
#include "tests/core/marketdata/MarketTestSupport.hpp"
#include "tests/support/RecordedChartAnswer.hpp"
#include "tests/core/workspace/WorkspaceTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace lv {
namespace {

constexpr const char *kChart = "/v8/finance/chart/";

struct Api {
  testing::ScratchFolder folder;
  FakeHttpClient http;
  ManualClock clock;
  UserDefaults defaults;
  InMemorySecretStore secrets;
  NativeEndpointRouter router{http,
                              clock,
                              clock.steady(),
                              defaults,
                              secrets,
                              {folder / "support/workspace.json", folder / "absent-legacy.sqlite3"}};

  Api() { http.route(kChart, testing::recordedChartAs("yfinance-rs__history_chart_AAPL.json")); }

  std::string get(const std::string &path) { return router.dispatch("native://lumbrevault/" + path, "GET", {}); }
  Json getJson(const std::string &path) { return parseJson(get(path)); }
  std::string send(const std::string &path, const std::string &method, std::optional<std::string> body) {
    return router.dispatch("native://lumbrevault/" + path, method, body);
  }
  std::string workspaceBytes() const {
    return testing::fileBytes(folder / "support/workspace.json").value_or("");
  }
  std::string lastChartURL() const { return http.requests().back().url; }
};

std::string errorText(const std::function<void()> &call) {
  try {
    call();
  } catch (const std::exception &error) {
    return error.what();
  }
  return "no error";
}

TEST(NativeEndpointRouter, RecognisesRoutesAndRefusesOthers) {
  Api api;
  const std::string unmigrated = " has not yet been migrated to the native engine.";
  struct Case {
    const char *description;
    std::string url;
    std::string method;
    std::string expected;   // the answer's "status" or watchlist count, or the error text
  };
  const std::vector<Case> cases = {
      {"health", "native://lumbrevault/health", "GET", "health"},
      {"health under another piece", "native://lumbrevault/x/health", "GET", "health"},
      {"health with an api piece", "native://lumbrevault/api/health", "GET", "api/health" + unmigrated},
      {"health by POST", "native://lumbrevault/health", "POST", "/health" + unmigrated},
      {"no health piece", "native://lumbrevault/x/status", "GET", "/x/status" + unmigrated},
      {"trailing slash", "native://lumbrevault/api/watchlists/", "GET", "list"},
      {"doubled slash", "native://lumbrevault//api//watchlists", "GET", "list"},
      {"pieces before api", "native://lumbrevault/legacy/api/watchlists", "GET", "list"},
      {"host in capitals", "native://LUMBREVAULT/api/watchlists", "GET", "Invalid native feature route"},
      {"scheme in capitals", "NATIVE://lumbrevault/api/watchlists", "GET", "Invalid native feature route"},
      {"another scheme", "https://lumbrevault/api/watchlists", "GET", "Invalid native feature route"},
      {"no host", "native:///api/watchlists", "GET", "Invalid native feature route"},
      {"host after one slash", "native:/lumbrevault/api/watchlists", "GET", "Invalid native feature route"},
      {"method in lower case", "native://lumbrevault/api/watchlists", "get", "api/watchlists" + unmigrated},
      {"DELETE on settings", "native://lumbrevault/api/settings", "DELETE", "api/settings" + unmigrated},
      {"PUT without an id", "native://lumbrevault/api/watchlists", "PUT", "api/watchlists" + unmigrated},
      {"quote without a ticker", "native://lumbrevault/api/market/quote", "GET", "api/market/quote" + unmigrated},
      {"product event", "native://lumbrevault/api/product-metrics/events", "POST",
       "api/product-metrics/events" + unmigrated},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    std::string outcome;
    try {
      const Json answer = parseJson(api.router.dispatch(c.url, c.method, std::string("{}")));
      outcome = answer.is_array() ? "list" : answer.value("status", "") == "ok" ? "health" : answer.dump();
    } catch (const std::exception &error) {
      outcome = error.what();
    }
    EXPECT_EQ(outcome, c.expected);
  }
}

TEST(NativeEndpointRouter, HealthAnswersAfterCandlesAndWorkspace) {
  Api api;
  const Json answer = api.getJson("health");
  EXPECT_EQ(api.lastChartURL().find("/chart/AAPL?") != std::string::npos, true);
  EXPECT_NE(api.lastChartURL().find("range=5d"), std::string::npos);
  EXPECT_EQ(answer.at("status"), "ok");
  EXPECT_EQ(answer.at("lightpanda"), "not used");
  EXPECT_EQ(answer.at("researchBackend"), "native");
  EXPECT_EQ(answer.at("runsCount"), 0);
  EXPECT_EQ(answer.at("watchlistsCount"), 1);   // the default workspace

  Api noBars;
  noBars.http.route(kChart, 200, testing::chartAnswer({}).dump());
  EXPECT_EQ(errorText([&] { noBars.get("health"); }), "Market provider returned no usable candles for AAPL.");
}

TEST(NativeEndpointRouter, MarketParametersAndDefaults) {
  struct Case {
    const char *description;
    std::string path;
    std::string expectedRange;
  };
  const std::vector<Case> cases = {
      {"candles default days", "api/market/candles?ticker=AAPL", "range=3mo"},
      {"days not a number", "api/market/candles?ticker=AAPL&days=abc", "range=3mo"},
      {"days not whole", "api/market/candles?ticker=AAPL&days=1.5", "range=3mo"},
      {"days with a plus sign", "api/market/candles?ticker=AAPL&days=%2B4", "range=5d"},
      {"a plus sign before a minus sign is no number", "api/market/candles?ticker=AAPL&days=%2B-5", "range=3mo"},
      {"last repeat wins", "api/market/candles?ticker=AAPL&days=4&days=20", "range=1mo"},
      {"item without a value ignored", "api/market/candles?ticker=AAPL&days=4&days", "range=5d"},
      {"history default period", "api/market/history/AAPL", "range=6mo"},
      {"history 5y", "api/market/history/AAPL?period=5y", "range=6mo"},
      {"history 2y", "api/market/history/AAPL?period=2y", "range=2y"},
      {"history 1y", "api/market/history/AAPL?period=1y", "range=1y"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Api api;
    api.get(c.path);
    ASSERT_EQ(api.http.requestCount(), 1u);
    EXPECT_NE(api.lastChartURL().find(c.expectedRange), std::string::npos) << api.lastChartURL();
  }

  Api api;
  EXPECT_EQ(errorText([&] { api.get("api/market/candles?interval=1d"); }), "Invalid native feature route");
  const Json history = api.getJson("api/market/history/AAPL?period=2y");
  ASSERT_GT(history.at("points").size(), 100u);
  EXPECT_EQ(history.at("ticker"), "AAPL");
  EXPECT_FALSE(history.at("points").at(0).contains("adjustedClose"));
  const Json candles = api.getJson("api/market/candles?ticker=AAPL&interval=1d&days=180");
  EXPECT_EQ(candles.at("candles").size(), history.at("points").size());
}

TEST(NativeEndpointRouter, QuoteCarriesItsOwnFlagAndWarning) {
  Api api;
  const Json quote = api.getJson("api/market/quote/AAPL");
  for (const char *key : {"current_price", "price_change_24h", "volatility_30d", "market_tag", "source", "degraded",
                          "warning"})
    EXPECT_TRUE(quote.contains(key)) << key << " in " << quote.dump();
}

TEST(NativeEndpointRouter, ScreenerDefaultsAndFailures) {
  Api api;
  const Json empty = api.getJson("api/screener");
  EXPECT_EQ(empty, parseJson(R"({"rows":[],"errors":[],"checked":0,"degraded":false,"sort":"change",
                                 "direction":"desc"})"));
  EXPECT_EQ(api.http.requestCount(), 0u);

  api.http.route("/chart/BAD?", 404, "");
  const Json mixed = api.getJson("api/screener?tickers=AAPL,,BAD&sort=price&direction=asc");
  EXPECT_EQ(api.http.requestCount(), 2u);
  ASSERT_EQ(mixed.at("rows").size(), 1u);
  EXPECT_EQ(mixed.at("rows").at(0).at("ticker"), "AAPL");
  ASSERT_EQ(mixed.at("errors").size(), 1u);
  EXPECT_EQ(mixed.at("errors").at(0).at("ticker"), "BAD");
  EXPECT_EQ(mixed.at("checked"), 2);
  EXPECT_EQ(mixed.at("degraded"), true);
  EXPECT_EQ(mixed.at("sort"), "price");
  EXPECT_EQ(mixed.at("direction"), "asc");
}

TEST(NativeEndpointRouter, BadBodiesChangeNothing) {
  Api api;
  api.get("api/watchlists");
  const std::string before = api.workspaceBytes();
  ASSERT_FALSE(before.empty());
  struct Case {
    const char *description;
    std::string path;
    std::string method;
    std::optional<std::string> body;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"POST without a body", "api/watchlists", "POST", std::nullopt, "Invalid native feature response"},
      {"PUT without a body", "api/watchlists/watchlist-default", "PUT", std::nullopt,
       "Invalid native feature response"},
      {"settings without a body", "api/settings", "PUT", std::nullopt, "Invalid native feature response"},
      {"strategy without a body", "api/strategies", "POST", std::nullopt, "Invalid native feature response"},
      {"body not JSON", "api/watchlists", "POST", "{name", ""},
      {"tickers missing", "api/watchlists", "POST", R"({"name":"X"})", ""},
      {"settings flag missing", "api/settings", "PUT", R"({"lastSelectedWatchlistID":"nowhere"})", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const std::string text = errorText([&] { api.send(c.path, c.method, c.body); });
    EXPECT_NE(text, "no error");
    if (!c.expected.empty()) {
      EXPECT_EQ(text, c.expected);
    }
    EXPECT_EQ(api.workspaceBytes(), before);
  }
}

// A caller cannot make the router parse or store more than it takes: an oversized body is refused
// before it is parsed, an over-long name before the store sees it, each with the router's own
// error, and the workspace file stays as it was. What is within the limits is kept whole.
TEST(NativeEndpointRouter, BodiesAndNamesOverTheirLimitsAreRefused) {
  const auto watchlist = [](const std::string &name) {
    return writeJsonCompact(Json{{"name", name}, {"tickers", Json::array({"AAPL"})}});
  };
  const auto strategy = [](const std::string &name) {
    return writeJsonCompact(Json{{"name", name}, {"script", "score = 1"}, {"description", "d"}});
  };
  const auto repeated = [](const std::string &piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
      text += piece;
    return text;
  };
  const std::size_t limit = kLocalApiNameCharacterLimit;
  const std::string atLimit = repeated("\u00e9", limit);
  const std::string paddedBody = [&] {
    std::string body = watchlist("Padded");
    body.append(kLocalApiBodyByteLimit - body.size(), ' ');
    return body;
  }();
  struct Case {
    const char *description;
    std::string path;
    std::string method;
    std::string body;
    std::string expected; // empty: accepted
    std::string keptName;
  };
  const std::vector<Case> cases = {
      {"a name of ten million bytes", "api/watchlists", "POST", watchlist(std::string(10'000'000, 'x')),
       "The request body exceeds two megabytes.", ""},
      {"a body one byte over the limit", "api/watchlists", "POST", paddedBody + " ",
       "The request body exceeds two megabytes.", ""},
      {"settings of three megabytes", "api/settings", "PUT",
       writeJsonCompact(Json{{"lastSelectedWatchlistID", std::string(3'000'000, 'w')}}),
       "The request body exceeds two megabytes.", ""},
      {"a watchlist name one character too long", "api/watchlists", "POST", watchlist(atLimit + "\u00e9"),
       "A watchlist name exceeds 300 characters.", ""},
      {"a renamed watchlist one character too long", "api/watchlists/watchlist-default", "PUT",
       watchlist(std::string(limit + 1, 'x')), "A watchlist name exceeds 300 characters.", ""},
      {"a strategy name one character too long", "api/strategies", "POST", strategy(std::string(limit + 1, 's')),
       "A strategy name exceeds 300 characters.", ""},
      {"a watchlist name of one character and 900,000 combining marks", "api/watchlists", "POST",
       watchlist("a" + repeated("\u0301", 900'000)), "A watchlist name exceeds 300 characters.", ""},
      {"a strategy name of one character and 900,000 combining marks", "api/strategies", "POST",
       strategy("s" + repeated("\u0301", 900'000)), "A strategy name exceeds 300 characters.", ""},
      {"a name at the limit with three marks on each letter", "api/watchlists", "POST",
       watchlist(repeated("e\u0301\u0302\u0303", limit)), "", repeated("e\u0301\u0302\u0303", limit)},
      {"a body of exactly the limit", "api/watchlists", "POST", paddedBody, "", "Padded"},
      {"a name of exactly the limit in two-byte characters", "api/watchlists", "POST", watchlist(atLimit), "",
       atLimit},
      {"a name at the limit with spaces around it", "api/watchlists", "POST",
       watchlist("  " + std::string(limit, 'n') + "\n "), "", std::string(limit, 'n')},
      {"a strategy name at the limit", "api/strategies", "POST", strategy(std::string(limit, 's')), "",
       std::string(limit, 's')},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Api api;
    api.get("api/watchlists");
    const std::string before = api.workspaceBytes();
    std::string answer;
    const std::string text = errorText([&] { answer = api.send(c.path, c.method, c.body); });
    if (!c.expected.empty()) {
      EXPECT_EQ(text, c.expected);
      EXPECT_EQ(api.workspaceBytes(), before);
      continue;
    }
    ASSERT_EQ(text, "no error");
    EXPECT_EQ(parseJson(answer).at("name"), c.keptName);
  }
}

TEST(NativeEndpointRouter, WatchlistAndStrategyChangesReachTheStore) {
  Api api;
  const Json created = parseJson(api.send("api/watchlists", "POST", R"({"name":"Chips","tickers":["nvda","amd"]})"));
  const std::string id = created.at("id");
  EXPECT_EQ(created.at("tickers"), Json::array({"NVDA", "AMD"}));
  const Json updated =
      parseJson(api.send("api/watchlists/" + id, "PUT", R"({"name":"Chips 2","tickers":["AMD"]})"));
  EXPECT_EQ(updated.at("name"), "Chips 2");
  EXPECT_EQ(api.getJson("api/watchlists").size(), 2u);

  // An id holding "/" reaches the store as one piece, so the store names it, not the router.
  EXPECT_EQ(errorText([&] { api.send("api/watchlists/a%2Fb", "DELETE", {}); }),
            errorText([&] { NativeWorkspaceStore(api.folder / "support/workspace.json").deleteWatchlist("a/b"); }));

  EXPECT_EQ(api.send("api/watchlists/" + id, "DELETE", {}), R"({"deleted":true})");
  EXPECT_EQ(api.getJson("api/watchlists").size(), 1u);

  const Json preset = parseJson(api.send("api/strategies", "POST",
                                         R"({"name":"Trend","script":"score = 1","description":"d"})"));
  EXPECT_EQ(preset.at("name"), "Trend");
  const Json strategies = api.getJson("api/strategies");
  ASSERT_FALSE(strategies.empty());
  EXPECT_EQ(strategies.at(0).at("id"), preset.at("id"));
}

TEST(NativeEndpointRouter, SettingsReadTheKeychainAndStoreOnlySelections) {
  Api api;
  EXPECT_EQ(api.getJson("api/settings"),
            parseJson(R"({"openAIAPIKeyPresent":false,"lastSelectedWatchlistID":"watchlist-default"})"));
  api.secrets.seed("Quillmerek", "OpenAI", "sk-test");
  EXPECT_EQ(api.getJson("api/settings").at("openAIAPIKeyPresent"), true);

  const Json strategy =
      parseJson(api.send("api/strategies", "POST", R"({"name":"S","script":"score = 1","description":""})"));
  const std::string body = R"({"openAIAPIKeyPresent":false,"lastSelectedWatchlistID":"watchlist-default",)"
                           R"("lastSelectedStrategyID":")" +
                           std::string(strategy.at("id")) + R"("})";
  EXPECT_EQ(parseJson(api.send("api/settings", "PUT", body)), parseJson(body));
  const auto snapshot = NativeWorkspaceStore(api.folder / "support/workspace.json").load();
  EXPECT_EQ(snapshot.selectedStrategyID, strategy.at("id").get<std::string>());
  EXPECT_EQ(api.secrets.peek("Quillmerek", "OpenAI"), "sk-test");   // the flag is not stored

  api.secrets.failOn("OpenAI", -25293);
  const std::string refused = errorText([&] { api.get("api/settings"); });
  EXPECT_NE(refused, "no error");
  EXPECT_EQ(refused.find("sk-test"), std::string::npos);
}

TEST(NativeEndpointRouter, MacroRoutesPassTheStoredKey) {
  Api api;
  const std::string fred = std::string(LV_FIXTURES_DIR) + "/fred/";
  api.http.route("/fred/series?", 200, FakeHttpClient::readFixture(fred + "reserve__series_UNRATE.json"));
  api.http.route("/fred/series/observations?", 200,
                 FakeHttpClient::readFixture(fred + "world-watch__observations_DGS10_from_2026-10-01.json"));
  EXPECT_EQ(errorText([&] { api.get("api/macro/series/UNRATE"); }),
            "Add a FRED API key in Settings to load macro data.");
  EXPECT_EQ(api.http.requestCount(), 0u);

  api.secrets.seed("Quillmerek", "FRED", "fred-key-1");
  const Json series = api.getJson("api/macro/series/UNRATE?limit=2");
  EXPECT_EQ(series.at("seriesId"), "UNRATE");
  ASSERT_EQ(api.http.requestCount(), 2u);
  EXPECT_NE(api.lastChartURL().find("limit=2"), std::string::npos);
  EXPECT_NE(api.lastChartURL().find("api_key=fred-key-1"), std::string::npos);

  api.secrets.failOn("FRED", -25293);
  EXPECT_THROW(api.get("api/macro/snapshot"), KeychainError);
}

TEST(NativeEndpointRouter, RouterAndCoordinatorChangesOnOneFileAreBothKept) {
  Api api;
  NativeWorkspaceStore coordinator(api.folder / "support/../support/workspace.json",
                                   api.folder / "absent-legacy.sqlite3");
  constexpr int kChanges = 12;
  std::thread viaRouter([&] {
    for (int i = 0; i < kChanges; ++i)
      api.send("api/watchlists", "POST", R"({"name":"R)" + std::to_string(i) + R"(","tickers":["AAPL"]})");
  });
  std::thread viaCoordinator([&] {
    for (int i = 0; i < kChanges; ++i)
      coordinator.createWatchlist("C" + std::to_string(i), {"MSFT"});
  });
  viaRouter.join();
  viaCoordinator.join();
  std::set<std::string> names;
  for (const auto &list : coordinator.load().watchlists)
    names.insert(list.name);
  EXPECT_EQ(names.size(), static_cast<std::size_t>(2 * kChanges + 1));
  EXPECT_TRUE(names.contains("R11"));
  EXPECT_TRUE(names.contains("C11"));
}

} // namespace
} // namespace lv
