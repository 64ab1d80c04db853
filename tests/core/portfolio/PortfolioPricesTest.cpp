// Observed prices from chart answers (currency, bars, the recorded daily answer over the HTTP fake)
// and split reconciliation (identifiers, baselines, coverage, repeat calls).
#include "core/portfolio/NativePortfolioService.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Text.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"
#include "core/portfolio/NativePortfolioError.hpp"
#include "tests/core/portfolio/LedgerFileTestSupport.hpp"
#include "tests/core/portfolio/PortfolioQuoteSupport.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace lv {
namespace {

using testing::at;
using testing::chartBody;
using testing::failureOf;
using testing::heldPosition;
using testing::observation;

// These tests pin how two chart answers become one observed price and how that observation's
// splits then change a held position. makeObservedPrice takes price and time from the last bar of
// the latest answer, and previous close, splits and history start from the daily one;
// observedPrice fetches those answers through the market service first. reconcileSplits edits the
// ledger state in place: it scales the position, records the split's identifier and adds an order
// entry, so a second call with the same observation finds nothing to do. When the history cannot
// vouch for the share count, it fails with the text below.
const char *const kHistoryGap = "Split history does not cover the held AAPL position; portfolio valuation and orders "
                                "are withheld to avoid an incorrect share count.";

// Only date and close are set on each bar, the other candle fields keeping their defaults. Pass
// std::nullopt for an answer that names no currency, which is a different case from the default
// USD.
MarketCandlesResponse candlesAt(std::vector<std::pair<const char *, double>> bars,
                                std::optional<std::string> currency = "USD") {
  MarketCandlesResponse response;
  for (const auto &[date, close] : bars)
    response.candles.push_back(MarketCandle{.date = date, .close = close});
  response.currency = std::move(currency);
  return response;
}

TEST(PortfolioObservedPrice, MakesTheObservationFromTheTwoAnswers) {
  MarketCandlesResponse daily = candlesAt({{"2024-06-10T13:30:00Z", 100}, {"2024-06-11T13:30:00Z", 101},
                                           {"2024-06-12T13:30:00Z", 102}});
  daily.splits = std::vector<MarketSplit>{{at("2024-06-11T00:00:00Z"), 2.0}};
  // The EUR here is deliberate: the call below still succeeds, so the currency check reads the
  // daily answer and not this one.
  const MarketCandlesResponse fiveMinute =
      candlesAt({{"2024-06-12T19:50:00Z", 102.4}, {"2024-06-12T19:55:00Z", 102.5}}, "EUR");

  // With daily closes 100, 101 and 102, the previous close is the last but one, 101, while price
  // and time come from the 19:55 bar.
  const auto intraday = NativePortfolioService::makeObservedPrice("AAPL", daily, fiveMinute);
  EXPECT_EQ(intraday.price, 102.5);
  EXPECT_EQ(intraday.observedAt, at("2024-06-12T19:55:00Z"));
  EXPECT_EQ(intraday.previousClose, 101); // the daily answer's, whatever the latest bar
  EXPECT_EQ(intraday.splits, daily.splits.value());
  EXPECT_EQ(intraday.historyStart, at("2024-06-10T13:30:00Z"));

  // One daily bar leaves nothing before it, so there is no previous close. The missing daily
  // currency is accepted, and an answer without a split list gives an empty one.
  const auto single = NativePortfolioService::makeObservedPrice(
      "AAPL", candlesAt({{"2024-06-12T13:30:00Z", 7}}, std::nullopt), candlesAt({{"2024-06-12T13:30:00Z", 7}}));
  EXPECT_FALSE(single.previousClose);
  // Both answers hold the same single bar, so the start of the history and the time of the
  // observation coincide.
  EXPECT_EQ(single.historyStart, single.observedAt);
  EXPECT_TRUE(single.splits.empty());

  struct Refused {
    const char *description;
    MarketCandlesResponse daily;
    // The answer that supplies the latest bar, passed as the third argument.
    MarketCandlesResponse response;
    std::string failure;
  };
  // Missing or unreadable bars in either answer share this one message; only the currency refusal
  // has its own.
  const std::string stale = "No recent observed price for AAPL; paper order was not placed.";
  // The currency is compared by exact case, so "usd" is refused. A bar time must be a full
  // date-time: "2024-06-12" alone counts as unreadable. The first daily bar matters even when a
  // later one is good, because it fixes the start of the history.
  const Refused refused[] = {
      {"lower-case usd", candlesAt({{"2024-06-12T13:30:00Z", 7}}, "usd"), candlesAt({{"2024-06-12T13:30:00Z", 7}}),
       "Invalid paper order: USD paper ledger cannot value AAPL quoted in usd."},
      {"no latest bar", candlesAt({{"2024-06-12T13:30:00Z", 7}}), candlesAt({}), stale},
      {"latest bar time unreadable", candlesAt({{"2024-06-12T13:30:00Z", 7}}), candlesAt({{"2024-06-12", 7}}), stale},
      {"no daily bar", candlesAt({}), candlesAt({{"2024-06-12T13:30:00Z", 7}}), stale},
      {"first daily bar unreadable", candlesAt({{"junk", 7}, {"2024-06-12T13:30:00Z", 7}}),
       candlesAt({{"2024-06-12T13:30:00Z", 7}}), stale},
  };
  for (const auto &c : refused) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(failureOf([&] { NativePortfolioService::makeObservedPrice("AAPL", c.daily, c.response); }), c.failure);
  }
}

