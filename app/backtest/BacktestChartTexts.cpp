// The backtest charts' tooltip rows and the panel's short texts, in a given locale.
#include "app/backtest/BacktestChartTexts.hpp"

#include "app/backtest/BacktestChartCaches.hpp"
#include "app/charts/DataColor.hpp"
#include "core/backtest/BacktestSummary.hpp"
#include "core/foundation/Fmt.hpp"

#include <cmath>

namespace lv {

namespace {

// Turns backtest figures into display strings and coloured tooltip rows. backtestTooltipRows looks
// a date up in the caches' indexes, picks the rows by chart kind and shares one daily-return row
// between the performance and volatility charts. The locale passed in goes on to each Fmt call,
// and std::string results become QString before they reach a row. The functions keep no state, so
// they can be called in any order.
QString fromUtf8Text(const std::string &text) { return QString::fromStdString(text); }

// Exactly zero is neutral. NaN fails both comparisons and so takes the negative colour.
const QColor &dailyReturnColor(double value) {
  if (value == 0)
    return DataColor::neutral();
  return value > 0 ? DataColor::positive() : DataColor::negative();
}

// Zero counts as up here, so a flat day shows an up arrow in the neutral colour; NaN points down.
QString dailyReturnImage(double value) {
  return value >= 0 ? QStringLiteral("arrow.up.right") : QStringLiteral("arrow.down.right");
}

ChartTooltipRow dailyReturnRow(double value, std::string_view locale) {
  return {QStringLiteral("Daily"), fromUtf8Text(Fmt::signedPercent(value, 2, locale)), dailyReturnColor(value),
          dailyReturnImage(value)};
}

} // namespace

std::string backtestSortinoText(const BacktestSummary &summary, std::string_view locale) {
  return summary.riskFiguresMeasured ? Fmt::decimal(summary.sortinoRatio, 2, locale) : "\u2014";
}

std::string backtestHitRateText(double hitRate, std::string_view locale) {
  return Fmt::percentValue(hitRate, 0, locale);
}

std::vector<ChartTooltipRow> backtestTooltipRows(BacktestChartKind kind, const BacktestChartCaches &caches,
                                                 const std::string &date, std::string_view locale) {
  const auto found = caches.pointIndex.find(date);
  if (found == caches.pointIndex.end())
    return {};
  const BacktestPoint &point = found->second;
  std::vector<ChartTooltipRow> rows;
  switch (kind) {
  case BacktestChartKind::performance:
    rows.emplace_back(QStringLiteral("Strategy"), fromUtf8Text(Fmt::currency(point.equity, 2, locale)),
                      DataColor::accent());
    rows.emplace_back(QStringLiteral("Benchmark"), fromUtf8Text(Fmt::currency(point.benchmarkEquity, 2, locale)),
                      DataColor::baseline());
    // The comparison run has its own index and may lack this date; then only its row is left out.
    if (const auto compared = caches.comparisonIndex.find(date); compared != caches.comparisonIndex.end())
      rows.emplace_back(QStringLiteral("Compare"), fromUtf8Text(Fmt::currency(compared->second.equity, 2, locale)),
                        DataColor::positive());
    rows.push_back(dailyReturnRow(point.dailyReturn, locale));
    break;
  case BacktestChartKind::drawdown:
    // Colour and arrow are fixed here, whatever the figure.
    rows.emplace_back(QStringLiteral("Drawdown"), fromUtf8Text(Fmt::percentValue(point.drawdown, 2, locale)),
                      DataColor::negative(), QStringLiteral("arrow.down.right"));
    break;
  case BacktestChartKind::volatility:
    rows.emplace_back(QStringLiteral("Vol"), fromUtf8Text(Fmt::percentValue(point.rollingVolatility, 2, locale)),
                      DataColor::baseline());
    rows.push_back(dailyReturnRow(point.dailyReturn, locale));
    break;
  }
  return rows;
}

// Only a count of exactly 1 drops the "s"; 0 takes the plural, like 3.
QString hiddenTradeMarkerLine(int count) {
  return QString::number(count) + QStringLiteral(" trade marker") + (count == 1 ? QString() : QStringLiteral("s")) +
         QStringLiteral(" hidden: date not in selected equity series");
}

// A backtest without points is told apart from a range that misses them, since a wider range helps
// only in the second case.
QString noPointsInRangeMessage(ChartTimeRange range, std::size_t summaryPointCount) {
  if (summaryPointCount == 0)
    return QStringLiteral("This backtest has no equity points to chart.");
  // The title is passed with its length, so it need not end in a null character.
  return QStringLiteral("The %1 range excludes all %2 equity points of this backtest. Select a wider range.")
      .arg(QString::fromLatin1(title(range).data(), static_cast<qsizetype>(title(range).size())))
      .arg(summaryPointCount);
}

QString drawdownChartAccessibleLabel(double maxDrawdown, std::string_view locale) {
  return QStringLiteral("Drawdown chart. Maximum drawdown: ") + fromUtf8Text(Fmt::percentValue(maxDrawdown, 2, locale)) +
         QStringLiteral(".");
}

} // namespace lv
