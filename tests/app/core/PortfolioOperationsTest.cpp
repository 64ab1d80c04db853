// The coordinator's paper-portfolio operations over the chart fake: what each publishes and toasts.
#include "tests/app/core/CoordinatorRig.hpp"

#include "app/core/AppCoordinatorPortfolio.hpp"
#include "core/portfolio/NativePortfolioError.hpp"
#include "core/research/ResearchRunRecords.hpp"
#include "tests/core/charts/ChartTestSupport.hpp"
#include "tests/core/portfolio/PortfolioQuoteSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>

namespace lv {
namespace {

using namespace lv::testing;

// 2025-08-25: the recorded daily AAPL answer's last bar is 16:38:35 UTC; five-minute bars end at 19:55.
const Date kPortfolioNow = *parseIso8601("2025-08-25T20:00:00Z");

// Members are destroyed in reverse order, so the coordinator goes before the rig whose clock and
// HTTP fake it runs on, and the locale outlives both.
struct PortfolioRig {
  ScopedIcuLocale locale{"en_US"};
  CoordinatorRig rig;
  std::unique_ptr<AppCoordinator> coordinator;

  // Routes are picked by the interval in the URL, so the same two answers serve whichever ticker
  // is asked. The five-minute bars are 19:50 and 19:55 UTC with closes 229.1 and 229.25, which
  // makes 229.25 the newest price at the clock's 20:00.
  PortfolioRig() {
    rig.clock->setWall(kPortfolioNow);
    rig.portfolioHttp->route("interval=1d", recordedChartAs("yfinance-rs__history_chart_AAPL.json"));
    rig.portfolioHttp->route("interval=5m", 200, chartBody({1756151400, 1756151700}, {229.1, 229.25}, "5m"));
    coordinator = rig.make(false);
  }

  // Spawns the operation and waits for it; false when it never finished.
  template <class Operation> bool run(Operation operation) {
    bool done = false;
    // The operation is a by-value parameter and so lives in the coroutine frame. A lambda that is
    // itself a coroutine keeps its captures in its closure object, which has to outlast the last
    // suspension.
    const auto wrapper = [](Operation op, bool &finished) -> Async<void> {
      co_await op();
      finished = true;
    };
    coordinator->tasks().spawn(wrapper(std::move(operation), done));
    return runUntil([&] { return done; });
  }

