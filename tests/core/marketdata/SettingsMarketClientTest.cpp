// The process-wide chart client follows the origin setting from one request to the next.
#include "core/marketdata/SettingsMarketClient.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"
#include "tests/core/marketdata/MarketTestSupport.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lv {
namespace {

using testing::chartAnswer;

// Drives one market client through a series of settings and checks, from the requests the fake
// HTTP client records, which host was asked or that none was. The steps share the client, the
// defaults and the request log, so each one depends on those before it. The clock is never
// advanced, so passing time cannot explain a new request.
TEST(SettingsMarketClient, EachRequestGoesToTheOriginTheSettingNamesNow) {
  FakeHttpClient http;
  http.route("/v8/finance/chart/AAPL?", 200, chartAnswer({1, 2}).dump());
  ManualClock clock;
  UserDefaults defaults;
  SettingsMarketClient market(http, clock, clock.steady(), defaults);
  // The last step must ask the default host again although the first step had already cached its
  // answer: a change of origin does not bring back an older cache.
  struct Step {
    const char *description;
    std::optional<std::string> origin; // the setting before the request; absent: removed
    const char *requestedOrigin;       // nullptr: answered from the client's cache
  } steps[] = {
      {"no setting: the default host", std::nullopt, "https://query1.finance.yahoo.com/"},
      {"unchanged: the same client answers from its cache", std::nullopt, nullptr},
      {"a setting: its host", "https://charts.example.test", "https://charts.example.test/"},
      {"the same setting again: cached", "https://charts.example.test", nullptr},
      {"another setting", "https://mirror.example.test:8443", "https://mirror.example.test:8443/"},
      {"removed again: the default host", std::nullopt, "https://query1.finance.yahoo.com/"},
  };
  std::size_t requests = 0;
  for (const auto &step : steps) {
    SCOPED_TRACE(step.description);
    if (step.origin)
      defaults.set(std::string(kChartOriginDefaultsKey), *step.origin);
    else
      defaults.remove(kChartOriginDefaultsKey);
    EXPECT_EQ(market.client()->candles("AAPL", "1d", 30).candles.back().close, 2);
    if (!step.requestedOrigin) {
      EXPECT_EQ(http.requestCount(), requests);
      continue;
    }
    // This has to be fatal, because the next line reads the newest request and would otherwise
    // check a stale one.
    ASSERT_EQ(http.requestCount(), ++requests);
    EXPECT_TRUE(http.requests().back().url.starts_with(step.requestedOrigin)) << http.requests().back().url;
  }
}

} // namespace
} // namespace lv
