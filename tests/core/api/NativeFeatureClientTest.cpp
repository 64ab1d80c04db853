// The local API client: its URL table, answer decoding and the product event through the real router.
#include "core/api/NativeFeatureClient.hpp"

#include "core/api/NativeEndpointRouter.hpp"
#include "core/api/NativeFeatureError.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/settings/InMemorySecretStore.hpp"
#include "core/settings/Watchlist.hpp"
#include "tests/core/workspace/WorkspaceTestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace lv {
namespace {

TEST(NativeFeatureClient, SegmentURLs) {
  struct Case {
    const char *description;
    std::vector<std::string> segments;
    std::vector<LocalApiQueryItem> items;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"space and slash", {"api", "watch lists", "a/b"}, {}, "native://lumbrevault/api/watch%20lists/a%2Fb"},
      {"empty segment left out", {"api", "", "x"}, {}, "native://lumbrevault/api/x"},
      {"nothing", {}, {}, "native://lumbrevault/"},
      {"kept characters", {"a-b.c_d~e:f"}, {}, "native://lumbrevault/a-b.c_d~e:f"},
      {"reserved characters", {"?#[]@!$&'()*+,;="}, {},
       "native://lumbrevault/%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D"},
      {"UTF-8 bytes", {"Zürich", "日本"}, {}, "native://lumbrevault/Z%C3%BCrich/%E6%97%A5%E6%9C%AC"},
      {"query items", {"api"}, {{"q", "a b&c=d"}, {"flag", std::nullopt}},
       "native://lumbrevault/api?q=a%20b%26c%3Dd&flag"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(NativeFeatureClient::requestURL(c.segments, c.items), c.expected);
  }
}

TEST(NativeFeatureClient, PathURLs) {
  struct Case {
    const char *description;
    std::string path;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"query items", "api/screener?tickers=AAPL,MSFT&sort=price",
       "native://lumbrevault/api/screener?tickers=AAPL,MSFT&sort=price"},
      {"question mark without a query", "api/x?", "native://lumbrevault/api/x"},
      {"only a question mark", "?", "native://lumbrevault/"},
      {"second question mark stays in the query", "api/x?a=1?b", "native://lumbrevault/api/x?a=1?b"},
      {"encoded query read as encoded", "api/x?q=a%20b", "native://lumbrevault/api/x?q=a%20b"},
      {"a percent in the path is encoded again", "api/watch%20lists", "native://lumbrevault/api/watch%2520lists"},
      {"slashes collapse", "/api//x/", "native://lumbrevault/api/x"},
      {"UTF-8 path", "api/é", "native://lumbrevault/api/%C3%A9"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(NativeFeatureClient::requestURL(c.path), c.expected);
  }
}

TEST(NativeFeatureClient, DecodeResponseNamesTheEndpoint) {
  const auto failure = [](const std::string &data) -> std::string {
    try {
      NativeFeatureClient::decodeResponse<ProductEventAcknowledgement>(data, "api/x");
    } catch (const NativeFeatureError &error) {
      EXPECT_EQ(error.kind, NativeFeatureError::Kind::incompatibleService);
      return error.what();
    }
    return "no error";
  };
  EXPECT_TRUE(failure("").starts_with("Native feature api/x returned malformed data: ")) << failure("");
  EXPECT_TRUE(failure(R"({"recorded":"yes"})").starts_with("Native feature api/x returned malformed data: "));
  EXPECT_TRUE(failure("{}").starts_with("Native feature api/x returned malformed data: "));
  EXPECT_TRUE(NativeFeatureClient::decodeResponse<ProductEventAcknowledgement>(R"({"recorded":true})", "e").recorded);
  EXPECT_EQ(writeJsonCompact(encodeJson(ProductEventRequest{"n", {}})), R"({"name":"n","properties":{}})");
}

TEST(NativeFeatureClient, RequestsGoThroughTheRouter) {
  testing::ScratchFolder folder;
  FakeHttpClient http;
  ManualClock clock;
  UserDefaults defaults;
  InMemorySecretStore secrets;
  auto router = std::make_shared<NativeEndpointRouter>(
      http, clock, clock.steady(), defaults, secrets,
      NativeEndpointRouter::Locations{folder / "workspace.json", folder / "absent.sqlite3"});
  NativeFeatureClient client(router);

  try {
    client.recordProductEvent("onboarding_completed", {});
    ADD_FAILURE() << "the product event has no route";
  } catch (const NativeFeatureError &error) {
    EXPECT_EQ(error.kind, NativeFeatureError::Kind::nativeFeatureUnavailable);
    EXPECT_STREQ(error.what(), "api/product-metrics/events has not yet been migrated to the native engine.");
  }

  const Json body = encodeJson(WatchlistMutationRequest{"Space list", {"AAPL"}});
  const auto created = NativeFeatureClient::decodeResponse<Watchlist>(
      client.performRawRequest("api/watchlists", "POST", &body), "api/watchlists");
  const auto lists = NativeFeatureClient::decodeResponse<std::vector<Watchlist>>(
      client.performRawRequest("api/watchlists", "GET"), "api/watchlists");
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists.front(), created);
  EXPECT_EQ(client.performRawRequest("api/watchlists/" + created.id, "DELETE"), R"({"deleted":true})");
}

} // namespace
} // namespace lv
