// The published state of one price chart: ticker, interval, candles, comparison, quotes, tape, replay,
// indicator series and price annotations.
#pragma once

#include "app/core/Published.hpp"
#include "core/backtest/BacktestComponents.hpp"
#include "core/charts/ChartDrawing.hpp"
#include "core/charts/ChartDrawingError.hpp"
#include "core/charts/ChartIndicator.hpp"
#include "core/charts/ChartLayout.hpp"
#include "core/charts/ChartLevelOrigin.hpp"
#include "core/charts/ChartLevelError.hpp"
#include "core/charts/ChartPresentation.hpp"
#include "core/charts/ChartRenderer.hpp"
#include "core/charts/ChartReplayCut.hpp"
#include "core/charts/ChartReplayError.hpp"
#include "core/charts/ChartReplayTrade.hpp"
#include "core/charts/ChartScale.hpp"
#include "core/charts/ChartStudyConfig.hpp"
#include "core/charts/ChartTrendLine.hpp"
#include "core/charts/FibonacciRetracement.hpp"
#include "core/charts/MarketStreamEvent.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/DiagnosticStatus.hpp"
#include "core/marketdata/MarketRecords.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class UserDefaults;
struct ChartReplayOutcome;

// What the candles on the chart were loaded for, and when they were fetched (empty when the answer
// did not say).
struct ChartCandlesSubject {
  std::string ticker;
  std::string interval;
  std::string fetchedAt;
  bool operator==(const ChartCandlesSubject &) const = default;
};
struct ChartReplayState;
struct ChartReplayTradeOutcome;

// The charted ticker an edit of the current watchlist took away, and the ticker charted instead.
struct ChartTickerHandOver {
  std::string left;
  std::string watchlistName;
  std::string shown;
  bool operator==(const ChartTickerHandOver &) const = default;
};

// The preference key of the renderer choice, in the store's own defaults.
inline constexpr std::string_view kChartRendererDefaultsKey = "chart.renderer";
// The preference key of the comparison symbol, in the store's own defaults.
inline constexpr std::string_view kChartComparisonDefaultsKey = "chart.comparison";

// One store per chart: the main window's on the standard defaults, each workspace pane's on the
// "market-pane-session" suite. Not forwarded by the coordinator: views observe the store itself.
// Every write of the selected ticker or of the live quotes rebuilds the ticker tape. The operations
// of each group live in their own file (ChartStoreReplay.cpp, ChartStoreAnnotations.cpp); the rules
// themselves are core/charts'. An operation that refuses throws and leaves the store as it was, apart
// from the status line that repeats the refusal (and replay ending when fewer than two candles are left).
class ChartStore final : public ObservableStore {
  UserDefaults &userDefaults_; // first, so that the renderer below can read its preference

public:
  // Reads the renderer preference; writes nothing.
  explicit ChartStore(UserDefaults &defaults, QObject *parent = nullptr);

  Published<bool> realtimeStreamingEnabled{*this, true};
  Published<std::string> realtimeDataSource{*this, "Live quotes"};
  Published<DiagnosticStatus> chartDataStatus{*this, {DiagnosticSeverity::info, "Chart data not loaded"}};
  Published<std::string> chartDataSource{*this, "unavailable"};
  Published<DiagnosticStatus> streamingStatus{*this, {DiagnosticSeverity::info, "Streaming idle"}};
  Published<std::map<std::string, StreamQuote>> liveQuotes{*this, {}, [this] { recomputeTickerTape(); }};
  Published<std::string> selectedChartTicker{*this, "AAPL", [this] { recomputeTickerTape(); }};
  Published<std::string> selectedChartInterval{*this, "1d"};
  Published<ChartPresentation> selectedChartPresentation{*this, ChartPresentation::candles};
  // Every write stores the raw value under kChartRendererDefaultsKey.
  Published<ChartRenderer> chartRenderer{*this, chartRendererFromPreference(storedRendererPreference()),
                                         [this] { storeRendererPreference(); }};
  Published<std::vector<MarketCandle>> chartCandles{*this, {}};
  // Set by applyChartResponse, cleared by a load that clears the chart.
  Published<std::optional<ChartCandlesSubject>> chartCandlesSubject{*this, std::nullopt};
  Published<bool> replayModeEnabled{*this, false};
  Published<bool> replayIsPlaying{*this, false};
  Published<int> replayCursorIndex{*this, 0};
  Published<int> replaySpeed{*this, 1};
  Published<DiagnosticStatus> replayStatus{*this, {DiagnosticSeverity::info, "Replay idle"}};
  Published<std::string> replayTradeQuantity{*this, "10"};
  // In the order opened; held in memory only, through replays and loads alike.
  Published<std::vector<ChartReplayTrade>> replayTrades{*this, {}};
  Published<DiagnosticStatus> replayTradeStatus{*this, {DiagnosticSeverity::info, "Replay simulator idle"}};
  Published<ChartScale> selectedChartScale{*this, ChartScale::linear};
  Published<std::set<ChartIndicator>> selectedChartIndicators{
      *this, {ChartIndicator::sma20, ChartIndicator::sma50, ChartIndicator::sma200}};
  // In stored order; the drawing toolbar edits it in place and charts draw displayedDrawings() of it.
  Published<std::vector<ChartDrawing>> interactiveDrawings{*this, {}};
  // In the order chosen; the engine computes them on demand, nothing computed is kept.
  Published<std::vector<ChartStudyConfig>> selectedStudies{*this, {}};
  // Every write drops the origins of levels no longer held.
  Published<std::vector<double>> chartSupportLevels{*this, {}, [this] { pruneLevelOrigins(); }};
  // The bar each level added from a candle was read from; a typed level has none.
  Published<std::vector<ChartLevelOrigin>> chartSupportLevelOrigins{*this, {}};
  Published<std::vector<ChartTrendLine>> chartTrendLines{*this, {}};
  Published<std::vector<FibonacciRetracement>> chartFibonacciRetracements{*this, {}};
  // Read from the store's defaults when the store is made ("SPY" when none is kept); a write that
  // changes it is kept there.
  Published<std::string> benchmarkOverlay{*this, storedComparisonSymbol(), [this] { storeComparisonSymbol(); }};
  Published<std::vector<MarketCandle>> comparisonCandles{*this, {}};
  Published<DiagnosticStatus> comparisonStatus{*this, {DiagnosticSeverity::info, "Comparison idle"}};
  Published<bool> showRecommendationMarkers{*this, true};
  // Said on the chart while `shown` is still the selected ticker; set by the coordinator.
  Published<std::optional<ChartTickerHandOver>> tickerHandOver{*this, std::nullopt};
  // Read from the store's defaults once, when the store is made.
  Published<std::vector<ChartLayout>> savedChartLayouts{*this, loadChartLayouts(userDefaults_)};
  // The text of the last failed layout write; not announced.
  std::optional<std::string> layoutPersistenceError;
  Published<std::vector<RollingMetricPoint>> rsiPoints{*this, {}};
  Published<std::vector<RollingMetricPoint>> macdPoints{*this, {}};

