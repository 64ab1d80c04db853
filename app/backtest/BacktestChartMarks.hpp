// The mark lists of the backtest's performance, drawdown and volatility charts, on category x slots.
#pragma once

#include "app/charts/ChartCategoryScale.hpp"
#include "app/charts/ChartMark.hpp"
#include "core/charts/ChartScale.hpp"

#include <vector>

namespace lv {

struct BacktestChartCaches;

// x of every mark is its date's slot index in `xSlots`.
struct BacktestChartMarks {
  std::vector<ChartMark> marks;
  ChartCategoryScale xSlots;
  bool logarithmic = false;
};

// Strategy line, benchmark line, band, comparison line, trade markers; log only for `log`.
BacktestChartMarks performanceChartMarks(const BacktestChartCaches &caches, ChartScale scale);
// Per point: the area from zero to the drawdown, then the line through it.
BacktestChartMarks drawdownChartMarks(const BacktestChartCaches &caches);
// Per point: the rolling-volatility line, then a bar as tall as the daily move, coloured by its sign.
BacktestChartMarks volatilityChartMarks(const BacktestChartCaches &caches);

} // namespace lv