  PortfolioStore &store() { return coordinator->portfolioStore; }
  std::optional<ToastState> toast() { return coordinator->toast(); }
  std::filesystem::path ledgerFolder() const { return rig.folder.path / "ledger"; }
};

// The expected toast is compared whole, so the subject counts too: leaving it out asserts that the
// toast carries an empty one.
ToastState toastOf(std::string message, ToastType type, std::string subject = {}) {
  return ToastState{.message = std::move(message), .type = type, .subject = std::move(subject)};
}

// A refresh, a failed refresh and the imports must all leave the track record unavailable, with
// the reason published beside it as an error status.
void expectUnavailableTrackRecord(const PortfolioStore &store) {
  EXPECT_EQ(store.publicTrackRecord(), PublicTrackRecord::unavailable());
  EXPECT_EQ(store.publicTrackRecordStatus(),
            (DiagnosticStatus{DiagnosticSeverity::error,
                              "Public track record is unavailable in native mode; no verified ledger was generated"}));
}

// One order is followed through three prices: the fill, a refresh whose daily bar is too old to
// count, and a refresh with a newer bar. Each step builds on the one before.
TEST(PortfolioOperations, ManualOrderFillsAtTheFiveMinuteCloseAndRefreshRevalues) {
  PortfolioRig p;
  p.store().manualOrderTicker.set(" aapl \n");
  p.store().manualOrderQuantity.set("1.5");
  ASSERT_TRUE(p.run([&] { return placeManualOrder(*p.coordinator); }));
  EXPECT_EQ(p.toast(), toastOf("Paper buy of 1.50 AAPL recorded at $229.25 (virtual, not sent to a broker)",
                               ToastType::success));
  ASSERT_EQ(p.store().orders().size(), 1u);
  const ExecutionOrder order = p.store().orders().front();
  EXPECT_EQ(order.ticker, "AAPL");
  EXPECT_EQ(order.price, 229.25);
  EXPECT_EQ(order.quantity, 1.5);
  EXPECT_EQ(p.store().manualOrderTicker(), "");
  EXPECT_EQ(p.store().manualOrderQuantity(), "");
  EXPECT_EQ(p.store().manualOrderAction(), "buy");
  EXPECT_FALSE(p.store().isPlacingManualOrder());
  EXPECT_EQ(p.coordinator->researchStore.statusLine(), "Paper buy filled for AAPL");
  // 1.5 shares at 229.25 cost 343.875, which leaves 99656.125 of the starting 100000.
  EXPECT_DOUBLE_EQ(p.store().portfolio().cash, 100000 - 1.5 * 229.25);

  // The recorded daily bar (16:38) is older than the fill's five-minute bar: the fill price stays.
  ASSERT_TRUE(p.run([&] { return refreshPortfolio(*p.coordinator); }));
  ASSERT_EQ(p.store().portfolio().holdings.size(), 1u);
  EXPECT_EQ(p.store().portfolio().holdings[0].currentPrice, 229.25);
  EXPECT_EQ(p.store().orders(), std::vector<ExecutionOrder>{order});
  expectUnavailableTrackRecord(p.store());

  // A day later a newer daily bar re-prices the holding.
  p.rig.clock->advance(std::chrono::hours(24));
  // The bars are 13:30 UTC of the fill's day and of the day after. The second is later than the
  // fill's 19:55 bar, so its close of 231 replaces 229.25.
  p.rig.portfolioHttp->route("interval=1d", 200, chartBody({1756128600, 1756215000}, {228, 231}, "1d"));
  ASSERT_TRUE(p.run([&] { return refreshPortfolio(*p.coordinator); }));
  EXPECT_EQ(p.store().portfolio().holdings.at(0).currentPrice, 231);
  // The day's gain runs from the previous daily close of 228, not from the fill price: 1.5 times 3
  // is 4.5, where the fill price would give 2.625.
  EXPECT_EQ(p.store().portfolio().holdings.at(0).dayPnL, 1.5 * (231 - 228));
}

// A ledger that can't be accepted must not look like an empty portfolio: the snapshot becomes a
// load error, while the orders already listed stay.
TEST(PortfolioOperations, RefreshOfAnUnreadableLedgerHidesBalances) {
  PortfolioRig p;
  // Set in the store but not in the ledger file, so its survival shows that a failed refresh
  // leaves the order list alone.
  p.store().orders.set({ExecutionOrder{.id = "ord-kept"}});
  std::filesystem::create_directories(p.ledgerFolder());
  // The JSON parses; its version of 2 is what gets refused. The temporary stream closes at the end
  // of the statement, so the file is complete before the refresh reads it.
  std::ofstream(p.ledgerFolder() / "portfolio.json")
      << R"({"version":2,"cash":1,"positions":[],"connectors":[],"orders":[],"importedRunIDs":[]})";
  ASSERT_TRUE(p.run([&] { return refreshPortfolio(*p.coordinator); }));
  const std::string description = NativePortfolioError::unsupportedSchema(2).what();
  EXPECT_EQ(p.store().portfolio(), PortfolioSnapshot::loadError(description));
  EXPECT_EQ(p.store().portfolio().dataStatus, "load_error");
  EXPECT_EQ(p.coordinator->researchStore.notes(), std::vector<std::string>{"Unable to refresh portfolio: " + description});
  EXPECT_EQ(p.toast(), toastOf("Unable to refresh portfolio: " + description, ToastType::error));
  EXPECT_EQ(p.store().orders().at(0).id, "ord-kept");
  expectUnavailableTrackRecord(p.store());
}

// Two stages of refusal: the table covers input rejected before a price is fetched, and the block
// after it a quantity that reads as a number but is rejected later. Both report through
// manualOrderFailure and leave the in-flight flag down.
TEST(PortfolioOperations, ManualOrderInputChecks) {
  // The ticker is trimmed before it is judged, the quantity isn't: a ticker of blanks counts as
  // empty, and " 2" is refused although its digit is valid.
  const struct {
    const char *ticker;
    const char *quantity;
    const char *warning;
  } cases[] = {
      {"AAPL", "0", "Enter a positive numeric quantity before placing an order."},
      {"AAPL", "-1", "Enter a positive numeric quantity before placing an order."},
      {"AAPL", "abc", "Enter a positive numeric quantity before placing an order."},
      {"AAPL", " 2", "Enter a positive numeric quantity before placing an order."},
      {"AAPL", "", "Enter a positive numeric quantity before placing an order."},
      {" \n", "1", "Enter a ticker before placing an order."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.ticker) + "/" + c.quantity);
    PortfolioRig p;
    p.store().manualOrderTicker.set(c.ticker);
    p.store().manualOrderQuantity.set(c.quantity);
    ASSERT_TRUE(p.run([&] { return placeManualOrder(*p.coordinator); }));
    // Said once, under the order form's button; no toast repeats it.
    EXPECT_EQ(p.store().manualOrderFailure(), std::optional<std::string>(c.warning));
    EXPECT_EQ(p.toast(), std::nullopt);
    EXPECT_FALSE(p.store().isPlacingManualOrder());
    EXPECT_EQ(p.rig.portfolioHttp->requestCount(), 0u);
  }

