// The series the backtest charts draw: ranged, thinned and indexed once per range or points change.
#pragma once

#include "core/backtest/BacktestComponents.hpp"
#include "core/charts/ChartTimeRange.hpp"
#include "core/foundation/Dates.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class WallClock;
struct BacktestSummary;

// One point of the confidence band; `id` is the position of its point in the chart points.
struct BacktestBandPoint {
  std::size_t id = 0;
  std::string date;
  double lower = 0;
  double upper = 0;

  bool operator==(const BacktestBandPoint &) const = default;
};

// One trade on the equity curve: placed on its exit date, or its entry date while still open.
struct BacktestTradeMarker {
  std::string id;
  std::string date;
  double equity = 0;
  double pnl = 0;

  bool operator==(const BacktestTradeMarker &) const = default;
};

struct ResolvedTradeMarkers {
  std::vector<BacktestTradeMarker> markers;
  int hiddenCount = 0;
};

// Thinning target of the drawn series.
inline constexpr std::size_t kBacktestChartPointTarget = 400;

// Midnight UTC of a strict "yyyy-MM-dd" text.
std::optional<Date> parseBacktestDate(std::string_view text);

// The points inside the window counted back from the last point's date. An unreadable last date shows
// the whole series; an unreadable date elsewhere stays in every range.
std::vector<BacktestPoint> rangedBacktestPoints(const std::vector<BacktestPoint> &points, ChartTimeRange range,
                                                const WallClock &clock);

// Trade-log order; a trade whose date the map lacks is counted, not placed.
ResolvedTradeMarkers resolvedTradeMarkers(const std::vector<BacktestTrade> &trades,
                                          const std::map<std::string, double> &equityMap);

// Every stride-th point plus the first, the last and every point dated in `keeping`.
std::vector<BacktestPoint> downsampleBacktestPoints(const std::vector<BacktestPoint> &points, std::size_t target,
                                                    const std::set<std::string> &keeping);

// The caches the charts read; rebuilt whole, never while painting.
struct BacktestChartCaches {
  std::vector<BacktestPoint> rangedPoints;
  std::vector<BacktestBandPoint> confidenceBand;
  std::vector<BacktestPoint> chartPoints;
  std::vector<BacktestPoint> comparisonPoints;
  std::map<std::string, double> equityMap;
  std::map<std::string, BacktestPoint> pointIndex;
  std::map<std::string, BacktestPoint> comparisonIndex;
  std::set<std::string> dateSet;
  std::vector<BacktestTradeMarker> tradeMarkers;
  int hiddenTradeMarkerCount = 0;

  void recompute(const BacktestSummary &summary, const BacktestSummary *comparison, ChartTimeRange range,
                 const WallClock &clock);
};

} // namespace lv
