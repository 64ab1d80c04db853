// The backtest charts' tooltip rows and the panel's short texts, in a given locale.
#pragma once

#include "app/charts/ChartTooltipRow.hpp"
#include "core/charts/ChartTimeRange.hpp"

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

struct BacktestChartCaches;
struct BacktestSummary;

enum class BacktestChartKind { performance, drawdown, volatility };

// The Sortino ratio to 2 decimals, or "—" for a run stored before it was measured.
std::string backtestSortinoText(const BacktestSummary &summary, std::string_view locale = {});
// The hit rate (a percentage of days) as every screen shows it.
std::string backtestHitRateText(double hitRate, std::string_view locale = {});

// No rows when the cached index lacks the date. `locale` empty: the process locale.
std::vector<ChartTooltipRow> backtestTooltipRows(BacktestChartKind kind, const BacktestChartCaches &caches,
                                                 const std::string &date, std::string_view locale = {});

// "3 trade markers hidden: date not in selected equity series".
QString hiddenTradeMarkerLine(int count);
// The no-points banner's message.
QString noPointsInRangeMessage(ChartTimeRange range, std::size_t summaryPointCount);
// "Drawdown chart. Maximum drawdown: 3.50%."
QString drawdownChartAccessibleLabel(double maxDrawdown, std::string_view locale = {});

} // namespace lv
