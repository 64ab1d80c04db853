// The whole-ledger refresh (warnings, freshness, splits, the daily equity observation, ledger
// switches) and the all-or-nothing research run import.
#include "core/portfolio/NativePortfolioService.hpp"

#include "core/foundation/Clock.hpp"
#include "core/portfolio/NativePortfolioError.hpp"
#include "core/records/PortfolioValuation.hpp"
#include "core/research/ResearchRunRecords.hpp"
#include "tests/core/portfolio/LedgerFileTestSupport.hpp"
#include "tests/core/portfolio/PortfolioQuoteSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <utility>

namespace lv {
namespace {

using testing::at;
using testing::failureOf;
using testing::heldPosition;
using testing::ledgerBytes;
using testing::LedgerScratchFolder;
using testing::observation;
using testing::scratchLedgerSetup;
using testing::ScriptedQuotes;
using namespace std::chrono_literals;

// Runs the portfolio service against a real ledger file in a scratch folder, with scripted quotes
// and a clock that moves only when a test advances it. A test saves a starting ledger, scripts
// prices relative to this instant, calls refresh or import, then compares the returned snapshot
// with what reached the disk. The cases that must fail also compare the ledger file before and
// after, since a rejected operation may not leave a partial write. Some tests act inside a quote
// request, to show what happens when the ledger changes while the service is waiting.
const Date kRefreshNow = at("2026-12-16T21:00:00Z");

// Owns everything one service instance needs. Members are destroyed in reverse order, so the
// service goes before the quotes, clock and folder it was built from; keep it last.
struct RefreshRig {
  LedgerScratchFolder folder;
  ManualClock clock{kRefreshNow};
  ScriptedQuotes quotes;
  std::unique_ptr<NativePortfolioService> service;

