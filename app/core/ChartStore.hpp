// The main chart's published state as the start-up and quote polling fill it: ticker, candles, quotes, tape.
#pragma once

#include "app/core/DiagnosticStatus.hpp"
#include "app/core/Published.hpp"
#include "core/marketdata/MarketRecords.hpp"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class UserDefaults;

// Not forwarded by the coordinator: views that show chart state observe this store itself.
// Every write of the selected ticker or of the live quotes rebuilds the ticker tape.
class ChartStore final : public ObservableStore {
public:
  explicit ChartStore(UserDefaults &defaults, QObject *parent = nullptr) : ObservableStore(parent), defaults_(defaults) {}

  Published<bool> realtimeStreamingEnabled{*this, true};
  Published<std::string> realtimeDataSource{*this, "Live quotes"};
  Published<DiagnosticStatus> chartDataStatus{*this, {DiagnosticSeverity::info, "Chart data not loaded"}};
  Published<std::string> chartDataSource{*this, "unavailable"};
  Published<DiagnosticStatus> streamingStatus{*this, {DiagnosticSeverity::info, "Streaming idle"}};
  Published<std::map<std::string, StreamQuote>> liveQuotes{*this, {}, [this] { recomputeTickerTape(); }};
  Published<std::string> selectedChartTicker{*this, "AAPL", [this] { recomputeTickerTape(); }};
  Published<std::string> selectedChartInterval{*this, "1d"};
  Published<std::vector<MarketCandle>> chartCandles{*this, {}};
  Published<std::string> benchmarkOverlay{*this, "SPY"};

  // Keeps both lists as given; keeps the selected ticker when it is among the sorted, de-duplicated
  // union of both, else selects the union's first ticker, or "AAPL" when the union is empty.
  void updateMarketContext(std::vector<std::string> watchlistTickers, std::vector<std::string> recommendationTickers);
  // The selected ticker (even an empty one), the recommendation and the watchlist tickers, sorted, unique.
  std::vector<std::string> chartTickerOptions() const;
  // The live quotes of the first eight ticker options, in option order; not published.
  const std::vector<StreamQuote> &tickerTape() const { return tickerTape_; }
  void recomputeTickerTape();

  // "Loading <ticker> <interval>…"; with `clearExisting` the candles and their source are cleared too.
  void beginChartLoad(bool clearExisting);
  // Takes the candles and source; the status names the data warning, the count, or the lack of candles.
  void applyChartResponse(const MarketCandlesResponse &response);
  // "Connecting <source> stream...".
  void setStreamConnecting(std::string_view source);
  // Stores each quote under its ticker, then states how many live quotes are degraded, if any.
  void applyStreamUpdate(const std::vector<StreamQuote> &quotes);

private:
  UserDefaults &defaults_; // where the chart's preferences live
  std::vector<std::string> watchlistTickers_;
  std::vector<std::string> recommendationTickers_;
  std::vector<StreamQuote> tickerTape_;
};

} // namespace lv
