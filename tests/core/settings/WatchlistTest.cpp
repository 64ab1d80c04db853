// Watchlists and their mutation request: strict decoding, repeats dropped in order, order-keeping de-duplication.
#include "core/settings/Watchlist.hpp"

#include "core/foundation/JsonKit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lv {
namespace {

std::string watchlistFailure(const std::string &text) {
  try {
    decodeJsonText<Watchlist>(text);
    return "decoded";
  } catch (const JsonDecodeError &error) {
    return error.what();
  }
}

std::string listJson(const std::string &tickers) {
  return R"({"id":"w1","name":"Core","tickers":)" + tickers +
         R"(,"createdAt":"2024-01-02T10:00:00Z","updatedAt":"2024-01-03T10:00:00Z"})";
}

TEST(Watchlist, DecodingDropsRepeatedTickers) {
  struct Case {
    const char *description;
    std::string tickers;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"repeat later in the list", R"(["AAPL","MSFT","AAPL","NVDA"])", {"AAPL", "MSFT", "NVDA"}},
      {"case differs: both stay", R"(["aapl","AAPL"])", {"aapl", "AAPL"}},
      {"trailing blank differs: both stay", R"(["SPY ","SPY"])", {"SPY ", "SPY"}},
      {"empty list", R"([])", {}},
      {"only repeats", R"(["QQQ","QQQ","QQQ"])", {"QQQ"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const auto list = decodeJsonText<Watchlist>(listJson(c.tickers));
    EXPECT_EQ(list.tickers, c.expected);
    EXPECT_EQ(list.id, "w1");
    EXPECT_EQ(list.createdAt, "2024-01-02T10:00:00Z");
  }
}

TEST(Watchlist, RoundTripShortensAStoredList) {
  const auto list = decodeJsonText<Watchlist>(listJson(R"(["AAPL","MSFT","AAPL","NVDA"])"));
  EXPECT_EQ(encodeJsonText(list), R"({"createdAt":"2024-01-02T10:00:00Z","id":"w1","name":"Core",)"
                                  R"("tickers":["AAPL","MSFT","NVDA"],"updatedAt":"2024-01-03T10:00:00Z"})");
  EXPECT_EQ(decodeJsonText<Watchlist>(encodeJsonText(list)), list);
  // Built in memory, the list keeps what it was given.
  const Watchlist built{"w2", "", {"AAPL", "AAPL"}, "", ""};
  EXPECT_EQ(built.tickers.size(), 2u);
  EXPECT_EQ(decodeJsonText<Watchlist>(R"({"id":"w","name":"","tickers":[],"createdAt":"","updatedAt":""})").name, "");
}

TEST(Watchlist, RefusesMalformedObjects) {
  struct Case {
    const char *description;
    std::string json;
    const char *message;
  };
  const Case cases[] = {
      {"updatedAt missing", R"({"id":"w","name":"n","tickers":[],"createdAt":"c"})", "expected value at updatedAt"},
      {"ticker is a number", listJson(R"(["AAPL",7])"), "expected string at tickers[1]"},
      {"tickers is a text", listJson(R"("AAPL")"), "expected array at tickers"},
      {"tickers null", listJson("null"), "expected value at tickers"},
      {"id is a number", R"({"id":1,"name":"n","tickers":[],"createdAt":"c","updatedAt":"u"})", "expected string at id"},
      {"name missing", R"({"id":"w","tickers":[],"createdAt":"c","updatedAt":"u"})", "expected value at name"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(watchlistFailure(c.json), c.message);
  }
}

TEST(Watchlist, EqualityAndHashFollowTickerOrder) {
  const Watchlist first{"w", "n", {"AAPL", "MSFT"}, "c", "u"};
  const Watchlist swapped{"w", "n", {"MSFT", "AAPL"}, "c", "u"};
  EXPECT_NE(first, swapped);
  EXPECT_NE(std::hash<Watchlist>{}(first), std::hash<Watchlist>{}(swapped));
  EXPECT_EQ(std::hash<Watchlist>{}(first), std::hash<Watchlist>{}(Watchlist{"w", "n", {"AAPL", "MSFT"}, "c", "u"}));
}

TEST(WatchlistMutationRequest, KeepsTickersAsSent) {
  const auto request = decodeJsonText<WatchlistMutationRequest>(R"({"name":"Dupes","tickers":["MSFT","MSFT"]})");
  EXPECT_EQ(request, (WatchlistMutationRequest{"Dupes", {"MSFT", "MSFT"}}));
  EXPECT_EQ(encodeJsonText(request), R"({"name":"Dupes","tickers":["MSFT","MSFT"]})");
  EXPECT_THROW(decodeJsonText<WatchlistMutationRequest>(R"({"name":"x"})"), JsonDecodeError);
  EXPECT_THROW(decodeJsonText<WatchlistMutationRequest>(R"({"name":"x","tickers":[1]})"), JsonDecodeError);
  EXPECT_THROW(decodeJsonText<WatchlistMutationRequest>(R"({"tickers":[]})"), JsonDecodeError);
}

TEST(UniquedPreservingOrder, KeepsFirstOccurrences) {
  EXPECT_EQ(uniquedPreservingOrder(std::vector<int>{3, 1, 3, 2, 1}), (std::vector<int>{3, 1, 2}));
  EXPECT_TRUE(uniquedPreservingOrder(std::vector<int>{}).empty());
  EXPECT_EQ(uniquedPreservingOrder(std::vector<std::string>{"b", "a", "b", "B"}), (std::vector<std::string>{"b", "a", "B"}));
}

} // namespace
} // namespace lv
