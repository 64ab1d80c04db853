// The mark lists of the backtest's performance, drawdown and volatility charts, on category x slots.
#include "app/backtest/BacktestChartMarks.hpp"

#include "app/backtest/BacktestChartCaches.hpp"
#include "app/charts/DataColor.hpp"
#include "app/kit/AppTokens.hpp"

#include <cmath>
#include <numbers>

namespace lv {

namespace {

// Converts the cached backtest series into flat lists of marks for a chart canvas to paint. Each
// mark starts in slotMark, which adds the date to xSlots before reading its slot back; the result
// of slotOf is used unchecked, so that order must hold. The chart functions then fill in values,
// names and colours. Order matters in the lists too: marks of one series have to be consecutive to
// be joined, which is why each series gets a loop of its own.
ChartMark slotMark(BacktestChartMarks &chart, ChartMarkKind kind, const std::string &date, const QString &series) {
  const QString category = QString::fromStdString(date);
  chart.xSlots.add(category);
  ChartMark mark;
  mark.kind = kind;
  mark.id = category;
  mark.series = series;
  mark.x = *chart.xSlots.slotOf(category);
  mark.xName = QStringLiteral("Date");
  return mark;
}

// A line point has no height of its own: yLow and yHigh both hold the value, so code that reads
// the two ends of an area can treat it alike.
void addLinePoint(BacktestChartMarks &chart, const std::string &date, const QString &series, double value,
                  const QColor &color, double width, QVector<qreal> dash, bool round) {
  ChartMark mark = slotMark(chart, ChartMarkKind::line, date, series);
  mark.yLow = value;
  mark.yHigh = value;
  mark.yHighName = series;
  mark.color = color;
  mark.lineWidth = width;
  mark.dash = std::move(dash);
  mark.roundCaps = round;
  chart.marks.push_back(std::move(mark));
}

} // namespace

BacktestChartMarks performanceChartMarks(const BacktestChartCaches &caches, ChartScale scale) {
  BacktestChartMarks chart;
  // BacktestChartCanvas::setMarks reads this flag: when set, values at or below zero are left out
  // of the span and the padding becomes a factor.
  chart.logarithmic = scale == ChartScale::log;
  for (const auto &point : caches.chartPoints)
    addLinePoint(chart, point.date, QStringLiteral("Strategy Equity"), point.equity, DataColor::accent(), 2.2, {},
                 true);
  for (const auto &point : caches.chartPoints)
    addLinePoint(chart, point.date, QStringLiteral("Benchmark Equity"), point.benchmarkEquity, DataColor::baseline(),
                 1.8, {6, 4}, false);
  for (const auto &band : caches.confidenceBand) {
    ChartMark mark = slotMark(chart, ChartMarkKind::area, band.date, QStringLiteral("Band"));
    mark.yLow = band.lower;
    mark.yHigh = band.upper;
    mark.yLowName = QStringLiteral("Lower");
    mark.yHighName = QStringLiteral("Upper");
    mark.color = withOpacity(DataColor::baseline(), 0.08);
    chart.marks.push_back(std::move(mark));
  }
  for (const auto &point : caches.comparisonPoints)
    addLinePoint(chart, point.date, QStringLiteral("Comparison Equity"), point.equity, DataColor::positive(), 1.5,
                 {3, 3}, false);
  for (const auto &marker : caches.tradeMarkers) {
    // Each marker is a series of its own, so no line joins them.
    const bool gain = marker.pnl >= 0;
    ChartMark mark = slotMark(chart, ChartMarkKind::line, marker.date, QStringLiteral("Trade ") +
                                                                          QString::fromStdString(marker.id));
    // The trade's own id replaces the date that slotMark stored, so trades on the same date do not
    // share an id. The slot still comes from the date.
    mark.id = QString::fromStdString(marker.id);
    mark.xName = QStringLiteral("Trade Date");
    mark.yLow = marker.equity;
    mark.yHigh = marker.equity;
    mark.yHighName = QStringLiteral("Trade Equity");
    // A pnl of exactly 0 counts as a gain and gets the up triangle in the positive colour.
    mark.color = gain ? DataColor::positive() : DataColor::negative();
    // Size 60 is the symbol's area in square points.
    mark.symbolSize = 2 * std::sqrt(60 / std::numbers::pi);
    mark.symbolColor = mark.color;
    mark.label = ChartMarkLabel{gain ? QStringLiteral("\u25B2") : QStringLiteral("\u25BC"),
                                ChartMarkLabelPosition::topTrailing, ChartMarkLabelStyle::fibonacci, mark.color};
    chart.marks.push_back(std::move(mark));
  }
  return chart;
}

BacktestChartMarks drawdownChartMarks(const BacktestChartCaches &caches) {
  BacktestChartMarks chart;
  for (const auto &point : caches.chartPoints) {
    ChartMark area = slotMark(chart, ChartMarkKind::area, point.date, QStringLiteral("Drawdown Area"));
    // One end of each area is zero, so the value span the canvas derives includes 0 whenever there
    // are points.
    area.yLow = 0;
    area.yHigh = point.drawdown;
    area.yLowName = QStringLiteral("Drawdown");
    area.yHighName = QStringLiteral("Drawdown");
    area.color = withOpacity(DataColor::negative(), 0.25);
    chart.marks.push_back(std::move(area));
  }
  // The painter joins consecutive marks of one series, so the line follows the whole area.
  for (const auto &point : caches.chartPoints)
    addLinePoint(chart, point.date, QStringLiteral("Drawdown"), point.drawdown, DataColor::negative(), 2, {}, false);
  return chart;
}

// The line and the bars share one value span, so a single large daily move flattens the volatility
// line.
BacktestChartMarks volatilityChartMarks(const BacktestChartCaches &caches) {
  BacktestChartMarks chart;
  for (const auto &point : caches.chartPoints)
    addLinePoint(chart, point.date, QStringLiteral("Rolling Volatility"), point.rollingVolatility,
                 DataColor::baseline(), 2.2, {}, true);
  for (const auto &point : caches.chartPoints) {
    const bool gain = point.dailyReturn >= 0;
    ChartMark bar = slotMark(chart, ChartMarkKind::bar, point.date, QStringLiteral("Daily Return"));
    bar.yLow = 0;
    // The height drops the sign, which survives in the colour alone: a daily return of -1.5
    // becomes a bar from 0 to 1.5 in the negative colour. A return of 0 takes the positive one.
    bar.yHigh = std::abs(point.dailyReturn);
    bar.yHighName = QStringLiteral("Daily Return");
    bar.color = gain ? withOpacity(DataColor::positive(), 0.45) : withOpacity(DataColor::negative(), 0.40);
    chart.marks.push_back(std::move(bar));
  }
  return chart;
}

} // namespace lv
