// The native candle chart's series and scale routines: range windows, bucketing, averages, bounds,
// scale transforms and the padded price axis, with the small point records they produce.
#include "core/charts/CandlestickChartSeries.hpp"

#include "core/foundation/Clock.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace lv {

namespace {

constexpr int kCandleDownsampleThreshold = 600;
constexpr double kCandleBucketTarget = 400;
constexpr int kBollingerPeriod = 20;
// 95 % of one 86,400-second day, exact in doubles so a threshold never drifts by rounding.
constexpr double kCoveredSecondsPerDay = 82'080;

bool hasFiniteOhlc(const MarketCandle &candle) {
  return std::isfinite(candle.open) && std::isfinite(candle.high) && std::isfinite(candle.low) &&
         std::isfinite(candle.close);
}

std::optional<Date> windowCutoff(std::span<const ParsedChartCandle> parsed, ChartTimeRange range,
                                 const WallClock &clock) {
  const auto window = windowSeconds(range, clock);
  if (!window || parsed.empty())
    return std::nullopt;
  return parsed.back().date - std::chrono::duration<double>(*window);
}

// Counted back from the last entry; stops at the first entry before the cutoff.
std::size_t trailingWindowCount(std::span<const ParsedChartCandle> parsed, ChartTimeRange range,
                                const WallClock &clock) {
  const auto cutoff = windowCutoff(parsed, range, clock);
  if (!cutoff)
    return parsed.size();
  std::size_t count = 0;
  for (auto it = parsed.rbegin(); it != parsed.rend() && it->date >= *cutoff; ++it)
    ++count;
  return count;
}

ParsedChartCandle bucketOf(std::span<const ParsedChartCandle> group) {
  const MarketCandle &first = group.front().candle;
  const MarketCandle &last = group.back().candle;
  MarketCandle merged{last.date, first.open, first.high, first.low, last.close, 0, std::nullopt};
  for (const auto &entry : group) {
    merged.high = std::max(merged.high, entry.candle.high);
    merged.low = std::min(merged.low, entry.candle.low);
    merged.volume += entry.candle.volume;
  }
  return {std::move(merged), group.back().date};
}

bool isUsableBounds(const std::optional<ChartPriceBounds> &bounds) {
  return bounds && std::isfinite(bounds->low) && std::isfinite(bounds->high) && bounds->low <= bounds->high;
}

double boundsMagnitude(const ChartPriceBounds &bounds) {
  return std::max({std::abs(bounds.low), std::abs(bounds.high), 1.0});
}

} // namespace

int CandlestickChartSeries::priceDecimals(std::span<const MarketCandle> candles) {
  const bool belowADollar = !candles.empty() && std::none_of(candles.begin(), candles.end(), [](const MarketCandle &candle) {
    return std::isfinite(candle.close) && candle.close >= 1;
  });
  return belowADollar ? 4 : 2;
}

std::optional<Date> CandlestickChartSeries::parseDate(std::string_view text) {
  if (const auto day = parseDayGMT(text))
    return day;
  if (const auto fractional = parseIso8601Fractional(text))
    return fractional;
  return parseIso8601(text);
}

std::vector<ParsedChartCandle> CandlestickChartSeries::downsampleIfNeeded(std::span<const ParsedChartCandle> parsed,
                                                                          ChartTimeRange range,
                                                                          const WallClock &clock) {
  const std::size_t visible = trailingWindowCount(parsed, range, clock);
  if (parsed.empty() || visible <= kCandleDownsampleThreshold)
    return {parsed.begin(), parsed.end()};
  const auto bucket = static_cast<std::size_t>(std::ceil(static_cast<double>(visible) / kCandleBucketTarget));
  std::vector<ParsedChartCandle> result;
  result.reserve(parsed.size() / bucket + 1);
  for (std::size_t start = 0; start < parsed.size(); start += bucket)
    result.push_back(bucketOf(parsed.subspan(start, std::min(bucket, parsed.size() - start))));
  return result;
}

std::vector<ChartValuePoint> CandlestickChartSeries::computeMovingAverage(std::span<const ParsedChartCandle> parsed,
                                                                          int period) {
  const auto length = static_cast<std::size_t>(std::max(period, 1));
  if (parsed.size() < length)
    return {};
  double sum = 0;
  for (std::size_t i = 0; i < length; ++i)
    sum += parsed[i].candle.close;
  std::vector<ChartValuePoint> points;
  points.reserve(parsed.size() - length + 1);
  for (std::size_t i = length - 1; i < parsed.size(); ++i) {
    if (i >= length)
      sum += parsed[i].candle.close - parsed[i - length].candle.close;
    points.push_back({static_cast<std::int64_t>(i), parsed[i].date, sum / static_cast<double>(length)});
  }
  return points;
}

std::vector<ChartValuePoint>
CandlestickChartSeries::computeExponentialAverage(std::span<const ParsedChartCandle> parsed, int period) {
  if (parsed.empty())
    return {};
  const double alpha = 2.0 / (static_cast<double>(period) + 1.0);
  double ema = parsed.front().candle.close;
  std::vector<ChartValuePoint> points;
  points.reserve(parsed.size());
  points.push_back({0, parsed.front().date, ema});
  for (std::size_t i = 1; i < parsed.size(); ++i) {
    ema += alpha * (parsed[i].candle.close - ema);
    points.push_back({static_cast<std::int64_t>(i), parsed[i].date, ema});
  }
  return points;
}