TEST(PortfolioObservedPrice, DefaultPathOverTheRecordedDailyAnswer) {
  // The fake client answers by the interval in the request, so the daily and five-minute calls can
  // get different bodies.
  FakeHttpClient http;
  http.route("interval=1d", 200,
             FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/chart-api/yfinance-rs__history_chart_AAPL.json"));
  // 2025-08-25 19:50 and 19:55 UTC
  http.route("interval=5m", 200, chartBody({1756151400, 1756151700}, {229.1, 229.25}, "5m"));
  // The time stands still at five minutes after the last five-minute bar until the test advances
  // it, which keeps cache behaviour repeatable.
  ManualClock clock(at("2025-08-25T20:00:00Z"));
  NativeMarketDataService market(http, clock, clock.steady());

  // With false, the daily answer serves as the latest one too, so a single request is enough.
  const auto daily = NativePortfolioService::observedPrice(market, "AAPL", false);
  EXPECT_EQ(daily.price, 228.375); // the live last bar
  // The time is that of the bar itself, more than three hours before the clock's 20:00.
  EXPECT_EQ(formatIso8601(daily.observedAt), "2025-08-25T16:38:35Z");
  EXPECT_EQ(daily.previousClose, 227.75999450683594);
  EXPECT_EQ(formatIso8601(*daily.historyStart), "2025-02-25T14:30:00Z");
  EXPECT_TRUE(daily.splits.empty());
  ASSERT_EQ(http.requestCount(), 1u);
  EXPECT_NE(http.requests()[0].url.find("period1=0"), std::string::npos); // the whole history

  // With true, price and time move to the last five-minute bar, while the previous close stays the
  // one from the daily history.
  const auto intraday = NativePortfolioService::observedPrice(market, "AAPL", true);
  EXPECT_EQ(intraday.price, 229.25);
  EXPECT_EQ(formatIso8601(intraday.observedAt), "2025-08-25T19:55:00Z");
  EXPECT_EQ(intraday.previousClose, 227.75999450683594);
  EXPECT_EQ(http.requestCount(), 2u); // the daily answer came from the client's cache

  // The new daily body is seen only if the cached one is no longer used. Advancing the clock by 30
  // seconds brings that about, and the EUR in the failure text shows that the daily answer was
  // fetched again.
  http.route("interval=1d", 200, chartBody({1756128600}, {10}, "1d", {}, "EUR"));
  clock.advance(std::chrono::seconds(30));
  EXPECT_EQ(failureOf([&] { NativePortfolioService::observedPrice(market, "AAPL", true); }),
            "Invalid paper order: USD paper ledger cannot value AAPL quoted in EUR.");
}

// An identifier is the Unix second of the split, a bar and the ratio. Whole ratios keep ".0" and
// very small ones take a two-digit exponent, as in 1e-05. Positions store these texts in
// appliedSplitIDs, so another spelling would no longer match what saved ledgers hold.
TEST(PortfolioSplits, IdentifierIsTheFileFormat) {
  const struct {
    const char *date;
    double ratio;
    const char *identifier;
  } cases[] = {
      {"2024-06-10T00:00:00Z", 4.0, "1717977600|4.0"},
      {"2024-06-10T00:00:00Z", 0.5, "1717977600|0.5"},
      {"2024-06-10T00:00:00Z", 2.0, "1717977600|2.0"},
      {"2024-06-10T00:00:00Z", 10.0, "1717977600|10.0"},
      {"2024-06-10T00:00:00Z", 0.1, "1717977600|0.1"},
      {"2024-06-10T00:00:00Z", 1e-05, "1717977600|1e-05"},
      {"2024-06-10T00:00:00Z", 1.5, "1717977600|1.5"},
      {"1960-01-01T00:00:00Z", 3.0, "-315619200|3.0"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(NativePortfolioService::splitIdentifier(MarketSplit{at(c.date), c.ratio}), c.identifier);
  // Fractions of a second are cut toward zero on both sides of 1970.
  EXPECT_EQ(NativePortfolioService::splitIdentifier(MarketSplit{dateFromUnixSeconds(-1.5), 2}), "-1|2.0");
  // Rounding down would agree here but would give -2 for the -1.5 case above, which is why both
  // signs are tested.
  EXPECT_EQ(NativePortfolioService::splitIdentifier(MarketSplit{dateFromUnixSeconds(1.9), 2}), "1|2.0");
}

TEST(PortfolioSplits, AppliesEachEventOnceAfterTheBaseline) {
  NativePortfolioState state;
  state.cash = 500;
  // AAPL comes second, so the test also shows that the position is found by ticker and not by
  // place.
  state.positions = {heldPosition("MSFT", 3, 9), heldPosition("AAPL", 10, 100, "2024-01-02")};
  const auto observed = observation(130, at("2024-06-12T20:00:00Z"), {{at("2024-06-10T00:00:00Z"), 2.0}});

  // The result is the number of splits applied. A ratio of 2 turns 10 shares at 100 into 20 at 50,
  // so the total cost stays 1000.
  EXPECT_EQ(NativePortfolioService::reconcileSplits("AAPL", observed, state), 1);
  const auto &aapl = state.positions[1];
  EXPECT_EQ(aapl.quantity, 20);
  EXPECT_EQ(aapl.averageCost, 50);
  EXPECT_EQ(aapl.currentPrice, 100); // prices are the caller's
  // The position had no baseline yet, so its updatedAt text is copied over unchanged, still as a
  // plain date.
  EXPECT_EQ(aapl.splitBaselineAt, "2024-01-02");
  EXPECT_EQ(aapl.appliedSplitIDs, std::vector<std::string>{"1717977600|2.0"});
  EXPECT_EQ(state.cash, 500);
  ASSERT_EQ(state.orders.size(), 1u);
  const ExecutionOrder &entry = state.orders[0];
  EXPECT_TRUE(entry.id.starts_with("split-"));
  // "split-" has 6 characters and a UUID 36, which makes 42.
  EXPECT_EQ(entry.id.size(), 42u);
  EXPECT_EQ(entry.id, lowerCased(entry.id));
  // The id differs on each run, so the expected order borrows it. The quantity is the change in
  // shares, 20 - 10 = 10, the price is 0 because no cash moves, and the order carries the split's
  // date.
  EXPECT_EQ(entry, (ExecutionOrder{entry.id, "cx-native-paper", "AAPL", "split", 10, "corporate-action", "adjusted", 0,
                                   "2024-06-10T00:00:00Z", "Yahoo Finance split ratio 2.0"}));

  // The whole state is compared, so a repeat call may not add an order or touch the position. A
  // ticker that is not held is likewise no failure: it returns 0 and changes nothing.
  const NativePortfolioState once = state;
  EXPECT_EQ(NativePortfolioService::reconcileSplits("AAPL", observed, state), 0);
  EXPECT_EQ(state, once);
  EXPECT_EQ(NativePortfolioService::reconcileSplits("NVDA", observed, state), 0);
  EXPECT_EQ(state, once);
}

TEST(PortfolioSplits, ReconciliationTable) {
  struct Case {
    const char *description;
    NativePortfolioState::Position position;
    NativePortfolioPrice observed;
    std::int64_t count; // -1: the split-history failure
    double quantity;
    double averageCost;
    std::vector<std::string> applied;
    // Sizes of the share changes, without a sign even when a reverse split removes shares.
    std::vector<double> entryQuantities; // newest first
  };
  const Date seen = at("2024-06-12T20:00:00Z");
  const MarketSplit fourForOne{at("2024-06-10T00:00:00Z"), 4.0};
  // Makes a position that looks already reconciled, with a fixed baseline and the given
  // identifiers on record.
  auto withApplied = [](NativePortfolioState::Position p, std::vector<std::string> ids) {
    p.splitBaselineAt = "2024-01-02T00:00:00Z";
    p.appliedSplitIDs = std::move(ids);
    return p;
  };
  // Two events compound: 10 shares become 20, then 80, at a cost of 100 / 8 = 12.5. Their
  // identifiers are listed in event order, but the entries, 60 and 10, newest first. An event
  // exactly at the baseline is not applied. Failures cover a recorded second whose ratio has
  // changed, a baseline that is unreadable or older than the 2000-01-03 history start, a ratio
  // over 1,000, and 1e308 shares times 1000, which exceeds a double.
  const Case cases[] = {
      {"4-for-1", heldPosition("AAPL", 10, 100), observation(1, seen, {fourForOne}), 1, 40, 25, {"1717977600|4.0"}, {30}},
      {"1-for-10", heldPosition("AAPL", 25, 4), observation(1, seen, {{at("2024-06-10T00:00:00Z"), 0.1}}), 1, 2.5, 40,
       {"1717977600|0.1"}, {22.5}},
      {"two events, the later entry first", heldPosition("AAPL", 10, 100),
       observation(1, seen, {{at("2024-03-01T00:00:00Z"), 2.0}, fourForOne}), 2, 80, 12.5,
       {"1709251200|2.0", "1717977600|4.0"}, {60, 10}},
      {"no split still fixes the baseline", heldPosition("AAPL", 10, 100), observation(1, seen), 0, 10, 100, {}, {}},
      {"event at the baseline", heldPosition("AAPL", 10, 100, "2024-06-10T00:00:00Z"), observation(1, seen, {fourForOne}),
       0, 10, 100, {}, {}},
      {"event after the observation", heldPosition("AAPL", 10, 100),
       observation(1, at("2024-06-09T20:00:00Z"), {fourForOne}), 0, 10, 100, {}, {}},
      {"no history start skips coverage", heldPosition("AAPL", 10, 100, "1990-01-02"),
       observation(1, seen, {}, std::nullopt), 0, 10, 100, {}, {}},
      {"same time with another ratio", withApplied(heldPosition("AAPL", 10, 100), {"1717977600|2.0"}),
       observation(1, seen, {{at("2024-06-10T00:00:00Z"), 3.0}}), -1, 0, 0, {}, {}},
      {"baseline in another form", heldPosition("AAPL", 10, 100, "01/02/2024"), observation(1, seen), -1, 0, 0, {}, {}},
      {"baseline before the history", heldPosition("AAPL", 10, 100, "1999-12-31"), observation(1, seen), -1, 0, 0, {},
       {}},
      {"ratio above 1,000", heldPosition("AAPL", 10, 100), observation(1, seen, {{at("2024-06-10T00:00:00Z"), 1000.5}}),
       -1, 0, 0, {}, {}},
      {"share count overflows", heldPosition("AAPL", 1e308, 100),
       observation(1, seen, {{at("2024-06-10T00:00:00Z"), 1000}}), -1, 0, 0, {}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    NativePortfolioState state;
    state.positions = {c.position};
    // A failing row checks the message alone; its zero quantity and cost are fillers.
    if (c.count < 0) {
      EXPECT_EQ(failureOf([&] { NativePortfolioService::reconcileSplits("AAPL", c.observed, state); }), kHistoryGap);
      continue;
    }
    EXPECT_EQ(NativePortfolioService::reconcileSplits("AAPL", c.observed, state), c.count);
    const auto &position = state.positions[0];
    EXPECT_EQ(position.quantity, c.quantity);
    EXPECT_EQ(position.averageCost, c.averageCost);
    EXPECT_EQ(position.appliedSplitIDs, c.applied);
    // In each row that gets here the baseline was unset, so it must now equal the original
    // updatedAt, even when no split was applied.
    EXPECT_EQ(position.splitBaselineAt, c.position.updatedAt);
    std::vector<double> entries;
    for (const auto &order : state.orders)
      entries.push_back(order.quantity);
    // Comparing whole lists checks the number of entries as well as their order.
    EXPECT_EQ(entries, c.entryQuantities);
  }
}

} // namespace
} // namespace lv
