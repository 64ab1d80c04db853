// The chart store on its own: renderer preference, context and options, tape, load statuses, quotes, comparison.
#include "app/core/ChartStore.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "tests/app/core/CoordinatorRig.hpp" // readable statuses

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace lv {
namespace {

// Drives chart stores through their setters and load calls and checks the values and status lines
// they expose. Most tests walk a table of cases and give each row its own defaults and store, so
// no row sees what another left behind; the stream test does the opposite and feeds one store a
// sequence whose later results depend on the earlier steps. The helpers build flat candles, with
// one value for all four prices, and quotes at a fixed price, so that only dates, closes, tickers
// and quality flags decide an outcome.
MarketCandle dayCandle(std::string date, double close) { return {std::move(date), close, close, close, close, 100, std::nullopt}; }

// The degraded flag has three states, and the tests use them all: nothing, false and true. Nothing
// counts as a healthy quote, just as false does.
StreamQuote quoteOf(std::string ticker, std::optional<bool> degraded = std::nullopt,
                    std::optional<std::string> warning = std::nullopt, std::string source = "Yahoo Finance direct") {
  StreamQuote quote;
  quote.ticker = std::move(ticker);
  quote.price = 100;
  quote.source = std::move(source);
  quote.degraded = degraded;
  quote.warning = std::move(warning);
  return quote;
}

// The order is kept, so a comparison with the result checks the order of the tape as well as its
// content.
std::vector<std::string> tickersOf(const std::vector<StreamQuote> &quotes) {
  std::vector<std::string> tickers;
  for (const auto &quote : quotes)
    tickers.push_back(quote.ticker);
  return tickers;
}

TEST(ChartStore, StartsFromItsInitialState) {
  UserDefaults defaults;
  ChartStore store(defaults);
  // The addresses are compared: the store must work on the caller's own defaults object, since a
  // copy would keep later preference writes from reaching it.
  EXPECT_EQ(&store.userDefaults(), &defaults);
  EXPECT_TRUE(store.realtimeStreamingEnabled());
  EXPECT_EQ(store.realtimeDataSource(), "Live quotes");
  EXPECT_EQ(store.chartDataStatus(), (DiagnosticStatus{DiagnosticSeverity::info, "Chart data not loaded"}));
  EXPECT_EQ(store.chartDataSource(), "unavailable");
  EXPECT_EQ(store.streamingStatus(), (DiagnosticStatus{DiagnosticSeverity::info, "Streaming idle"}));
  EXPECT_EQ(store.selectedChartTicker(), "AAPL");
  EXPECT_EQ(store.selectedChartInterval(), "1d");
  EXPECT_EQ(store.selectedChartPresentation(), ChartPresentation::candles);
  EXPECT_EQ(store.replayStatus(), (DiagnosticStatus{DiagnosticSeverity::info, "Replay idle"}));
  EXPECT_EQ(store.replayTradeQuantity(), "10");
  EXPECT_EQ(store.replaySpeed(), 1);
  EXPECT_EQ(store.replayTradeStatus(), (DiagnosticStatus{DiagnosticSeverity::info, "Replay simulator idle"}));
  EXPECT_EQ(store.selectedChartScale(), ChartScale::linear);
  // The indicators are compared as a set, so the order in which they were switched on plays no
  // part.
  EXPECT_EQ(store.selectedChartIndicators(),
            (std::set{ChartIndicator::sma20, ChartIndicator::sma50, ChartIndicator::sma200}));
  EXPECT_EQ(store.benchmarkOverlay(), "SPY");
  EXPECT_EQ(store.comparisonStatus(), (DiagnosticStatus{DiagnosticSeverity::info, "Comparison idle"}));
  EXPECT_TRUE(store.showRecommendationMarkers());
  EXPECT_EQ(store.layoutPersistenceError, std::nullopt);
  EXPECT_TRUE(store.tickerTape().empty());
}

// Only the exact text "native" selects the native renderer. Everything else, be it a missing
// value, another letter case, an unknown text or a value that is no text, falls back to the
// interactive one without an error.
TEST(ChartStore, TheRendererComesFromItsPreferenceAndEveryChoiceIsStored) {
  struct Case {
    const char *description;
    // Nothing means that the key is never written, which is a different case from a stored value
    // that cannot be used.
    std::optional<DefaultsValue> stored;
    ChartRenderer renderer;
  };
  const Case cases[] = {
      {"nothing stored", std::nullopt, ChartRenderer::interactive},
      {"the older web renderer text", std::string("tradingView"), ChartRenderer::interactive},
      {"native", std::string("native"), ChartRenderer::native},
      {"interactive", std::string("interactive"), ChartRenderer::interactive},
      {"another letter case", std::string("Native"), ChartRenderer::interactive},
      {"an unknown text", std::string("metal"), ChartRenderer::interactive},
      {"not a text", true, ChartRenderer::interactive},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    UserDefaults defaults;
    if (c.stored)
      defaults.set(kChartRendererDefaultsKey, *c.stored);
    ChartStore store(defaults);
    EXPECT_EQ(store.chartRenderer(), c.renderer);
    // An unusable value must survive the reading as it is: "metal" gives the interactive renderer,
    // yet "metal" stays in the defaults until someone chooses a renderer.
    EXPECT_EQ(defaults.value(kChartRendererDefaultsKey), c.stored) << "reading writes nothing back";

    store.chartRenderer.set(ChartRenderer::native);
    EXPECT_EQ(defaults.textValue(kChartRendererDefaultsKey), "native");
    // The renderer is native by now in every row, so this write is a real change even where the
    // store began as interactive.
    store.chartRenderer.set(ChartRenderer::interactive);
    EXPECT_EQ(defaults.textValue(kChartRendererDefaultsKey), "interactive");
    // A second store on the same defaults shows that the stored text alone carries the choice
    // over.
    ChartStore reopened(defaults);
    EXPECT_EQ(reopened.chartRenderer(), ChartRenderer::interactive);
  }
}

// The chart options are the two lists merged, sorted and freed of duplicates. A selection outside
// them gives way to their first entry, or to AAPL when both lists are empty.
TEST(ChartStore, TheContextPicksTheTickerAndTheOptions) {
  struct Case {
    const char *description;
    std::string selected;
    std::vector<std::string> watchlist;
    std::vector<std::string> recommendations;
    std::string ticker;
    int announcements; // writes of the selected ticker
    std::vector<std::string> chartOptions;
    // These are the chart options and a fixed group of six funds and currency pairs, sorted, each
    // once, without the selected ticker.
    std::vector<std::string> comparisonOptions;
  };
  // For example, the watchlist MSFT, AMD and the recommendations AMD, ZM merge to AMD, MSFT, ZM.
  // TSLA is not among them, so AMD is selected, and AMD then drops out of the comparison options.
  // In the last row " aapl" sorts first because a space comes before the letters.
  const Case cases[] = {
      {"both lists empty select AAPL over another ticker",
       "TSLA",
       {},
       {},
       "AAPL",
       1,
       {"AAPL"},
       {"BTC-USD", "DIA", "ETH-USD", "IWM", "QQQ", "SPY"}},
      {"a listed ticker stays, written nowhere",
       "NVDA",
       {"MSFT", "NVDA"},
       {"AMD"},
       "NVDA",
       0,
       {"AMD", "MSFT", "NVDA"},
       {"AMD", "BTC-USD", "DIA", "ETH-USD", "IWM", "MSFT", "QQQ", "SPY"}},
      {"an unlisted ticker gives way to the sorted first, not the watchlist's first",
       "TSLA",
       {"MSFT", "AMD"},
       {"AMD", "ZM"},
       "AMD",
       1,
       {"AMD", "MSFT", "ZM"},
       {"BTC-USD", "DIA", "ETH-USD", "IWM", "MSFT", "QQQ", "SPY", "ZM"}},
      {"an empty selection is re-picked",
       "",
       {"SPY", "IBM"},
       {},
       "IBM",
       1,
       {"IBM", "SPY"},
       {"BTC-USD", "DIA", "ETH-USD", "IWM", "QQQ", "SPY"}},
      {"lists are kept as given: untrimmed tickers are options of their own",
       "AAPL",
       {" aapl", "AAPL"},
       {},
       "AAPL",
       0,
       {" aapl", "AAPL"},
       {" aapl", "BTC-USD", "DIA", "ETH-USD", "IWM", "QQQ", "SPY"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    UserDefaults defaults;
    ChartStore store(defaults);
    // This write comes before the spy is connected, so the spy counts only what the context update
    // itself announces.
    store.selectedChartTicker.set(c.selected);
    QSignalSpy changes(&store, &ObservableStore::changed);
    store.updateMarketContext(c.watchlist, c.recommendations);
    EXPECT_EQ(store.selectedChartTicker(), c.ticker);
    // A selection that stays valid must not be written again, or listeners would be told of a
    // change that did not happen.
    EXPECT_EQ(changes.count(), c.announcements);
    EXPECT_EQ(store.chartTickerOptions(), c.chartOptions);
    EXPECT_EQ(store.comparisonTickerOptions(), c.comparisonOptions);
  }
}

TEST(ChartStore, AnEmptyTickerSortsFirstAndTheOverlayJoinsTheComparisonOptions) {
  UserDefaults defaults;
  ChartStore store(defaults);
  store.updateMarketContext({"MSFT"}, {"AMD"});
  // The selected ticker belongs to the chart options even when neither list has it, and it joins
  // them without a new context update. The empty text sorts before any other.
  store.selectedChartTicker.set("");
  EXPECT_EQ(store.chartTickerOptions(), (std::vector<std::string>{"", "AMD", "MSFT"}));
  // The overlay is an option of its own although no list names it. SPY, the overlay until now,
  // remains because it is in the fixed group, and "^GSPC" comes last because the caret sorts after
  // the capital letters.
  store.benchmarkOverlay.set("^GSPC");
  EXPECT_EQ(store.comparisonTickerOptions(),
            (std::vector<std::string>{"AMD", "BTC-USD", "DIA", "ETH-USD", "IWM", "MSFT", "QQQ", "SPY", "^GSPC"}))
      << "no empty text";
  // The chart's own ticker is taken out even if it belongs to the fixed group, so SPY disappears
  // here.
  store.selectedChartTicker.set("SPY");
  EXPECT_EQ(store.comparisonTickerOptions(),
            (std::vector<std::string>{"AMD", "BTC-USD", "DIA", "ETH-USD", "IWM", "MSFT", "QQQ", "^GSPC"}))
      << "never the chart's own ticker";
}

TEST(ChartStore, TheTickerTapeShowsQuotesOfTheFirstEightOptionsOnly) {
  UserDefaults defaults;
  ChartStore store(defaults);
  // Ten options in sorted order put T01 to T08 on the tape and leave T09 and T10 outside.
  store.updateMarketContext({"T01", "T02", "T03", "T04", "T05", "T06", "T07", "T08", "T09", "T10"}, {});
  // The rest of the test stands on this. If the initial AAPL were still selected, it would join
  // the options, sort first and push T08 out of the first eight.
  ASSERT_EQ(store.selectedChartTicker(), "T01");
  // Both quotes are stored although the tape stays empty; the later steps bring them into view
  // without a new stream event.
  store.applyStreamUpdate({{quoteOf("T09"), quoteOf("T10")}});
  EXPECT_TRUE(store.tickerTape().empty()) << "the ninth and tenth options are never on the tape";

  // The quotes arrive as T03, T01 but are shown as T01, T03. The quote for "t02" matches no
  // option, because the letter case counts.
  store.applyStreamUpdate({{quoteOf("T03"), quoteOf("T01"), quoteOf("t02")}});
  EXPECT_EQ(tickersOf(store.tickerTape()), (std::vector<std::string>{"T01", "T03"})) << "in option order, exact tickers";

  // The options are now T03 and T09 only. T01 leaves the tape with its option, while T09 shows the
  // quote from the first event.
  store.updateMarketContext({"T09"}, {"T03"});
  EXPECT_EQ(store.selectedChartTicker(), "T03");
  EXPECT_EQ(tickersOf(store.tickerTape()), (std::vector<std::string>{"T03", "T09"})) << "rebuilt with the context";
  // Selecting T10 makes it a third option, so its stored quote appears at once.
  store.selectedChartTicker.set("T10");
  EXPECT_EQ(tickersOf(store.tickerTape()), (std::vector<std::string>{"T03", "T09", "T10"})) << "rebuilt with the ticker";
  EXPECT_EQ(store.liveQuote("T10"), quoteOf("T10"));
  // The lookup takes the ticker exactly as given and neither folds the letter case nor trims
  // spaces.
  EXPECT_EQ(store.liveQuote("t10"), std::nullopt);
  EXPECT_EQ(store.liveQuote(" T10"), std::nullopt);
}

// Each response replaces the candles, the source and the cursor, whatever its quality; the quality
// only decides the severity and text of the status line.
TEST(ChartStore, ALoadReportsItsResponse) {
  MarketDataProvenance observed{"Yahoo Finance chart API", "observed", "2025-08-26T09:00:00Z", "2025-08-25T00:00:00Z", ""};
  const std::vector<MarketCandle> two = {dayCandle("2025-08-22", 10), dayCandle("2025-08-25", 11)};
  struct Case {
    const char *description;
    MarketCandlesResponse response;
    DiagnosticStatus status;
  };
  // Nothing for the degraded flag or the warning stands for a provider that said nothing about the
  // quality of its answer.
  auto response = [](std::string source, std::vector<MarketCandle> candles, std::optional<MarketDataProvenance> provenance,
                     std::optional<bool> degraded = std::nullopt, std::optional<std::string> warning = std::nullopt) {
    MarketCandlesResponse made;
    made.ticker = "AAPL";
    made.interval = "1d";
    made.source = std::move(source);
    made.candles = std::move(candles);
    made.provenance = std::move(provenance);
    made.degraded = degraded;
    made.warning = std::move(warning);
    return made;
  };
  // This copy differs from the observed provenance in its status alone, so that field is what
  // turns the same two candles from a success into a warning.
  MarketDataProvenance synthetic = observed;
  synthetic.status = "synthetic";
  // The row "Stale answer" is synthetic and degraded at once and still shows the response's own
  // text, so that text outranks the general sentences. Missing provenance is no warning; it only
  // leaves the fetch time unavailable.
  const Case cases[] = {
      {"candles with provenance",
       response("Yahoo Finance direct", two, observed),
       // The stamp is shown as a date and time of the reader's locale and zone, never as the raw stamp.
       {DiagnosticSeverity::success,
        "Yahoo Finance direct \u00B7 2 candles \u00B7 fetched " + Fmt::shortDateTime("2025-08-26T09:00:00Z")}},
      {"candles without provenance",
       response("Yahoo Finance direct", two, std::nullopt),
       {DiagnosticSeverity::success, "Yahoo Finance direct \u00B7 2 candles \u00B7 fetched time unavailable"}},
      {"no candles and no warning", response("Yahoo Finance direct", {}, observed),
       {DiagnosticSeverity::warning, "Provider returned no chart candles"}},
      {"the response's own warning comes first", response("Yahoo Finance direct", two, synthetic, true, "Stale answer"),
       {DiagnosticSeverity::warning, "Stale answer"}},
      {"synthetic provenance", response("Yahoo Finance direct", two, synthetic),
       {DiagnosticSeverity::warning, "Synthetic chart data — not observed market prices."}},
      {"degraded, still applied", response("Yahoo Finance direct", two, observed, true),
       {DiagnosticSeverity::warning, "Market provider returned degraded chart data."}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    UserDefaults defaults;
    ChartStore store(defaults);
    // The store starts with an older candle, so an empty response has something to clear and
    // cannot pass by leaving the store untouched.
    store.chartCandles.set({dayCandle("2020-01-01", 1)});
    store.applyChartResponse(c.response);
    EXPECT_EQ(store.chartDataStatus(), c.status);
    EXPECT_EQ(store.chartDataSource(), c.response.source);
    EXPECT_EQ(store.chartCandles(), c.response.candles);
    // Two candles put the cursor on index 1; without candles it rests on 0, not on -1.
    EXPECT_EQ(store.replayCursorIndex(), c.response.candles.empty() ? 0 : 1) << "the cursor on the last candle";
  }
}

// Without clearing, the old candles, their source and the comparison stay in place while the new
// load runs, and only the chart status changes.
TEST(ChartStore, StartingALoadClearsOnlyWhenAsked) {
  UserDefaults defaults;
  for (const bool clear : {false, true}) {
    SCOPED_TRACE(clear);
    ChartStore store(defaults);
    store.selectedChartTicker.set("^GSPC");
    store.selectedChartInterval.set("1h");
    // The source is set by hand because the call below takes candles only.
    store.chartDataSource.set("Yahoo Finance direct");
    store.setChartData({dayCandle("2025-08-22", 10), dayCandle("2025-08-25", 11)});
    store.setComparisonData("SPY", {dayCandle("2025-08-22", 5)});
    store.beginChartLoad(clear);
    EXPECT_EQ(store.chartDataStatus(), (DiagnosticStatus{DiagnosticSeverity::info, "Loading ^GSPC 1h\u2026"}));
    EXPECT_EQ(store.chartDataSource(), clear ? "unavailable" : "Yahoo Finance direct");
    EXPECT_EQ(store.chartCandles().size(), clear ? 0u : 2u);
    EXPECT_EQ(store.comparisonCandles().size(), clear ? 0u : 1u);
    // Once the main candles are gone, the comparison line says what it waits for; otherwise it
    // still reports the one point it had.
    EXPECT_EQ(store.comparisonStatus().message,
              clear ? "Comparison waits for primary chart data" : "Compare SPY loaded with 1 indexed points");
  }
}

// The store remembers for each ticker whether its last quote was degraded, so a healthy quote for
// one ticker does not hide the trouble of another.
TEST(ChartStore, DegradedQuotesAreCountedAcrossEvents) {
  struct Step {
    std::vector<StreamQuote> quotes;
    DiagnosticStatus status;
    std::string source;
  };
  // After AAPL and a degraded MSFT the line reads 1 of 2, and a degraded AMD makes it 2 of 3. The
  // sixth event clears both. A healthy line counts the quotes of the latest event, hence 2 and
  // then 0 with three tickers known, while a degraded line counts all known tickers. An empty
  // source or an event without quotes leaves the source as it was.
  const Step steps[] = {
      {{quoteOf("AAPL")}, {DiagnosticSeverity::info, "Polling 1 symbols \u00B7 provider quotes cached up to 120s"}, "Yahoo Finance direct"},
      {{quoteOf("MSFT", true, "Stale quote", "Cache")}, {DiagnosticSeverity::warning, "1 of 2 symbols degraded: Stale quote"}, "Cache"},
      {{quoteOf("AAPL", false, std::nullopt, "")}, {DiagnosticSeverity::warning, "1 of 2 symbols degraded: Stale quote"},
       "Cache"},
      {{quoteOf("AMD", true)}, {DiagnosticSeverity::warning, "2 of 3 symbols degraded: Degraded quote data"}, "Yahoo Finance direct"},
      {{}, {DiagnosticSeverity::warning, "2 of 3 symbols degraded: Degraded quote data"}, "Yahoo Finance direct"},
      {{quoteOf("AMD"), quoteOf("MSFT", false, "ignored")}, {DiagnosticSeverity::info, "Polling 2 symbols \u00B7 provider quotes cached up to 120s"},
       "Yahoo Finance direct"},
      {{}, {DiagnosticSeverity::info, "Polling 0 symbols \u00B7 provider quotes cached up to 120s"}, "Yahoo Finance direct"},
  };
  UserDefaults defaults;
  // One store serves all steps, so the rows cannot be reordered or run alone without changing the
  // expected counts.
  ChartStore store(defaults);
  for (std::size_t index = 0; index < std::size(steps); ++index) {
    SCOPED_TRACE(index);
    store.applyStreamUpdate({steps[index].quotes});
    EXPECT_EQ(store.streamingStatus(), steps[index].status);
    EXPECT_EQ(store.realtimeDataSource(), steps[index].source);
  }
  // Repeated tickers replace their earlier quote: AAPL, MSFT and AMD came twice each and make
  // three entries.
  EXPECT_EQ(store.liveQuotes().size(), 3u);
  store.setStreamConnecting("Yahoo Finance direct polling");
  EXPECT_EQ(store.streamingStatus(),
            (DiagnosticStatus{DiagnosticSeverity::info, "Connecting Yahoo Finance direct polling stream..."}));
}

// A date that cannot be read costs only its own point, whereas a single close that is not positive
// makes the whole series unusable.
TEST(ChartStore, ComparisonDataCountsIndexedPoints) {
  struct Case {
    const char *description;
    std::vector<MarketCandle> candles;
    DiagnosticStatus status;
  };
  // Month 13 is no date, so three candles give two points. The zero close gives a warning although
  // the candle before it is fine.
  const Case cases[] = {
      {"fewer points than candles",
       {dayCandle("2025-08-22", 10), dayCandle("2025-13-01", 11), dayCandle("2025-08-25", 12)},
       {DiagnosticSeverity::success, "Compare ^GSPC loaded with 2 indexed points"}},
      {"no candles", {}, {DiagnosticSeverity::warning, "Compare ^GSPC loaded, but it has no usable positive close series"}},
      {"a zero close",
       {dayCandle("2025-08-22", 10), dayCandle("2025-08-25", 0)},
       {DiagnosticSeverity::warning, "Compare ^GSPC loaded, but it has no usable positive close series"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    UserDefaults defaults;
    ChartStore store(defaults);
    // Setting the data also makes its ticker the overlay, so no separate write of the overlay is
    // needed.
    store.setComparisonData("^GSPC", c.candles);
    EXPECT_EQ(store.benchmarkOverlay(), "^GSPC");
    EXPECT_EQ(store.comparisonCandles(), c.candles) << "kept even when unusable";
    EXPECT_EQ(store.comparisonStatus(), c.status);
  }
}

TEST(ChartStore, TheComparisonShowsOnlyWhenBothDisplayedSeriesIndex) {
  const std::vector<MarketCandle> main = {dayCandle("2025-08-20", 10), dayCandle("2025-08-21", 11),
                                          dayCandle("2025-08-22", 12)};
  // The candles differ from the main series on purpose: one carries a time of day, one lies a day
  // past the main series and one has no readable date.
  const std::vector<MarketCandle> compared = {dayCandle("2025-08-20", 50), dayCandle("2025-08-21T16:00:00Z", 51),
                                              dayCandle("2025-08-22", 52), dayCandle("2025-08-23", 53),
                                              dayCandle("someday", 54)};
  struct Case {
    const char *description;
    std::string ticker;
    std::string overlay;
    std::vector<MarketCandle> main;
    std::vector<MarketCandle> compared;
    std::optional<int> replayCursor; // nothing: outside replay
    // This count and the answer below are separate: outside replay all five candles are handed out
    // even where the comparison must not be drawn.
    std::size_t shownComparison;
    bool renders;
  };
  // Cursor 1 ends the replay at 2025-08-21. Only the candle of 2025-08-20 is shown, because the
  // one stamped 16:00 on the 21st is later than that date. Cursor 2 adds this one and the candle
  // of the 22nd, which makes three, and cursor 40 is held at 2. If the cursor's own date cannot be
  // read, there is no limit to compare with and nothing is shown.
  const Case cases[] = {
      {"both series index", "AAPL", "SPY", main, compared, std::nullopt, 5, true},
      {"the overlay is the ticker itself", "SPY", "SPY", main, compared, std::nullopt, 5, false},
      {"the main series has a bad close", "AAPL", "SPY", {dayCandle("2025-08-20", 10), dayCandle("2025-08-21", -1)},
       compared, std::nullopt, 5, false},
      {"no main candles", "AAPL", "SPY", {}, compared, std::nullopt, 5, false},
      {"no usable comparison", "AAPL", "SPY", main, {dayCandle("2025-08-20", 0)}, std::nullopt, 1, false},
      {"replay: comparison candles through the cursor's day, unreadable dates left out",
       "AAPL", "SPY", main, compared, 1, 1, true},
      {"replay at the last candle", "AAPL", "SPY", main, compared, 2, 3, true},
      {"replay with a cursor past the end is clamped", "AAPL", "SPY", main, compared, 40, 3, true},
      {"replay when the last shown candle's date does not read", "AAPL", "SPY",
       {dayCandle("2025-08-20", 10), dayCandle("later", 11)}, compared, 1, 0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    UserDefaults defaults;
    ChartStore store(defaults);
    store.selectedChartTicker.set(c.ticker);
    store.setChartData(c.main);
    store.setComparisonData(c.overlay, c.compared);
    // Replay is set up last because setting the chart data moves the cursor to the last candle and
    // would overwrite a cursor set earlier.
    if (c.replayCursor) {
      store.replayModeEnabled.set(true);
      store.replayCursorIndex.set(*c.replayCursor);
    }
    EXPECT_EQ(store.displayedComparisonCandles().size(), c.shownComparison);
    EXPECT_EQ(store.canRenderDisplayedComparison(), c.renders);
  }
}

// A replay draws the bars up to its cursor: the status lines count what is drawn, not what was loaded.
TEST(ChartStore, InReplayTheStatusLinesCountTheDrawnBars) {
  // The series has 126 daily candles from 2025-03-01 to 2025-07-04. Each is 86400 seconds after
  // the one before, so every date is distinct and readable and every candle gives an indexed
  // point.
  std::vector<MarketCandle> loaded;
  for (int i = 0; i < 126; ++i)
    loaded.push_back(dayCandle(formatDayGMT(dateFromUnixSeconds(1740787200.0 + 86400.0 * i)), 100 + i));
  struct Case {
    const char *description;
    std::optional<int> replayCursor; // nothing: outside replay
    const char *chart;
    const char *comparison;
  };
  // The cursor is an index counted from zero, so cursor 47 draws the bars 0 to 47, which are 48.
  const Case cases[] = {
      {"live", std::nullopt, "Yahoo Finance \u00B7 126 candles \u00B7 fetched time unavailable",
       "Compare QQQ loaded with 126 indexed points"},
      {"replay at bar 48", 47, "Yahoo Finance \u00B7 48 candles \u00B7 fetched time unavailable",
       "Compare QQQ loaded with 48 indexed points"},
      {"replay at the first bar", 0, "Yahoo Finance \u00B7 1 candles \u00B7 fetched time unavailable",
       "Compare QQQ loaded with 1 indexed points"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    UserDefaults defaults;
    ChartStore store(defaults);
    store.selectedChartTicker.set("AAPL");
    MarketCandlesResponse response;
    response.source = "Yahoo Finance";
    response.candles = loaded;
    store.applyChartResponse(response);
    // The same candles serve as the comparison, so both lines must arrive at the same count for
    // every cursor.
    store.setComparisonData("QQQ", loaded);
    if (c.replayCursor) {
      store.replayModeEnabled.set(true);
      store.replayCursorIndex.set(*c.replayCursor);
    }
    EXPECT_EQ(store.displayedChartDataStatus().message, c.chart);
    EXPECT_EQ(store.displayedComparisonStatus().message, c.comparison);
    // Replay changes only the displayed lines; the stored status keeps the count of the load,
    // ready for when replay ends.
    EXPECT_EQ(store.comparisonStatus().message, "Compare QQQ loaded with 126 indexed points") << "the load's own line";
  }
}

// The cursor is held between 0 and the last index, and the shown part always starts at the first
// candle. With five candles, -3 becomes 0 and shows one, and 9 becomes 4 and shows five.
TEST(ChartStore, ReplayShowsCandlesThroughTheClampedCursor) {
  struct Case {
    const char *description;
    std::size_t candles;
    bool replay;
    int cursor;
    std::size_t shown;
  };
  const Case cases[] = {
      {"outside replay every candle", 5, false, 1, 5},  {"replay through the cursor", 5, true, 1, 2},
      {"a cursor below zero shows the first", 5, true, -3, 1}, {"a cursor past the end shows all", 5, true, 9, 5},
      {"one candle", 1, true, 4, 1},                      {"no candles", 0, true, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    UserDefaults defaults;
    ChartStore store(defaults);
    std::vector<MarketCandle> candles;
    // The number is appended to "2025-08-1", which gives the days 10 to 14 here; more than ten
    // candles would no longer give valid dates.
    for (std::size_t day = 0; day < c.candles; ++day)
      candles.push_back(dayCandle("2025-08-1" + std::to_string(day), 10 + static_cast<double>(day)));
    store.setChartData(candles);
    // The lower bound matters for the empty series, where the size less one would be -1.
    EXPECT_EQ(store.replayCursorIndex(), std::max(0, static_cast<int>(c.candles) - 1));
    store.replayModeEnabled.set(c.replay);
    store.replayCursorIndex.set(c.cursor);
    const auto shown = store.displayedChartCandles();
    // The size has to be right before the next check, which would read past the end of the candles
    // if more were shown than exist.
    ASSERT_EQ(shown.size(), c.shown);
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), candles.begin())) << "from the first candle on";
  }
}

} // namespace
} // namespace lv
