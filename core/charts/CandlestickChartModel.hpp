// The native candle chart's prepared state: caches, effective scale, baseline, y domains, drawable
// levels and lines, warnings, notes and the accessibility summary.
#pragma once

#include "core/charts/CandlestickChartSeries.hpp"
#include "core/charts/ChartIndicator.hpp"
#include "core/charts/ChartScale.hpp"
#include "core/charts/ChartTimeRange.hpp"
#include "core/charts/ChartTrendLine.hpp"
#include "core/charts/ComparisonSeries.hpp"
#include "core/charts/FibonacciRetracement.hpp"
#include "core/marketdata/MarketRecords.hpp"

#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace lv {

class WallClock;

// What a host hands the renderer. Two inputs are equal when every field is, as the view's equality.
struct CandlestickChartInputs {
  std::vector<MarketCandle> candles;
  std::set<ChartIndicator> indicators{ChartIndicator::sma20, ChartIndicator::sma50, ChartIndicator::sma200};
  double height = 340;
  std::vector<double> supportLevels;
  std::vector<ChartTrendLine> trendLines;
  std::vector<FibonacciRetracement> fibonacciRetracements;
  std::vector<MarketCandle> comparisonCandles;
  std::optional<std::string> comparisonSymbol;
  std::vector<ChartScale> scaleOptions{ChartScale::linear, ChartScale::log};
  std::optional<std::string> symbol;
  std::optional<ChartScale> equatableScale; // the host scale's value, when a host shares its scale

  bool operator==(const CandlestickChartInputs &) const = default;
};

// One candle in plotted values; `high` is never below `low`.
struct DisplayCandleValues {
  double open = 0;
  double high = 0;
  double low = 0;
  double close = 0;

  bool operator==(const DisplayCandleValues &) const = default;
};

// The renderer's state without pixels. Every setter compares with what it holds and prepares nothing
// for an equal value; candles and range prepare every cache, the scale and the drawings only the
// displayed bounds, the indicators nothing.
class CandlestickChartModel {
public:
  // m1, m3, m6, ytd, y1, y5, all: 1D and 5D are never offered.
  static std::span<const ChartTimeRange> selectableRanges();

  explicit CandlestickChartModel(const WallClock &clock, ChartScale initialScale = ChartScale::linear);

  const CandlestickChartInputs &inputs() const { return inputs_; }
  // True when anything was prepared.
  bool setInputs(CandlestickChartInputs inputs);
  bool setRange(ChartTimeRange range);
  bool setSelectedScale(ChartScale scale);
  // The first showing: prepares the caches and puts the scroll position on the last prepared candle.
  void appear();

  ChartTimeRange range() const { return range_; }
  ChartScale selectedScale() const { return selectedScale_; }
  Date scrollPosition() const { return scrollPosition_; }
  void setScrollPosition(Date position) { scrollPosition_ = position; }
  // How many times the caches were prepared in full, for checking what a change costs.
  int preparationCount() const { return preparationCount_; }

  bool hasPreparedCache() const { return hasPreparedCache_; }
  const std::vector<ParsedChartCandle> &cachedParsedAll() const { return cachedParsedAll_; }
  // Whether the prepared bars stand for whole days: no two follow each other within 20 hours. One bar
  // or none counts as daily, the renderer's own interval.
  bool barsSpanWholeDays() const { return cachedWholeDays_; }
  const std::vector<ParsedChartCandle> &cachedParsed() const { return cachedParsed_; }
  const std::vector<ChartValuePoint> &cachedSMA20() const { return cachedSMA20_; }
  const std::vector<ChartValuePoint> &cachedSMA50() const { return cachedSMA50_; }
  const std::vector<ChartValuePoint> &cachedSMA200() const { return cachedSMA200_; }
  const std::vector<ChartValuePoint> &cachedEMA20() const { return cachedEMA20_; }
  const std::vector<BollingerPoint> &cachedBollinger() const { return cachedBollinger_; }
  const std::optional<ChartPriceBounds> &cachedPriceBounds() const { return cachedPriceBounds_; }
  double cachedMaxVolume() const { return cachedMaxVolume_; }
  bool cachedAllPositive() const { return cachedAllPositive_; }
  const std::optional<double> &cachedRelativeBaseline() const { return cachedRelativeBaseline_; }
  const std::optional<ChartPriceBounds> &cachedDisplayedBounds() const { return cachedDisplayedBounds_; }

  ChartScale effectiveScale() const;
  // The cached baseline while the selected scale reads against one.
  std::optional<double> relativeScaleBaseline() const;
  // chartValue under the effective scale and baseline.
  std::optional<double> plotted(double price) const;
  std::optional<DisplayCandleValues> displayValues(const MarketCandle &candle) const;

  // Absent under the log scale.
  std::optional<ChartValueDomain> linearYDomain() const;
  // Present only under the log scale: from the lowest low itself when it is above zero (0.01 only
  // when it is not), up past the highest high by a twentieth.
  std::optional<ChartValueDomain> yDomainBounds() const;

  std::vector<double> visibleSupportLevels() const;
  std::vector<RenderableTrendLine> visibleTrendLines() const;
  std::vector<RenderableFibLevel> visibleFibLevels() const;
  std::vector<double> drawingPriceValues() const;
  std::optional<ChartPriceBounds> drawingAwarePriceBounds() const;
  std::optional<ChartPriceBounds> computeDisplayedDrawingAwarePriceBounds() const;
  std::optional<ComparisonSeries> comparisonOverlaySeries() const;
  std::vector<double> comparisonOverlayYValues() const;

  double loadedSpanSeconds() const;
  // The range's window; for all the prepared span. Never below one day, so no position divides by zero.
  double visibleDomainSeconds() const;
  // The selectable ranges the loaded span supports, in order.
  std::vector<ChartTimeRange> availableRanges() const;

  std::optional<std::string> rangeAvailabilityNote() const;
  std::optional<std::string> indicatorWarning() const;
  std::optional<std::string> chartDataWarning() const;
  std::optional<std::string> scaleWarning() const;
  // "Showing n of m candles (OHLC aggregated for performance)" while downsampled.
  std::optional<std::string> downsampleNote() const;
  std::string accessibilitySummary() const;
  bool isDownsampled() const;

private:
  void recomputeCaches();
  void refreshDisplayedBounds() { cachedDisplayedBounds_ = computeDisplayedDrawingAwarePriceBounds(); }

  const WallClock &clock_;
  CandlestickChartInputs inputs_;
  ChartTimeRange range_ = ChartTimeRange::m3;
  ChartScale selectedScale_;
  Date scrollPosition_{};
  int preparationCount_ = 0;

  std::vector<ParsedChartCandle> cachedParsedAll_;
  std::vector<ParsedChartCandle> cachedParsed_;
  bool hasPreparedCache_ = false;
  bool cachedWholeDays_ = true;
  std::optional<ChartPriceBounds> cachedPriceBounds_;
  double cachedMaxVolume_ = 1;
  bool cachedAllPositive_ = false;
  std::vector<ChartValuePoint> cachedSMA20_;
  std::vector<ChartValuePoint> cachedSMA50_;
  std::vector<ChartValuePoint> cachedSMA200_;
  std::vector<ChartValuePoint> cachedEMA20_;
  std::vector<BollingerPoint> cachedBollinger_;
  std::optional<double> cachedRelativeBaseline_;
  std::optional<ChartPriceBounds> cachedDisplayedBounds_;
};

} // namespace lv
