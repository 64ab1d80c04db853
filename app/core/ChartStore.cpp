// The main chart's published state as the start-up and quote polling fill it: ticker, candles, quotes, tape.
#include "app/core/ChartStore.hpp"

#include <algorithm>

namespace lv {

namespace {

std::vector<std::string> sortedUnique(std::vector<std::string> tickers) {
  std::sort(tickers.begin(), tickers.end());
  tickers.erase(std::unique(tickers.begin(), tickers.end()), tickers.end());
  return tickers;
}

} // namespace

void ChartStore::updateMarketContext(std::vector<std::string> watchlistTickers,
                                     std::vector<std::string> recommendationTickers) {
  watchlistTickers_ = std::move(watchlistTickers);
  recommendationTickers_ = std::move(recommendationTickers);
  recomputeTickerTape();
  std::vector<std::string> candidates = watchlistTickers_;
  candidates.insert(candidates.end(), recommendationTickers_.begin(), recommendationTickers_.end());
  candidates = sortedUnique(std::move(candidates));
  const std::string &selected = selectedChartTicker();
  if (!candidates.empty() && !selected.empty() && std::binary_search(candidates.begin(), candidates.end(), selected))
    return;
  selectedChartTicker.set(candidates.empty() ? std::string("AAPL") : candidates.front());
}

std::vector<std::string> ChartStore::chartTickerOptions() const {
  std::vector<std::string> options{selectedChartTicker()};
  options.insert(options.end(), recommendationTickers_.begin(), recommendationTickers_.end());
  options.insert(options.end(), watchlistTickers_.begin(), watchlistTickers_.end());
  return sortedUnique(std::move(options));
}

void ChartStore::recomputeTickerTape() {
  const auto options = chartTickerOptions();
  std::vector<StreamQuote> tape;
  const auto &quotes = liveQuotes();
  for (std::size_t index = 0; index < options.size() && index < 8; ++index)
    if (const auto found = quotes.find(options[index]); found != quotes.end())
      tape.push_back(found->second);
  tickerTape_ = std::move(tape);
}

void ChartStore::beginChartLoad(bool clearExisting) {
  chartDataStatus.set({DiagnosticSeverity::info, "Loading " + selectedChartTicker() + " " + selectedChartInterval() + "\u2026"});
  if (!clearExisting)
    return;
  chartDataSource.set("unavailable");
  chartCandles.set({});
}

void ChartStore::applyChartResponse(const MarketCandlesResponse &response) {
  chartDataSource.set(response.source);
  chartCandles.set(response.candles);
  if (const auto warning = response.dataWarning()) {
    chartDataStatus.set({DiagnosticSeverity::warning, *warning});
    return;
  }
  if (response.candles.empty()) {
    chartDataStatus.set({DiagnosticSeverity::warning, "Provider returned no chart candles"});
    return;
  }
  const std::string fetched = response.provenance ? response.provenance->fetchedAt : std::string("time unavailable");
  chartDataStatus.set({DiagnosticSeverity::success, response.source + " \u00B7 " + std::to_string(response.candles.size()) +
                                                        " candles \u00B7 fetched " + fetched});
}

void ChartStore::setStreamConnecting(std::string_view source) {
  streamingStatus.set({DiagnosticSeverity::info, "Connecting " + std::string(source) + " stream..."});
}

void ChartStore::applyStreamUpdate(const std::vector<StreamQuote> &quotes) {
  for (const auto &quote : quotes)
    liveQuotes.modify([&](auto &held) { held.insert_or_assign(quote.ticker, quote); });
  if (!quotes.empty() && !quotes.back().source.empty())
    realtimeDataSource.set(quotes.back().source);
  std::size_t degraded = 0;
  const StreamQuote *firstDegraded = nullptr;
  for (const auto &[ticker, quote] : liveQuotes()) {
    if (!quote.degraded.value_or(false))
      continue;
    ++degraded;
    if (!firstDegraded)
      firstDegraded = &quote;
  }
  if (firstDegraded) {
    streamingStatus.set({DiagnosticSeverity::warning, std::to_string(degraded) + " of " + std::to_string(liveQuotes().size()) +
                                                          " symbols degraded: " +
                                                          firstDegraded->warning.value_or("Degraded quote data")});
    return;
  }
  streamingStatus.set({DiagnosticSeverity::info,
                       "Polling " + std::to_string(quotes.size()) + " symbols \u00B7 provider quotes cached up to 120s"});
}

} // namespace lv
