// The Charts screen's values: pure readings of the stores, so that tests need no pixels.
#include "app/chartworkspace/ChartViewValues.hpp"

#include "app/core/ChartStore.hpp"
#include "app/core/ResearchStore.hpp"
#include "app/kit/AppTokens.hpp"
#include "core/charts/ChartDrawingEdits.hpp"
#include "core/charts/ChartStudyEngine.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/EnumText.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/foundation/Text.hpp"
#include "core/marketdata/ChartWindowMetrics.hpp"
#include "core/records/SharedEnums.hpp"

#include <algorithm>

#include <cctype>
#include <cmath>
#include <exception>
#include <string_view>
#include <utility>

namespace lv {

namespace {

// Turns the state of the chart and research stores into what the Charts screen shows: badge and
// tile texts, the choice of canvas, the wording for missing or old data, and the bundle of inputs
// for the web renderer. During replay these readings use the displayed candles, and a live price
// or a later decision is held back so that it does not reveal bars still to come. Missing data
// mostly comes back as an empty list or no value, which callers read as nothing to show. The last
// two functions go the other way: they apply a click or an edit to the store's drawings and return
// the refusal text if there is one.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The suffix is read as Latin-1, so it should stay plain ASCII such as "K" or "M".
QString decimalWithUnit(double value, const char *suffix, int decimals) {
  return qtext(Fmt::decimal(value, decimals)) + QLatin1String(suffix);
}

// Compares byte by byte without regard to case: "Buy" equals "BUY", while texts of different
// length never match.
bool sameLetters(std::string_view left, std::string_view right) {
  if (left.size() != right.size())
    return false;
  for (std::size_t index = 0; index < left.size(); ++index) {
    // std::tolower is defined only for unsigned char values and EOF, so a byte above 127 must not
    // reach it as a negative char.
    const auto a = static_cast<unsigned char>(left[index]);
    const auto b = static_cast<unsigned char>(right[index]);
    if (std::tolower(a) != std::tolower(b))
      return false;
  }
  return true;
}

// A recorded decision belongs to a recommendation only if the run, ticker, action, confidence and
// full reasoning all agree. Only the action ignores case; a reworded thesis is enough to break the
// link.
bool decisionAgrees(const DecisionMemoryEntry &entry, const std::string &runID, const Recommendation &rec) {
  return entry.runID == runID && entry.ticker == rec.ticker && sameLetters(entry.action, toRaw(rec.action)) &&
         entry.confidence == rec.confidence && entry.thesis == rec.reasoning;
}

} // namespace

// Volumes below a million are written out in full, so 999,999 keeps all its digits while 1,234,567
// becomes "1.23M".
QString barReadoutVolume(std::int64_t volume) {
  if (volume < 1'000'000)
    return QString::number(volume);
  return decimalWithUnit(static_cast<double>(volume) / 1'000'000.0, "M", 2);
}

// Shorter than the readout's form, for the evidence tile: 950 stays "950", 12,345 gives "12.3K",
// 999,949 gives "999.9K" and 999,950 already gives "1.0M".
QString compactVolume(std::int64_t volume) {
  if (volume < 1'000)
    return QString::number(volume);
  // From 999,950 the thousands would round to "1000.0K": that is a million.
  if (volume < 999'950)
    return decimalWithUnit(static_cast<double>(volume) / 1'000.0, "K", 1);
  return decimalWithUnit(static_cast<double>(volume) / 1'000'000.0, "M", 1);
}

// The order of the pairs is the order in which the fields are listed. Prices have two decimals,
// while the volume follows its own rule.
std::vector<std::pair<QString, QString>> barReadout(const MarketCandle &candle) {
  return {
      {QStringLiteral("Open"), qtext(Fmt::currency(candle.open, 2))},
      {QStringLiteral("High"), qtext(Fmt::currency(candle.high, 2))},
      {QStringLiteral("Low"), qtext(Fmt::currency(candle.low, 2))},
      {QStringLiteral("Close"), qtext(Fmt::currency(candle.close, 2))},
      {QStringLiteral("Volume"), barReadoutVolume(candle.volume)},
  };
}

// Without a shown bar there are no badges at all, since the last one needs the date of the final
// candle.
std::vector<ChartTagSpec> chartBadges(const ChartStore &chart) {
  const std::vector<MarketCandle> shown = chart.displayedChartCandles();
  if (shown.empty())
    return {};
  std::vector<ChartTagSpec> tags;
  // The cursor counts from 0 and the badge from 1: cursor 0 of 120 loaded candles reads "REPLAY
  // 1/120". The total comes from the full list, not from the bars shown so far.
  if (chart.replayModeEnabled())
    tags.push_back({QStringLiteral("REPLAY %1/%2").arg(chart.replayCursorIndex() + 1).arg(chart.chartCandles().size()),
                    AppPalette::ember});
  tags.push_back({QStringLiteral("SOURCE ") + qtext(chart.chartDataSource()).toUpper(), AppPalette::ocean});
  tags.push_back({QStringLiteral("SCALE ") + qtext(title(chart.selectedChartScale())).toUpper(), AppPalette::ember});
  // The benchmark is named only when the scale measures from a common baseline and its line can
  // really be drawn.
  if (usesRelativeBaseline(chart.selectedChartScale()) && chart.canRenderDisplayedComparison())
    tags.push_back({QStringLiteral("OVERLAY ") + qtext(chart.benchmarkOverlay()), AppPalette::ocean});
  tags.push_back({QStringLiteral("LAST BAR ") + qtext(Fmt::shortDate(shown.back().date)), AppPalette::success});
  return tags;
}

namespace {

// The quote as the last shown bar has it: its close, and its change from the bar before.
void quoteAtLastBar(StreamQuote &quote, std::span<const MarketCandle> shown) {
  // NaN marks a price that is not known when no bar is shown; zero would look like a real quote.
  quote.price = shown.empty() ? std::nan("") : shown.back().close;
  // The change is a percentage from the previous close: 100 followed by 102 gives 2. With fewer
  // than two bars, or a previous close of 0 that would mean dividing by zero, it is 0.
  quote.change24h = shown.size() < 2 || shown[shown.size() - 2].close == 0
                        ? 0
                        : (shown.back().close / shown[shown.size() - 2].close - 1) * 100;
  quote.source = "Bar replay";
}

} // namespace

// Works on a copy, so the store's tape is left as it is. Outside replay that copy is returned
// unchanged.
std::vector<StreamQuote> shownTickerTape(const ChartStore &chart) {
  std::vector<StreamQuote> tape = chart.tickerTape();
  if (!chart.replayModeEnabled())
    return tape;
  const std::vector<MarketCandle> shown = chart.displayedChartCandles();
  const std::vector<MarketCandle> compared = chart.displayedComparisonCandles();
  for (StreamQuote &quote : tape) {
    // Only the selected ticker and the benchmark have candles here to take a replay price from;
    // other quotes stay as they were. If both are the same ticker, the chart's own candles are
    // used. A benchmark without loaded candles also keeps its quote.
    if (quote.ticker == chart.selectedChartTicker())
      quoteAtLastBar(quote, shown);
    else if (quote.ticker == chart.benchmarkOverlay() && !chart.comparisonCandles().empty())
      quoteAtLastBar(quote, compared);
  }
  return tape;
}

// When no metrics can be made from the candles there are no tiles. A return of exactly 0 takes the
// success colour.
std::vector<ChartEvidenceTile> chartEvidenceTiles(std::span<const MarketCandle> candles) {
  const auto metrics = ChartWindowMetrics::make(candles);
  if (!metrics)
    return {};
  return {
      {QStringLiteral("Window"),
       qtext(Fmt::shortDate(metrics->startDate)) + QStringLiteral(" \u2192 ") + qtext(Fmt::shortDate(metrics->endDate)),
       AppPalette::ice},
      {QStringLiteral("Return"), qtext(Fmt::signedPercent(metrics->returnPercent, 2)),
       metrics->returnPercent >= 0 ? AppPalette::success : AppPalette::danger},
      {QStringLiteral("Range"), qtext(Fmt::percentValue(metrics->rangePercent, 2)), AppPalette::ember},
      {QStringLiteral("High"), qtext(Fmt::currency(metrics->high, 2)), AppPalette::ice},
      {QStringLiteral("Low"), qtext(Fmt::currency(metrics->low, 2)), AppPalette::ice},
      {QStringLiteral("Bars"), QString::number(metrics->barCount), AppPalette::ocean},
      {QStringLiteral("Avg volume"), compactVolume(metrics->averageVolume), AppPalette::mutedText},
  };
}

// The set is ordered by the enum's values, so the legend keeps the same order however the
// indicators were switched on.
QStringList indicatorLegend(const std::set<ChartIndicator> &indicators) {
  QStringList texts;
  for (ChartIndicator indicator : indicators)
    texts.push_back(qtext(title(indicator)).toUpper());
  return texts;
}

// Gives the benchmark tag first, then the ticker's recommendations in the order they arrive. The
// benchmark tag is present even without a match, and ChartView::refresh() relies on that to choose
// its note.
std::vector<ChartTagSpec> recommendationContextTags(const std::string &ticker, const std::string &benchmark,
                                                    std::span<const Recommendation> recommendations) {
  std::vector<ChartTagSpec> tags{{QStringLiteral("BENCH ") + qtext(benchmark), AppPalette::ocean}};
  for (const Recommendation &rec : recommendations) {
    // Four tags are the benchmark and at most three recommendations; later ones are left out.
    if (tags.size() == 4)
      break;
    if (rec.ticker != ticker)
      continue;
    // Buying and covering count as favourable; every other action, a hold included, gets the ember
    // colour.
    const bool favourable = rec.action == RecommendationAction::buy || rec.action == RecommendationAction::cover;
    tags.push_back({qtext(toRaw(rec.action)).toUpper() + QLatin1Char(' ') +
                        qtext(Fmt::percentValue(static_cast<double>(rec.confidence), 0)),
                    favourable ? AppPalette::success : AppPalette::ember});
  }
  return tags;
}

// Links the ticker's recommendation in the selected run to the decision recorded for it, which
// supplies the marker's date. No selected run, no recommendation for the ticker or no agreeing
// decision gives no marker.
std::optional<LinkedRecommendationMarker> linkedRecommendationMarker(const std::string &ticker,
                                                                     const std::optional<std::string> &selectedRunID,
                                                                     std::span<const Recommendation> recommendations,
                                                                     std::span<const DecisionMemoryEntry> decisions) {
  if (!selectedRunID)
    return std::nullopt;
  const Recommendation *rec = nullptr;
  // Only the first recommendation for the ticker counts. If no decision agrees with it, a second
  // one for the same ticker is not tried.
  for (const Recommendation &candidate : recommendations) {
    if (candidate.ticker == ticker) {
      rec = &candidate;
      break;
    }
  }
  if (!rec)
    return std::nullopt;
  for (const DecisionMemoryEntry &entry : decisions) {
    if (!decisionAgrees(entry, *selectedRunID, *rec))
      continue;
    // The first agreeing decision settles the matter: if its date cannot be read there is no
    // marker, and the search does not go on to later entries.
    if (!parseIso8601(entry.decisionAt))
      return std::nullopt;
    return LinkedRecommendationMarker{*rec, entry.decisionAt};
  }
  return std::nullopt;
}

// Takes the run ID and the recommendations from the same run, so the two cannot be mixed. Without
// a selected run the missing ID makes the other overload return nothing.
std::optional<LinkedRecommendationMarker> linkedRecommendationMarker(const ChartStore &chart,
                                                                     const ResearchStore &research) {
  const auto &run = research.selectedRunDetail();
  if (!run)
    return linkedRecommendationMarker(chart.selectedChartTicker(), std::nullopt, {}, research.decisionMemory());
  return linkedRecommendationMarker(chart.selectedChartTicker(), run->runID, run->recommendations,
                                    research.decisionMemory());
}

// Missing candles come first, so an empty chart shows its message whichever renderer is chosen. An
// interactive error then forces native drawing although the store still says interactive.
ChartCanvasState chartCanvasState(const ChartStore &chart, const std::optional<std::string> &interactiveError) {
  if (chart.chartCandles().empty())
    return ChartCanvasState::empty;
  if (chart.chartRenderer() == ChartRenderer::native || interactiveError)
    return ChartCanvasState::native;
  return ChartCanvasState::web;
}

// The cases are tried in order: a running load hides an earlier failure, a failure goes before the
// plain "no candles" text, and that text remains for a load that ended without error but brought
// nothing.
ChartEmptyContent chartEmptyContent(const ChartStore &chart, const DiagnosticStatus &marketAccess) {
  const DiagnosticStatus &status = chart.chartDataStatus();
  if (chart.isChartLoading())
    return {QStringLiteral("Loading chart"), qtext(status.message), DiagnosticSeverity::info, false};
  if (status.severity == DiagnosticSeverity::error) {
    std::string message = status.message;
    // "Charts are unavailable until market access is ready." alone leaves the reason to small print elsewhere.
    if (marketAccess.severity == DiagnosticSeverity::error && !marketAccess.message.empty() &&
        message.find(marketAccess.message) == std::string::npos)
      message = asSentence(message) + " " + asSentence(marketAccess.message);
    return {QStringLiteral("Chart data failed"), qtext(message), DiagnosticSeverity::error};
  }
  return {QStringLiteral("No chart candles"),
          QStringLiteral("No OHLCV data is available for ") + qtext(chart.selectedChartTicker()) +
              QStringLiteral(" at ") + qtext(chart.selectedChartInterval()) +
              QStringLiteral(". Lumbrevault will not draw sample market data."),
          DiagnosticSeverity::warning};
}

// Describes candles kept from an earlier load. It names the time of fetching when that is known
// and otherwise says only "loaded earlier", then adds the current status message as the reason.
std::optional<ChartEmptyContent> chartNotCurrentContent(const ChartStore &chart) {
  if (!chart.showsEarlierChart())
    return std::nullopt;
  const auto &subject = chart.chartCandlesSubject();
  QString shown = QStringLiteral("Showing the chart loaded earlier");
  if (subject && !subject->fetchedAt.empty())
    shown = QStringLiteral("Showing the chart fetched ") + qtext(Fmt::shortDateTime(subject->fetchedAt));
  return ChartEmptyContent{QStringLiteral("Chart not current"),
                           shown + QStringLiteral(". ") + qtext(asSentence(chart.chartDataStatus().message)),
                           DiagnosticSeverity::warning, true};
}

QString interactiveFallbackMessage(const std::string &error) {
  return qtext(error) + QStringLiteral(" Native chart rendering is active.");
}

// Lines follow the order of the studies, and one study may add several. Disabled studies are
// skipped before any calculation.
std::vector<ChartStudySeries> studySeries(std::span<const ChartStudyConfig> studies, std::span<const MarketCandle> candles,
                                          std::span<const MarketCandle> benchmark) {
  std::vector<ChartStudySeries> series;
  for (const ChartStudyConfig &study : studies) {
    if (!study.enabled)
      continue;
    try {
      // The whole result is calculated before its first line is added, so a study that throws
      // leaves no partial lines behind.
      ChartStudyResult result = ChartStudyEngine::calculate(study, candles, benchmark);
      for (ChartStudySeries &line : result.series)
        series.push_back(std::move(line));
    } catch (const std::exception &) {
      // A failing study is left off the chart without a message; the others still draw.
    }
  }
  return series;
}

// Uses the displayed candles, so the studies are calculated from the same bars that the chart
// draws.
std::vector<ChartStudySeries> studySeries(const ChartStore &chart) {
  return studySeries(chart.selectedStudies(), chart.displayedChartCandles(), chart.displayedComparisonCandles());
}

// Returns the stored result while all three inputs are equal to the last ones. The reference
// points into the memo, so a later call with other inputs changes what it shows; copy it to keep
// it.
const std::vector<ChartStudySeries> &ChartStudyMemo::series(std::span<const ChartStudyConfig> studies,
                                                            std::span<const MarketCandle> candles,
                                                            std::span<const MarketCandle> benchmark) {
  // Compares contents, not addresses, because callers pass freshly built vectors each time. The
  // flag keeps the very first call from matching the still empty members.
  if (filled_ && std::ranges::equal(studies, studies_) && std::ranges::equal(candles, candles_) &&
      std::ranges::equal(benchmark, benchmark_))
    return series_;
  filled_ = true;
  studies_.assign(studies.begin(), studies.end());
  candles_.assign(candles.begin(), candles.end());
  benchmark_.assign(benchmark.begin(), benchmark.end());
  series_ = studySeries(studies, candles, benchmark);
  // Counts real calculations only, so it shows whether the memo was used.
  ++computations_;
  return series_;
}

std::vector<ChartDrawing> renderableChartDrawings(const ChartStore &chart) { return chart.renderedDrawings(); }

namespace {

// A decision taken after the replayed bar is not known yet at that bar.
bool decidedAfterReplayCursor(const ChartStore &chart, const LinkedRecommendationMarker &marker) {
  if (!chart.replayModeEnabled())
    return false;
  const std::vector<MarketCandle> shown = chart.displayedChartCandles();
  const auto decided = parseIso8601(marker.decisionDate);
  const auto cursor = shown.empty() ? std::nullopt : ChartStore::parseCandleDate(shown.back().date);
  return !decided || !cursor || *decided > *cursor;
}

// Shared by both public overloads; a null memo means that the studies are calculated afresh on
// each call.
ChartWebInputs chartWebInputsWith(const ChartStore &chart, const ResearchStore &research, int scrollToPresentRequest,
                                  ChartStudyMemo *memo) {
  ChartWebInputs inputs;
  inputs.symbol = chart.selectedChartTicker();
  inputs.interval = chart.selectedChartInterval();
  // Taken before the studies, which are calculated from these same vectors at the end, so the
  // lines and the bars rest on one reading of the store.
  inputs.candles = chart.displayedChartCandles();
  inputs.comparisonSymbol = chart.benchmarkOverlay();
  inputs.comparisonCandles = chart.displayedComparisonCandles();
  inputs.indicators = chart.selectedChartIndicators();
  inputs.supportLevels = chart.displayedSupportLevels();
  inputs.trendLines = chart.displayedTrendLines();
  inputs.fibonacciRetracements = chart.displayedFibonacciRetracements();
  inputs.rsiPoints = chart.displayedRSIPoints();
  inputs.macdPoints = chart.displayedMACDPoints();
  // The recommendation and its date are set together or not at all.
  if (auto marker = linkedRecommendationMarker(chart, research); marker && !decidedAfterReplayCursor(chart, *marker)) {
    inputs.recommendation = std::move(marker->recommendation);
    inputs.recommendationDecisionDate = std::move(marker->decisionDate);
  }
  inputs.presentation = chart.selectedChartPresentation();
  inputs.scale = chart.selectedChartScale();
  inputs.showRecommendationMarkers = chart.showRecommendationMarkers();
  // The live quote is today's price: during replay it would show the bars still to come.
  if (const auto quote = chart.liveQuote(chart.selectedChartTicker()); quote && !chart.replayModeEnabled())
    inputs.liveQuotePrice = quote->price;
  inputs.scrollToPresentRequest = scrollToPresentRequest;
  // The memo's series are copied into the inputs, so the bundle does not depend on the memo
  // afterwards.
  if (memo)
    inputs.studies = memo->series(chart.selectedStudies(), inputs.candles, inputs.comparisonCandles);
  else
    inputs.studies = studySeries(chart.selectedStudies(), inputs.candles, inputs.comparisonCandles);
  inputs.drawings = chart.renderedDrawings();
  return inputs;
}

} // namespace

ChartWebInputs chartWebInputs(const ChartStore &chart, const ResearchStore &research, int scrollToPresentRequest) {
  return chartWebInputsWith(chart, research, scrollToPresentRequest, nullptr);
}

ChartWebInputs chartWebInputs(const ChartStore &chart, const ResearchStore &research, int scrollToPresentRequest,
                              ChartStudyMemo &memo) {
  return chartWebInputsWith(chart, research, scrollToPresentRequest, &memo);
}

// Applies one click on the chart with the current tool. The result is empty when the click was
// accepted and otherwise holds the text of the refusal. The tool and the draft are the caller's
// own state and are updated through the references.
std::optional<std::string> applyChartClick(ChartStore &chart, const ChartAnchor &anchor,
                                           std::optional<ChartDrawingKind> &tool, std::optional<ChartAnchor> &draft,
                                           const WallClock &clock) {
  const std::string symbol = chart.selectedChartTicker();
  std::optional<ChartDrawingKind> localTool = tool;
  std::optional<ChartAnchor> localDraft = draft;
  // This is the full list, including drawings that a replay cut hides, so it can be written back
  // whole without losing them.
  std::vector<ChartDrawing> drawings = chart.interactiveDrawings();
  std::optional<std::string> refusal;
  try {
    ChartDrawingEdits::click(anchor, localTool, localDraft, drawings, symbol, clock);
    // A click that only starts a draft leaves the list equal, and the store is then not written.
    if (drawings != chart.interactiveDrawings())
      chart.interactiveDrawings.set(std::move(drawings));
  } catch (const std::exception &error) {
    refusal = error.what();
  }
  // Written back after a refusal too, with whatever values the click had reached before it threw;
  // the drawings in the store are not touched by a click that throws.
  draft = localDraft;
  tool = localTool;
  return refusal;
}

// Replaces the stored drawing that has the same ID. The edited drawing is validated first, so an
// invalid one never reaches the store. No text means that nothing was refused, not that something
// changed: an unknown ID or a locked drawing is passed over silently.
std::optional<std::string> applyDrawingEdit(ChartStore &chart, const ChartDrawing &edited) {
  try {
    edited.validate();
  } catch (const std::exception &error) {
    return std::string(error.what());
  }
  std::vector<ChartDrawing> drawings = chart.interactiveDrawings();
  for (ChartDrawing &drawing : drawings) {
    // The lock is read from the stored drawing, so an edit that arrives with its own lock cleared
    // cannot get past it.
    if (drawing.id != edited.id || drawing.locked)
      continue;
    drawing = edited;
    // The vector being looped over is moved away here, so the function must return at once and not
    // continue the loop.
    chart.interactiveDrawings.set(std::move(drawings));
    return std::nullopt;
  }
  return std::nullopt;
}

} // namespace lv
