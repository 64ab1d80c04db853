// The series the backtest charts draw: ranged, thinned and indexed once per range or points change.
#include "app/backtest/BacktestChartCaches.hpp"

#include "core/backtest/BacktestSummary.hpp"
#include "core/foundation/Clock.hpp"

#include <cmath>

namespace lv {

namespace {

constexpr double kBandVolatilityShare = 0.14;

// A trade with no exit date is marked on its entry date. Markers and thinning both use this
// choice, so the point under a marker is kept in the chart.
const std::string &tradeMarkerDate(const BacktestTrade &trade) {
  return trade.exitDate.empty() ? trade.entryDate : trade.exitDate;
}

} // namespace

std::optional<Date> parseBacktestDate(std::string_view text) { return parseDayGMT(text); }

std::vector<BacktestPoint> rangedBacktestPoints(const std::vector<BacktestPoint> &points, ChartTimeRange range,
                                                const WallClock &clock) {
  if (points.empty())
    return {};
  // The window is counted back from the last point, not from today, so an old backtest still fills
  // its range. With a last day of 31 March and a 30-day window, 1 March is the first day kept. An
  // unreadable last date returns all points.
  const auto last = parseBacktestDate(points.back().date);
  if (!last)
    return points;
  const auto window = windowSeconds(range, clock);
  if (!window)
    return points;
  const double cutoff = unixSeconds(*last) - *window;
  std::vector<BacktestPoint> kept;
  kept.reserve(points.size());
  for (const auto &point : points) {
    const auto day = parseBacktestDate(point.date);
    // A point whose date cannot be read is kept rather than dropped.
    if (!day || unixSeconds(*day) >= cutoff)
      kept.push_back(point);
  }
  return kept;
}

ResolvedTradeMarkers resolvedTradeMarkers(const std::vector<BacktestTrade> &trades,
                                          const std::map<std::string, double> &equityMap) {
  ResolvedTradeMarkers resolved;
  resolved.markers.reserve(trades.size());
  for (const auto &trade : trades) {
    const std::string &date = tradeMarkerDate(trade);
    // Dates are matched as exact text. A trade outside the range, or on a day without a point, is
    // counted as hidden.
    const auto found = equityMap.find(date);
    if (found == equityMap.end()) {
      ++resolved.hiddenCount;
      continue;
    }
    resolved.markers.push_back({trade.id, date, found->second, trade.pnl});
  }
  return resolved;
}

std::vector<BacktestPoint> downsampleBacktestPoints(const std::vector<BacktestPoint> &points, std::size_t target,
                                                    const std::set<std::string> &keeping) {
  const std::size_t count = points.size();
  if (count <= target)
    return points;
  // Rounding down means the result may exceed the target: 1000 points for 300 give a stride of 3
  // and 334 points. A target of 0 would divide by zero, so it keeps everything.
  const std::size_t stride = target == 0 ? 1 : std::max<std::size_t>(1, count / target);
  std::vector<BacktestPoint> kept;
  kept.reserve(count / stride + 2 + keeping.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (i == 0 || i + 1 == count || i % stride == 0 || keeping.contains(points[i].date))
      kept.push_back(points[i]);
  }
  return kept;
}

// The order matters: markers need the equity map of the ranged points, and the band and comparison
// need the thinned points.
void BacktestChartCaches::recompute(const BacktestSummary &summary, const BacktestSummary *comparison,
                                    ChartTimeRange range, const WallClock &clock) {
  rangedPoints = rangedBacktestPoints(summary.points, range, clock);
  equityMap.clear();
  pointIndex.clear();
  dateSet.clear();
  for (const auto &point : rangedPoints) {
    // Later points win on a repeated date.
    equityMap[point.date] = point.equity;
    pointIndex[point.date] = point;
    dateSet.insert(point.date);
  }
  auto resolved = resolvedTradeMarkers(summary.tradeLog, equityMap);
  tradeMarkers = std::move(resolved.markers);
  hiddenTradeMarkerCount = resolved.hiddenCount;

  std::set<std::string> keep;
  for (const auto &trade : summary.tradeLog)
    keep.insert(tradeMarkerDate(trade));
  chartPoints = downsampleBacktestPoints(rangedPoints, kBacktestChartPointTarget, keep);

  confidenceBand.clear();
  for (std::size_t i = 0; i < chartPoints.size(); ++i) {
    const auto &point = chartPoints[i];
    // A NaN volatility fails the comparison and gets no band point.
    if (!(point.rollingVolatility > 0))
      continue;
    // With a volatility of 20 and an equity of 10000, half is 280 and the band runs from 9720 to
    // 10280.
    const double half = point.rollingVolatility * point.equity / 100 * kBandVolatilityShare;
    confidenceBand.push_back({i, point.date, point.equity - half, point.equity + half});
  }

  comparisonPoints.clear();
  comparisonIndex.clear();
  if (!comparison)
    return;
  std::set<std::string> chartDates;
  for (const auto &point : chartPoints)
    chartDates.insert(point.date);
  for (const auto &point : comparison->points) {
    if (chartDates.contains(point.date))
      comparisonPoints.push_back(point);
    comparisonIndex[point.date] = point;
  }
  // Fewer than two shared dates cannot make a line, so the whole comparison series is used.
  if (comparisonPoints.size() < 2)
    comparisonPoints = comparison->points;
}

} // namespace lv
