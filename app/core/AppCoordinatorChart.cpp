// The coordinator's chart operations: loading the main chart and its comparison, polling live quotes.
#include "app/core/AppCoordinatorChart.hpp"

#include "app/core/AppCoordinator.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/Text.hpp"
#include "core/marketdata/MarketDataError.hpp"

#include <QPointer>

#include <algorithm>

namespace lv {

namespace {

constexpr std::chrono::milliseconds kQuotePollingInterval{20'000};

// A transport failure names the service it could not reach and its host, as a research run's does.
std::string marketFailureText(const AppCoordinator &coordinator, const std::exception &error) {
  if (const auto *http = dynamic_cast<const HttpError *>(&error))
    return serviceHttpError(*http, "Market data", coordinator.nativeMarketData.origin().value_or("")).what();
  return error.what();
}

std::string chartLoadFailureMessage(const AppCoordinator &coordinator, const std::exception &error) {
  if (coordinator.settingsStore.healthStatus().severity == DiagnosticSeverity::error)
    return "Charts are unavailable until market access is ready.";
  return "Unable to load chart data: " + marketFailureText(coordinator, error);
}

// Whether a failed load says the provider could not be reached or answered with an error, rather
// than something about the ticker asked for.
bool unreachedProvider(const std::exception &error) {
  if (dynamic_cast<const HttpError *>(&error))
    return true;
  const auto *market = dynamic_cast<const MarketDataError *>(&error);
  return market && (market->kind == MarketDataError::Kind::providerFailure ||
                    market->kind == MarketDataError::Kind::invalidResponse);
}

// The market access status says what the last chart load found: a provider that could not be reached
// turns a "reachable" status to the failure, and the next load that answers turns it back. Other
// failures of the start-up (the workspace) are left as they are.
void noteMarketAttempt(AppCoordinator &coordinator, const std::exception *failure) {
  SettingsStore &settings = coordinator.settingsStore;
  const DiagnosticStatus &health = settings.healthStatus();
  const bool reportsReady = health.severity == DiagnosticSeverity::success && health.message == kMarketAccessReady;
  const bool reportsUnreached = health.severity == DiagnosticSeverity::error &&
                                health.message.starts_with(kMarketAccessUnavailable);
  if (failure && unreachedProvider(*failure) && (reportsReady || reportsUnreached))
    settings.healthStatus.set({DiagnosticSeverity::error, std::string(kMarketAccessUnavailable) + failure->what()});
  else if (!failure && reportsUnreached)
    settings.healthStatus.set({DiagnosticSeverity::success, std::string(kMarketAccessReady)});
}

std::string chartTicker(const AppCoordinator &coordinator) {
  if (!coordinator.chartStore.selectedChartTicker().empty())
    return coordinator.chartStore.selectedChartTicker();
  if (const auto list = coordinator.researchStore.currentWatchlist(); list && !list->tickers.empty())
    return list->tickers.front();
  if (const auto &recommendations = coordinator.researchStore.recommendations(); !recommendations.empty())
    return recommendations.front().ticker;
  return "AAPL";
}

// What a load replaces, put back when the load is cancelled: leaving the screen mid-load is no failure
// and must not leave the shared chart empty.
struct ChartDataBeforeLoad {
  explicit ChartDataBeforeLoad(const ChartStore &chart)
      : status(chart.chartDataStatus()), source(chart.chartDataSource()), candles(chart.chartCandles()),
        subject(chart.chartCandlesSubject()), comparison(chart.comparisonCandles()),
        comparisonStatus(chart.comparisonStatus()) {}

  void restore(ChartStore &chart) const {
    chart.chartDataSource.set(source);
    chart.setChartData(candles);
    chart.chartCandlesSubject.set(subject);
    chart.comparisonCandles.set(comparison);
    chart.comparisonStatus.set(comparisonStatus);
    chart.chartDataStatus.set(status);
  }

  DiagnosticStatus status;
  std::string source;
  std::vector<MarketCandle> candles;
  std::optional<ChartCandlesSubject> subject;
  std::vector<MarketCandle> comparison;
  DiagnosticStatus comparisonStatus;
};

void clearComparison(ChartStore &chart, DiagnosticStatus status) {
  chart.comparisonCandles.set({});
  chart.comparisonStatus.set(std::move(status));
}

void pauseQuotePolling(AppCoordinator &coordinator) {
  coordinator.directQuotePollingTask.cancel();
  coordinator.directQuotePollingTask = {};
  coordinator.chartStore.streamingStatus.set({DiagnosticSeverity::info, "Streaming paused"});
}

// Quotes the symbols one after another, then waits 20 seconds; ends when cancelled, when a newer
// generation exists, or at the first failure (which stays on the streaming status).
Async<void> pollQuotes(QPointer<AppCoordinator> self, std::vector<std::string> symbols, std::int64_t generation) {
  if (!self)
    co_return;
  while (!self->tasks().isCancelled()) {
    for (const std::string &symbol : symbols) {
      std::optional<StreamQuote> quote;
      std::string failure;
      const auto fetch = [&market = self->nativeMarketData, symbol](const CancelToken &cancel) {
        return market.quote(symbol, &cancel);
      };
      try {
        quote = co_await self->tasks().background(fetch);
      } catch (const std::exception &error) {
        failure = marketFailureText(*self, error);
      }
      if (!self || self->tasks().isCancelled() || self->directQuotePollingGeneration != generation)
        co_return;
      if (!quote) {
        self->chartStore.streamingStatus.set({DiagnosticSeverity::error, "Direct quote polling failed: " + failure});
        co_return;
      }
      self->chartStore.applyStreamUpdate(MarketStreamEvent{{*quote}});
    }
    co_await self->tasks().sleep(kQuotePollingInterval);
    if (!self)
      co_return;
  }
}

} // namespace

std::chrono::seconds chartDataFreshFor(const std::string &interval) {
  return interval == "5m" ? std::chrono::seconds(60) : std::chrono::seconds(300);
}

std::int64_t chartHistoryDays(const std::string &interval) {
  if (interval == "5m")
    return 5;
  if (interval == "1h")
    return 30;
  return 730;
}

Async<void> refreshChartData(AppCoordinator &coordinator, ChartRefreshReason reason) {
  ChartStore &chart = coordinator.chartStore;
  const std::string ticker = chartTicker(coordinator);
  const std::string interval = chart.selectedChartInterval();
  ChartLoadTrack &track = coordinator.chartLoadTrack;
  if (reason == ChartRefreshReason::appeared) {
    if (track.awaited && track.awaited->ticker == ticker && track.awaited->interval == interval)
      co_return;
    const bool fresh = track.loadedAt && chart.holdsCandlesOf(ticker, interval) &&
                       chart.chartDataStatus().severity != DiagnosticSeverity::error &&
                       coordinator.dependencies().steadyClock->now() - *track.loadedAt < chartDataFreshFor(interval);
    if (fresh)
      co_return;
  }
  const std::int64_t generation = ++coordinator.chartRefreshGeneration;
  track.awaited = ChartLoadTrack::Awaited{ticker, interval, generation};
  chart.selectedChartTicker.set(ticker);
  const ChartDataBeforeLoad before(chart);
  // A refresh of what is on screen keeps it there while the answer comes and after a failure, marked as
  // not current; another ticker or interval starts from an empty chart.
  chart.beginChartLoad(!chart.holdsCandlesOf(ticker, interval));
  std::optional<MarketCandlesResponse> response;
  std::string failure;
  // A refresh the user asks for reaches the provider, whatever the client cached a moment ago.
  const bool fresh = reason == ChartRefreshReason::userRequested;
  const auto fetch = [&market = coordinator.nativeMarketData, ticker, interval, fresh,
                      days = chartHistoryDays(interval)](const CancelToken &cancel) {
    return fresh ? market.freshCandles(ticker, interval, days, &cancel) : market.candles(ticker, interval, days, &cancel);
  };
  try {
    response = co_await coordinator.tasks().background(fetch);
  } catch (const std::exception &error) {
    failure = chartLoadFailureMessage(coordinator, error);
    if (!coordinator.tasks().isCancelled())
      noteMarketAttempt(coordinator, &error);
  }
  if (response)
    noteMarketAttempt(coordinator, nullptr);
  if (track.awaited && track.awaited->generation == generation)
    track.awaited.reset();
  if (!response) {
    if (generation != coordinator.chartRefreshGeneration)
      co_return;
    if (coordinator.tasks().isCancelled()) {
      before.restore(chart);
      co_return;
    }
    const DiagnosticStatus status{DiagnosticSeverity::error, failure};
    chart.chartDataStatus.set(status);
    // Reloads follow every selection and run, so an offline chart would otherwise keep covering
    // other operations' toasts with the failure its status already shows.
    if (before.status != status)
      coordinator.showToast(failure, ToastType::error);
    co_return;
  }
  if (generation != coordinator.chartRefreshGeneration || chart.selectedChartTicker() != ticker ||
      chart.selectedChartInterval() != interval)
    co_return;
  chart.applyChartResponse(*response);
  track.loadedAt = coordinator.dependencies().steadyClock->now();
  co_await refreshComparisonData(coordinator, reason);
}

Async<void> refreshComparisonData(AppCoordinator &coordinator, ChartRefreshReason reason) {
  ChartStore &chart = coordinator.chartStore;
  const std::string symbol = upperCased(trimmed(chart.benchmarkOverlay()));
  if (symbol.empty()) {
    clearComparison(chart, {DiagnosticSeverity::warning, "Choose a comparison symbol"});
    co_return;
  }
  if (symbol == chart.selectedChartTicker()) {
    clearComparison(chart, {DiagnosticSeverity::info, "Comparison hidden because it matches the main symbol"});
    co_return;
  }
  if (chart.chartCandles().empty()) {
    clearComparison(chart, {DiagnosticSeverity::info, "Comparison waits for primary chart data"});
    co_return;
  }
  const std::string ticker = chart.selectedChartTicker();
  const std::string interval = chart.selectedChartInterval();
  chart.benchmarkOverlay.set(symbol);
  const DiagnosticStatus statusBefore = chart.comparisonStatus();
  chart.comparisonStatus.set({DiagnosticSeverity::info, "Loading compare " + symbol + "..."});
  std::optional<MarketCandlesResponse> response;
  std::string failure;
  const bool fresh = reason == ChartRefreshReason::userRequested;
  const auto fetch = [&market = coordinator.nativeMarketData, symbol, interval, fresh,
                      days = chartHistoryDays(interval)](const CancelToken &cancel) {
    return fresh ? market.freshCandles(symbol, interval, days, &cancel) : market.candles(symbol, interval, days, &cancel);
  };
  try {
    response = co_await coordinator.tasks().background(fetch);
  } catch (const std::exception &error) {
    failure = marketFailureText(coordinator, error);
  }
  // No generation here: any load still matching the chart applies, in the order loads return.
  if (chart.selectedChartTicker() != ticker || chart.selectedChartInterval() != interval ||
      chart.benchmarkOverlay() != symbol)
    co_return;
  if (!response && coordinator.tasks().isCancelled()) {
    chart.comparisonStatus.set(statusBefore);
    co_return;
  }
  if (!response) {
    const std::string message = "Compare " + symbol + " unavailable: " + failure;
    clearComparison(chart, {DiagnosticSeverity::error, message});
    // A comparison that cannot load stands in its status line; only news, asked for, is toasted.
    if (reason == ChartRefreshReason::userRequested && statusBefore.message != message)
      coordinator.showToast(message, ToastType::error);
    co_return;
  }
  const auto warning = response->dataWarning();
  chart.setComparisonData(symbol, std::move(response->candles));
  if (warning)
    chart.comparisonStatus.set({DiagnosticSeverity::warning, "Compare " + symbol + ": " + *warning});
}

std::vector<std::string> quotePollingSymbols(const AppCoordinator &coordinator) {
  std::vector<std::string> symbols = coordinator.chartStore.chartTickerOptions();
  symbols.push_back(coordinator.chartStore.benchmarkOverlay());
  std::erase_if(symbols, [](const std::string &symbol) { return symbol.empty(); });
  std::sort(symbols.begin(), symbols.end());
  symbols.erase(std::unique(symbols.begin(), symbols.end()), symbols.end());
  return symbols;
}

Async<void> startRealtimeStreamingIfNeeded(AppCoordinator &coordinator) {
  const std::int64_t generation = ++coordinator.directQuotePollingGeneration;
  if (!coordinator.chartStore.realtimeStreamingEnabled()) {
    pauseQuotePolling(coordinator);
    co_return;
  }
  auto symbols = quotePollingSymbols(coordinator);
  if (symbols.empty()) {
    pauseQuotePolling(coordinator);
    co_return;
  }
  coordinator.directQuotePollingTask.cancel();
  coordinator.chartStore.setStreamConnecting("Yahoo Finance direct polling");
  coordinator.directQuotePollingTask =
      coordinator.tasks().spawn(pollQuotes(QPointer<AppCoordinator>(&coordinator), std::move(symbols), generation));
}

Async<void> openChartTicker(AppCoordinator &coordinator, std::string ticker) {
  ChartStore &chart = coordinator.chartStore;
  chart.returnReplayToLive();
  // The user chose a chart: a note of the one a watchlist edit chose is done with.
  chart.tickerHandOver.set(std::nullopt);
  chart.selectedChartTicker.set(std::move(ticker));
  chart.recomputeTickerTape();
  co_await refreshChartData(coordinator, ChartRefreshReason::selectionChanged);
  co_await startRealtimeStreamingIfNeeded(coordinator);
}

} // namespace lv
