// The native candle chart's prepared state: caches, effective scale, baseline, y domains, drawable
// levels and lines, warnings, notes and the accessibility summary.
#include "core/charts/CandlestickChartModel.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Fmt.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace lv {

namespace {

constexpr ChartTimeRange kSelectableChartRanges[] = {ChartTimeRange::m1,  ChartTimeRange::m3, ChartTimeRange::m6,
                                                     ChartTimeRange::ytd, ChartTimeRange::y1, ChartTimeRange::y5,
                                                     ChartTimeRange::all};
constexpr double kModelSecondsPerDay = 86'400;
constexpr double kEmptySeriesVisibleSeconds = 2'592'000;

bool hasFiniteCandlePrices(const MarketCandle &candle) {
  return std::isfinite(candle.open) && std::isfinite(candle.high) && std::isfinite(candle.low) &&
         std::isfinite(candle.close);
}

bool isPositiveCandle(const MarketCandle &candle) {
  return hasFiniteCandlePrices(candle) && candle.open > 0 && candle.high > 0 && candle.low > 0 && candle.close > 0;
}

double spanBetween(const std::vector<ParsedChartCandle> &series) {
  if (series.empty())
    return 0;
  return std::max(0.0, (series.back().date - series.front().date).count());
}

} // namespace

std::span<const ChartTimeRange> CandlestickChartModel::selectableRanges() { return kSelectableChartRanges; }

CandlestickChartModel::CandlestickChartModel(const WallClock &clock, ChartScale initialScale)
    : clock_(clock), selectedScale_(initialScale), scrollPosition_(clock.now()) {}

bool CandlestickChartModel::setInputs(CandlestickChartInputs inputs) {
  if (inputs == inputs_)
    return false;
  const bool candlesChanged = inputs.candles != inputs_.candles;
  const bool boundsChanged = inputs.supportLevels != inputs_.supportLevels || inputs.trendLines != inputs_.trendLines ||
                             inputs.fibonacciRetracements != inputs_.fibonacciRetracements ||
                             inputs.comparisonCandles != inputs_.comparisonCandles ||
                             inputs.comparisonSymbol != inputs_.comparisonSymbol;
  inputs_ = std::move(inputs);
  if (!hasPreparedCache_)
    return false;
  if (candlesChanged) {
    recomputeCaches();
    return true;
  }
  if (boundsChanged) {
    refreshDisplayedBounds();
    return true;
  }
  return false;
}

bool CandlestickChartModel::setRange(ChartTimeRange range) {
  if (range == range_)
    return false;
  range_ = range;
  if (hasPreparedCache_)
    recomputeCaches();
  return hasPreparedCache_;
}

bool CandlestickChartModel::setSelectedScale(ChartScale scale) {
  if (scale == selectedScale_)
    return false;
  selectedScale_ = scale;
  if (hasPreparedCache_)
    refreshDisplayedBounds();
  return hasPreparedCache_;
}

void CandlestickChartModel::appear() {
  recomputeCaches();
  if (!cachedParsed_.empty())
    scrollPosition_ = cachedParsed_.back().date;
}

