// Order requests, the fill rule, simulator fills with their waits, listings and connectors.
#include "core/portfolio/NativePortfolioService.hpp"

#include "core/foundation/Clock.hpp"
#include "core/portfolio/NativePortfolioError.hpp"
#include "tests/core/portfolio/LedgerFileTestSupport.hpp"
#include "tests/core/portfolio/LedgerTestOrders.hpp"
#include "tests/core/portfolio/PortfolioQuoteSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <limits>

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

// The clock stands here in each rig, so the age of a scripted price is the difference from this
// instant.
const Date kFillNow = at("2026-12-16T15:00:00Z");

// A service over a ledger saved from `state`, priced by `quotes`.
struct FillRig {
  // Members are destroyed in reverse order, so the service goes first while the folder, clock and
  // quotes it works with still exist. Moving the service above them would break that.
  LedgerScratchFolder folder;
  ManualClock clock{kFillNow};
  ScriptedQuotes quotes;
  std::unique_ptr<NativePortfolioService> service;

  // The state is saved before the service is constructed, so the service starts from the file just
  // as it would after a restart. When a file manager is passed, this first save runs through it
  // too, so it must not yet be set to fail.
  explicit FillRig(const NativePortfolioState &state, const LedgerFileManager *files = nullptr) {
    LedgerSetup setup = scratchLedgerSetup(folder.path(), clock, files);
    NativePortfolioPersistence(setup).save(state);
    setup.quote = quotes.source();
    service = std::make_unique<NativePortfolioService>(setup);
  }
  std::optional<std::string> bytes() const { return ledgerBytes(folder / "portfolio.json"); }
};

// Starts from newLedgerState to get its connectors, among them the "cx-alpaca-paper" that request
// uses by default.
NativePortfolioState ledgerWithCash(double cash) {
  NativePortfolioState state = newLedgerState("2026-12-01T00:00:00Z");
  state.cash = cash;
  return state;
}

// Passes texts through unchanged, so tests can hand in untidy tickers or unknown actions and see
// what the service makes of them.
ExecutionRequest request(std::string ticker, std::string action, double quantity,
                         std::string connector = "cx-alpaca-paper") {
  return ExecutionRequest{.connectorID = std::move(connector),
                          .ticker = std::move(ticker),
                          .action = std::move(action),
                          .quantity = quantity,
                          .orderType = "market",
                          .source = "test",
                          .confirmLive = false};
}

// Calls the static check directly, with no ledger or price, so a refusal can only come from the
// request itself.
TEST(PortfolioOrders, RequestValidationTable) {
  const std::string kinds = "Invalid paper order: only cash buy/sell market orders are supported.";
  const std::string decimals = "Invalid paper order: quantity must be positive with at most six decimal places.";
  // Quantities run from one millionth to one million. 0.0000015 needs a seventh decimal place and
  // fails; 1,000,000.5 has few decimals but exceeds the maximum and gets the same message. Actions
  // are case-sensitive, so "Buy" is refused.
  const struct {
    const char *action;
    const char *orderType;
    double quantity;
    std::string failure; // empty: accepted
  } cases[] = {
      {"buy", "market", 1, ""},
      {"sell", "market", 0.000001, ""},
      {"buy", "market", 1'000'000, ""},
      {"buy", "market", 123.456789, ""},
      {"Buy", "market", 1, kinds},
      {"short", "market", 1, kinds},
      {"buy", "limit", 1, kinds},
      {"buy", "market", 0.0000015, decimals},
      {"buy", "market", 1'000'000.5, decimals},
      {"buy", "market", 1'000'001, decimals},
      {"buy", "market", 0, decimals},
      {"buy", "market", -1, decimals},
      {"buy", "market", std::numeric_limits<double>::quiet_NaN(), decimals},
      {"buy", "market", std::numeric_limits<double>::infinity(), decimals},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.orderType + " " + std::to_string(c.quantity));
    ExecutionRequest r = request("AAPL", c.action, c.quantity);
    // request always builds a market order, so the type under test is set afterwards.
    r.orderType = c.orderType;
    EXPECT_EQ(failureOf([&] { NativePortfolioService::validateRequest(r); }), c.failure);
  }
}