  // The state is written before the service is built, so the service starts from that ledger on
  // disk. Tests fill in the scripted prices after construction, so the source handed over here has
  // to keep reading this rig's own quotes object.
  explicit RefreshRig(const NativePortfolioState &state) {
    LedgerSetup setup = scratchLedgerSetup(folder.path(), clock);
    NativePortfolioPersistence(setup).save(state);
    setup.quote = quotes.source();
    service = std::make_unique<NativePortfolioService>(setup);
  }
  std::optional<std::string> bytes() const { return ledgerBytes(folder / "portfolio.json"); }
  // Loads through a fresh persistence object, so the result is what is on disk and not what the
  // service holds in memory.
  NativePortfolioState saved() const { return NativePortfolioPersistence(scratchLedgerSetup(folder.path(), clock)).load(); }
  // Returns the raw content of each archived ledger. Directory iteration has no defined order, so
  // an exact comparison is only reliable with at most one archive.
  std::vector<std::optional<std::string>> archives() const {
    std::vector<std::optional<std::string>> found;
    for (const auto &entry : std::filesystem::directory_iterator(folder.path()))
      if (entry.path().filename().string().starts_with("portfolio-archive-"))
        found.push_back(ledgerBytes(entry.path()));
    return found;
  }
};

// A ledger with a profile, unlike a plain newLedgerState. EmptyLedgers shows the difference: with
// the profile, a refresh asks for a benchmark and stores an equity observation. Leaving the
// benchmark out makes the refresh ask for SPY.
NativePortfolioState configuredLedger(std::vector<NativePortfolioState::Position> positions,
                                      std::optional<std::string> benchmark = std::nullopt) {
  NativePortfolioState state = newLedgerState("2026-01-01T00:00:00Z");
  state.cash = 1000;
  state.positions = std::move(positions);
  state.profile = PortfolioProfile{.id = "A5B1C0DE-0000-4000-8000-000000000001",
                                   .benchmark = std::move(benchmark),
                                   .name = "Core",
                                   .baseCurrency = "USD",
                                   .initialCapital = 1000,
                                   .createdAt = "2026-01-01T00:00:00Z"};
  return state;
}

// The warnings after the fixed notice, in order; empty for a snapshot without warnings.
std::vector<std::string> warningsOf(const PortfolioSnapshot &snapshot) {
  if (snapshot.dataStatus != std::optional<std::string>("degraded"))
    return {};
  // All warnings come back as one string in a one-element vector, not one element per warning. The
  // 2 skips the two-character separator after the notice, so a degraded snapshot must carry a
  // warning text that begins with the notice.
  return {snapshot.dataWarning->substr(kPaperPortfolioNotice.size() + 2)};
}

// Builds the same one-element shape as warningsOf, so the two compare directly, order included. An
// empty list gives one empty string, not an empty vector, so tests that expect no warnings check
// for emptiness instead.
std::vector<std::string> joined(const std::vector<std::string> &warnings) {
  std::string text;
  for (const auto &warning : warnings)
    text += (text.empty() ? "" : "; ") + warning;
  return {text};
}

// Returns -1 when the ticker is not held, which no expected quantity can match.
double heldQuantity(const PortfolioSnapshot &snapshot, const std::string &ticker) {
  for (const auto &holding : snapshot.holdings)
    if (holding.ticker == ticker)
      return holding.quantity;
  return -1;
}

TEST(PortfolioRefresh, EmptyLedgers) {
  NativePortfolioState bare = newLedgerState("2026-01-01T00:00:00Z");
  RefreshRig unconfigured(bare);
  const auto before = unconfigured.bytes();
  const auto plain = unconfigured.service->refreshPortfolio();
  EXPECT_TRUE(unconfigured.quotes.asked.empty());
  // With no profile and no positions there is nothing to price, so the refresh must leave the file
  // byte for byte as it was.
  EXPECT_EQ(unconfigured.bytes(), before);
  EXPECT_TRUE(warningsOf(plain).empty());

  RefreshRig configured(configuredLedger({}));
  configured.quotes.prices["SPY"] = observation(600, kRefreshNow - 1h);
  const auto valued = configured.service->refreshPortfolio();
  EXPECT_EQ(configured.quotes.asked, (std::vector<std::pair<std::string, bool>>{{"SPY", false}}));
  EXPECT_TRUE(warningsOf(valued).empty());
  const auto saved = configured.saved();
  ASSERT_TRUE(saved.equityObservations);
  ASSERT_EQ(saved.equityObservations->size(), 1u);
  const auto &observed = saved.equityObservations->front();
  EXPECT_EQ(observed.id.size(), 36u);
  // The generated id is copied into the expected value, since only its length can be known
  // beforehand. With nothing held, both amounts are the 1000 of cash. The benchmark keeps its own
  // observation time, one hour before the refresh.
  EXPECT_EQ(observed, (PaperEquityObservation{observed.id, "2026-12-16T21:00:00Z", 1000, 1000,
                                              "Observed holdings; provider warnings: 0", 600, "2026-12-16T20:00:00Z",
                                              "SPY"}));
}

TEST(PortfolioRefresh, WarningsFreshnessAndPrices) {
  auto stored = heldPosition("NVDA", 1, 10);
  stored.priceObservedAt = "2026-12-16T20:30:00Z";
  // One position per freshness outcome. AAPL at 2 hours old and SOON at 10 minutes ahead are
  // accepted; OLD at 6 days old and AHEAD at 20 minutes ahead are refused; MSFT and the QQQ
  // benchmark have no quote at all.
  RefreshRig rig(configuredLedger({heldPosition("AAPL", 2, 100), heldPosition("MSFT", 1, 50),
                                   heldPosition("OLD", 1, 5), heldPosition("AHEAD", 1, 5), heldPosition("SOON", 1, 5),
                                   stored},
                                  "QQQ"));
  rig.quotes.prices["AAPL"] = observation(110, kRefreshNow - 2h, {}, at("2000-01-03T00:00:00Z"), 105);
  rig.quotes.prices["OLD"] = observation(6, kRefreshNow - std::chrono::hours(24 * 6));
  rig.quotes.prices["AHEAD"] = observation(7, kRefreshNow + 20min);
  rig.quotes.prices["SOON"] = observation(8, kRefreshNow + 10min);
  rig.quotes.prices["NVDA"] = observation(99, at("2026-12-16T20:00:00Z")); // older than the stored one
  const auto valued = rig.service->refreshPortfolio();
  // The order is part of the contract: failed tickers in ledger order, then the benchmark, then
  // stale stored prices sorted by ticker. NVDA gets no warning, because its stored price from
  // 20:30 is still recent even though the new quote was ignored.
  EXPECT_EQ(warningsOf(valued),
            joined({"MSFT: no quote for MSFT",
                                      "OLD: No recent observed price for OLD.",
                                      "AHEAD: No recent observed price for AHEAD.",
                                      "Benchmark observation unavailable: no quote for QQQ",
                                      "AHEAD: stored price has no recent observation",
                                      "MSFT: stored price has no recent observation",
                                      "OLD: stored price has no recent observation"}));
  const auto saved = rig.saved();
  // A failing ticker does not hold back the others: AAPL and SOON are saved with new prices while
  // MSFT and OLD keep their stored ones.
  EXPECT_EQ(saved.positions[0].currentPrice, 110);
  EXPECT_EQ(saved.positions[0].priceObservedAt, "2026-12-16T19:00:00Z");
  EXPECT_EQ(saved.positions[0].previousClose, 105);
  // A new price alone does not count as an edit of the position, so updatedAt stays put. The split
  // baseline is set once a quote is accepted; MSFT, without a quote, gets none.
  EXPECT_EQ(saved.positions[0].updatedAt, "2024-01-02T00:00:00Z");
  EXPECT_EQ(saved.positions[0].splitBaselineAt, "2024-01-02T00:00:00Z");
  EXPECT_EQ(saved.positions[1].currentPrice, 50);
  EXPECT_FALSE(saved.positions[1].splitBaselineAt);
  EXPECT_EQ(saved.positions[2].currentPrice, 5);
  EXPECT_EQ(saved.positions[4].currentPrice, 8);
  EXPECT_EQ(saved.positions[5], stored); // never replaced by an older observation, nor reconciled
  EXPECT_FALSE(saved.equityObservations); // not every ticker was priced
}

TEST(PortfolioRefresh, SplitsWarnAfterFailuresAndAFailedHistorySavesNothing) {
  RefreshRig rig(configuredLedger({heldPosition("MSFT", 1, 50), heldPosition("AAPL", 10, 100)}));
  rig.quotes.prices["SPY"] = observation(600, kRefreshNow);
  // Both splits fall after the position was opened, so they compound: 10 shares x 2 x 2 = 40.
  rig.quotes.prices["AAPL"] = observation(
      30, kRefreshNow, {{at("2026-03-01T00:00:00Z"), 2.0}, {at("2026-06-01T00:00:00Z"), 2.0}});
  const auto valued = rig.service->refreshPortfolio();
  EXPECT_EQ(warningsOf(valued), joined({
                                    "MSFT: no quote for MSFT",
                                    "AAPL: 2 observed split event(s) adjusted virtual shares and cost basis",
                                    "MSFT: stored price has no recent observation"}));
  const auto saved = rig.saved();
  EXPECT_EQ(saved.positions[1].quantity, 40);
  ASSERT_GE(saved.orders.size(), 2u);
  // Each split leaves an entry in the order list, newest first and dated by the split, not by the
  // refresh.
  EXPECT_EQ(saved.orders[0].createdAt, "2026-06-01T00:00:00Z");
  EXPECT_EQ(saved.orders[1].createdAt, "2026-03-01T00:00:00Z");
  // The same two split events are served again here. Applying them a second time would give 160
  // shares.
  EXPECT_EQ(heldQuantity(rig.service->refreshPortfolio(), "AAPL"), 40); // applied once

  // AAPL has been held since 1999, earlier than its split history reaches. It sits between two
  // tickers with good quotes, so a save made ticker by ticker would show up as a changed file.
  RefreshRig broken(configuredLedger({heldPosition("MSFT", 1, 50), heldPosition("AAPL", 10, 100, "1999-01-01"),
                                      heldPosition("NVDA", 1, 5)}));
  broken.quotes.prices["MSFT"] = observation(60, kRefreshNow);
  broken.quotes.prices["AAPL"] = observation(30, kRefreshNow);
  broken.quotes.prices["NVDA"] = observation(6, kRefreshNow);
  const auto before = broken.bytes();
  EXPECT_EQ(failureOf([&] { broken.service->refreshPortfolio(); }),
            "Split history does not cover the held AAPL position; portfolio valuation and orders are withheld to "
            "avoid an incorrect share count.");
  EXPECT_EQ(broken.bytes(), before);
  // The state in memory must be untouched as well: MSFT still shows 50, not the 60 that was
  // fetched.
  EXPECT_EQ(broken.service->reviewState().positions[0].currentPrice, 50);
}

TEST(PortfolioRefresh, OneEquityObservationPerUtcDay) {
  RefreshRig rig(configuredLedger({heldPosition("AAPL", 2, 100)}));
  rig.quotes.prices["AAPL"] = observation(110, kRefreshNow);
  rig.quotes.prices["SPY"] = observation(600, kRefreshNow);
  rig.service->refreshPortfolio();
  const std::string first = rig.saved().equityObservations->at(0).id;
  rig.clock.advance(2h); // 23:00, the same UTC day
  rig.quotes.prices["AAPL"] = observation(120, rig.clock.now());
  rig.service->refreshPortfolio();
  auto kept = *rig.saved().equityObservations;
  ASSERT_EQ(kept.size(), 1u);
  // The later refresh replaces the day's observation with a new one under a new id; it does not
  // append or keep the first.
  EXPECT_NE(kept[0].id, first);
  // 1000 cash + 2 x 120 = 1240; the replaced observation was taken at a price of 110.
  EXPECT_EQ(kept[0].equity, 1240);
  EXPECT_EQ(kept[0].observedAt, "2026-12-16T23:00:00Z");
  rig.clock.advance(2h); // the next day
  // No new quotes are scripted. AAPL's is now 2 hours old and SPY's 4, still recent enough to
  // record an observation for the new day.
  rig.service->refreshPortfolio();
  kept = *rig.saved().equityObservations;
  ASSERT_EQ(kept.size(), 2u);
  // Observations are kept oldest first, the reverse of the order list.
  EXPECT_EQ(kept[1].observedAt, "2026-12-17T01:00:00Z");
}

TEST(PortfolioRefresh, LedgerSwitchDuringTheRequestsWritesNeither) {
  RefreshRig rig(configuredLedger({heldPosition("AAPL", 2, 100)}));
  const auto original = rig.bytes();
  rig.quotes.prices["AAPL"] = observation(110, kRefreshNow);
  rig.quotes.prices["SPY"] = observation(600, kRefreshNow);
  std::optional<std::string> switched;
  // Runs while the refresh waits for a quote. Reacting to AAPL alone keeps the SPY request from
  // creating another portfolio after the bytes were captured.
  rig.quotes.during = [&](const std::string &ticker) {
    if (ticker != "AAPL")
      return;
    rig.service->createPortfolio("Other", 5000, std::nullopt);
    switched = rig.bytes();
  };
  EXPECT_EQ(failureOf([&] { rig.service->refreshPortfolio(); }),
            "Portfolio setup rejected: portfolio switched during price refresh; retry on the selected portfolio.");
  // The fetched price reaches neither ledger: the new one is as createPortfolio left it, and the
  // archive holds the old one unchanged.
  EXPECT_EQ(rig.bytes(), switched);
  EXPECT_EQ(rig.archives(), std::vector<std::optional<std::string>>{original});
}

Recommendation advice(std::string ticker, RecommendationAction action, std::int64_t quantity,
                      std::string reasoning = "because") {
  Recommendation r;
  r.ticker = std::move(ticker);
  r.action = action;
  r.quantity = quantity;
  r.reasoning = std::move(reasoning);
  return r;
}

RunDetail runOf(std::string id, std::vector<Recommendation> recommendations) {
  RunDetail run;
  run.runID = std::move(id);
  run.recommendations = std::move(recommendations);
  return run;
}

TEST(PortfolioRunImport, BuysThenSellsOnceAtObservedPrices) {
  NativePortfolioState ledger = newLedgerState("2026-01-01T00:00:00Z");
  ledger.cash = 1000;
  RefreshRig rig(ledger);
  rig.quotes.prices["AAPL"] = observation(10, kRefreshNow - 29min);
  // The lower-case and upper-case tickers count as one, so AAPL is asked for once; the hold causes
  // no request for MSFT. The quote is 29 minutes old, just inside what an import accepts.
  const auto run = runOf("run-1", {advice("aapl", RecommendationAction::buy, 5, "enter"),
                                   advice("MSFT", RecommendationAction::hold, 1),
                                   advice("AAPL", RecommendationAction::sell, 3, "trim")});
  const auto valued = rig.service->importRun(run);
  EXPECT_EQ(rig.quotes.asked, (std::vector<std::pair<std::string, bool>>{{"AAPL", true}}));
  // 1000 - 5 x 10 + 3 x 10 = 980.
  EXPECT_EQ(valued.cash, 980);
  const auto saved = rig.saved();
  ASSERT_EQ(saved.positions.size(), 1u);
  EXPECT_EQ(saved.positions[0].quantity, 2);
  // The reasoning of the last trade applied replaces the thesis set by the buy.
  EXPECT_EQ(saved.positions[0].thesis, "trim");
  ASSERT_EQ(saved.orders.size(), 2u);
  EXPECT_EQ(saved.orders[0].action, "sell");
  EXPECT_EQ(saved.orders[1].action, "buy");
  // Both orders carry the time of the import, not the time of the quote, so only their position in
  // the list shows that the buy came first.
  EXPECT_EQ(saved.orders[0].createdAt, saved.orders[1].createdAt);
  EXPECT_EQ(saved.orders[1], (ExecutionOrder{saved.orders[1].id, "cx-alpaca-paper", "AAPL", "buy", 5, "market", "filled",
                                             10, "2026-12-16T21:00:00Z", "research-run:run-1"}));
  EXPECT_EQ(saved.importedRunIDs, std::vector<std::string>{"run-1"});
  // The run id stored with the ledger is what blocks a second import.
  EXPECT_EQ(failureOf([&] { rig.service->importRun(run); }),
            "Run run-1 was already imported into this paper portfolio.");
}

TEST(PortfolioRunImport, AllOrNothingTable) {
  using A = RecommendationAction;
  // An action of none is skipped like a hold, as in the "only holds" case, but one that carries a
  // decoded fallback text fails the whole run and is named in the message.
  auto unknown = advice("AAPL", A::none, 1);
  unknown.decodedActionFallback = "accumulate";
  struct Case {
    const char *description;
    RunDetail run;
    std::string failure;
  };
  // Several rows put a valid AAPL buy ahead of the bad entry, to show that it is dropped too. In
  // "beyond cash" that buy has already been counted: 1000 - 10 leaves the 990.00 in the message,
  // against 1000 x 20 needed. The 31-minute quote fails where 29 minutes passed, a far tighter
  // limit than a refresh, which takes a 2-hour-old price.
  const Case cases[] = {
      {"empty id", runOf("", {advice("AAPL", A::buy, 1)}), "Invalid paper order: run ID is missing."},
      {"only holds", runOf("r", {advice("AAPL", A::hold, 1), advice("MSFT", A::none, 1)}),
       "Invalid paper order: This run contains no buy or sell action to import."},
      {"short beside a buy", runOf("r", {advice("AAPL", A::buy, 1), advice("MSFT", A::short_, 1)}),
       "Invalid paper order: short requires margin trading, which is unavailable."},
      {"cover", runOf("r", {advice("AAPL", A::cover, 1)}),
       "Invalid paper order: cover requires margin trading, which is unavailable."},
      {"zero quantity", runOf("r", {advice("AAPL", A::buy, 0)}), "Invalid paper order: AAPL quantity must be positive."},
      {"unrecognised action", runOf("r", {advice("AAPL", A::buy, 1), unknown}),
       "Invalid paper order: unrecognized recommendation action accumulate."},
      {"dotted ticker", runOf("r", {advice("brk.b", A::buy, 1)}),
       "Invalid paper order: unsupported or non-USD ticker brk.b."},
      {"second of three is 31 minutes old",
       runOf("r", {advice("AAPL", A::buy, 1), advice("OLD", A::buy, 1), advice("MSFT", A::buy, 1)}),
       "No recent observed price for OLD; paper order was not placed."},
      {"beyond cash", runOf("r", {advice("AAPL", A::buy, 1), advice("MSFT", A::buy, 1000)}),
       "Insufficient paper cash: need $20000.00, have $990.00."},
      {"sell beyond holding", runOf("r", {advice("AAPL", A::buy, 1), advice("AAPL", A::sell, 2)}),
       "Insufficient AAPL paper holdings for this sale."},
      {"unpriced ticker", runOf("r", {advice("NVDA", A::buy, 1)}), "no quote for NVDA"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    NativePortfolioState ledger = newLedgerState("2026-01-01T00:00:00Z");
    ledger.cash = 1000;
    // A new rig for each row, so no run id or trade carries over from the previous one.
    RefreshRig rig(ledger);
    rig.quotes.prices["AAPL"] = observation(10, kRefreshNow);
    rig.quotes.prices["MSFT"] = observation(20, kRefreshNow);
    rig.quotes.prices["OLD"] = observation(30, kRefreshNow - 31min);
    const auto before = rig.bytes();
    EXPECT_EQ(failureOf([&] { rig.service->importRun(c.run); }), c.failure);
    EXPECT_EQ(rig.bytes(), before);
    // Trades tried before the failure must not linger in memory, where a later save could write
    // them out.
    EXPECT_EQ(rig.service->reviewState(), rig.saved());
  }

  NativePortfolioState bare = newLedgerState("2026-01-01T00:00:00Z");
  bare.connectors.clear();
  RefreshRig unconnected(bare);
  unconnected.quotes.prices["AAPL"] = observation(10, kRefreshNow);
  EXPECT_EQ(failureOf([&] { unconnected.service->importRun(runOf("r", {advice("AAPL", A::buy, 1)})); }),
            "Connector Local Simulator was not found.");
  // The failed import must not add the connector back.
  EXPECT_TRUE(unconnected.service->reviewState().connectors.empty());
}

TEST(PortfolioRunImport, WaitsSeeSwitchesOverlapsAndSplits) {
  NativePortfolioState ledger = newLedgerState("2026-01-01T00:00:00Z");
  ledger.positions = {heldPosition("AAPL", 10, 100, "2026-01-02T00:00:00Z")};
  RefreshRig rig(ledger);
  const auto original = rig.bytes();
  rig.quotes.prices["AAPL"] = observation(50, kRefreshNow, {{at("2026-06-10T00:00:00Z"), 2.0}});
  const auto run = runOf("run-7", {advice("AAPL", RecommendationAction::sell, 4)});

  std::optional<std::string> switched;
  bool switchedOnce = false;
  rig.quotes.during = [&](const std::string &) {
    // The flag is set before the switch, so the portfolio is created once however many quotes are
    // requested.
    if (std::exchange(switchedOnce, true))
      return;
    rig.service->createPortfolio("Other", 5000, std::nullopt);
    switched = rig.bytes();
  };
  EXPECT_EQ(failureOf([&] { rig.service->importRun(run); }),
            "Invalid paper order: portfolio switched during run import; no order was placed.");
  EXPECT_EQ(rig.bytes(), switched);
  EXPECT_EQ(rig.archives(), std::vector<std::optional<std::string>>{original});

  // A separate rig with the original ledger, because the first one now has the "Other" portfolio
  // selected.
  RefreshRig overlap(ledger);
  overlap.quotes.prices = rig.quotes.prices;
  std::optional<PortfolioSnapshot> inner;
  bool nested = false;
  overlap.quotes.during = [&](const std::string &) {
    // The inner import requests quotes too and so comes back in here; without the flag it would
    // recurse without end.
    if (std::exchange(nested, true))
      return;
    inner = overlap.service->importRun(run);
  };
  // The outer import began before the run was recorded, so only a check made after the quotes
  // arrive can catch the duplicate.
  EXPECT_EQ(failureOf([&] { overlap.service->importRun(run); }),
            "Run run-7 was already imported into this paper portfolio.");
  ASSERT_TRUE(inner);
  EXPECT_EQ(heldQuantity(*inner, "AAPL"), 16); // 10 split 2-for-1, less 4
  EXPECT_EQ(warningsOf(*inner), joined({"AAPL: split-adjusted virtual shares before import"}));
  // One entry for the split and one for the sale; the rejected outer import adds none.
  EXPECT_EQ(overlap.saved().orders.size(), 2u);
}

} // namespace
} // namespace lv
