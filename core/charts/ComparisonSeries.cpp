// A second symbol's closes indexed to 100 at the start of a range, for comparison overlays.
#include "core/charts/ComparisonSeries.hpp"

#include "core/charts/ChartCandleDates.hpp"
#include "core/foundation/Clock.hpp"

#include <cmath>
#include <utility>

namespace lv {

namespace {

struct DatedClose {
  Date date;
  double close;
};

bool isUsableClose(double close) { return std::isfinite(close) && close > 0; }

ComparisonSeries indexedSeries(std::string symbol, const std::vector<MarketCandle> &candles,
                               std::optional<double> window) {
  ComparisonSeries series{std::move(symbol), {}};
  std::vector<DatedClose> dated;
  dated.reserve(candles.size());
  for (const auto &candle : candles)
    if (const auto date = parseChartCandleDate(candle.date))
      dated.push_back({*date, candle.close});
  if (dated.empty())
    return series;
  // One bad close anywhere, even before the window, makes the whole series unusable.
  for (const auto &point : dated)
    if (!isUsableClose(point.close))
      return series;
  // The last point always qualifies, so a base exists whenever a point does.
  double base = dated.front().close;
  if (window) {
    const Date cutoff = dated.back().date - std::chrono::duration<double>(*window);
    for (const auto &point : dated) {
      if (point.date < cutoff)
        continue;
      base = point.close;
      break;
    }
  }
  series.points.reserve(dated.size());
  for (const auto &point : dated)
    series.points.push_back({point.date, point.close / base * 100});
  return series;
}

} // namespace

ComparisonSeries ComparisonSeries::normalized(std::string symbol, const std::vector<MarketCandle> &candles,
                                              std::optional<ChartTimeRange> range, const WallClock &clock) {
  const std::optional<double> window = range ? windowSeconds(*range, clock) : std::nullopt;
  return indexedSeries(std::move(symbol), candles, window);
}

ComparisonSeries ComparisonSeries::normalized(std::string symbol, const std::vector<MarketCandle> &candles) {
  return indexedSeries(std::move(symbol), candles, std::nullopt);
}

} // namespace lv