// Runs applyFill on bare states, which bypasses the request check and the price lookup. That is
// how a quantity as large as 1e308 can reach the arithmetic at all.
TEST(PortfolioOrders, FillRuleTable) {
  // One price for all cases: 10, observed five minutes before the fill, with no splits and a
  // previous close of 9.5.
  const auto price = observation(10, at("2026-12-16T14:55:00Z"), {}, std::nullopt, 9.5);
  struct Case {
    const char *description;
    double cash;
    std::vector<NativePortfolioState::Position> positions;
    const char *action;
    double quantity;
    std::string failure;
    double cashAfter;
    // Holds the AAPL position alone and is empty when the fill removes it. In a refused case
    // neither this nor cashAfter is read.
    std::vector<std::pair<double, double>> after; // quantity, average cost
  };
  auto held = [](double quantity, double cost) { return heldPosition("AAPL", quantity, cost); };
  // The second buy averages (4 × 5 + 6 × 10) / 10 = 8. Amounts up to a millionth count as
  // rounding: cash of 59.9999995 covers a cost of 60 and ends at 0, while 59.999998 is refused
  // even though both print as $60.00. Likewise 10.0000005 less 10 leaves a residue that removes
  // the position. Selling 1e308 at 10 goes past the largest double, so the result is refused.
  const Case cases[] = {
      {"new position", 1000, {}, "buy", 6, "", 940, {{6, 10}}},
      {"weighted average on a second buy", 1000, {held(4, 5)}, "buy", 6, "", 940, {{10, 8}}},
      {"cash short by half a millionth", 59.9999995, {}, "buy", 6, "", 0, {{6, 10}}},
      {"cash short by two millionths", 59.999998, {}, "buy", 6,
       "Insufficient paper cash: need $60.00, have $60.00.", 0, {}},
      {"beyond cash", 10, {}, "buy", 6, "Insufficient paper cash: need $60.00, have $10.00.", 0, {}},
      {"buy onto a short", 1000, {held(-2, 5)}, "buy", 1,
       "Invalid paper order: covering a short position is unsupported.", 0, {}},
      {"partial sell keeps the cost", 0, {held(10, 5)}, "sell", 4, "", 40, {{6, 5}}},
      {"whole sell removes", 0, {held(10, 5)}, "sell", 10, "", 100, {}},
      {"residue below a millionth removes", 0, {held(10.0000005, 5)}, "sell", 10, "", 100, {}},
      {"sell beyond the holding", 0, {held(3, 5)}, "sell", 4, "Insufficient AAPL paper holdings for this sale.", 0, {}},
      {"sell without a holding", 0, {}, "sell", 1, "Insufficient AAPL paper holdings for this sale.", 0, {}},
      {"overflowing cash", std::numeric_limits<double>::max(), {held(1e308, 5)}, "sell", 1e308,
       "Invalid paper order: portfolio arithmetic overflow.", 0, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    NativePortfolioState state;
    state.cash = c.cash;
    state.positions = c.positions;
    // An unrelated holding keeps the list from ever being empty, so a fill has to find its
    // position by ticker.
    state.positions.push_back(heldPosition("MSFT", 1, 1));
    const NativePortfolioState before = state;
    const std::string failure = failureOf([&] {
      NativePortfolioService::applyFill("AAPL", price, c.quantity, c.action, "note", "2026-12-16T15:00:00Z", state);
    });
    EXPECT_EQ(failure, c.failure);
    if (!failure.empty()) {
      // A refused fill must leave the whole state untouched, cash and other holdings included.
      EXPECT_EQ(state, before);
      continue;
    }
    EXPECT_DOUBLE_EQ(state.cash, c.cashAfter);
    std::vector<std::pair<double, double>> after;
    for (const auto &p : state.positions)
      if (p.ticker == "AAPL")
        after.emplace_back(p.quantity, p.averageCost);
    EXPECT_EQ(after, c.after);
  }

  // Fields written on a fill: a new position starts its split baseline at the fill; an old one keeps its own.
  NativePortfolioState state;
  state.cash = 1000;
  NativePortfolioService::applyFill("AAPL", price, 1, "buy", "first", "2026-12-16T15:00:00Z", state);
  // A reference into the vector, valid only until the positions change, so everything read through
  // it comes before the next fill.
  const auto &fresh = state.positions[0];
  EXPECT_EQ(fresh.splitBaselineAt, "2026-12-16T15:00:00Z");
  EXPECT_EQ(fresh.appliedSplitIDs, std::vector<std::string>{});
  EXPECT_EQ(fresh.priceObservedAt, "2026-12-16T14:55:00Z");
  EXPECT_EQ(fresh.previousClose, 9.5);
  // Imitates an older position that was saved without split data. The sell at 15:05 is then
  // expected to fill in 15:00, the time of the earlier fill and not its own, since a later
  // baseline would hide a split that fell between the two.
  state.positions[0].splitBaselineAt.reset();
  state.positions[0].appliedSplitIDs.reset();
  NativePortfolioService::applyFill("AAPL", price, 0.5, "sell", "second", "2026-12-16T15:05:00Z", state);
  EXPECT_EQ(state.positions[0].thesis, "second");
  EXPECT_EQ(state.positions[0].updatedAt, "2026-12-16T15:05:00Z");
  EXPECT_EQ(state.positions[0].splitBaselineAt, "2026-12-16T15:00:00Z");
  EXPECT_EQ(state.positions[0].appliedSplitIDs, std::vector<std::string>{});
}

TEST(PortfolioOrders, SimulatorFillsAtTheObservedFiveMinuteClose) {
  NativePortfolioState ledger = ledgerWithCash(1000);
  FillRig rig(ledger);
  // Ten minutes old, so it is recent enough to fill at. The order is still stamped with the
  // clock's 15:00 and not with the time of the price.
  rig.quotes.prices["MSFT"] = observation(20, kFillNow - std::chrono::seconds(600), {}, std::nullopt, 19);
  // The padded lower-case ticker must be tidied before the lookup. The cost is 2.5 × 20 = 50,
  // which leaves 950 of the 1,000.
  const auto placed = rig.service->placeOrder(request(" msft ", "buy", 2.5));
  // Comparing the whole list also shows that the price was asked for exactly once.
  EXPECT_EQ(rig.quotes.asked, (std::vector<std::pair<std::string, bool>>{{"MSFT", true}}));
  EXPECT_TRUE(placed.order.id.starts_with("ord-"));
  // The id differs from run to run, so it is copied from the result and only its prefix is tested;
  // every other field is fixed.
  EXPECT_EQ(placed.order, (ExecutionOrder{placed.order.id, "cx-alpaca-paper", "MSFT", "buy", 2.5, "market", "filled", 20,
                                          "2026-12-16T15:00:00Z", "local-paper-observed-5m"}));
  EXPECT_EQ(placed.snapshot.cash, 950);
  EXPECT_EQ(placed.snapshot.dataStatus, "simulated");
  const auto saved = rig.service->reviewState();
  EXPECT_EQ(saved.positions.at(0).thesis, "Manual buy via cx-alpaca-paper");
  EXPECT_EQ(saved.orders.at(0), placed.order);
  // Loads the file through a separate persistence object, so the saved ledger is compared with the
  // cached one.
  EXPECT_EQ(NativePortfolioPersistence(scratchLedgerSetup(rig.folder.path(), rig.clock)).load(), saved);
}

// A trade placed by hand adds to or trims a held position without losing the note the user wrote
// for it; a position it opens, or one without a note, takes the order's own note.
TEST(PortfolioOrders, AHandPlacedOrderKeepsTheNoteOfTheHeldPosition) {
  struct Case {
    const char *description;
    // No value and an empty text are different cases: the first starts without a position, the
    // second with one that has no note.
    std::optional<std::string> heldThesis; // none: nothing held
    const char *action;
    std::string thesis;
  };
  const Case cases[] = {
      {"a buy adding to a noted holding", "Services margin & \u6771\u4eac", "buy", "Services margin & \u6771\u4eac"},
      {"a sell trimming a noted holding", "Services margin", "sell", "Services margin"},
      {"a buy adding to a holding without a note", "", "buy", "Manual buy via cx-alpaca-paper"},
      {"a buy opening a position", std::nullopt, "buy", "Manual buy via cx-alpaca-paper"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    NativePortfolioState ledger = ledgerWithCash(1000);
    if (c.heldThesis) {
      ledger.positions.push_back(heldPosition("MSFT", 10, 18));
      ledger.positions.back().thesis = *c.heldThesis;
    }
    FillRig rig(ledger);
    rig.quotes.prices["MSFT"] = observation(20, kFillNow - std::chrono::seconds(600), {}, std::nullopt, 19);
    // Two shares against a holding of ten, so the sell leaves eight and there is still a position
    // whose note can be read.
    rig.service->placeOrder(request("MSFT", c.action, 2));
    const auto saved = rig.service->reviewState();
    ASSERT_EQ(saved.positions.size(), 1u);
    EXPECT_EQ(saved.positions[0].thesis, c.thesis);
  }
}

TEST(PortfolioOrders, FreshnessAndConnectorBounds) {
  struct Case {
    const char *description;
    // Seconds before the fill; a negative age puts the price in the future.
    double ageSeconds;
    double price;
    std::string failure;
  };
  const std::string stale = "No recent observed price for AAPL; paper order was not placed.";
  // Both limits are inclusive: a price from 14:30:00 or 15:15:00 still fills, and one second
  // beyond either is refused. A zero or infinite price counts as no price and gives the same
  // message, however fresh it is.
  const Case cases[] = {
      {"1,800 s old", 1800, 10, ""},  {"1,801 s old", 1801, 10, stale}, {"900 s ahead", -900, 10, ""},
      {"901 s ahead", -901, 10, stale}, {"zero price", 0, 0, stale},
      {"non-finite price", 0, std::numeric_limits<double>::infinity(), stale},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    // A new rig for each case, so an accepted order cannot change the cash or file that the next
    // one starts from.
    FillRig rig(ledgerWithCash(1000));
    rig.quotes.prices["AAPL"] = observation(c.price, kFillNow - std::chrono::duration<double>(c.ageSeconds));
    const auto before = rig.bytes();
    EXPECT_EQ(failureOf([&] { rig.service->placeOrder(request("AAPL", "buy", 1)); }), c.failure);
    if (!c.failure.empty()) {
      EXPECT_EQ(rig.bytes(), before);
    }
  }

  NativePortfolioState ledger = ledgerWithCash(1000);
  // An order accepts "local simulator" in any case, but the mode must fit as well: the second
  // connector has the right broker name and is refused because it is live.
  ledger.connectors.push_back({"cx-lower", "Lower", "local simulator", "paper", "configured", "", "2026-12-01T00:00:00Z"});
  ledger.connectors.push_back({"cx-live", "Broker X", "Local Simulator", "live", "configured", "", "2026-12-01T00:00:00Z"});
  FillRig rig(ledger);
  rig.quotes.prices["AAPL"] = observation(10, kFillNow);
  EXPECT_EQ(rig.service->placeOrder(request("AAPL", "buy", 1, "cx-lower")).order.connectorID, "cx-lower");
  // Drops the lookup made by the accepted order, so the final check speaks only for the three
  // refusals.
  rig.quotes.asked.clear();
  EXPECT_EQ(failureOf([&] { rig.service->placeOrder(request("AAPL", "buy", 1, "cx-live")); }),
            "Broker X execution is not supported by native trading. No order was sent.");
  EXPECT_EQ(failureOf([&] { rig.service->placeOrder(request("AAPL", "buy", 1, "cx-none")); }),
            "Connector cx-none was not found.");
  // The message repeats the ticker as it was typed, not in capitals.
  EXPECT_EQ(failureOf([&] { rig.service->placeOrder(request("brk.b", "buy", 1)); }),
            "Invalid paper order: unsupported or non-USD ticker brk.b.");
  EXPECT_TRUE(rig.quotes.asked.empty()); // refused before any price was fetched
}

// The price lookup is a gap in which the active ledger can be replaced. An order begun on one
// ledger must not be booked on the other once the price arrives.
TEST(PortfolioOrders, LedgerSwitchDuringTheWaitChangesNeitherLedger) {
  NativePortfolioState ledger = ledgerWithCash(1000);
  ledger.positions = {heldPosition("AAPL", 1, 10)};
  FillRig rig(ledger);
  const auto original = rig.bytes();
  rig.quotes.prices["AAPL"] = observation(10, kFillNow);
  std::optional<std::string> switched;
  // Runs inside the lookup, so the switch falls between the start of the order and its fill.
  // createPortfolio has to finish there, while placeOrder is still waiting.
  rig.quotes.during = [&](const std::string &) {
    rig.service->createPortfolio("Other", 5000, std::nullopt);
    // Taken right after the switch: the new ledger must have these same bytes once the order has
    // been refused.
    switched = rig.bytes();
  };
  EXPECT_EQ(failureOf([&] { rig.service->placeOrder(request("AAPL", "buy", 1)); }),
            "Invalid paper order: portfolio switched while acquiring the paper execution price; no order was placed.");
  EXPECT_EQ(rig.bytes(), switched);
  int archives = 0;
  for (const auto &entry : std::filesystem::directory_iterator(rig.folder.path()))
    if (entry.path().filename().string().starts_with("portfolio-archive-")) {
      ++archives;
      // The outgoing ledger went into the archive when the switch happened, and it must match the
      // original without a trace of the order.
      EXPECT_EQ(ledgerBytes(entry.path()), original);
    }
  EXPECT_EQ(archives, 1);
}

TEST(PortfolioOrders, SplitBeforeTheFillIsReportedAndAFailedFillKeepsNoneOfIt) {
  NativePortfolioState ledger = ledgerWithCash(1000);
  ledger.positions = {heldPosition("AAPL", 10, 100, "2026-01-02T00:00:00Z")};
  FillRig rig(ledger);
  // The two-for-one split in June falls after the position's January date, so the 10 shares become
  // 20 before the order is weighed.
  rig.quotes.prices["AAPL"] = observation(50, kFillNow, {{at("2026-06-10T00:00:00Z"), 2.0}});
  const auto before = rig.bytes();
  // 25 is more than the 20 shares after the split, so the sale fails at the fill, when the split
  // has already been worked out. The unchanged bytes show that the split is not saved on its own.
  EXPECT_EQ(failureOf([&] { rig.service->placeOrder(request("AAPL", "sell", 25)); }),
            "Insufficient AAPL paper holdings for this sale.");
  EXPECT_EQ(rig.bytes(), before);

  const auto placed = rig.service->placeOrder(request("AAPL", "sell", 5));
  // 20 - 5 = 15. Without the split the answer would be 5, and counting the split of the failed
  // attempt again would give 35.
  EXPECT_EQ(placed.snapshot.holdings.at(0).quantity, 15);
  ASSERT_TRUE(placed.snapshot.dataWarning);
  EXPECT_NE(placed.snapshot.dataWarning->find("AAPL: split-adjusted virtual shares before order"), std::string::npos);
  const auto state = rig.service->reviewState();
  // The newest order comes first: the sale sits in front of the split that was applied before it.
  ASSERT_EQ(state.orders.size(), 2u);
  EXPECT_EQ(state.orders[0].action, "sell");
  EXPECT_EQ(state.orders[1].action, "split");
}

// The fill puts its orders in front of the stored ones without copying them; a save that fails must
// hand the stored list back whole and in order, or the next fill would write a ledger missing them.
TEST(PortfolioOrders, FailedSaveKeepsTheStoredOrdersForTheNextFill) {
  NativePortfolioState ledger = ledgerWithCash(1000);
  ledger.positions = {heldPosition("AAPL", 10, 100, "2026-01-02T00:00:00Z")};
  // Stored newest first, as the service keeps them. With several entries, a lost or reversed tail
  // can be told from an intact one.
  ledger.orders = {test::ledgerOrder("AAPL", "buy", 4, 90, "2026-11-03T15:00:00Z"),
                   test::ledgerOrder("AAPL", "buy", 6, 95, "2026-10-01T15:00:00Z"),
                   test::ledgerOrder("MSFT", "sell", 1, 300, "2026-09-01T15:00:00Z")};
  // Declared before the rig, so it outlives the service that writes through it.
  testing::FailingLedgerFiles files;
  FillRig rig(ledger, &files);
  rig.quotes.prices["AAPL"] = observation(50, kFillNow, {{at("2026-06-10T00:00:00Z"), 2.0}});
  const auto cached = rig.service->reviewState();
  const auto before = rig.bytes();

  // The two failures happen at different stages. Selling 5 is a valid fill that breaks when the
  // file is written; selling 25 of the 20 split-adjusted shares breaks earlier, with writing
  // allowed.
  const struct {
    const char *description;
    double quantity;
    bool failWrite;
  } failures[] = {{"the save fails", 5, true}, {"the fill is refused", 25, false}};
  for (const auto &c : failures) {
    SCOPED_TRACE(c.description);
    files.failWrite = [&](const std::string &) { return c.failWrite; };
    EXPECT_NE(failureOf([&] { rig.service->placeOrder(request("AAPL", "sell", c.quantity)); }), "");
    // The cached state is compared as well as the file, because a list that was moved away and not
    // returned would show only in memory.
    EXPECT_EQ(rig.service->reviewState(), cached);
    EXPECT_EQ(rig.bytes(), before);
  }

  files.failWrite = [](const std::string &) { return false; };
  const auto placed = rig.service->placeOrder(request("AAPL", "sell", 5));
  const auto state = rig.service->reviewState();
  // The sale, the split and the three stored orders. Just one split entry shows that the two
  // failed attempts left none behind.
  ASSERT_EQ(state.orders.size(), 5u);
  EXPECT_EQ(state.orders[0], placed.order);
  EXPECT_EQ(state.orders[1].action, "split");
  // The tail must equal the original list in content and order.
  EXPECT_EQ(std::vector(state.orders.begin() + 2, state.orders.end()), ledger.orders);
  EXPECT_EQ(NativePortfolioPersistence(scratchLedgerSetup(rig.folder.path(), rig.clock)).load(), state);
}

TEST(PortfolioOrders, ListingsAndConnectors) {
  NativePortfolioState ledger = ledgerWithCash(1000);
  for (int i = 0; i < 51; ++i) {
    // The first two share the oldest text; the rest are an hour apart, stored out of order.
    char createdAt[32];
    // For i from 2 to 50, i × 5 modulo 49 takes each value from 0 to 48 once, because 5 and 49
    // share no factor. The hours are therefore 1 to 49 without repeats but out of order: i = 2
    // gives 11 and i = 10 gives 2.
    const int hour = i < 2 ? 0 : 1 + (i * 5) % 49;
    // Turns the running hour into a day and an hour, so hour 49 becomes 2026-12-03T01:00:00Z. The
    // fixed width matters, as the times are compared as text.
    std::snprintf(createdAt, sizeof createdAt, "2026-12-%02dT%02d:00:00Z", 1 + hour / 24, hour % 24);
    ledger.orders.push_back({"ord-" + std::to_string(i), "cx", "AAPL", "buy", 1, "market", "filled", 1, createdAt, "x"});
  }
  FillRig rig(ledger);
  // One order more than the 50 that are listed, so exactly one has to be dropped.
  const auto listed = rig.service->orders();
  ASSERT_EQ(listed.size(), 50u);
  EXPECT_TRUE(std::ranges::is_sorted(listed, std::ranges::greater{}, &ExecutionOrder::createdAt));
  EXPECT_EQ(listed.back().createdAt, "2026-12-01T00:00:00Z"); // one of the two oldest was left out
  EXPECT_EQ(listed.back().id, "ord-0");                       // equal texts keep their stored order
  // The stored list still begins with ord-0, so sorting for display does not reorder the ledger
  // itself.
  EXPECT_EQ(rig.service->reviewState().orders.front().id, "ord-0");

  rig.clock.advance(std::chrono::hours(1));
  // The name and broker are trimmed before they are kept. The mode is not, as the refusal of "
  // paper" below shows.
  const auto made = rig.service->createConnector("  Desk \n", " Local Simulator ", "paper", "acct");
  EXPECT_TRUE(made.id.starts_with("cx-"));
  EXPECT_EQ(made, (TradingConnector{made.id, "Desk", "Local Simulator", "paper", "configured", "acct",
                                    "2026-12-16T16:00:00Z"}));
  // A new connector goes to the front of the list.
  EXPECT_EQ(rig.service->connectors().front(), made);
  // For a simulator, syncing returns the connector as it is, with the same time.
  EXPECT_EQ(rig.service->syncConnector(made.id), made);
  EXPECT_EQ(failureOf([&] { rig.service->syncConnector("cx-gone"); }), "Connector cx-gone was not found.");
  EXPECT_EQ(failureOf([&] { rig.service->createConnector(" ", "Local Simulator", "paper", ""); }),
            "Invalid paper order: connector name is required.");
  // Creating a connector demands the exact spelling "Local Simulator", stricter than placing an
  // order, which accepted a stored lower-case one in an earlier test.
  EXPECT_EQ(failureOf([&] { rig.service->createConnector("x", "local simulator", "paper", ""); }),
            "local simulator execution is not supported by native trading. No order was sent.");
  EXPECT_EQ(failureOf([&] { rig.service->createConnector("x", "Local Simulator", " paper", ""); }),
            "Local Simulator execution is not supported by native trading. No order was sent.");

  // A ledger without a simulator gets the standard one, kept even when the fill fails.
  NativePortfolioState bare = ledgerWithCash(5);
  bare.connectors.clear();
  FillRig manual(bare);
  manual.quotes.prices["AAPL"] = observation(10, kFillNow);
  // placePaperOrder names no connector, so the service has to find or add a simulator itself. One
  // share at 10 exceeds the cash of 5, so the order fails after the simulator was added.
  EXPECT_EQ(failureOf([&] { manual.service->placePaperOrder("AAPL", "buy", 1); }),
            "Insufficient paper cash: need $10.00, have $5.00.");
  const auto kept = manual.service->reviewState().connectors;
  EXPECT_EQ(kept, (std::vector<TradingConnector>{{"cx-native-paper", "Local Paper Simulator", "Local Simulator", "paper",
                                                  "configured", "Simulated paper account", "2026-12-16T15:00:00Z"}}));
  // The added connector is on disk too, unlike a split, which a failed fill discards.
  EXPECT_EQ(NativePortfolioPersistence(scratchLedgerSetup(manual.folder.path(), manual.clock)).load().connectors, kept);
  // Half a share costs exactly the 5 in cash, and the order goes through the simulator kept from
  // the failed attempt.
  const auto placed = manual.service->placePaperOrder("AAPL", "buy", 0.5);
  EXPECT_EQ(placed.order.connectorID, "cx-native-paper");
  // Still one connector: the second order reused the simulator and did not add another.
  EXPECT_EQ(manual.service->reviewState().connectors.size(), 1u);
}

} // namespace
} // namespace lv
