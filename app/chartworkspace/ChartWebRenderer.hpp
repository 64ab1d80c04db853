// What the Charts screen hands its web renderer and hears back from it, kept apart from the web view itself.
#pragma once

#include "core/backtest/BacktestComponents.hpp"
#include "core/charts/ChartDrawing.hpp"
#include "core/charts/ChartIndicator.hpp"
#include "core/charts/ChartPresentation.hpp"
#include "core/charts/ChartScale.hpp"
#include "core/charts/ChartStudyResult.hpp"
#include "core/charts/ChartTrendLine.hpp"
#include "core/charts/FibonacciRetracement.hpp"
#include "core/marketdata/MarketRecords.hpp"
#include "core/research/RecommendationRecords.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QWidget;

namespace lv {

// Everything the page draws, read from the stores at one render; equal inputs need no page work.
struct ChartWebInputs {
  std::string symbol;
  std::string interval;
  std::vector<MarketCandle> candles;
  std::string comparisonSymbol;
  std::vector<MarketCandle> comparisonCandles;
  std::set<ChartIndicator> indicators;
  std::vector<double> supportLevels;
  std::vector<ChartTrendLine> trendLines;
  std::vector<FibonacciRetracement> fibonacciRetracements;
  std::vector<RollingMetricPoint> rsiPoints;
  std::vector<RollingMetricPoint> macdPoints;
  std::optional<Recommendation> recommendation;
  std::optional<std::string> recommendationDecisionDate;
  ChartPresentation presentation = ChartPresentation::candles;
  ChartScale scale = ChartScale::linear;
  bool showRecommendationMarkers = true;
  std::optional<double> liveQuotePrice;
  int scrollToPresentRequest = 0;
  std::vector<ChartStudySeries> studies;
  std::vector<ChartDrawing> drawings;

  // Study series compare field by field (the engine's records have no equality of their own).
  bool operator==(const ChartWebInputs &other) const;
};

// What the renderer reports, each on the GUI thread in a later turn of the event loop.
struct ChartWebCallbacks {
  std::function<void(const ChartAnchor &)> onChartClick;
  std::function<void(const ChartDrawing &)> onDrawingEdit;
  // One line naming the failure; the canvas falls back to the native chart.
  std::function<void(const std::string &)> onLoadError;
  std::function<void(bool)> onFollowingLive;
};

// One live web renderer; the canvas keeps it across its states until a failure or the native renderer ends it.
class ChartWebRenderer {
public:
  virtual ~ChartWebRenderer() = default;
  // Parented by the canvas; the renderer deletes it when it is destroyed itself.
  virtual QWidget *widget() = 0;
  virtual void setInputs(const ChartWebInputs &inputs) = 0;
};

using ChartWebRendererFactory =
    std::function<std::unique_ptr<ChartWebRenderer>(ChartWebCallbacks callbacks, QWidget *parent)>;

} // namespace lv