void CandlestickChartModel::recomputeCaches() {
  ++preparationCount_;
  cachedParsedAll_.clear();
  cachedParsedAll_.reserve(inputs_.candles.size());
  for (const auto &candle : inputs_.candles)
    if (const auto date = CandlestickChartSeries::parseDate(candle.date))
      cachedParsedAll_.push_back({candle, *date});
  cachedWholeDays_ = true;
  for (std::size_t i = 1; i < cachedParsedAll_.size() && cachedWholeDays_; ++i)
    cachedWholeDays_ = std::abs(unixSeconds(cachedParsedAll_[i].date) - unixSeconds(cachedParsedAll_[i - 1].date)) >= 20 * 3600.0;
  cachedParsed_ = CandlestickChartSeries::downsampleIfNeeded(cachedParsedAll_, range_, clock_);
  cachedSMA20_ = CandlestickChartSeries::computeMovingAverage(cachedParsed_, 20);
  cachedSMA50_ = CandlestickChartSeries::computeMovingAverage(cachedParsed_, 50);
  cachedSMA200_ = CandlestickChartSeries::computeMovingAverage(cachedParsed_, 200);
  cachedEMA20_ = CandlestickChartSeries::computeExponentialAverage(cachedParsed_, 20);
  cachedBollinger_ = CandlestickChartSeries::computeBollinger(cachedParsed_);
  cachedPriceBounds_ = CandlestickChartSeries::priceBounds(cachedParsed_, range_, clock_);
  cachedMaxVolume_ = 1;
  if (!cachedParsed_.empty()) {
    double largest = static_cast<double>(cachedParsed_.front().candle.volume);
    for (const auto &entry : cachedParsed_)
      largest = std::max(largest, static_cast<double>(entry.candle.volume));
    cachedMaxVolume_ = largest;
  }
  cachedAllPositive_ = !cachedParsed_.empty() && std::all_of(cachedParsed_.begin(), cachedParsed_.end(),
                                                              [](const auto &entry) { return isPositiveCandle(entry.candle); });
  const auto offered = availableRanges();
  const bool rangeDropped = std::find(offered.begin(), offered.end(), range_) == offered.end();
  if (rangeDropped)
    range_ = ChartTimeRange::all;
  cachedRelativeBaseline_ = CandlestickChartSeries::relativeScaleBaseline(cachedParsed_, range_, clock_);
  refreshDisplayedBounds();
  hasPreparedCache_ = true;
  // The range changed under the caches: they were cut with the old window, so prepare them again.
  if (rangeDropped)
    recomputeCaches();
}

ChartScale CandlestickChartModel::effectiveScale() const {
  switch (selectedScale_) {
  case ChartScale::percent:
  case ChartScale::indexed:
    return relativeScaleBaseline() ? selectedScale_ : ChartScale::linear;
  case ChartScale::linear:
    return ChartScale::linear;
  case ChartScale::log:
    return cachedAllPositive_ ? ChartScale::log : ChartScale::linear;
  }
  return ChartScale::linear;
}

std::optional<double> CandlestickChartModel::relativeScaleBaseline() const {
  return usesRelativeBaseline(selectedScale_) ? cachedRelativeBaseline_ : std::nullopt;
}

std::optional<double> CandlestickChartModel::plotted(double price) const {
  return CandlestickChartSeries::chartValue(price, effectiveScale(), relativeScaleBaseline());
}

std::optional<DisplayCandleValues> CandlestickChartModel::displayValues(const MarketCandle &candle) const {
  const auto open = plotted(candle.open);
  const auto high = plotted(candle.high);
  const auto low = plotted(candle.low);
  const auto close = plotted(candle.close);
  if (!open || !high || !low || !close)
    return std::nullopt;
  return DisplayCandleValues{*open, std::max(*high, *low), std::min(*high, *low), *close};
}

std::optional<ChartValueDomain> CandlestickChartModel::linearYDomain() const {
  const ChartScale scale = effectiveScale();
  if (scale == ChartScale::log)
    return std::nullopt;
  return CandlestickChartSeries::linearPriceDomain(cachedDisplayedBounds_, scale == ChartScale::linear);
}

std::optional<ChartValueDomain> CandlestickChartModel::yDomainBounds() const {
  if (effectiveScale() != ChartScale::log)
    return std::nullopt;
  const auto bounds = drawingAwarePriceBounds();
  if (!bounds || !(bounds->high > 0))
    return std::nullopt;
  // The lowest low itself keeps a sub-cent series inside its axis; 0.01 only floors a bound at or below zero.
  const double lower = bounds->low > 0 ? bounds->low : 0.01;
  const double upper = std::max(bounds->high, 1.1 * lower) + std::max(0.05 * (bounds->high - lower), 0.05 * lower);
  return ChartValueDomain{lower, upper};
}

std::vector<double> CandlestickChartModel::visibleSupportLevels() const {
  const bool log = effectiveScale() == ChartScale::log;
  std::vector<double> levels;
  for (const double level : inputs_.supportLevels)
    if (log ? level > 0 : std::isfinite(level))
      levels.push_back(level);
  return levels;
}

