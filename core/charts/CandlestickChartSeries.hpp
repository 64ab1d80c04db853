// The native candle chart's series and scale routines: range windows, bucketing, averages, bounds,
// scale transforms and the padded price axis, with the small point records they produce.
#pragma once

#include "core/charts/ChartScale.hpp"
#include "core/charts/ChartTimeRange.hpp"
#include "core/foundation/Dates.hpp"
#include "core/marketdata/MarketRecords.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class WallClock;

// A candle with its parsed date; series of them are in ascending date order.
struct ParsedChartCandle {
  MarketCandle candle;
  Date date{};

  bool operator==(const ParsedChartCandle &) const = default;
};

// One point of an average line: `id` is the index of its entry in the series it was computed from.
struct ChartValuePoint {
  std::int64_t id = 0;
  Date date{};
  double value = 0;

  bool operator==(const ChartValuePoint &) const = default;
};

// One slice of the Bollinger band, in prices; the middle line is not kept.
struct BollingerPoint {
  std::int64_t id = 0;
  Date date{};
  double upper = 0;
  double lower = 0;

  bool operator==(const BollingerPoint &) const = default;
};

// One end of a drawn line, in prices.
struct ChartDrawingPoint {
  std::string id;
  Date date{};
  double value = 0;

  bool operator==(const ChartDrawingPoint &) const = default;
};

struct RenderableTrendLine {
  std::string id;
  std::string label;
  std::vector<ChartDrawingPoint> points;

  bool operator==(const RenderableTrendLine &) const = default;
};

struct RenderableFibLevel {
  std::string id;
  std::string label; // shown beside the level line
  double price = 0;

  bool operator==(const RenderableFibLevel &) const = default;
};

// The hovered prepared candle; `plotX` is its date's x in the chart's own coordinates, not the pointer's.
struct ChartCrosshair {
  MarketCandle candle;
  Date date{};
  double plotX = 0;

  bool operator==(const ChartCrosshair &) const = default;
};

struct ChartPriceBounds {
  double low = 0;
  double high = 0;

  bool operator==(const ChartPriceBounds &) const = default;
};

// A closed range of plotted values.
struct ChartValueDomain {
  double lower = 0;
  double upper = 0;

  bool operator==(const ChartValueDomain &) const = default;
};

// Pure routines without state; the year-to-date window reads the clock's current day.
// A window is anchored at the series' last entry: cutoff = last date − window length.
struct CandlestickChartSeries {
  // A candle's or drawing's date text: "yyyy-MM-dd" at UTC, then an internet date-time with fractional
  // seconds, then one without; nothing when none reads.
  static std::optional<Date> parseDate(std::string_view text);
  // The decimals the charts write the instrument's prices with: the two of a quote in dollars and
  // cents, or four when no candle closes at a dollar or more (a sub-dollar coin or penny stock moves in
  // fractions of a cent).
  static int priceDecimals(std::span<const MarketCandle> candles);
  // The input unchanged when the range's trailing count is at most 600 (or the series is empty);
  // otherwise the whole series cut from its first entry into runs of ceil(count ÷ 400), each run
  // one candle dated by its last.
  static std::vector<ParsedChartCandle> downsampleIfNeeded(std::span<const ParsedChartCandle> parsed,
                                                           ChartTimeRange range, const WallClock &clock);
  // Simple average of closes with running sums; empty when the series is shorter than the period.
  static std::vector<ChartValuePoint> computeMovingAverage(std::span<const ParsedChartCandle> parsed, int period);
  // One point per entry, seeded with the first close; empty for an empty series.
  static std::vector<ChartValuePoint> computeExponentialAverage(std::span<const ParsedChartCandle> parsed, int period);
  // 20 entries, two population standard deviations; empty under 20 entries.
  static std::vector<BollingerPoint> computeBollinger(std::span<const ParsedChartCandle> parsed);

  // Lowest low and highest high; nothing when empty, when any open, high, low or close is not
  // finite, or when low > high.
  static std::optional<ChartPriceBounds> priceBounds(std::span<const ParsedChartCandle> parsed);
  // The same over the entries at or after the range's cutoff (the whole series for all).
  static std::optional<ChartPriceBounds> priceBounds(std::span<const ParsedChartCandle> parsed, ChartTimeRange range,
                                                     const WallClock &clock);
  // The close of the window's first entry (the series' first without a range or for all) when it is
  // finite and above zero; no later entry is tried.
  static std::optional<double> relativeScaleBaseline(std::span<const ParsedChartCandle> parsed,
                                                     std::optional<ChartTimeRange> range, const WallClock &clock);
  // The given ranges, in order, whose window the span covers to 95 %; all is always kept.
  static std::vector<ChartTimeRange> supportedRanges(std::span<const ChartTimeRange> ranges, double dataSpanSeconds,
                                                     const WallClock &clock);

  // The plotted value of a price: linear as is, log only above zero, percent and indexed against a
  // baseline above zero; nothing for a price that is not finite.
  static std::optional<double> chartValue(double price, ChartScale scale, std::optional<double> baseline);
  // The padded price axis over plotted bounds; with the clamp the lower end never goes below the
  // smallest positive double. Nothing for absent, non-finite or inverted bounds.
  static std::optional<ChartValueDomain> linearPriceDomain(const std::optional<ChartPriceBounds> &bounds,
                                                           bool clampLowerBound);
  // The band of a volume bar: from the low bound up by at most 18 % of the bounds' span.
  static std::optional<ChartValueDomain> volumeOverlayRange(std::int64_t volume, double maxVolume,
                                                            const std::optional<ChartPriceBounds> &bounds);
};

} // namespace lv
