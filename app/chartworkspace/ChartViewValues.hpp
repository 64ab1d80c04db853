// What the Charts screen shows, worked out from the chart and research stores without widgets:
// status colours, readout, badges, evidence tiles, legend, recommendation tags and marker, the
// canvas state, study series, renderable drawings, and the click and edit paths into the store.
#pragma once

#include "app/chartworkspace/ChartWebRenderer.hpp"
#include "core/charts/ChartDrawing.hpp"
#include "core/charts/ChartStudyConfig.hpp"
#include "core/charts/ChartStudyResult.hpp"
#include "core/foundation/DiagnosticStatus.hpp"
#include "core/marketdata/MarketRecords.hpp"
#include "core/research/DecisionMemoryEntry.hpp"
#include "core/research/RecommendationRecords.hpp"

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace lv {

class ChartStore;
class ResearchStore;
class WallClock;

// One tag of the badge row or of the recommendation strip.
struct ChartTagSpec {
  QString text;
  QColor tint;
  bool operator==(const ChartTagSpec &) const = default;
};

// One tile of the evidence strip.
struct ChartEvidenceTile {
  QString label;
  QString value;
  QColor tint;
  bool operator==(const ChartEvidenceTile &) const = default;
};

// The recommendation of the selected run marked on the chart, with its decision date as stored.
struct LinkedRecommendationMarker {
  Recommendation recommendation;
  std::string decisionDate;
  bool operator==(const LinkedRecommendationMarker &) const = default;
};

enum class ChartCanvasState { empty, native, web };

// The empty or failed state's banner.
struct ChartEmptyContent {
  QString title;
  QString message;
  DiagnosticSeverity severity = DiagnosticSeverity::warning;
  // False while a load is on its way: there is nothing to retry yet.
  bool offersRetry = true;
  bool operator==(const ChartEmptyContent &) const = default;
};

// Below 1,000,000 the plain integer, else millions with two decimals and "M".
QString barReadoutVolume(std::int64_t volume);
// Below 1,000 the plain integer (negatives too), then "%.1fK", then "%.1fM", always with a dot.
QString compactVolume(std::int64_t volume);
// Open, High, Low, Close and Volume of the candle, in that order, as (label, value) pairs.
std::vector<std::pair<QString, QString>> barReadout(const MarketCandle &candle);
// Replay (only in replay), source, scale, overlay (only on a relative scale with a drawable
// comparison) and last bar; nothing without a displayed candle.
std::vector<ChartTagSpec> chartBadges(const ChartStore &chart);
// The seven tiles of the window's metrics; empty when the metrics cannot be made.
std::vector<ChartEvidenceTile> chartEvidenceTiles(std::span<const MarketCandle> candles);
// One upper-cased title per indicator, in the set's order.
QStringList indicatorLegend(const std::set<ChartIndicator> &indicators);

// The bench tag, then up to three tags of the current recommendations of exactly `ticker`.
std::vector<ChartTagSpec> recommendationContextTags(const std::string &ticker, const std::string &benchmark,
                                                    std::span<const Recommendation> recommendations);
// Nothing without a run; else the run's first recommendation of exactly `ticker` joined to the
// first decision of the run that agrees on ticker, action (any case), confidence and thesis, as
// long as that decision's date is an internet date-time (later decisions are not tried).
std::optional<LinkedRecommendationMarker> linkedRecommendationMarker(const std::string &ticker,
                                                                     const std::optional<std::string> &selectedRunID,
                                                                     std::span<const Recommendation> recommendations,
                                                                     std::span<const DecisionMemoryEntry> decisions);
std::optional<LinkedRecommendationMarker> linkedRecommendationMarker(const ChartStore &chart,
                                                                     const ResearchStore &research);

// Empty without loaded candles (whatever the renderer); native for the native renderer or after a
// web failure; web otherwise.
ChartCanvasState chartCanvasState(const ChartStore &chart, const std::optional<std::string> &interactiveError);
// The ticker tape as the Charts screen shows it. During replay the chart's own ticker reads the
// replayed bar (its close, and its change from the bar before) in place of today's quote, and so
// does the loaded comparison's symbol at its last bar shown.
std::vector<StreamQuote> shownTickerTape(const ChartStore &chart);
// While market access is not ready (`marketAccess` an error), a failed load's message also says why.
// A load on its way says so, never that there is no data.
ChartEmptyContent chartEmptyContent(const ChartStore &chart, const DiagnosticStatus &marketAccess);
// Over a chart kept from an earlier load after the last one failed: that it is not current, when it
// was fetched, and the failure. Nothing while the chart is current.
std::optional<ChartEmptyContent> chartNotCurrentContent(const ChartStore &chart);
// The fallback banner's message.
QString interactiveFallbackMessage(const std::string &error);

// The enabled studies' series over the displayed candles, in study order; a study that throws adds
// nothing, and a disabled one is never calculated.
std::vector<ChartStudySeries> studySeries(const ChartStore &chart);
std::vector<ChartStudySeries> studySeries(std::span<const ChartStudyConfig> studies, std::span<const MarketCandle> candles,
                                          std::span<const MarketCandle> benchmark);

// The last study series with what they were computed from; a render whose studies and candles
// are unchanged (a status line, a second write of one replay tick) reuses them.
class ChartStudyMemo {
public:
  const std::vector<ChartStudySeries> &series(std::span<const ChartStudyConfig> studies,
                                              std::span<const MarketCandle> candles,
                                              std::span<const MarketCandle> benchmark);
  int computations() const { return computations_; }

private:
  bool filled_ = false;
  std::vector<ChartStudyConfig> studies_;
  std::vector<MarketCandle> candles_;
  std::vector<MarketCandle> benchmark_;
  std::vector<ChartStudySeries> series_;
  int computations_ = 0;
};
// The selected ticker's renderable drawings, cut at the last displayed candle during a replay.
std::vector<ChartDrawing> renderableChartDrawings(const ChartStore &chart);
// Everything the web renderer is given at this render.
ChartWebInputs chartWebInputs(const ChartStore &chart, const ResearchStore &research, int scrollToPresentRequest);
// The same with the study series taken from `memo`.
ChartWebInputs chartWebInputs(const ChartStore &chart, const ResearchStore &research, int scrollToPresentRequest,
                              ChartStudyMemo &memo);

// A chart click through the toolbar's rule; `tool` and `draft` are written back either way. Returns
// the refusal's text, nothing on success.
std::optional<std::string> applyChartClick(ChartStore &chart, const ChartAnchor &anchor,
                                           std::optional<ChartDrawingKind> &tool, std::optional<ChartAnchor> &draft,
                                           const WallClock &clock);
// An edited drawing replaces the first unlocked drawing of its id; locked or unknown: nothing.
// Returns the validation refusal's text.
std::optional<std::string> applyDrawingEdit(ChartStore &chart, const ChartDrawing &edited);

} // namespace lv
