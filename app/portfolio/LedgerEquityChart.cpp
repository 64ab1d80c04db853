// The equity-against-benchmark chart of the ledger panel: its points, marks and painting.
#include "app/portfolio/LedgerEquityChart.hpp"

#include "app/charts/ChartAxis.hpp"
#include "app/charts/ChartMarkPainter.hpp"
#include "app/charts/ChartProxy.hpp"
#include "app/charts/DataColor.hpp"
#include "app/kit/AppTokens.hpp"
#include "core/portfolio/PaperLedgerRecords.hpp"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lv {

namespace {

// Turns portfolio observations into percent returns from a common baseline and draws them as one
// line per series. Data flows one way: ledgerBaselineIndex picks the reference observation,
// ledgerChartPoints computes returns against it, ledgerChartMarks gives each point a category slot
// and groups points by series, and paintLedgerChart scales and paints the result. The widget
// stores only the points and repeats the last two steps on each paint. Returns are percentages
// throughout, so 5 means five percent.
constexpr double kLedgerChartLeading = 48;
constexpr double kLedgerChartBottom = 20;
constexpr double kLedgerChartLegend = 18;

bool observationMatchesBenchmark(const PaperEquityObservation &observation, const std::string &benchmark) {
  return observation.benchmarkTicker && *observation.benchmarkTicker == benchmark;
}

// The index is the order in which a series first appears among the points, not a fixed identity.
const QColor &ledgerSeriesColor(std::size_t index) {
  return index == 0 ? DataColor::baseline() : DataColor::accent();
}

} // namespace

std::optional<std::size_t> ledgerBaselineIndex(const std::vector<PaperEquityObservation> &observations,
                                               const std::string &benchmark) {
  if (observations.empty())
    return std::nullopt;
  for (std::size_t i = 0; i < observations.size(); ++i) {
    const PaperEquityObservation &entry = observations[i];
    if (entry.benchmarkPrice && *entry.benchmarkPrice > 0 && observationMatchesBenchmark(entry, benchmark))
      return i;
  }
  // No observation has a usable price for this benchmark, so the first one serves as the base and
  // paper equity can still be charted.
  return 0;
}

std::vector<LedgerChartPoint> ledgerChartPoints(const std::vector<PaperEquityObservation> &observations,
                                                const std::string &benchmark) {
  std::vector<LedgerChartPoint> points;
  const std::optional<std::size_t> baselineIndex = ledgerBaselineIndex(observations, benchmark);
  if (!baselineIndex)
    return points;
  const PaperEquityObservation &baseline = observations[*baselineIndex];
  // Both values become divisors below, so each series is left out when its base is missing or not
  // above zero. One can be drawn without the other.
  const bool equityBase = baseline.equity > 0;
  const bool priceBase = baseline.benchmarkPrice && *baseline.benchmarkPrice > 0;
  points.reserve(observations.size() * 2);
  for (const PaperEquityObservation &entry : observations) {
    // With a baseline equity of 10000, an observation of 10500 gives (1.05 - 1) * 100 = 5. The
    // baseline itself gives 0, and earlier observations are dropped.
    if (equityBase && entry.observedAt >= baseline.observedAt)
      points.push_back({entry.observedAt, (entry.equity / baseline.equity - 1) * 100, kPaperEquitySeries});
    if (priceBase && observationMatchesBenchmark(entry, benchmark) && entry.benchmarkPrice)
      points.push_back({entry.observedAt, (*entry.benchmarkPrice / *baseline.benchmarkPrice - 1) * 100, benchmark});
  }
  return points;
}

std::vector<ChartMark> ledgerChartMarks(const std::vector<LedgerChartPoint> &points, ChartCategoryScale &scale) {
  // Consecutive points usually share their observation: convert and look up each text once.
  std::vector<std::string> series;
  std::vector<std::size_t> seriesOf(points.size());
  std::vector<QString> observed(points.size());
  std::vector<int> slotOf(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const LedgerChartPoint &point = points[i];
    // ledgerChartPoints pushes an observation's equity and benchmark points next to each other, so
    // comparing with the previous point is enough to reuse its text and slot.
    if (i > 0 && point.observed == points[i - 1].observed) {
      observed[i] = observed[i - 1];
      slotOf[i] = slotOf[i - 1];
    } else {
      observed[i] = QString::fromStdString(point.observed);
      scale.add(observed[i]);
      slotOf[i] = scale.slotOf(observed[i]).value_or(0);
    }
    const auto known = std::find(series.begin(), series.end(), point.series);
    // For a series not seen before, find returns end(), so this index equals the current size:
    // exactly the position the push_back below fills.
    seriesOf[i] = static_cast<std::size_t>(known - series.begin());
    if (known == series.end())
      series.push_back(point.series);
  }
  std::vector<ChartMark> marks;
  marks.reserve(points.size());
  // The painter joins consecutive points of one series, so each series is laid out whole.
  for (std::size_t s = 0; s < series.size(); ++s) {
    // One mark is reused for the whole series: the fields set here stay, the inner loop changes
    // only the point's own, and push_back stores a copy.
    ChartMark mark;
    mark.kind = ChartMarkKind::line;
    mark.layer = ChartMarkLayer::comparison;
    mark.series = QString::fromStdString(series[s]);
    mark.xName = QStringLiteral("Observed");
    mark.yHighName = QStringLiteral("Return %");
    mark.color = ledgerSeriesColor(s);
    mark.lineWidth = 1;
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (seriesOf[i] != s)
        continue;
      mark.id = observed[i];
      mark.x = slotOf[i];
      mark.yLow = points[i].returnPercent;
      mark.yHigh = points[i].returnPercent;
      marks.push_back(mark);
    }
  }
  return marks;
}