  UserDefaults &userDefaults() const { return userDefaults_; }

  // Keeps both lists as given; keeps the selected ticker when it is among the sorted, de-duplicated
  // union of both, else selects the union's first ticker, or "AAPL" when the union is empty.
  void updateMarketContext(std::vector<std::string> watchlistTickers, std::vector<std::string> recommendationTickers);
  // The selected ticker (even an empty one), the recommendation and the watchlist tickers, sorted, unique.
  std::vector<std::string> chartTickerOptions() const;
  // Six fixed symbols, the chart ticker options and the comparison symbol: sorted, unique, without
  // empty texts and without the selected ticker.
  std::vector<std::string> comparisonTickerOptions() const;
  // The live quotes of the first eight ticker options, in option order; not announced.
  const std::vector<StreamQuote> &tickerTape() const { return tickerTape_; }
  void recomputeTickerTape();

  // "Loading <ticker> <interval>…"; with `clearExisting` the candles, their source and the comparison
  // candles are cleared too, and the comparison waits for the new candles.
  void beginChartLoad(bool clearExisting);
  // A load begun for the selected ticker and interval has not ended yet.
  bool isChartLoading() const;
  // The last load failed and the candles shown are those of an earlier one: not current.
  bool showsEarlierChart() const;
  // Candles are shown and were loaded for exactly this ticker and interval.
  bool holdsCandlesOf(std::string_view ticker, std::string_view interval) const;
  // Takes the candles and source; the status names the data warning, the count, or the lack of candles.
  void applyChartResponse(const MarketCandlesResponse &response);
  // Replaces the candles, recomputes the RSI then the MACD series, then brings the replay in line.
  void setChartData(std::vector<MarketCandle> candles);
  // The candles outside replay; in replay those up to the clamped cursor.
  std::vector<MarketCandle> displayedChartCandles() const;
  // The cut every shown object goes through: live nothing, in replay all dated after the last
  // displayed candle. Each displayed… reading below applies it.
  ChartReplayCut replayCut() const;
  // The load's status line; in replay its candle count is that of the displayed candles.
  DiagnosticStatus displayedChartDataStatus() const;
  // The comparison's status line; in replay its count of indexed points is that of the displayed
  // comparison candles.
  DiagnosticStatus displayedComparisonStatus() const;
  std::vector<double> displayedSupportLevels() const;
  std::vector<ChartTrendLine> displayedTrendLines() const;
  std::vector<FibonacciRetracement> displayedFibonacciRetracements() const;
  // The drawings a user sees and edits, in stored order (of every symbol).
  std::vector<ChartDrawing> displayedDrawings() const;
  // Of those, what the selected ticker's chart paints, in painting order.
  std::vector<ChartDrawing> renderedDrawings() const;
  // Takes the symbol and its candles; the status counts the points they index to.
  void setComparisonData(std::string symbol, std::vector<MarketCandle> candles);
  // Outside replay the comparison candles; in replay those dated at or before the last displayed
  // candle (none when that date does not read; candles whose own date does not read are left out).
  std::vector<MarketCandle> displayedComparisonCandles() const;
  // False when the comparison symbol is the selected ticker or either displayed series indexes to
  // no point.
  bool canRenderDisplayedComparison() const;