std::vector<RenderableTrendLine> CandlestickChartModel::visibleTrendLines() const {
  const bool log = effectiveScale() == ChartScale::log;
  std::vector<RenderableTrendLine> lines;
  for (const auto &line : inputs_.trendLines) {
    const auto start = CandlestickChartSeries::parseDate(line.startDate);
    const auto end = CandlestickChartSeries::parseDate(line.endDate);
    if (!start || !end || !std::isfinite(line.startPrice) || !std::isfinite(line.endPrice))
      continue;
    if (log && (line.startPrice <= 0 || line.endPrice <= 0))
      continue;
    lines.push_back({line.id,
                     line.label,
                     {{line.id + "-start", *start, line.startPrice}, {line.id + "-end", *end, line.endPrice}}});
  }
  return lines;
}

std::vector<RenderableFibLevel> CandlestickChartModel::visibleFibLevels() const {
  const bool log = effectiveScale() == ChartScale::log;
  std::vector<RenderableFibLevel> levels;
  for (const auto &retracement : inputs_.fibonacciRetracements) {
    for (const auto &level : retracement.levels()) {
      if (!std::isfinite(level.price) || (log && level.price <= 0))
        continue;
      const long whole = std::lround(level.ratio * 100);
      levels.push_back({retracement.id + "-" + std::to_string(whole) + "%",
                        retracement.label + " " + Fmt::percentValue(static_cast<double>(whole), 0), level.price});
    }
  }
  return levels;
}

std::vector<double> CandlestickChartModel::drawingPriceValues() const {
  std::vector<double> prices;
  const auto keep = [&](double price) {
    if (std::isfinite(price) && price > 0)
      prices.push_back(price);
  };
  for (const double level : inputs_.supportLevels)
    keep(level);
  for (const auto &line : inputs_.trendLines) {
    keep(line.startPrice);
    keep(line.endPrice);
  }
  for (const auto &retracement : inputs_.fibonacciRetracements)
    for (const auto &level : retracement.levels())
      keep(level.price);
  return prices;
}

std::optional<ChartPriceBounds> CandlestickChartModel::drawingAwarePriceBounds() const {
  if (!cachedPriceBounds_)
    return std::nullopt;
  ChartPriceBounds bounds = *cachedPriceBounds_;
  for (const double price : drawingPriceValues()) {
    bounds.low = std::min(bounds.low, price);
    bounds.high = std::max(bounds.high, price);
  }
  return bounds;
}

std::optional<ChartPriceBounds> CandlestickChartModel::computeDisplayedDrawingAwarePriceBounds() const {
  const auto bounds = drawingAwarePriceBounds();
  if (!bounds)
    return std::nullopt;
  const auto low = plotted(bounds->low);
  const auto high = plotted(bounds->high);
  if (!low || !high)
    return std::nullopt;
  ChartPriceBounds displayed{std::min(*low, *high), std::max(*low, *high)};
  for (const double value : comparisonOverlayYValues()) {
    displayed.low = std::min(displayed.low, value);
    displayed.high = std::max(displayed.high, value);
  }
  return displayed;
}

std::optional<ComparisonSeries> CandlestickChartModel::comparisonOverlaySeries() const {
  if (!usesRelativeBaseline(effectiveScale()) || !inputs_.comparisonSymbol || inputs_.comparisonSymbol->empty() ||
      inputs_.comparisonCandles.empty())
    return std::nullopt;
  auto series = ComparisonSeries::normalized(*inputs_.comparisonSymbol, inputs_.comparisonCandles, range_, clock_);
  if (series.points.empty())
    return std::nullopt;
  return series;
}

std::vector<double> CandlestickChartModel::comparisonOverlayYValues() const {
  std::vector<double> values;
  const auto series = comparisonOverlaySeries();
  if (!series)
    return values;
  const bool percent = effectiveScale() == ChartScale::percent;
  for (const auto &point : series->points)
    if (std::isfinite(point.value))
      values.push_back(percent ? point.value - 100 : point.value);
  return values;
}

double CandlestickChartModel::loadedSpanSeconds() const {
  return spanBetween(cachedParsedAll_.empty() ? cachedParsed_ : cachedParsedAll_);
}

double CandlestickChartModel::visibleDomainSeconds() const {
  if (const auto window = windowSeconds(range_, clock_))
    return std::max(*window, kModelSecondsPerDay); // year to date on 1 January is one day, not zero
  if (cachedParsed_.empty())
    return kEmptySeriesVisibleSeconds;
  return std::max(spanBetween(cachedParsed_), kModelSecondsPerDay);
}

std::vector<ChartTimeRange> CandlestickChartModel::availableRanges() const {
  return CandlestickChartSeries::supportedRanges(selectableRanges(), loadedSpanSeconds(), clock_);
}