void paintLedgerChart(QPainter &painter, const QRectF &frame, const std::vector<LedgerChartPoint> &points) {
  ChartCategoryScale scale;
  const std::vector<ChartMark> marks = ledgerChartMarks(points, scale);
  if (marks.empty() || frame.width() <= kLedgerChartLeading || frame.height() <= kLedgerChartBottom + kLedgerChartLegend)
    return;
  // Both bounds start at zero, so the zero-return line stays in view even when every return lies
  // on one side of it.
  double lower = 0;
  double upper = 0;
  for (const ChartMark &mark : marks) {
    // An infinite return would stretch the range until no other point could be told apart.
    if (!std::isfinite(mark.yHigh))
      continue;
    lower = std::min(lower, mark.yHigh);
    upper = std::max(upper, mark.yHigh);
  }
  // Returns from -2 to 10 span 12, so the pad is 0.96 and the axis runs from -2.96 to 10.96. When
  // all returns are 0 the minimum of 0.5 keeps the range from collapsing to zero height.
  const double pad = std::max((upper - lower) * 0.08, 0.5);
  lower -= pad;
  upper += pad;
  // At the hinted size of 480 by 180 the plot is 424 wide and 142 high, after 48 on the left, 8 on
  // the right, 18 for the legend and 20 below.
  const QRectF plot(frame.left() + kLedgerChartLeading, frame.top() + kLedgerChartLegend,
                    frame.width() - kLedgerChartLeading - 8, frame.height() - kLedgerChartLegend - kLedgerChartBottom);
  // Half a slot is added at each end, so three slots span -0.5 to 2.5 and a single slot still has
  // a width of one.
  const ChartProxy proxy(plot, -0.5, scale.size() - 0.5, lower, upper, false);

  std::vector<ChartAxisTick> valueTicks = ChartAxis::valueTicks(lower, upper, 4);
  ChartAxis::labelValueTicks(valueTicks, ChartAxis::TickUnit::percent);
  std::vector<ChartAxisTick> categoryTicks;
  // 23 slots give a step of 4 and labels at 0, 4, 8, 12, 16 and 20. Below five slots the division
  // yields 0, and without the minimum of 1 the loop would never advance.
  const int step = std::max(1, scale.size() / 5);
  for (int slot = 0; slot < scale.size(); slot += step)
    categoryTicks.push_back({static_cast<double>(slot), scale.categories()[slot].left(10)});
  ChartMarkPainter::paintAxes(painter, proxy, valueTicks, categoryTicks);
  ChartMarkPainter::paintMarks(painter, proxy, marks, 0);

  // Legend: one swatch and name per series, in the order the marks use them.
  painter.save();
  const QFont font = AppType::caption();
  painter.setFont(font);
  const QFontMetricsF metrics(font);
  double x = plot.left();
  QString last;
  for (const ChartMark &mark : marks) {
    // The marks come grouped by series, so a change of name is enough to start a new legend entry.
    if (mark.series == last)
      continue;
    last = mark.series;
    painter.fillRect(QRectF(x, frame.top() + 5, 10, 3), mark.color);
    x += 14;
    painter.setPen(AppPalette::mutedText);
    painter.drawText(QPointF(x, frame.top() + 4 + metrics.ascent() / 2), mark.series);
    x += metrics.horizontalAdvance(mark.series) + 16;
  }
  painter.restore();
}

LedgerEquityChart::LedgerEquityChart(QWidget *parent) : QWidget(parent) { setMinimumHeight(180); }

void LedgerEquityChart::setPoints(std::vector<LedgerChartPoint> points) {
  // Equal points skip the repaint, so callers may pass the full list after every model change.
  if (points == points_)
    return;
  points_ = std::move(points);
  update();
}

QSize LedgerEquityChart::sizeHint() const { return {480, 180}; }

void LedgerEquityChart::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  paintLedgerChart(painter, QRectF(rect()), points_);
}

} // namespace lv
