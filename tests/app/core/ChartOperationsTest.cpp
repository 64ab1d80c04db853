// The coordinator's chart operations on recorded answers: main load, comparison, quote polling, overtaken loads.
#include "tests/app/core/CoordinatorRig.hpp"

#include "app/core/AppCoordinatorChart.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/charts/ComparisonSeries.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace lv {
namespace {

using namespace lv::testing;

// Runs the coordinator's chart coroutines on a rig that answers HTTP requests from recordings and
// lets a test move the time by hand. A test registers the answers, sets up the stores, and either
// runs an operation to its end or holds its background work and releases it piece by piece; then
// it compares the store, the toast and the requests sent. A main load that succeeds goes on to
// load the comparison, while quotes are polled by a separate long-lived task kept in
// directQuotePollingTask.
constexpr const char *kAaplAnswer = "yfinance-rs__history_chart_AAPL.json";
constexpr const char *kGspcAnswer = "tankful__yahoo_chart_gspc.json";
constexpr const char *kUnreachable = "Could not connect to the server.";
// How a chart, a comparison or a quote names the service it could not reach, as a research run does.
const std::string kUnreachedMarket = std::string("Market data (query1.finance.yahoo.com): ") + kUnreachable;
// Expected after a quote has come in, whether one symbol is followed or three; the 1 is not the
// length of the polling list.
const std::string kPollingText = "Polling 1 symbols \u00B7 provider quotes cached up to 120s";
// Stands from the start of a polling loop until its first quote has arrived.
const std::string kConnectingText = "Connecting Yahoo Finance direct polling stream...";

// AAPL and ^GSPC answer with their recordings, DOWN cannot be reached; any other ticker gets the
// rig's AAPL answer.
void serveChartAnswers(CoordinatorRig &rig) {
  // The question mark closes the ticker, so that a longer one beginning with the same letters does
  // not match. The caret is percent-encoded in a URL, which is why ^GSPC is written %5EGSPC here
  // and wherever requests are compared.
  rig.http->route("/v8/finance/chart/AAPL?", 200, chartFixture(kAaplAnswer));
  rig.http->route("/v8/finance/chart/%5EGSPC?", 200, chartFixture(kGspcAnswer));
  rig.http->fail("/v8/finance/chart/DOWN?", HttpFailure::cannotConnect, kUnreachable);
}

// Uses the program's own decoder, so an equal result shows that an operation passed the decoded
// bars on unchanged, not that the decoding is right.
std::vector<MarketCandle> recordedCandles(const char *name) {
  return NativeMarketDataService::decodeChart(chartFixture(name), "1d").candles;
}

// Runs one operation as a task until it has ended.
void runOperation(AppCoordinator &coordinator, Async<void> operation) {
  // A spawned task starts on a later turn of the event loop, so the loop has to be turned until
  // the task ends. While background work is held, this fits only operations that do not wait for
  // such work, or it runs into the time limit. The ASSERT leaves only this helper: a task that
  // never ends is recorded as a failure, but the calling test goes on.
  const TaskHandle task = coordinator.tasks().spawn(std::move(operation));
  ASSERT_TRUE(runUntil([&] { return !task.isActive(); }));
}

// Keeps the order of sending and any repeats, so tests can count requests as well as compare them.
// The part may stand anywhere in the URL: a path, a ticker or a piece of the query.
std::vector<std::string> requestedURLs(const CoordinatorRig &rig, std::string_view part) {
  std::vector<std::string> urls;
  for (const auto &request : rig.http->requests())
    if (request.url.find(part) != std::string::npos)
      urls.push_back(request.url);
  return urls;
}

// The ticker each chart request asked for, in order.
std::vector<std::string> requestedTickers(const CoordinatorRig &rig) {
  std::vector<std::string> tickers;
  for (const auto &url : requestedURLs(rig, kChartPath)) {
    // Takes the text between the chart path and the question mark, still percent-encoded: a path
    // ending in AAPL?interval=1d gives AAPL. Without a question mark find returns npos, the length
    // stays larger than what is left, and substr takes the rest of the URL.
    const auto start = url.find(kChartPath) + std::string_view(kChartPath).size();
    tickers.push_back(url.substr(start, url.find('?') - start));
  }
  return tickers;
}

TEST(ChartOperations, AStartUpFillsTheChartItsComparisonAndTheQuotes) {
  CoordinatorRig rig;
  serveChartAnswers(rig);
  WorkspaceSnapshot snapshot = coreWorkspace();
  snapshot.watchlists.front().tickers = {"AAPL", "MSFT"};
  rig.workspace->script = {snapshot};
  auto coordinator = rig.make(true);
  ChartStore &chart = coordinator->chartStore;
  // Has to be set before finishStart, since the comparison is one of the loads made during
  // start-up.
  chart.benchmarkOverlay.set("^GSPC");
  ASSERT_TRUE(finishStart(*coordinator));

  const auto aapl = recordedCandles(kAaplAnswer);
  // Pins the length of the recording, because 126 is written out in the status below and the
  // replay cursor must stand on the last bar, whose index counted from zero is 125.
  ASSERT_EQ(aapl.size(), 126u);
  EXPECT_EQ(chart.selectedChartTicker(), "AAPL");
  EXPECT_EQ(chart.chartCandles(), aapl);
  EXPECT_EQ(chart.chartDataSource(), "Yahoo Finance direct");
  EXPECT_EQ(chart.chartDataStatus(),
            (DiagnosticStatus{DiagnosticSeverity::success, "Yahoo Finance direct \u00B7 126 candles \u00B7 fetched " +
                                                               Fmt::shortDateTime(formatIso8601(rig.clock->now()))}));
  EXPECT_EQ(chart.replayCursorIndex(), 125);

  const auto gspc = recordedCandles(kGspcAnswer);
  ASSERT_EQ(gspc.size(), 2u);
  EXPECT_EQ(chart.comparisonCandles(), gspc);
  EXPECT_EQ(chart.comparisonStatus(), (DiagnosticStatus{DiagnosticSeverity::success, "Compare ^GSPC loaded with 2 indexed points"}));
  const auto indexed = ComparisonSeries::normalized("^GSPC", chart.comparisonCandles());
  ASSERT_EQ(indexed.points.size(), 2u);
  // The first close is the base and becomes 100; later points are their close divided by that
  // base, times 100. A close of 51 after a first close of 50 would read 102.
  EXPECT_EQ(indexed.points[0].value, 100.0);
  EXPECT_DOUBLE_EQ(indexed.points[1].value, gspc[1].close / gspc[0].close * 100);
  EXPECT_TRUE(chart.canRenderDisplayedComparison());
  // The two requests differ in their range, two years for the comparison and one month for the
  // quote, so neither answer can stand in for the other.
  EXPECT_EQ(requestedURLs(rig, "/v8/finance/chart/%5EGSPC?interval=1d&").size(), 2u) << "the comparison and its quote";

  EXPECT_EQ(chart.streamingStatus(), (DiagnosticStatus{DiagnosticSeverity::info, kPollingText}));
  std::vector<std::string> quoted;
  for (const auto &[ticker, quote] : chart.liveQuotes())
    quoted.push_back(ticker);
  EXPECT_EQ(quoted, (std::vector<std::string>{"AAPL", "MSFT", "^GSPC"}));
  // A quote is made from daily bars too, so its price is the close of the last bar in the
  // recording.
  EXPECT_EQ(chart.liveQuote("^GSPC")->price, gspc.back().close);
  EXPECT_EQ(chart.realtimeDataSource(), chart.liveQuote("^GSPC")->source) << "the last quote polled";
  EXPECT_EQ(chart.tickerTape().size(), 2u) << "AAPL and MSFT; the comparison is no chart option";
  // The polling loop is meant to outlive the start-up that began it, so a task still active here
  // is the wanted result.
  EXPECT_TRUE(coordinator->directQuotePollingTask.isActive());
  EXPECT_EQ(coordinator->toast(), std::nullopt);
}

TEST(ChartOperations, HistoryLengthFollowsTheInterval) {
  struct Case {
    const char *interval;
    std::int64_t days;
    const char *query; // what the market data client makes of the interval and days
  };
  // The days are not sent as they stand: 730 becomes a range of 2y for daily bars but 5y for
  // weekly ones, and an interval of 1h is sent as 60m. The last two rows show that an interval
  // without a length of its own falls back to 730 days; they have no query and stop after that
  // check.
  const Case cases[] = {
      {"5m", 5, "?interval=5m&"},       {"1h", 30, "?interval=60m&"}, {"1d", 730, "&range=2y"},
      {"1wk", 730, "&range=5y"},        {"15m", 730, nullptr},       {"", 730, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.interval);
    EXPECT_EQ(chartHistoryDays(c.interval), c.days);
    if (!c.query)
      continue;
    CoordinatorRig rig;
    serveChartAnswers(rig);
    auto coordinator = rig.make(false);
    ChartStore &chart = coordinator->chartStore;
    chart.selectedChartInterval.set(c.interval);
    runOperation(*coordinator, refreshChartData(*coordinator, ChartRefreshReason::userRequested));
    // The std::string makes this a comparison of text; two char pointers would be compared by
    // address. For 1d the count is two, the main load and the comparison that follows it.
    ASSERT_EQ(requestedURLs(rig, kChartPath).size(), c.interval == std::string("1d") ? 2u : 1u)
        << "other intervals do not match the daily recording, so no comparison follows";
    EXPECT_NE(requestedURLs(rig, kChartPath).front().find(c.query), std::string::npos);

    // The chart is filled by hand because the load above leaves it empty for intervals other than
    // 1d, and a comparison without main candles ends before sending anything.
    chart.setChartData(recordedCandles(kAaplAnswer));
    chart.benchmarkOverlay.set("^GSPC");
    runOperation(*coordinator, refreshComparisonData(*coordinator, ChartRefreshReason::userRequested));
    const auto comparison = requestedURLs(rig, "/v8/finance/chart/%5EGSPC?");
    ASSERT_FALSE(comparison.empty());
    EXPECT_NE(comparison.back().find(c.query), std::string::npos);
  }
}

TEST(ChartOperations, WithoutTickerWatchlistOrRecommendationsTheChartLoadsAAPL) {
  CoordinatorRig rig;
  serveChartAnswers(rig);
  auto coordinator = rig.make(false);
  coordinator->chartStore.selectedChartTicker.set("");
  runOperation(*coordinator, refreshChartData(*coordinator, ChartRefreshReason::startup));
  EXPECT_EQ(coordinator->chartStore.selectedChartTicker(), "AAPL");
  // SPY is the comparison a coordinator from this rig starts with; its request shows that the
  // fallback ticker went through the whole load and not just into the store.
  EXPECT_EQ(requestedTickers(rig), (std::vector<std::string>{"AAPL", "SPY"}));
}

// A load held while something else happens; its answer then returns and must change nothing unless
// it is still the current one.
TEST(ChartOperations, AnOvertakenLoadIsDroppedAndOnlyACurrentFailureIsShown) {
  // Only starts a second load. With background work held, its request waits at index 1, behind the
  // first load's at index 0, and neither has been answered.
  const auto newerLoad = [](CoordinatorRig &rig, AppCoordinator &coordinator) {
    coordinator.chartStore.selectedChartTicker.set("AAPL");
    coordinator.tasks().spawn(refreshChartData(coordinator, ChartRefreshReason::userRequested));
    drainEvents();
  };
  // Releases index 1 before index 0, so the newer load finishes first and the older answer comes
  // back to a chart that is already filled.
  const auto newerLoadReturnedFirst = [newerLoad](CoordinatorRig &rig, AppCoordinator &coordinator) {
    newerLoad(rig, coordinator);
    rig.release(1);
    drainEvents();
    ASSERT_EQ(coordinator.chartStore.chartDataStatus().severity, DiagnosticSeverity::success);
  };
  struct Case {
    const char *description;
    std::string ticker; // of the held load
    std::function<void(CoordinatorRig &, AppCoordinator &)> meanwhile;
    bool dropped;
  };
  // Good answers and failures follow different rules. A good answer is dropped as soon as the
  // ticker or the interval differs from what it was asked for. For a failure a changed ticker is
  // not enough, as the last row shows: with no newer load to report on the chart, the message
  // would otherwise be lost and the loading text would stay.
  const Case cases[] = {
      {"a newer load returned first", "AAPL", newerLoadReturnedFirst, true},
      {"a newer load is still waiting", "AAPL", newerLoad, true},
      {"another ticker without a new load", "AAPL",
       [](CoordinatorRig &, AppCoordinator &c) { c.chartStore.selectedChartTicker.set("MSFT"); }, true},
      {"another interval without a new load", "AAPL",
       [](CoordinatorRig &, AppCoordinator &c) { c.chartStore.selectedChartInterval.set("1wk"); }, true},
      {"a failure after a newer load started", "DOWN", newerLoad, true},
      {"a failure after a newer load returned", "DOWN", newerLoadReturnedFirst, true},
      {"a failure after only the ticker changed is still this load's", "DOWN",
       [](CoordinatorRig &, AppCoordinator &c) { c.chartStore.selectedChartTicker.set("MSFT"); }, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    CoordinatorRig rig;
    serveChartAnswers(rig);
    // Held work collects in heldWork and waits for release, so drainEvents can bring a load up to
    // its request and leave it there.
    rig.holdBackgroundWork = true;
    auto coordinator = rig.make(false);
    ChartStore &chart = coordinator->chartStore;
    chart.selectedChartTicker.set(c.ticker);
    coordinator->tasks().spawn(refreshChartData(*coordinator, ChartRefreshReason::startup));
    drainEvents();
    ASSERT_EQ(rig.heldWork.size(), 1u);
    EXPECT_EQ(chart.chartDataStatus(), (DiagnosticStatus{DiagnosticSeverity::info, "Loading " + c.ticker + " 1d\u2026"}));
    c.meanwhile(rig, *coordinator);
    // Counted after the interruption, because a newer load changes how much work is waiting.
    // Releasing one piece must then lower the count by exactly one; a comparison started by the
    // dropped load would keep it level.
    const auto held = rig.heldWork.size();
    const auto statusBefore = chart.chartDataStatus();

    // Attached only now, so that the signals sent by the interruption itself are not counted, only
    // those the late answer causes.
    QSignalSpy changes(&chart, &ObservableStore::changed);
    rig.release(0);
    drainEvents();
    if (c.dropped) {
      EXPECT_EQ(changes.count(), 0) << "the store never hears of it";
      EXPECT_EQ(chart.chartDataStatus(), statusBefore);
      EXPECT_EQ(rig.heldWork.size(), held - 1) << "no comparison load follows";
      EXPECT_EQ(coordinator->toast(), std::nullopt);
      continue;
    }
    const std::string failure = "Unable to load chart data: " + kUnreachedMarket;
    // Reached by the one row that is not dropped: the message goes both to the status line and to
    // a toast, with the same text.
    EXPECT_EQ(chart.chartDataStatus(), (DiagnosticStatus{DiagnosticSeverity::error, failure}));
    EXPECT_EQ(coordinator->toast(), (ToastState{failure, ToastType::error}));
  }
}

TEST(ChartOperations, AFailedLoadNamesItsCauseAndLeavesTheChartCleared) {
  struct Case {
    const char *description;
    DiagnosticSeverity health;
    std::string failure;
  };
  const Case cases[] = {
      {"market access ready", DiagnosticSeverity::success, "Unable to load chart data: " + kUnreachedMarket},
      {"market access not ready", DiagnosticSeverity::error, "Charts are unavailable until market access is ready."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    CoordinatorRig rig;
    serveChartAnswers(rig);
    auto coordinator = rig.make(false);
    ChartStore &chart = coordinator->chartStore;
    // The severity alone picks the message: with success the cause of the failed request is named,
    // with error the general text about market access replaces it, although the request is sent in
    // both rows.
    coordinator->settingsStore.healthStatus.set({c.health, "probe"});
    // The bars are put in while the default ticker is still selected and the ticker is moved to
    // DOWN afterwards. They therefore belong to another chart and have to be cleared; for the same
    // chart a failed refresh would keep them.
    chart.setChartData(recordedCandles(kAaplAnswer));
    // Which bars these are does not matter, only that there are some, so that an empty comparison
    // at the end proves they were cleared.
    chart.setComparisonData("SPY", recordedCandles(kGspcAnswer));
    chart.selectedChartTicker.set("DOWN");
    runOperation(*coordinator, refreshChartData(*coordinator, ChartRefreshReason::selectionChanged));
    EXPECT_EQ(chart.chartDataStatus(), (DiagnosticStatus{DiagnosticSeverity::error, c.failure}));
    EXPECT_EQ(coordinator->toast(), (ToastState{c.failure, ToastType::error}));
    EXPECT_TRUE(chart.chartCandles().empty());
    EXPECT_EQ(chart.chartDataSource(), "unavailable");
    EXPECT_TRUE(chart.comparisonCandles().empty());
    EXPECT_EQ(chart.comparisonStatus(), (DiagnosticStatus{DiagnosticSeverity::info, "Comparison waits for primary chart data"}));
    EXPECT_EQ(requestedTickers(rig), (std::vector<std::string>{"DOWN"})) << "no comparison after a failure";
  }
}

TEST(ChartOperations, AFailedRefreshKeepsTheChartOnScreenMarkedNotCurrent) {
  const std::string failure = "Unable to load chart data: " + kUnreachedMarket;
  struct Case {
    const char *description;
    std::function<void(ChartStore &)> change; // what the user changed before the refresh
    bool kept;
  } cases[] = {
      {"the same ticker and interval again", [](ChartStore &) {}, true},
      {"another ticker", [](ChartStore &chart) { chart.selectedChartTicker.set("MSFT"); }, false},
      {"another interval", [](ChartStore &chart) { chart.selectedChartInterval.set("1wk"); }, false},
  };
  const auto aapl = recordedCandles(kAaplAnswer);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    CoordinatorRig rig;
    serveChartAnswers(rig);
    auto coordinator = rig.make(false);
    ChartStore &chart = coordinator->chartStore;
    chart.benchmarkOverlay.set("^GSPC");
    runOperation(*coordinator, refreshChartData(*coordinator, ChartRefreshReason::startup));
    ASSERT_EQ(chart.chartCandles(), aapl);
    ASSERT_FALSE(chart.showsEarlierChart());

    // Past the client's cache, every chart answer is now out of reach.
    rig.clock->advance(std::chrono::minutes(5));
    // Registered later and matching the path shared by all tickers, this failure wins over the
    // good answers set up before, AAPL's included.
    rig.http->fail("/v8/finance/chart/", HttpFailure::cannotConnect, kUnreachable);
    c.change(chart);
    // Held only from here on, so the first load could run through, while this one can be looked at
    // between its request and its failure.
    rig.holdBackgroundWork = true;
    const TaskHandle task = coordinator->tasks().spawn(refreshChartData(*coordinator, ChartRefreshReason::userRequested));
    ASSERT_TRUE(runUntil([&] { return !rig.heldWork.empty(); }));
    EXPECT_TRUE(chart.isChartLoading()) << "the answer is on its way";
    // Whether the old bars stay is settled when the load starts and not when it fails: for the
    // same ticker and interval they remain visible during loading, otherwise the chart is already
    // empty at this point.
    EXPECT_EQ(chart.chartCandles().empty(), !c.kept) << "while loading";
    // Switched off before the release, so that any further background work of the task runs by
    // itself; held work would keep the task from ending and the wait below from succeeding.
    rig.holdBackgroundWork = false;
    rig.release(0);
    ASSERT_TRUE(runUntil([&] { return !task.isActive(); }));

    EXPECT_FALSE(chart.isChartLoading());
    EXPECT_EQ(chart.chartDataStatus(), (DiagnosticStatus{DiagnosticSeverity::error, failure}));
    EXPECT_EQ(coordinator->toast(), (ToastState{failure, ToastType::error}));
    // True when the bars on screen come from an earlier load than the one the status speaks of,
    // which needs both a failure and bars that were kept.
    EXPECT_EQ(chart.showsEarlierChart(), c.kept);
    if (c.kept) {
      EXPECT_EQ(chart.chartCandles(), aapl) << "the last good chart stays";
      EXPECT_EQ(chart.chartDataSource(), "Yahoo Finance direct");
      ASSERT_TRUE(chart.chartCandlesSubject().has_value());
      EXPECT_EQ(chart.chartCandlesSubject()->ticker, "AAPL");
      continue;
    }
    EXPECT_TRUE(chart.chartCandles().empty()) << "another chart's bars are never shown as this one's";
    EXPECT_EQ(chart.chartCandlesSubject(), std::nullopt);
  }
}

TEST(ChartOperations, AFailureTheChartAlreadyShowsIsNotToastedAgain) {
  // Background reloads of an unreachable chart must not cover another operation's toast.
  struct Case {
    const char *description;
    DiagnosticSeverity healthOnReload;
    ChartRefreshReason reason;
    std::optional<std::string> toastAfter; // absent: the other operation's toast stays
  };
  const std::string unreachable = "Unable to load chart data: " + kUnreachedMarket;
  const std::string offline = "Charts are unavailable until market access is ready.";
  // In these rows a changed message brings the toast, not the reason for the reload. Even a user's
  // request stays silent when the chart already shows the same failure, while the last row turns
  // the health status to error, which changes the text and so counts as news.
  const Case cases[] = {
      {"same failure on a selection change", DiagnosticSeverity::success, ChartRefreshReason::selectionChanged, std::nullopt},
      {"same failure when the user asks again", DiagnosticSeverity::success, ChartRefreshReason::userRequested,
       std::nullopt},
      {"a new cause is news", DiagnosticSeverity::error, ChartRefreshReason::selectionChanged, offline},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    CoordinatorRig rig;
    serveChartAnswers(rig);
    auto coordinator = rig.make(false);
    ChartStore &chart = coordinator->chartStore;
    coordinator->settingsStore.healthStatus.set({DiagnosticSeverity::success, "probe"});
    chart.selectedChartTicker.set("DOWN");
    runOperation(*coordinator, refreshChartData(*coordinator, ChartRefreshReason::startup));
    ASSERT_EQ(coordinator->toast(), (ToastState{unreachable, ToastType::error})) << "the first failure is news";
    const ToastState other{"Backtest failed: Unavailable in native strategies: too few prices", ToastType::error};
    // Puts a different toast in place between the two loads. Without it a silent reload and one
    // that repeats its message would end with the same toast and could not be told apart.
    coordinator->showToast(other.message, other.type);
    coordinator->settingsStore.healthStatus.set({c.healthOnReload, "probe"});
    runOperation(*coordinator, refreshChartData(*coordinator, c.reason));
    EXPECT_EQ(chart.chartDataStatus().severity, DiagnosticSeverity::error);
    EXPECT_EQ(coordinator->toast(), (c.toastAfter ? ToastState{*c.toastAfter, ToastType::error} : other));
  }
}

// The market access status says what the last load found, not what the start-up probe found.
TEST(ChartOperations, MarketAccessSaysWhatTheLastLoadFound) {
  CoordinatorRig rig;
  serveChartAnswers(rig);
  auto coordinator = rig.make(false);
  ChartStore &chart = coordinator->chartStore;
  const DiagnosticStatus ready{DiagnosticSeverity::success, std::string(kMarketAccessReady)};
  // Built from the bare cause and not from kUnreachedMarket, so this status differs in wording
  // from the chart's own failure line.
  const DiagnosticStatus unreached{DiagnosticSeverity::error, std::string(kMarketAccessUnavailable) + kUnreachable};
  const DiagnosticStatus workspace{DiagnosticSeverity::error, "Workspace could not be read"};
  struct Step {
    const char *description;
    const char *ticker;
    std::optional<DiagnosticStatus> before; // set before the load; absent: what the last step left
    DiagnosticStatus after;
  } steps[] = {
      {"the servers went away after the probe", "DOWN", ready, unreached},
      {"they answer again", "AAPL", std::nullopt, ready},
      {"a start-up failure of another kind is left alone", "DOWN", workspace, workspace},
      {"and a good load does not clear it", "AAPL", std::nullopt, workspace},
  };
  // One coordinator serves all the steps, so their order matters. The second step starts from the
  // error the first one left and must turn it back to ready; the fourth starts from the workspace
  // error of the third, which a good load has to leave standing because it did not come from
  // market access.
  for (const Step &step : steps) {
    SCOPED_TRACE(step.description);
    if (step.before)
      coordinator->settingsStore.healthStatus.set(*step.before);
    chart.selectedChartTicker.set(step.ticker);
    runOperation(*coordinator, refreshChartData(*coordinator, ChartRefreshReason::selectionChanged));
    EXPECT_EQ(coordinator->settingsStore.healthStatus(), step.after);
  }
}

// A refresh the user asks for reaches the provider even right after a load the client still holds;
// loads the program starts itself may use what it holds.
TEST(ChartOperations, ARefreshTheUserAsksForIsAlwaysSent) {
  // The counts cover both loads. The start-up load sends one request for AAPL and one for the
  // comparison; the second load adds one of each only when the user asked for it, giving 2 and 2.
  // The time does not move between the loads, so the client still holds the first answers.
  struct Case {
    ChartRefreshReason reason;
    std::size_t aaplRequests;
    std::size_t comparisonRequests;
  } cases[] = {
      {ChartRefreshReason::userRequested, 2, 2},
      {ChartRefreshReason::appeared, 1, 1},
      {ChartRefreshReason::selectionChanged, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.reason));
    CoordinatorRig rig;
    serveChartAnswers(rig);
    auto coordinator = rig.make(false);
    coordinator->chartStore.benchmarkOverlay.set("^GSPC");
    runOperation(*coordinator, refreshChartData(*coordinator, ChartRefreshReason::startup));
    runOperation(*coordinator, refreshChartData(*coordinator, c.reason));
    EXPECT_EQ(requestedURLs(rig, "/chart/AAPL?").size(), c.aaplRequests);
    EXPECT_EQ(requestedURLs(rig, "/chart/%5EGSPC?").size(), c.comparisonRequests);
  }
}

// The chart appearing again sends nothing while a load of the same chart is under way or what it
// holds is fresh; data gone old, a failed last load or another interval are asked for again.
TEST(ChartOperations, AnAppearingChartJoinsTheLoadUnderWayAndReusesFreshData) {
  // The rows at two and six minutes enclose the age at which the chart's data stops counting as
  // fresh: at two the held bars are reused and the total stays 1, at six a second request is sent.
  struct Case {
    const char *description;
    std::function<void(CoordinatorRig &, AppCoordinator &)> between; // after the first load has started
    std::size_t aaplRequests;                                        // in all, the first load's included
    bool daily = true; // the recorded daily answer fills the chart; another interval's refuses it
  } cases[] = {
      {"while the first answer is still awaited", [](CoordinatorRig &, AppCoordinator &) {}, 1},
      {"two minutes after it answered",
       [](CoordinatorRig &rig, AppCoordinator &) {
         // Answers the first load, so that the row tests data already in the chart instead of a
         // load under way.
         rig.release(0);
         drainEvents();
         rig.timers->advance(std::chrono::minutes(2));
       },
       1},
      {"six minutes after it answered",
       [](CoordinatorRig &rig, AppCoordinator &) {
         rig.release(0);
         drainEvents();
         rig.timers->advance(std::chrono::minutes(6));
       },
       2},
      {"half a minute after a refresh that failed",
       [](CoordinatorRig &rig, AppCoordinator &coordinator) {
         rig.release(0);
         drainEvents();
         rig.timers->advance(std::chrono::seconds(30)); // past the client's own cache
         // The failure is written into the status by hand while the bars remain, so it is the
         // failed status, and not the age of the data, that has to cause the second request.
         coordinator.chartStore.chartDataStatus.set({DiagnosticSeverity::error, "Unable to load chart data: gone"});
       },
       2},
      {"after the interval changed",
       [](CoordinatorRig &rig, AppCoordinator &coordinator) {
         rig.release(0);
         drainEvents();
         coordinator.chartStore.selectedChartInterval.set("1wk");
       },
       2, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    CoordinatorRig rig;
    serveChartAnswers(rig);
    rig.holdBackgroundWork = true;
    auto coordinator = rig.make(false);
    // Without a comparison the held work consists of AAPL loads alone, so index 0 is sure to be
    // the main load and the counts stay simple.
    coordinator->chartStore.benchmarkOverlay.set("");
    const TaskHandle first = coordinator->tasks().spawn(refreshChartData(*coordinator, ChartRefreshReason::startup));
    drainEvents();
    ASSERT_EQ(rig.heldWork.size(), 1u);
    c.between(rig, *coordinator);
    const TaskHandle again = coordinator->tasks().spawn(refreshChartData(*coordinator, ChartRefreshReason::appeared));
    drainEvents();
    // Works through whatever waits, since the number differs by row: an appearing chart that
    // joined the first load adds nothing, one that sent its own request adds a piece.
    while (!rig.heldWork.empty()) {
      rig.release(0);
      drainEvents();
    }
    ASSERT_TRUE(runUntil([&] { return !first.isActive() && !again.isActive(); }));
    EXPECT_EQ(requestedURLs(rig, "/chart/AAPL?").size(), c.aaplRequests);
    if (c.daily) {
      EXPECT_FALSE(coordinator->chartStore.chartCandles().empty()) << "the chart is filled either way";
      EXPECT_EQ(coordinator->chartStore.chartDataStatus().severity, DiagnosticSeverity::success);
    }
  }
}

// A comparison that cannot load is said in its status line; asking again toasts only a new cause.
TEST(ChartOperations, AStandingComparisonFailureIsToastedOnce) {
  CoordinatorRig rig;
  serveChartAnswers(rig);
  auto coordinator = rig.make(false);
  ChartStore &chart = coordinator->chartStore;
  // Typed in small letters on purpose: the symbol is upper-cased before the request, so it meets
  // the failing DOWN route and appears as DOWN in the message.
  chart.benchmarkOverlay.set("down");
  const std::string failure = "Compare DOWN unavailable: " + kUnreachedMarket;
  runOperation(*coordinator, refreshChartData(*coordinator, ChartRefreshReason::userRequested));
  ASSERT_EQ(coordinator->toast(), (ToastState{failure, ToastType::error}));
  // Cleared so that a repeated toast would show up; with the first one still standing, a second
  // with the same text would go unnoticed.
  coordinator->dismissToast();
  for (const ChartRefreshReason reason : {ChartRefreshReason::appeared, ChartRefreshReason::userRequested}) {
    SCOPED_TRACE(static_cast<int>(reason));
    runOperation(*coordinator, refreshChartData(*coordinator, reason));
    EXPECT_EQ(chart.comparisonStatus(), (DiagnosticStatus{DiagnosticSeverity::error, failure})) << "said in place";
    EXPECT_EQ(coordinator->toast(), std::nullopt) << "not again";
  }
}

TEST(ChartOperations, TheComparisonEndsEarlyWithoutARequest) {
  struct Case {
    const char *description;
    std::string overlay;
    bool chartCandles;
    DiagnosticStatus status;
  };
  // The symbol is trimmed and upper-cased before it is judged. White space alone becomes empty and
  // asks for a symbol, and " aapl " becomes AAPL, which equals the main ticker and is hidden.
  const Case cases[] = {
      {"white space only", " \t\n", true, {DiagnosticSeverity::warning, "Choose a comparison symbol"}},
      {"the main ticker in other letters", " aapl ", true,
       {DiagnosticSeverity::info, "Comparison hidden because it matches the main symbol"}},
      {"no chart candles yet", "^GSPC", false, {DiagnosticSeverity::info, "Comparison waits for primary chart data"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    CoordinatorRig rig;
    serveChartAnswers(rig);
    auto coordinator = rig.make(false);
    ChartStore &chart = coordinator->chartStore;
    if (c.chartCandles)
      chart.setChartData(recordedCandles(kAaplAnswer));
    // Old comparison bars are placed directly in the store, so the test can see that ending early
    // still clears them.
    chart.comparisonCandles.set(recordedCandles(kGspcAnswer));
    chart.benchmarkOverlay.set(c.overlay);
    runOperation(*coordinator, refreshComparisonData(*coordinator, ChartRefreshReason::userRequested));
    EXPECT_EQ(chart.comparisonStatus(), c.status);
    EXPECT_TRUE(chart.comparisonCandles().empty());
    // An early end does not write the normalised symbol back; that happens only when a load really
    // starts, as the next test shows.
    EXPECT_EQ(chart.benchmarkOverlay(), c.overlay) << "left as typed";
    EXPECT_EQ(rig.http->requestCount(), 0u);
    EXPECT_EQ(coordinator->toast(), std::nullopt);
  }
}

TEST(ChartOperations, AComparisonSymbolIsTrimmedUpperCasedAndStoredOnceItsLoadStarts) {
  CoordinatorRig rig;
  serveChartAnswers(rig);
  rig.holdBackgroundWork = true;
  auto coordinator = rig.make(false);
  ChartStore &chart = coordinator->chartStore;
  chart.setChartData(recordedCandles(kAaplAnswer));
  chart.benchmarkOverlay.set(" ^gspc\n");
  coordinator->tasks().spawn(refreshComparisonData(*coordinator, ChartRefreshReason::selectionChanged));
  drainEvents();
  // Checked while the request is still held, which proves that the tidied symbol is stored at the
  // start of the load and not with its answer. From " ^gspc\n" trimming leaves ^gspc, and
  // upper-casing makes it ^GSPC.
  EXPECT_EQ(chart.benchmarkOverlay(), "^GSPC");
  EXPECT_EQ(chart.comparisonStatus(), (DiagnosticStatus{DiagnosticSeverity::info, "Loading compare ^GSPC..."}));
  ASSERT_EQ(rig.heldWork.size(), 1u);
  rig.release(0);
  drainEvents();
  EXPECT_EQ(requestedTickers(rig), (std::vector<std::string>{"%5EGSPC"}));
  EXPECT_EQ(chart.comparisonCandles(), recordedCandles(kGspcAnswer));
  EXPECT_EQ(chart.comparisonStatus(), (DiagnosticStatus{DiagnosticSeverity::success, "Compare ^GSPC loaded with 2 indexed points"}));
}

TEST(ChartOperations, AComparisonReturningToAnotherChartIsDropped) {
  struct Case {
    const char *description;
    std::function<void(ChartStore &)> meanwhile;
  };
  // An answer is applied only if ticker, interval and symbol are still those it was asked for. The
  // symbol is compared as exact text, so in the last row ^gspc no longer equals the stored ^GSPC
  // and the answer is dropped, although both name the same index.
  const Case cases[] = {
      {"another ticker", [](ChartStore &chart) { chart.selectedChartTicker.set("MSFT"); }},
      {"another interval", [](ChartStore &chart) { chart.selectedChartInterval.set("1h"); }},
      {"another symbol", [](ChartStore &chart) { chart.benchmarkOverlay.set("QQQ"); }},
      {"the same symbol as typed before", [](ChartStore &chart) { chart.benchmarkOverlay.set("^gspc"); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    CoordinatorRig rig;
    serveChartAnswers(rig);
    rig.holdBackgroundWork = true;
    auto coordinator = rig.make(false);
    ChartStore &chart = coordinator->chartStore;
    chart.setChartData(recordedCandles(kAaplAnswer));
    chart.benchmarkOverlay.set("^GSPC");
    coordinator->tasks().spawn(refreshComparisonData(*coordinator, ChartRefreshReason::userRequested));
    drainEvents();
    c.meanwhile(chart);
    QSignalSpy changes(&chart, &ObservableStore::changed);
    rig.release(0);
    drainEvents();
    EXPECT_EQ(changes.count(), 0);
    // Since nothing of the dropped answer is applied, the text from the start of the load is still
    // there.
    EXPECT_EQ(chart.comparisonStatus(), (DiagnosticStatus{DiagnosticSeverity::info, "Loading compare ^GSPC..."}));
  }
}

TEST(ChartOperations, AFailedComparisonToastsOnlyWhenTheUserAsked) {
  const struct {
    ChartRefreshReason reason;
    bool toast;
  } cases[] = {
      {ChartRefreshReason::startup, false},
      {ChartRefreshReason::selectionChanged, false},
      {ChartRefreshReason::intervalChanged, false},
      {ChartRefreshReason::userRequested, true},
  };
  const std::string failure = "Compare DOWN unavailable: " + kUnreachedMarket;
  for (const auto &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.reason));
    CoordinatorRig rig;
    serveChartAnswers(rig);
    auto coordinator = rig.make(false);
    ChartStore &chart = coordinator->chartStore;
    chart.benchmarkOverlay.set("down");
    // The reason is given to the main load, so this also checks that it is handed on to the
    // comparison that follows.
    runOperation(*coordinator, refreshChartData(*coordinator, c.reason));
    EXPECT_EQ(chart.chartDataStatus().severity, DiagnosticSeverity::success) << "the main chart still loaded";
    EXPECT_TRUE(chart.comparisonCandles().empty());
    EXPECT_EQ(chart.comparisonStatus(), (DiagnosticStatus{DiagnosticSeverity::error, failure}));
    // The toast is wrapped in an optional because both arms of the conditional need a common type
    // with nullopt.
    EXPECT_EQ(coordinator->toast(), c.toast ? std::optional(ToastState{failure, ToastType::error}) : std::nullopt);
  }
}

TEST(ChartOperations, PollingQuotesEachSymbolInTurnThenPausesTwentySeconds) {
  CoordinatorRig rig;
  serveChartAnswers(rig);
  rig.holdBackgroundWork = true;
  auto coordinator = rig.make(false);
  ChartStore &chart = coordinator->chartStore;
  // AAPL arrives twice, as the selected ticker and in this list, yet it is polled once; it also
  // comes before MSFT although it is given after it.
  chart.updateMarketContext({"MSFT", "AAPL"}, {});
  chart.benchmarkOverlay.set("^GSPC");
  ASSERT_EQ(quotePollingSymbols(*coordinator), (std::vector<std::string>{"AAPL", "MSFT", "^GSPC"}));
  // This operation ends once the loop has been spawned as a task of its own, so it can be run to
  // its end even though the loop's first request is held.
  runOperation(*coordinator, startRealtimeStreamingIfNeeded(*coordinator));
  drainEvents();
  EXPECT_EQ(chart.streamingStatus(), (DiagnosticStatus{DiagnosticSeverity::info, kConnectingText}));

  for (const char *ticker : {"AAPL", "MSFT", "^GSPC"}) {
    SCOPED_TRACE(ticker);
    ASSERT_EQ(rig.heldWork.size(), 1u) << "one quote request at a time";
    // The answer lets the loop move on to the next symbol, whose request is then held at index 0
    // again; that is why the same index serves all three tickers.
    rig.release(0);
    drainEvents();
    EXPECT_TRUE(chart.liveQuote(ticker));
    EXPECT_EQ(chart.streamingStatus(), (DiagnosticStatus{DiagnosticSeverity::info, kPollingText}));
  }
  EXPECT_EQ(requestedTickers(rig), (std::vector<std::string>{"AAPL", "MSFT", "%5EGSPC"}));
  EXPECT_NE(requestedURLs(rig, kChartPath).front().find("&range=1mo"), std::string::npos) << "a month of daily bars";

  // One millisecond short of twenty seconds and then the missing one pin the pause exactly. The
  // drainEvents after the last quote matters, since the loop has to have begun its pause before
  // the time moves.
  rig.timers->advance(std::chrono::milliseconds(19'999));
  drainEvents();
  EXPECT_TRUE(rig.heldWork.empty()) << "still pausing";
  rig.timers->advance(std::chrono::milliseconds(1));
  drainEvents();
  EXPECT_EQ(rig.heldWork.size(), 1u) << "the next pass begins";
  EXPECT_TRUE(coordinator->directQuotePollingTask.isActive());
}

TEST(ChartOperations, OneFailedQuoteEndsTheLoop) {
  CoordinatorRig rig;
  serveChartAnswers(rig);
  auto coordinator = rig.make(false);
  ChartStore &chart = coordinator->chartStore;
  // DOWN stands between two symbols that would answer, so one quote arrives before the failure and
  // the absence of a request for MSFT shows that the pass was broken off.
  chart.updateMarketContext({"AAPL", "DOWN", "MSFT"}, {});
  chart.benchmarkOverlay.set("");
  runOperation(*coordinator, startRealtimeStreamingIfNeeded(*coordinator));
  ASSERT_TRUE(runUntil([&] { return !coordinator->directQuotePollingTask.isActive(); }));
  EXPECT_EQ(chart.streamingStatus(),
            (DiagnosticStatus{DiagnosticSeverity::error, "Direct quote polling failed: " + kUnreachedMarket}));
  EXPECT_EQ(requestedTickers(rig), (std::vector<std::string>{"AAPL", "DOWN"})) << "MSFT would have answered";
  EXPECT_EQ(chart.liveQuotes().size(), 1u);
  // Three times the usual pause, long enough for a loop that was only pausing to have sent another
  // request.
  rig.timers->advance(std::chrono::seconds(60));
  drainEvents();
  EXPECT_EQ(rig.http->requestCount(), 2u) << "stopped until started again";
}

TEST(ChartOperations, ARestartCancelsTheOldLoopEvenMidRequest) {
  CoordinatorRig rig;
  serveChartAnswers(rig);
  rig.holdBackgroundWork = true;
  auto coordinator = rig.make(false);
  ChartStore &chart = coordinator->chartStore;
  chart.benchmarkOverlay.set("");
  runOperation(*coordinator, startRealtimeStreamingIfNeeded(*coordinator));
  drainEvents();
  // Kept as a copy because the next start replaces the handle in the coordinator, and the end of
  // the old loop could not be seen otherwise.
  const TaskHandle first = coordinator->directQuotePollingTask;
  ASSERT_EQ(rig.heldWork.size(), 1u);

  runOperation(*coordinator, startRealtimeStreamingIfNeeded(*coordinator));
  drainEvents();
  // Cancelling does not take back a request already handed to the background: the old one still
  // waits at index 0 and the new loop's joins it at index 1.
  ASSERT_EQ(rig.heldWork.size(), 2u);
  rig.release(0); // the old loop's quote returns
  drainEvents();
  EXPECT_FALSE(first.isActive());
  EXPECT_TRUE(chart.liveQuotes().empty()) << "the old loop applies nothing";
  EXPECT_EQ(chart.streamingStatus(), (DiagnosticStatus{DiagnosticSeverity::info, kConnectingText}));

  // Releasing takes an entry out of the list, so the new loop's request has moved up to index 0.
  rig.release(0);
  drainEvents();
  EXPECT_TRUE(chart.liveQuote("AAPL"));
  EXPECT_EQ(chart.streamingStatus(), (DiagnosticStatus{DiagnosticSeverity::info, kPollingText}));
  EXPECT_TRUE(coordinator->directQuotePollingTask.isActive());
}

TEST(ChartOperations, PollingPausesWhenSwitchedOffOrWithNothingToFollow) {
  struct Case {
    const char *description;
    bool enabled;
    std::string ticker;
    std::string overlay;
    std::vector<std::string> symbols;
  };
  // The switch and the list are separate conditions: the first row is switched off yet still lists
  // two symbols, the second is switched on with an empty list. In the third the comparison keeps
  // its leading space, because a symbol is tidied only when a comparison load starts.
  const Case cases[] = {
      {"switched off", false, "AAPL", "SPY", {"AAPL", "SPY"}},
      {"no ticker and no comparison", true, "", "", {}},
      {"the comparison as stored, not yet normalised", true, "", " spy", {" spy"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    CoordinatorRig rig;
    serveChartAnswers(rig);
    rig.holdBackgroundWork = true;
    auto coordinator = rig.make(false);
    ChartStore &chart = coordinator->chartStore;
    // Started with the rig's own settings first, so that a loop is running with a request under
    // way when the row's settings are applied.
    runOperation(*coordinator, startRealtimeStreamingIfNeeded(*coordinator));
    const TaskHandle running = coordinator->directQuotePollingTask;
    ASSERT_TRUE(running.isActive());

    chart.realtimeStreamingEnabled.set(c.enabled);
    chart.selectedChartTicker.set(c.ticker);
    chart.benchmarkOverlay.set(c.overlay);
    EXPECT_EQ(quotePollingSymbols(*coordinator), c.symbols);
    runOperation(*coordinator, startRealtimeStreamingIfNeeded(*coordinator));
    drainEvents();
    // A cancelled loop that is waiting for a request ends only after that request returns, so it
    // has to be released before the handle can be expected to be inactive.
    rig.release(0); // the earlier loop's quote returns to a cancelled loop
    drainEvents();
    EXPECT_FALSE(running.isActive()) << "the earlier loop is cancelled either way";
    const bool polls = c.enabled && !c.symbols.empty();
    EXPECT_EQ(coordinator->directQuotePollingTask.isActive(), polls);
    // Where a new loop runs, its own first request is still held, so the text is the connecting
    // one and not the polling one.
    EXPECT_EQ(chart.streamingStatus(),
              (DiagnosticStatus{DiagnosticSeverity::info, polls ? kConnectingText : std::string("Streaming paused")}));
  }
}

} // namespace
} // namespace lv