  // The quote stored under exactly `ticker`, or nothing.
  std::optional<StreamQuote> liveQuote(std::string_view ticker) const;
  // "Connecting <source> stream...".
  void setStreamConnecting(std::string_view source);
  // Stores each quote under its ticker, then states how many live quotes are degraded, if any.
  void applyStreamUpdate(const MarketStreamEvent &event);

  // The store's candle date reader: "yyyy-MM-dd" at midnight GMT, then an internet date-time.
  static std::optional<Date> parseCandleDate(std::string_view text);
  // The RSI and MACD as the chart shows them: in replay only the points through the last displayed
  // candle's date (none without one).
  std::vector<RollingMetricPoint> displayedRSIPoints() const;
  std::vector<RollingMetricPoint> displayedMACDPoints() const;

  // ---- bar replay (ChartStoreReplay.cpp) ----
  // The replay cursor limited to the candles: 0 … count − 1, and 0 with fewer than two candles.
  int clampedReplayCursor() const;
  // At `index`, or a third of the way in; throws ChartReplayError (fewer than two candles also end replay).
  void startReplay(std::optional<int> index = std::nullopt);
  // These four never throw; when replay cannot start, the status line says why.
  void toggleReplayPlayback();
  void seekReplay(int index);
  void stepReplayForward();
  void stepReplayBackward();
  // The once-a-second tick; does nothing unless playing.
  void advanceReplayTick();
  // 1, 2, 5 or 10 bars per tick; throws ChartReplayError::invalidSpeed.
  void setReplaySpeed(int speed);
  // Shows every candle again; warns the simulator's line while a position stays open.
  void returnReplayToLive();
  // Called after new candles are set.
  void normalizeReplayAfterDataChange();

  // ---- replay trades ----
  // At the current candle's close, with `quantityText` or else `replayTradeQuantity`; throws
  // ChartReplayTradeError.
  void placeReplayTrade(ChartReplayTrade::Side side, std::optional<std::string> quantityText = std::nullopt);
  // At the current candle's close; a position of another ticker than the chart's is not closed
  // (noOpenPosition). Throws ChartReplayTradeError.
  void closeReplayTrade();
  std::optional<ChartReplayTrade> openReplayTrade() const;
  std::vector<ChartReplayTrade> closedReplayTrades() const;
  double replayClosedPnL() const;
  // 0 outside replay and while the chart shows another ticker than the open position's.
  double replayUnrealizedPnL() const;
  std::optional<double> replayWinRate() const;

  // ---- price levels, trend lines, retracements (ChartStoreAnnotations.cpp) ----
  // Throws ChartLevelError. A typed level is read from no bar.
  void addSupportLevel(double price);
  void removeSupportLevel(double price);
  // The candle's high, low and close, each remembered as read from that candle; returns the
  // refusals in that order.
  std::vector<ChartLevelError> addQuickLevels(const MarketCandle &candle);
  // These four throw ChartDrawingError.
  void addTrendLine(ChartTrendLine line);
  // From the first to the last candle shown (in replay, the cursor's: never a bar still to come).
  void addCloseTrendLine();
  void addFibonacciRetracement(FibonacciRetracement retracement);
  // Over the last max(2, lookback) candles shown.
  void addRecentRangeFibonacci(int lookback);
  void removeTrendLine(std::string_view id);
  void removeFibonacciRetracement(std::string_view id);

  // ---- saved layouts (ChartStoreLayouts.cpp) ----
  // Saves the current settings under the trimmed name, replacing the first layout of exactly that
  // name or appending; false for a blank name. True even when the write failed (layoutPersistenceError).
  bool saveCurrentLayout(std::string_view name);
  // Copies the layout's settings into the store and marks the comparison as needing a refresh;
  // loads nothing and validates nothing.
  void applyLayout(const ChartLayout &layout);
  // Removes every layout of exactly that name, then writes (also when none matched).
  void deleteLayout(std::string_view id);

private:
  DiagnosticStatus loadingStatus() const;
  // "<source> · <n> candles · fetched <when>" of the last successful load.
  DiagnosticStatus loadedStatus(std::size_t candleCount) const;
  DiagnosticStatus comparisonLoadedStatus(std::size_t pointCount) const;
  void persistLayouts();
  void pruneLevelOrigins();
  std::optional<std::string> storedRendererPreference() const;
  void storeRendererPreference();
  std::string storedComparisonSymbol() const;
  void storeComparisonSymbol();
  ChartReplayState replayState() const;
  // Writes the fields that changed and the status line, then throws the refusal, if any.
  void publishReplay(const ChartReplayOutcome &outcome);
  // Writes the status line; the trades only when nothing was refused, else throws the refusal.
  void publishReplayTrades(ChartReplayTradeOutcome outcome);

  std::vector<std::string> watchlistTickers_;
  std::vector<std::string> recommendationTickers_;
  std::vector<StreamQuote> tickerTape_;
  std::string loadedFetched_;
};

} // namespace lv
