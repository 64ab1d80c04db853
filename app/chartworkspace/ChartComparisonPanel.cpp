// The Charts screen's comparison panel: indexed series, their marks and axes, the legend or the banner.
#include "app/chartworkspace/ChartComparisonPanel.hpp"

#include "app/chartworkspace/ChartViewValues.hpp"
#include "app/charts/ChartMarkPainter.hpp"
#include "app/charts/ChartProxy.hpp"
#include "app/charts/DataColor.hpp"
#include "app/core/ChartStore.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/DegradedBanner.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "core/charts/ComparisonSeries.hpp"
#include "core/foundation/Fmt.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lv {

namespace {

// Compares two symbols by turning both into one list of chart marks and painting that list. On a
// store change the panel asks whether a comparison can be drawn: if so, it indexes both candle
// sets, builds the marks and hands them to the canvas; if not, it empties the canvas and puts a
// banner in its place. The canvas keeps only the marks and works out domain and ticks from them on
// each paint. The order of the list matters, because the base rule has to come before the lines
// drawn over it.
constexpr int kComparisonChartHeight = 150;
// The four insets leave the plot area: a canvas 400 wide has a plot of 400 - 40 - 8 = 352 by 150 -
// 4 - 18 = 128.
constexpr double kChartLeading = 40;
constexpr double kChartBottom = 18;
constexpr double kChartTop = 4;
constexpr double kChartTrailing = 8;

QString symbolText(const std::string &symbol) { return QString::fromStdString(symbol); }

// The count is in the unit of Date itself. The marks' x values and the one-day fallback in
// comparisonChartDomain both rely on that unit being seconds.
double unixSeconds(const Date &date) { return date.time_since_epoch().count(); }

// The line's key is its role, so two series of one symbol still form two lines.
void appendSeries(std::vector<ChartMark> &marks, const ComparisonSeries &series, const QString &role,
                  const QColor &color, double width, QVector<qreal> dash) {
  // One mark serves as the template: the shared fields are set once, then the loop overwrites
  // position and id and stores a copy per point. An empty series adds nothing.
  ChartMark mark;
  mark.kind = ChartMarkKind::line;
  mark.layer = ChartMarkLayer::comparison;
  mark.series = role;
  mark.xName = QStringLiteral("Date");
  mark.yHighName = symbolText(series.symbol);
  mark.color = color;
  mark.lineWidth = width;
  mark.dash = std::move(dash);
  // Must read mark.dash, since the parameter has been moved from by now. Round caps reach past the
  // end of each dash and eat into the gaps, so only a solid line gets them.
  mark.roundCaps = mark.dash.isEmpty();
  for (const ComparisonPoint &point : series.points) {
    mark.x = unixSeconds(point.date);
    // Format 'f' with no decimals writes the whole second count, as in "1700000000"; the default
    // format would round it to "1.7e+09" and give many points the same id.
    mark.id = QString::number(*mark.x, 'f', 0);
    mark.yLow = point.value;
    mark.yHigh = point.value;
    marks.push_back(mark);
  }
}

} // namespace

std::vector<ChartMark> comparisonChartMarks(const ComparisonSeries &primary, const ComparisonSeries &benchmark) {
  std::vector<ChartMark> marks;
  marks.reserve(1 + primary.points.size() + benchmark.points.size());
  ChartMark rule;
  rule.kind = ChartMarkKind::horizontalRule;
  rule.layer = ChartMarkLayer::relativeBaseline;
  rule.id = QStringLiteral("base");
  // The rule has no x, so it leaves the date range alone, but its yHigh keeps 100 inside the value
  // range whatever the two series do.
  rule.yLow = 100;
  rule.yHigh = 100;
  rule.yLowName = QStringLiteral("Base");
  rule.color = DataColor::gridline();
  rule.lineWidth = 1;
  rule.dash = {4, 4};
  marks.push_back(rule);
  appendSeries(marks, primary, QStringLiteral("primary"), DataColor::accent(), 2.2, {});
  appendSeries(marks, benchmark, QStringLiteral("benchmark"), DataColor::baseline(), 1.8, {6, 4});
  return marks;
}

ComparisonChartDomain comparisonChartDomain(const std::vector<ChartMark> &marks) {
  // The bounds start reversed, low at plus and high at minus infinity. They are still reversed at
  // the end if no mark supplied a value, and the domain then keeps its defaults.
  double xLow = std::numeric_limits<double>::infinity();
  double xHigh = -xLow;
  double yLow = xLow;
  double yHigh = -xLow;
  for (const ChartMark &mark : marks) {
    if (mark.x) {
      xLow = std::min(xLow, *mark.x);
      xHigh = std::max(xHigh, *mark.x);
    }
    // An infinite value would stretch the domain without limit, so it is passed over here.
    if (std::isfinite(mark.yHigh)) {
      yLow = std::min(yLow, mark.yHigh);
      yHigh = std::max(yHigh, mark.yHigh);
    }
  }
  ComparisonChartDomain domain;
  if (xLow <= xHigh) {
    domain.xStart = xLow;
    // A single date would give a span of zero, so the axis is widened to one day, 86,400 seconds.
    domain.xEnd = xHigh > xLow ? xHigh : xLow + 86'400;
  }
  if (yLow <= yHigh) {
    // Five percent of the span on each side, but at least 1. Values from 90 to 130 give 88 to 132;
    // a flat line at 100 gives 99 to 101 instead of an empty span.
    const double pad = std::max((yHigh - yLow) * 0.05, 1.0);
    domain.yLower = yLow - pad;
    domain.yUpper = yHigh + pad;
  }
  return domain;
}

