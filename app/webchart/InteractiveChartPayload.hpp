// The inputs of the web price chart and the one JSON document, the payload, the page draws from them.
#pragma once

#include "core/backtest/BacktestComponents.hpp"
#include "core/charts/ChartDrawing.hpp"
#include "core/charts/ChartIndicator.hpp"
#include "core/charts/ChartPresentation.hpp"
#include "core/charts/ChartScale.hpp"
#include "core/charts/ChartStudyResult.hpp"
#include "core/charts/ChartTrendLine.hpp"
#include "core/charts/FibonacciRetracement.hpp"
#include "core/foundation/JsonFwd.hpp"
#include "core/marketdata/MarketRecords.hpp"
#include "core/research/RecommendationRecords.hpp"
#include "core/workspace/ChartSyncEvent.hpp"

#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace lv {

// Everything a caller hands the web chart at one evaluation. Series are oldest first.
struct InteractiveChartInputs {
  std::string symbol;
  std::string interval; // as the chart store names it: "5m", "1h", "1d", "1wk"
  std::vector<MarketCandle> candles;
  std::string comparisonSymbol; // may be empty
  std::vector<MarketCandle> comparisonCandles;
  std::set<ChartIndicator> indicators;
  std::vector<double> supportLevels;
  std::vector<ChartTrendLine> trendLines;
  std::vector<FibonacciRetracement> fibonacciRetracements; // sent as the prices of their levels
  std::vector<RollingMetricPoint> rsiPoints;
  std::vector<RollingMetricPoint> macdPoints;
  std::optional<Recommendation> recommendation;
  std::optional<std::string> recommendationDecisionDate; // the page reads its first ten characters as a day
  ChartPresentation presentation = ChartPresentation::candles;
  ChartScale scale = ChartScale::linear;
  bool showRecommendationMarkers = false;
  std::optional<double> liveQuotePrice;
  int scrollToPresentRequest = 0; // every new value asks the chart once to return to the present
  std::vector<ChartStudySeries> studies;
  std::vector<ChartDrawing> drawings;
  // The latest event from another chart; a linking caller never hands a chart its own events.
  std::optional<ChartSyncEvent> syncEvent;

};

// The date text of the first parsable candle at most 66 days before the last parsable one (the last
// in input order, not the latest); nothing when no date parses.
std::optional<std::string> defaultVisibleStartDate(std::span<const MarketCandle> candles);
// The close of the first candle with a parsable date and a finite close above zero, at or after the
// start date when that parses; nothing when no candle qualifies.
std::optional<double> relativeScaleBaseline(std::span<const MarketCandle> candles,
                                            const std::optional<std::string> &visibleStartDate);

// The locale the shared number and date formatters write in, as a BCP 47 tag for the page's own
// formatters ("en-US" for a process that chose no language, "de-DE").
std::string chartLocaleTag();

// The payload object (compact writer order: keys sorted). Throws JsonEncodeError on a number that is
// not finite anywhere in it.
Json interactiveChartPayload(const InteractiveChartInputs &inputs);
// The payload's compact JSON text in standard base64; nothing when it cannot be encoded. The same
// inputs always give the same text.
std::optional<std::string> encodedInteractiveChartPayload(const InteractiveChartInputs &inputs);

} // namespace lv
