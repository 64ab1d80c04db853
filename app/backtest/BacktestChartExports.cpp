// The text the backtest panel copies as CSV.
#include "app/backtest/BacktestChartExports.hpp"

#include "core/foundation/NumberText.hpp"

namespace lv {

// Builds the whole table in one string. The line feed goes before each row, so an empty list
// yields the header alone. The five values must keep the order of the header's columns.
std::string backtestEquityCSV(const std::vector<BacktestPoint> &points) {
  std::string text = "date,equity,benchmarkEquity,drawdown,dailyReturn,rollingVolatility";
  for (const auto &point : points) {
    text += '\n';
    text += point.date;
    for (const double value :
         {point.equity, point.benchmarkEquity, point.drawdown, point.dailyReturn, point.rollingVolatility}) {
      text += ',';
      text += shortestDoubleText(value);
    }
  }
  return text;
}

} // namespace lv