  PortfolioRig p;
  // Two million passes the form's check for a positive number, so the refusal carries the "Unable
  // to place order" prefix instead of the form's wording. The ticker stays at the store's starting
  // value.
  p.store().manualOrderQuantity.set("2000000");
  ASSERT_TRUE(p.run([&] { return placeManualOrder(*p.coordinator); }));
  EXPECT_EQ(p.store().manualOrderFailure(),
            std::optional<std::string>("Unable to place order: Invalid paper order: quantity must be positive with at "
                                       "most six decimal places."));
  EXPECT_EQ(p.toast(), std::nullopt);
  EXPECT_FALSE(p.store().isPlacingManualOrder());
  // A refused order keeps what was typed; a filled one empties the field.
  EXPECT_EQ(p.store().manualOrderQuantity(), "2000000");
}

// The first order is frozen in its background work, which keeps isPlacingManualOrder up while the
// second is tried. The form isn't filled in, so the store's starting ticker and quantity are what
// gets ordered.
TEST(PortfolioOperations, SecondManualOrderWhileTheFirstAwaitsIsRefused) {
  PortfolioRig p;
  p.rig.holdBackgroundWork = true;
  bool firstDone = false;
  const auto first = [](AppCoordinator &coordinator, bool &done) -> Async<void> {
    co_await placeManualOrder(coordinator);
    done = true;
  };
  p.coordinator->tasks().spawn(first(*p.coordinator, firstDone));
  ASSERT_TRUE(runUntil([&] { return !p.rig.heldWork.empty(); }));
  EXPECT_TRUE(p.store().isPlacingManualOrder());
  // The second call finishes although the hold is still on, so it is refused before it queues
  // work; the single held job below confirms that.
  ASSERT_TRUE(p.run([&] { return placeManualOrder(*p.coordinator); }));
  EXPECT_EQ(p.toast(),
            toastOf("Order already in flight. Wait for it to finish before submitting again.", ToastType::warning));
  EXPECT_EQ(p.rig.heldWork.size(), 1u);
  // The hold is lifted before the release, so that work the first order starts next isn't held in
  // turn.
  p.rig.holdBackgroundWork = false;
  p.rig.release(0);
  ASSERT_TRUE(runUntil([&] { return firstDone; }));
  EXPECT_EQ(p.store().orders().size(), 1u);
  EXPECT_FALSE(p.store().isPlacingManualOrder());
}

// Three calls on one rig: nothing selected, a first import, and the same run again. A selection
// still to be made is a warning; a repeated import is an error, so the four shares can't be
// doubled.
TEST(PortfolioOperations, RunImport) {
  PortfolioRig p;
  p.coordinator->selectedSidebar.set(SidebarItem::runs);
  ASSERT_TRUE(p.run([&] { return importSelectedRunIntoPortfolio(*p.coordinator); }));
  EXPECT_EQ(p.toast(), toastOf("Select a complete research run before importing it.", ToastType::warning));
  EXPECT_FALSE(std::filesystem::exists(p.ledgerFolder() / "portfolio.json")); // the service was not called

  RunDetail run;
  run.runID = "run-42";
  Recommendation buy;
  buy.ticker = "AAPL";
  buy.action = RecommendationAction::buy;
  buy.quantity = 4;
  buy.reasoning = "thesis";
  run.recommendations = {buy};
  p.coordinator->researchStore.selectedRunDetail.set(run);
  ASSERT_TRUE(p.run([&] { return importSelectedRunIntoPortfolio(*p.coordinator); }));
  EXPECT_EQ(p.toast(), toastOf("Run imported into local paper portfolio", ToastType::success));
  EXPECT_EQ(p.coordinator->selectedSidebar(), SidebarItem::portfolio);
  ASSERT_EQ(p.store().portfolio().holdings.size(), 1u);
  EXPECT_EQ(p.store().portfolio().holdings[0].quantity, 4);
  EXPECT_TRUE(p.store().orders().empty()); // not refreshed here
  expectUnavailableTrackRecord(p.store());

  ASSERT_TRUE(p.run([&] { return importSelectedRunIntoPortfolio(*p.coordinator); }));
  EXPECT_EQ(p.toast(),
            toastOf("Unable to import run: Run run-42 was already imported into this paper portfolio.", ToastType::error));
}

// The creations build on one another: the first starts a ledger, the second archives it, and the
// third is refused and must leave the second in place.
TEST(PortfolioOperations, CreatingPortfolios) {
  PortfolioRig p;
  std::optional<bool> created;
  // The inner lambda is a coroutine that keeps name and capital in its closure. run() moves that
  // closure into its wrapper's frame, where it lives until the creation is done.
  const auto create = [&](std::string name, double capital) {
    return p.run([&, name, capital]() -> Async<void> {
      created = co_await createPaperPortfolio(*p.coordinator, name, capital, std::nullopt);
    });
  };
  ASSERT_TRUE(create("Growth", 250000));
  EXPECT_EQ(created, true);
  EXPECT_EQ(p.toast(), toastOf("Portfolio \"Growth\" created with $250,000 virtual cash.", ToastType::success, "Growth"));
  EXPECT_EQ(p.store().portfolio().profile->name, "Growth");

  ASSERT_TRUE(create("Income", 5000));
  EXPECT_EQ(created, true);
  // The archive's file name isn't known beforehand, so it is read from the folder and put into the
  // expected toast.
  std::string archive;
  for (const auto &entry : std::filesystem::directory_iterator(p.ledgerFolder()))
    if (entry.path().filename().string().starts_with("portfolio-archive-"))
      archive = entry.path().filename().string();
  ASSERT_FALSE(archive.empty());
  EXPECT_EQ(p.toast(), toastOf("Portfolio \"Income\" created. The previous ledger was archived to " + archive + ".",
                               ToastType::success, "Income"));

  ASSERT_TRUE(create("Tiny", 10));
  EXPECT_EQ(created, false);
  ASSERT_TRUE(p.toast());
  EXPECT_TRUE(p.toast()->message.starts_with("Unable to create portfolio: Portfolio setup rejected: "));
  EXPECT_EQ(p.toast()->type, ToastType::error);
  EXPECT_EQ(p.store().portfolio().profile->name, "Income");
}

TEST(PortfolioOperations, HoldingsCsvImport) {
  PortfolioRig p;
  const auto write = [&](const std::string &name, const std::string &bytes) {
    std::ofstream(p.rig.folder.path / name, std::ios::binary) << bytes;
    return p.rig.folder.path / name;
  };
  const auto import = [&](const std::filesystem::path &file) {
    return p.run([&, file] { return importPaperHoldingsCSV(*p.coordinator, file); });
  };

  ASSERT_TRUE(import(write("bad.csv", "ticker,quantity,price,date\n\xFF\xFE,1,1,2025-08-01\n")));
  EXPECT_EQ(p.toast(), toastOf("Unable to read bad.csv: The file is not valid UTF-8 text.", ToastType::error, "bad.csv"));
  // 2,097,153 bytes, one more than twice 1024 times 1024.
  ASSERT_TRUE(import(write("big.csv", std::string(2 * 1024 * 1024 + 1, 'a'))));
  EXPECT_EQ(p.toast(), toastOf("Unable to read big.csv: Import exceeds two megabytes.", ToastType::error, "big.csv"));
  EXPECT_FALSE(std::filesystem::exists(p.ledgerFolder() / "portfolio.json")); // the service was not called

  ASSERT_TRUE(import(write("refused.csv", "ticker,quantity,price,date\nAAPL,-1,10,2025-08-01\n")));
  ASSERT_TRUE(p.toast());
  EXPECT_TRUE(p.toast()->message.starts_with("CSV import rejected at line 2: ")) << p.toast()->message;

  ASSERT_TRUE(import(write("holdings.csv", "ticker,quantity,price,date\nAAPL,1,200,2025-08-01\nMSFT,2,400,2025-08-01\n"
                                           "NVDA,3,100,2025-08-01\n")));
  EXPECT_EQ(p.toast(), toastOf("Imported 3 holding row(s) from holdings.csv. Refreshing market values\u2026",
                               ToastType::success, "holdings.csv"));
  EXPECT_EQ(p.store().orders().size(), 3u);
  EXPECT_EQ(p.store().portfolio().holdings.size(), 3u);
  // The daily route looks at the interval alone, so the three tickers share the recorded chart and
  // its last close of 228.375. That bar is later than the purchase date in the rows and so
  // replaces 200, 400 and 100.
  for (const auto &holding : p.store().portfolio().holdings)
    EXPECT_EQ(holding.currentPrice, 228.375) << holding.ticker; // re-priced by the refresh that follows
  expectUnavailableTrackRecord(p.store());
}

// The success toast is the whole operation's outcome: it waits for the orders that follow the ledger
// change, so a failure there can still be the only toast (and, for creating, false).
TEST(PortfolioOperations, SuccessIsToastedOnlyOnceTheOrdersAreListed) {
  struct Case {
    const char *description;
    std::function<Async<void>(PortfolioRig &)> operation;
    std::string successPrefix;
  };
  const std::vector<Case> cases = {
      {"creating a portfolio",
       [](PortfolioRig &p) -> Async<void> { co_await createPaperPortfolio(*p.coordinator, "Growth", 250000, std::nullopt); },
       "Portfolio \"Growth\" created"},
      {"importing holdings",
       [](PortfolioRig &p) -> Async<void> {
         const auto file = p.rig.folder.path / "holdings.csv";
         std::ofstream(file, std::ios::binary) << "ticker,quantity,price,date\nAAPL,1,200,2025-08-01\n";
         co_await importPaperHoldingsCSV(*p.coordinator, file);
       },
       "Imported 1 holding row(s)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    PortfolioRig p;
    p.rig.holdBackgroundWork = true;
    bool done = false;
    const auto wrapper = [](std::function<Async<void>(PortfolioRig &)> op, PortfolioRig &rig, bool &finished) -> Async<void> {
      co_await op(rig);
      finished = true;
    };
    p.coordinator->tasks().spawn(wrapper(c.operation, p, done));
    // Every step but the orders' listing runs; the listing is held to look at the toast meanwhile.
    for (int step = 0; step < 8 && !done; ++step) {
      ASSERT_TRUE(runUntil([&] { return !p.rig.heldWork.empty(); }));
      // Creating shows up as a profile, importing as a holding. Once either is there the ledger
      // change has been published, and the job now held belongs to what follows it.
      const bool ledgerChanged = p.store().portfolio().profile.has_value() || !p.store().portfolio().holdings.empty();
      if (ledgerChanged)
        break;
      // Lets the oldest held job run and goes round again; the limit of eight bounds the loop.
      p.rig.release(0);
    }
    // If the operation had already ended, the toast check below would prove nothing.
    ASSERT_FALSE(done);
    EXPECT_EQ(p.toast(), std::nullopt) << "no outcome while the orders are still being listed";
    p.rig.holdBackgroundWork = false;
    while (!p.rig.heldWork.empty())
      p.rig.release(0);
    ASSERT_TRUE(runUntil([&] { return done; }));
    ASSERT_TRUE(p.toast());
    EXPECT_TRUE(p.toast()->message.starts_with(c.successPrefix)) << p.toast()->message;
  }
}

} // namespace
} // namespace lv