std::optional<std::string> CandlestickChartModel::rangeAvailabilityNote() const {
  if (cachedParsed_.empty())
    return std::nullopt;
  const auto offered = availableRanges();
  std::string hidden;
  for (const ChartTimeRange range : selectableRanges()) {
    if (std::find(offered.begin(), offered.end(), range) != offered.end())
      continue;
    if (!hidden.empty())
      hidden += "/";
    hidden += title(range);
  }
  if (hidden.empty())
    return std::nullopt;
  const auto days = std::max<long long>(1, static_cast<long long>(loadedSpanSeconds() / kModelSecondsPerDay));
  return hidden + " hidden \u2014 only " + std::to_string(days) + " days of history loaded";
}

std::optional<std::string> CandlestickChartModel::indicatorWarning() const {
  if (!inputs_.indicators.contains(ChartIndicator::sma200) || cachedParsed_.empty() || !cachedSMA200_.empty())
    return std::nullopt;
  return "SMA 200 needs 200 candles to render; only " + std::to_string(cachedParsed_.size()) + " loaded.";
}

std::optional<std::string> CandlestickChartModel::chartDataWarning() const {
  const bool invalid = std::any_of(cachedParsed_.begin(), cachedParsed_.end(),
                                   [](const auto &entry) { return !hasFiniteCandlePrices(entry.candle); });
  if (!invalid)
    return std::nullopt;
  return "Chart contains invalid OHLC values; price scale cannot be computed safely.";
}

std::optional<std::string> CandlestickChartModel::scaleWarning() const {
  switch (selectedScale_) {
  case ChartScale::percent:
  case ChartScale::indexed:
    if (relativeScaleBaseline())
      return std::nullopt;
    return std::string(title(selectedScale_)) +
           " scale unavailable because the first visible close is missing or non-positive.";
  case ChartScale::log: {
    if (!cachedAllPositive_)
      return "Log scale unavailable because one or more candles contain non-positive prices.";
    if (std::any_of(inputs_.supportLevels.begin(), inputs_.supportLevels.end(), [](double level) { return level <= 0; }))
      return "Non-positive support levels are hidden in log scale.";
    const bool lineBelowZero = std::any_of(inputs_.trendLines.begin(), inputs_.trendLines.end(), [](const auto &line) {
      return line.startPrice <= 0 || line.endPrice <= 0;
    });
    const bool fibBelowZero =
        std::any_of(inputs_.fibonacciRetracements.begin(), inputs_.fibonacciRetracements.end(),
                    [](const auto &retracement) { return retracement.lowPrice <= 0 || retracement.highPrice <= 0; });
    if (lineBelowZero || fibBelowZero)
      return "Non-positive drawings are hidden in log scale.";
    return std::nullopt;
  }
  case ChartScale::linear:
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> CandlestickChartModel::downsampleNote() const {
  if (!isDownsampled())
    return std::nullopt;
  return "Showing " + std::to_string(cachedParsed_.size()) + " of " + std::to_string(cachedParsedAll_.size()) +
         " candles (OHLC aggregated for performance)";
}

std::string CandlestickChartModel::accessibilitySummary() const {
  if (cachedParsed_.empty())
    return "Price chart \u2014 no data";
  const MarketCandle &first = cachedParsed_.front().candle;
  const MarketCandle &last = cachedParsed_.back().candle;
  const double change = last.close - first.close;
  const double percent = first.close > 0 ? std::abs(change / first.close * 100) : 0;
  // Spoken to the user, so every figure is in the user's locale.
  return "Price chart: " + Fmt::decimal(static_cast<double>(cachedParsed_.size()), 0) + " candles, from " +
         Fmt::decimal(first.close, 2) + " to " + Fmt::decimal(last.close, 2) + " (" + (change >= 0 ? "up" : "down") +
         " " + Fmt::percentValue(percent, 1) + "). Latest close " + Fmt::decimal(last.close, 2) + ", high " +
         Fmt::decimal(last.high, 2) + ", low " + Fmt::decimal(last.low, 2) + ".";
}

bool CandlestickChartModel::isDownsampled() const {
  return !cachedParsed_.empty() && cachedParsed_.size() < cachedParsedAll_.size();
}

} // namespace lv
