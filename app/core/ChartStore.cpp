// The published state of one price chart: ticker, interval, presentation, candles, comparison, quotes, tape.
#include "app/core/ChartStore.hpp"

#include "core/foundation/Fmt.hpp"

#include "core/charts/ChartCandleDates.hpp"
#include "core/charts/ChartIndicatorSeries.hpp"
#include "core/charts/ChartReplay.hpp"
#include "core/charts/ComparisonSeries.hpp"
#include "core/foundation/UserDefaults.hpp"

#include <algorithm>

namespace lv {

namespace {

// Holds what one chart shows and derives from it the ticker choices, the tape, the status lines
// and the replay views. Loaded candles pass through one setter that recomputes the indicator
// series and then adjusts the replay. The displayed readings leave the published fields untouched:
// they apply the replay state to them at each call. Status lines double as state, since loading
// and loaded are recognized by rebuilding the expected line and comparing it with the published
// one, so a change of wording must go through the shared builders.
constexpr std::size_t kTickerTapeLength = 8;
constexpr const char *kFixedComparisonSymbols[] = {"SPY", "QQQ", "IWM", "DIA", "BTC-USD", "ETH-USD"};

// Sorting has to come first, because std::unique drops only neighbouring repeats. The sorted
// result is also what the binary search in updateMarketContext depends on.
std::vector<std::string> sortedUniqueTickers(std::vector<std::string> tickers) {
  std::sort(tickers.begin(), tickers.end());
  tickers.erase(std::unique(tickers.begin(), tickers.end()), tickers.end());
  return tickers;
}

} // namespace

ChartStore::ChartStore(UserDefaults &defaults, QObject *parent) : ObservableStore(parent), userDefaults_(defaults) {}

std::optional<std::string> ChartStore::storedRendererPreference() const {
  return userDefaults_.textValue(kChartRendererDefaultsKey);
}

void ChartStore::storeRendererPreference() {
  userDefaults_.set(kChartRendererDefaultsKey, std::string(toRaw(chartRenderer())));
}

std::string ChartStore::storedComparisonSymbol() const {
  // With nothing stored this answers the default, so writing that same symbol counts as no change
  // and leaves the defaults without an entry.
  return userDefaults_.textValue(kChartComparisonDefaultsKey).value_or("SPY");
}

// Loads write the symbol back on every start; only a change reaches the file.
void ChartStore::storeComparisonSymbol() {
  if (benchmarkOverlay() != storedComparisonSymbol())
    userDefaults_.set(kChartComparisonDefaultsKey, benchmarkOverlay());
}

void ChartStore::updateMarketContext(std::vector<std::string> watchlistTickers,
                                     std::vector<std::string> recommendationTickers) {
  watchlistTickers_ = std::move(watchlistTickers);
  recommendationTickers_ = std::move(recommendationTickers);
  // Both lists must be in place by now, since the tape is built from them. It is rebuilt here
  // because the selection may stay as it is, and then no field write would do it.
  recomputeTickerTape();
  std::vector<std::string> candidates = watchlistTickers_;
  candidates.insert(candidates.end(), recommendationTickers_.begin(), recommendationTickers_.end());
  candidates = sortedUniqueTickers(std::move(candidates));
  const std::string &selected = selectedChartTicker();
  if (!candidates.empty() && !selected.empty() && std::binary_search(candidates.begin(), candidates.end(), selected))
    return;
  // For example, a watchlist of D and B with a recommendation of C sorts to B, C, D; a selected A
  // is not among them, so B is selected. The write rebuilds the tape once more through the field's
  // hook.
  selectedChartTicker.set(candidates.empty() ? std::string("AAPL") : candidates.front());
}

std::vector<std::string> ChartStore::chartTickerOptions() const {
  std::vector<std::string> options{selectedChartTicker()};
  options.insert(options.end(), recommendationTickers_.begin(), recommendationTickers_.end());
  options.insert(options.end(), watchlistTickers_.begin(), watchlistTickers_.end());
  return sortedUniqueTickers(std::move(options));
}

std::vector<std::string> ChartStore::comparisonTickerOptions() const {
  std::vector<std::string> options(std::begin(kFixedComparisonSymbols), std::end(kFixedComparisonSymbols));
  const auto chartOptions = chartTickerOptions();
  options.insert(options.end(), chartOptions.begin(), chartOptions.end());
  options.push_back(benchmarkOverlay());
  // Runs after everything is gathered, so the selected ticker goes whichever source it came from,
  // the comparison symbol included.
  std::erase_if(options, [&](const std::string &symbol) { return symbol.empty() || symbol == selectedChartTicker(); });
  return sortedUniqueTickers(std::move(options));
}

void ChartStore::recomputeTickerTape() {
  const auto options = chartTickerOptions();
  std::vector<StreamQuote> tape;
  const auto &quotes = liveQuotes();
  // The limit counts options, not quotes found. With twelve options and quotes for the second,
  // fifth and tenth, the tape holds two quotes, because the tenth is never looked up.
  for (std::size_t index = 0; index < options.size() && index < kTickerTapeLength; ++index)
    if (const auto found = quotes.find(options[index]); found != quotes.end())
      tape.push_back(found->second);
  tickerTape_ = std::move(tape);
}

DiagnosticStatus ChartStore::loadingStatus() const {
  return {DiagnosticSeverity::info, "Loading " + selectedChartTicker() + " " + selectedChartInterval() + "\u2026"};
}

// There is no separate loading flag. The expected line is rebuilt from the current selection, so
// another status, or a change of ticker or interval, makes this false at once.
bool ChartStore::isChartLoading() const { return chartDataStatus() == loadingStatus(); }

bool ChartStore::showsEarlierChart() const {
  return chartDataStatus().severity == DiagnosticSeverity::error && !chartCandles().empty();
}

bool ChartStore::holdsCandlesOf(std::string_view ticker, std::string_view interval) const {
  const auto &subject = chartCandlesSubject();
  return subject && subject->ticker == ticker && subject->interval == interval && !chartCandles().empty();
}

void ChartStore::beginChartLoad(bool clearExisting) {
  chartDataStatus.set(loadingStatus());
  // Without clearing, the earlier candles and their subject stay; if the load then fails,
  // showsEarlierChart can tell that they are not current.
  if (!clearExisting)
    return;
  chartCandlesSubject.set(std::nullopt);
  chartDataSource.set("unavailable");
  // Going through the setter with no candles also recomputes the RSI and MACD series and brings
  // the replay in line, which clearing the candle field alone would not do.
  setChartData({});
  comparisonCandles.set({});
  comparisonStatus.set({DiagnosticSeverity::info, "Comparison waits for primary chart data"});
}

void ChartStore::applyChartResponse(const MarketCandlesResponse &response) {
  chartDataSource.set(response.source);
  setChartData(response.candles);
  // The subject is taken from the selection at this moment, not from the response, so a response
  // must be applied while the ticker and interval it was requested for are still selected.
  chartCandlesSubject.set(ChartCandlesSubject{selectedChartTicker(), selectedChartInterval(),
                                              response.provenance ? response.provenance->fetchedAt : std::string()});
  // A data warning takes precedence over both the empty and the success line, even when candles
  // arrived. On these early returns the fetch time of the last successful load is kept.
  if (const auto warning = response.dataWarning()) {
    chartDataStatus.set({DiagnosticSeverity::warning, *warning});
    return;
  }
  if (response.candles.empty()) {
    chartDataStatus.set({DiagnosticSeverity::warning, "Provider returned no chart candles"});
    return;
  }
  // Set before the status is built, because loadedStatus reads it, and kept so that the same line
  // can be rebuilt later for comparison or with a replay count.
  loadedFetched_ =
      response.provenance ? Fmt::shortDateTime(response.provenance->fetchedAt) : std::string("time unavailable");
  chartDataStatus.set(loadedStatus(response.candles.size()));
}

DiagnosticStatus ChartStore::loadedStatus(std::size_t candleCount) const {
  return {DiagnosticSeverity::success,
          chartDataSource() + " \u00B7 " + std::to_string(candleCount) + " candles \u00B7 fetched " + loadedFetched_};
}

DiagnosticStatus ChartStore::displayedChartDataStatus() const {
  // Only the load's own line counts candles; any later status is shown as written.
  if (!replayModeEnabled() || chartDataStatus() != loadedStatus(chartCandles().size()))
    return chartDataStatus();
  // With 250 candles loaded and the replay cursor at index 99, the line reads 100 candles; source
  // and fetch time stay the same.
  return loadedStatus(ChartReplay::displayedCandles(replayState(), chartCandles()).size());
}

ChartReplayCut ChartStore::replayCut() const { return ChartReplayCut::of(replayState(), chartCandles()); }

std::vector<double> ChartStore::displayedSupportLevels() const {
  return replayCut().levels(chartSupportLevels(), chartSupportLevelOrigins());
}

std::vector<ChartTrendLine> ChartStore::displayedTrendLines() const { return replayCut().trendLines(chartTrendLines()); }

std::vector<FibonacciRetracement> ChartStore::displayedFibonacciRetracements() const {
  return replayCut().retracements(chartFibonacciRetracements());
}

std::vector<ChartDrawing> ChartStore::displayedDrawings() const { return replayCut().drawings(interactiveDrawings()); }

std::vector<ChartDrawing> ChartStore::renderedDrawings() const {
  // The replay cut is applied first, so a drawing it hides never reaches the choice of what to
  // paint.
  return ChartDrawing::renderable(displayedDrawings(), selectedChartTicker());
}

void ChartStore::setChartData(std::vector<MarketCandle> candles) {
  chartCandles.set(std::move(candles));
  // Both series are computed from the published candles, since the argument has been moved from.
  // The replay comes last, when the candle count it must fit is final.
  rsiPoints.set(ChartIndicatorSeries::rsi(chartCandles()));
  macdPoints.set(ChartIndicatorSeries::macd(chartCandles()));
  normalizeReplayAfterDataChange();
}

std::vector<MarketCandle> ChartStore::displayedChartCandles() const {
  const auto shown = ChartReplay::displayedCandles(replayState(), chartCandles());
  return {shown.begin(), shown.end()};
}

std::optional<Date> ChartStore::parseCandleDate(std::string_view text) { return parseChartCandleDate(text); }

std::vector<RollingMetricPoint> ChartStore::displayedRSIPoints() const {
  // The series was computed over all candles and is only cut here, so stepping the replay does not
  // recompute the indicator.
  return ChartIndicatorSeries::displayed(rsiPoints(), replayState(), chartCandles());
}

std::vector<RollingMetricPoint> ChartStore::displayedMACDPoints() const {
  return ChartIndicatorSeries::displayed(macdPoints(), replayState(), chartCandles());
}

void ChartStore::setComparisonData(std::string symbol, std::vector<MarketCandle> candles) {
  // Set before the candles and the status, which both name or normalize by this symbol. The write
  // also stores the symbol in the defaults when it differs from the one kept there.
  benchmarkOverlay.set(std::move(symbol));
  comparisonCandles.set(std::move(candles));
  const auto series = ComparisonSeries::normalized(benchmarkOverlay(), comparisonCandles());
  // Judged by the normalized points rather than by the candles, so candles that yield no point end
  // in a warning instead of a success with a count of zero.
  if (series.points.empty()) {
    comparisonStatus.set({DiagnosticSeverity::warning,
                          "Compare " + benchmarkOverlay() + " loaded, but it has no usable positive close series"});
    return;
  }
  comparisonStatus.set(comparisonLoadedStatus(series.points.size()));
}

DiagnosticStatus ChartStore::comparisonLoadedStatus(std::size_t pointCount) const {
  return {DiagnosticSeverity::success,
          "Compare " + benchmarkOverlay() + " loaded with " + std::to_string(pointCount) + " indexed points"};
}

DiagnosticStatus ChartStore::displayedComparisonStatus() const {
  // As for the chart's own line: only the load's line counts, and only in replay does the count change.
  if (!replayModeEnabled() || comparisonStatus().severity != DiagnosticSeverity::success ||
      comparisonStatus() != comparisonLoadedStatus(ComparisonSeries::normalized(benchmarkOverlay(), comparisonCandles()).points.size()))
    return comparisonStatus();
  // The line is rebuilt from the cut candles: if 200 points were loaded and 80 remain at the
  // cursor, it reads 80 indexed points.
  return comparisonLoadedStatus(ComparisonSeries::normalized(benchmarkOverlay(), displayedComparisonCandles()).points.size());
}

std::vector<MarketCandle> ChartStore::displayedComparisonCandles() const { return replayCut().candles(comparisonCandles()); }

bool ChartStore::canRenderDisplayedComparison() const {
  if (selectedChartTicker() == benchmarkOverlay())
    return false;
  // Both series are tested as displayed, so in replay the answer can change with the cursor even
  // though the loaded candles do not.
  if (ComparisonSeries::normalized(selectedChartTicker(), displayedChartCandles()).points.empty())
    return false;
  return !ComparisonSeries::normalized(benchmarkOverlay(), displayedComparisonCandles()).points.empty();
}

std::optional<StreamQuote> ChartStore::liveQuote(std::string_view ticker) const {
  const auto &quotes = liveQuotes();
  // The map is keyed by std::string with the default ordering, so the view has to be turned into a
  // string for the lookup.
  if (const auto found = quotes.find(std::string(ticker)); found != quotes.end())
    return found->second;
  return std::nullopt;
}

void ChartStore::setStreamConnecting(std::string_view source) {
  streamingStatus.set({DiagnosticSeverity::info, "Connecting " + std::string(source) + " stream..."});
}

void ChartStore::applyStreamUpdate(const MarketStreamEvent &event) {
  // Quotes are merged into those held: a later quote for a ticker replaces the earlier one, and
  // tickers absent from the event keep theirs. Each write also rebuilds the tape through the
  // field's hook.
  for (const auto &quote : event.quotes)
    liveQuotes.modify([&](auto &held) { held.insert_or_assign(quote.ticker, quote); });
  if (!event.quotes.empty() && !event.quotes.back().source.empty())
    realtimeDataSource.set(event.quotes.back().source);
  // Walked in ticker order, so the warning shown is that of the first degraded ticker.
  std::size_t degraded = 0;
  // Points into the held quotes, so they must not be modified before the warning text has been
  // built.
  const StreamQuote *firstDegraded = nullptr;
  for (const auto &[ticker, quote] : liveQuotes()) {
    // A quote that does not say whether it is degraded counts as not degraded.
    if (!quote.degraded.value_or(false))
      continue;
    ++degraded;
    if (!firstDegraded)
      firstDegraded = &quote;
  }
  if (firstDegraded) {
    // Counts every held quote, not just this event's. With five held and one degraded since an
    // earlier event, three good quotes for other tickers still give "1 of 5 symbols degraded".
    streamingStatus.set({DiagnosticSeverity::warning, std::to_string(degraded) + " of " + std::to_string(liveQuotes().size()) +
                                                          " symbols degraded: " +
                                                          firstDegraded->warning.value_or("Degraded quote data")});
    return;
  }
  // Here the count is that of the event's quotes alone, so it can be smaller than the number held.
  streamingStatus.set({DiagnosticSeverity::info, "Polling " + std::to_string(event.quotes.size()) +
                                                     " symbols \u00B7 provider quotes cached up to 120s"});
}

} // namespace lv