std::vector<ChartAxisTick> comparisonValueTicks(double lower, double upper) {
  std::vector<ChartAxisTick> ticks = ChartAxis::valueTicks(lower, upper, 5);
  for (ChartAxisTick &tick : ticks)
    tick.label = std::isfinite(tick.value) ? QString::fromStdString(Fmt::decimal(tick.value, 0)) : QString();
  return ticks;
}

ComparisonChartCanvas::ComparisonChartCanvas(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("chart_comparison_chart"));
  setFixedHeight(kComparisonChartHeight);
}

void ComparisonChartCanvas::setMarks(std::vector<ChartMark> marks, const QString &accessibleText) {
  marks_ = std::move(marks);
  setAccessibleName(accessibleText);
  // Only schedules a repaint, so several calls within one turn of the event loop end in a single
  // paint with the last marks.
  update();
}

void ComparisonChartCanvas::paintEvent(QPaintEvent *) {
  const QRectF plot(kChartLeading, kChartTop, width() - kChartLeading - kChartTrailing, height() - kChartTop - kChartBottom);
  // Covers the canvas before its first marks and after they were cleared, and a widget too narrow
  // to hold a plot: at a width of 49 or less nothing is drawn.
  if (marks_.empty() || plot.width() <= 1 || plot.height() <= 1)
    return;
  const ComparisonChartDomain domain = comparisonChartDomain(marks_);
  const ChartProxy proxy(plot, domain.xStart, domain.xEnd, domain.yLower, domain.yUpper, false);
  QPainter painter(this);
  const std::vector<ChartAxisTick> values = comparisonValueTicks(domain.yLower, domain.yUpper);
  const std::vector<ChartAxisTick> dates = ChartAxis::dateTicks(domain.xStart, domain.xEnd, 6);
  // Axes go first so that the series lines lie over the grid.
  ChartMarkPainter::paintAxes(painter, proxy, values, dates);
  ChartMarkPainter::paintMarks(painter, proxy, marks_, 0);
}

ChartComparisonPanel::ChartComparisonPanel(ChartStore &store, QWidget *parent) : QWidget(parent), store_(store) {
  setObjectName(QStringLiteral("chart_comparison"));
  stack_ = new QVBoxLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->setSpacing(12);
  title_ = new StageSectionTitle(QStringLiteral("Compare"), QString(), this);
  stack_->addWidget(title_);
  chart_ = new ComparisonChartCanvas(this);
  stack_->addWidget(chart_);

  legend_ = new QWidget(this);
  legend_->setObjectName(QStringLiteral("chart_comparison_legend"));
  auto *row = new QHBoxLayout(legend_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  primaryTag_ = new InsightTag(QString(), AppPalette::ember, std::nullopt, TagStyle::outline, std::nullopt, legend_);
  row->addWidget(primaryTag_, 0, Qt::AlignVCenter);
  benchmarkTag_ = new InsightTag(QString(), AppPalette::ocean, std::nullopt, TagStyle::outline, std::nullopt, legend_);
  row->addWidget(benchmarkTag_, 0, Qt::AlignVCenter);
  status_ = makeLabel(QString(), systemFont(11, QFont::Normal), AppPalette::mutedText, legend_);
  // Plain text shows the message literally, even if it holds characters that look like markup.
  status_->setTextFormat(Qt::PlainText);
  row->addWidget(status_, 1, Qt::AlignVCenter);
  stack_->addWidget(legend_);

  connect(&store_, &ObservableStore::changed, this, [this] { refresh(); });
  // The store signals only later changes, so the first content has to be fetched here.
  refresh();
}

void ChartComparisonPanel::refresh() {
  const std::string &ticker = store_.selectedChartTicker();
  const std::string &benchmark = store_.benchmarkOverlay();
  const QString subtitle = symbolText(ticker) + QStringLiteral(" vs ") + symbolText(benchmark) + QStringLiteral(", indexed to 100");
  if (title_->subtitleLabel()->text() != subtitle)
    title_->subtitleLabel()->setText(subtitle);
  const DiagnosticStatus status = store_.displayedComparisonStatus();
  const QString message = QString::fromStdString(status.message);
  const bool drawable = store_.canRenderDisplayedComparison();
  chart_->setVisible(drawable);
  legend_->setVisible(drawable);
  if (drawable) {
    // Deleting the banner also takes it out of the layout. The pointer must be nulled, as banner()
    // and the reuse check below depend on it.
    delete banner_;
    banner_ = nullptr;
    const ComparisonSeries primary = ComparisonSeries::normalized(ticker, store_.displayedChartCandles());
    const ComparisonSeries indexed = ComparisonSeries::normalized(benchmark, store_.displayedComparisonCandles());
    chart_->setMarks(comparisonChartMarks(primary, indexed), QStringLiteral("Indexed comparison chart of ") + symbolText(ticker) +
                                                               QStringLiteral(" and ") + symbolText(benchmark) + QStringLiteral("."));
    primaryTag_->setText(symbolText(ticker) + QStringLiteral(" 100"));
    benchmarkTag_->setText(symbolText(benchmark) + QStringLiteral(" 100"));
    status_->setText(message);
    return;
  }
  // Drops the old series, so the hidden canvas holds no marks or accessible name of an earlier
  // pair.
  chart_->setMarks({}, QString());
  const QColor tint = bannerTint(status.severity);
  // The store signals changes that have nothing to do with the comparison; a banner with the same
  // message and tint is kept instead of being rebuilt.
  if (banner_ && banner_->subtitle() == message && banner_->tint() == tint)
    return;
  delete banner_;
  banner_ = new PremiumStatusBanner(QStringLiteral("Comparison unavailable"), message, tint, this);
  banner_->setObjectName(QStringLiteral("chart_comparison_banner"));
  stack_->addWidget(banner_);
}

} // namespace lv