std::vector<BollingerPoint> CandlestickChartSeries::computeBollinger(std::span<const ParsedChartCandle> parsed) {
  constexpr auto length = static_cast<std::size_t>(kBollingerPeriod);
  if (parsed.size() < length)
    return {};
  double sum = 0;
  for (std::size_t i = 0; i < length; ++i)
    sum += parsed[i].candle.close;
  std::vector<BollingerPoint> points;
  points.reserve(parsed.size() - length + 1);
  for (std::size_t i = length - 1; i < parsed.size(); ++i) {
    if (i >= length)
      sum += parsed[i].candle.close - parsed[i - length].candle.close;
    const double mean = sum / static_cast<double>(length);
    // The variance is taken afresh over the window: a running sum of squares loses digits.
    double squares = 0;
    for (std::size_t k = i + 1 - length; k <= i; ++k) {
      const double deviation = parsed[k].candle.close - mean;
      squares += deviation * deviation;
    }
    const double width = 2 * std::sqrt(squares / static_cast<double>(length));
    points.push_back({static_cast<std::int64_t>(i), parsed[i].date, mean + width, mean - width});
  }
  return points;
}

std::optional<ChartPriceBounds> CandlestickChartSeries::priceBounds(std::span<const ParsedChartCandle> parsed) {
  if (parsed.empty())
    return std::nullopt;
  ChartPriceBounds bounds{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const auto &entry : parsed) {
    if (!hasFiniteOhlc(entry.candle))
      return std::nullopt;
    bounds.low = std::min(bounds.low, entry.candle.low);
    bounds.high = std::max(bounds.high, entry.candle.high);
  }
  if (bounds.low > bounds.high)
    return std::nullopt;
  return bounds;
}

std::optional<ChartPriceBounds> CandlestickChartSeries::priceBounds(std::span<const ParsedChartCandle> parsed,
                                                                    ChartTimeRange range, const WallClock &clock) {
  const auto cutoff = windowCutoff(parsed, range, clock);
  if (!cutoff)
    return priceBounds(parsed);
  // Dates ascend, so the window filter is the tail from the first entry at or after the cutoff.
  const auto first = std::find_if(parsed.begin(), parsed.end(), [&](const auto &entry) { return entry.date >= *cutoff; });
  return priceBounds(parsed.subspan(static_cast<std::size_t>(first - parsed.begin())));
}

std::optional<double> CandlestickChartSeries::relativeScaleBaseline(std::span<const ParsedChartCandle> parsed,
                                                                    std::optional<ChartTimeRange> range,
                                                                    const WallClock &clock) {
  if (parsed.empty())
    return std::nullopt;
  const ParsedChartCandle *candidate = &parsed.front();
  if (range) {
    if (const auto cutoff = windowCutoff(parsed, *range, clock)) {
      const auto first =
          std::find_if(parsed.begin(), parsed.end(), [&](const auto &entry) { return entry.date >= *cutoff; });
      if (first == parsed.end())
        return std::nullopt;
      candidate = &*first;
    }
  }
  const double close = candidate->candle.close;
  if (!std::isfinite(close) || close <= 0)
    return std::nullopt;
  return close;
}

std::vector<ChartTimeRange> CandlestickChartSeries::supportedRanges(std::span<const ChartTimeRange> ranges,
                                                                    double dataSpanSeconds, const WallClock &clock) {
  std::vector<ChartTimeRange> kept;
  for (const ChartTimeRange range : ranges) {
    const auto window = windowSeconds(range, clock);
    if (!window || std::round(*window / 86'400) * kCoveredSecondsPerDay <= dataSpanSeconds)
      kept.push_back(range);
  }
  return kept;
}

std::optional<double> CandlestickChartSeries::chartValue(double price, ChartScale scale,
                                                         std::optional<double> baseline) {
  if (!std::isfinite(price))
    return std::nullopt;
  const bool hasBaseline = baseline && *baseline > 0;
  switch (scale) {
  case ChartScale::linear:
    return price;
  case ChartScale::log:
    return price > 0 ? std::optional<double>(price) : std::nullopt;
  case ChartScale::percent:
    return hasBaseline ? std::optional<double>((price / *baseline - 1) * 100) : std::nullopt;
  case ChartScale::indexed:
    return hasBaseline ? std::optional<double>(price / *baseline * 100) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<ChartValueDomain>
CandlestickChartSeries::linearPriceDomain(const std::optional<ChartPriceBounds> &bounds, bool clampLowerBound) {
  if (!isUsableBounds(bounds))
    return std::nullopt;
  const double magnitude = boundsMagnitude(*bounds);
  const double span = std::max(bounds->high - bounds->low, magnitude * 0.01);
  const double pad = std::max(span * 0.05, magnitude * 0.002);
  double lower = bounds->low - pad;
  const double smallestPositive = std::numeric_limits<double>::denorm_min();
  if (clampLowerBound && lower <= smallestPositive)
    lower = smallestPositive;
  const double upper = std::max(bounds->high + pad, lower + std::max(span * 0.01, magnitude * 0.002));
  return ChartValueDomain{lower, upper};
}

std::optional<ChartValueDomain>
CandlestickChartSeries::volumeOverlayRange(std::int64_t volume, double maxVolume,
                                           const std::optional<ChartPriceBounds> &bounds) {
  if (!isUsableBounds(bounds))
    return std::nullopt;
  const double ratio =
      std::min(1.0, static_cast<double>(std::max<std::int64_t>(volume, 0)) / std::max(maxVolume, 1.0));
  const double magnitude = boundsMagnitude(*bounds);
  const double span = std::max(bounds->high - bounds->low, magnitude * 0.01);
  const double top = std::max(bounds->low + span * 0.18 * ratio, bounds->low);
  return ChartValueDomain{bounds->low, top};
}

} // namespace lv
