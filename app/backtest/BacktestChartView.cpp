// The backtest panel: header, metric tiles, range and scale selector, the three charts with their
// shared hover, the contribution charts, the frozen validation and the two clipboard copies.
#include "app/backtest/BacktestChartView.hpp"

#include "app/backtest/BacktestChartCanvas.hpp"
#include "app/backtest/BacktestChartExports.hpp"
#include "app/backtest/BacktestChartPanels.hpp"
#include "app/backtest/BacktestContributionCharts.hpp"
#include "app/backtest/BacktestHoverThrottle.hpp"
#include "app/charts/ChartRangeSelector.hpp"
#include "app/charts/ChartTooltipView.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/DegradedBanner.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/KitTimer.hpp"
#include "core/foundation/DiagnosticStatus.hpp"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace lv {

namespace {

// The ytd window reads today's date through the panel's timer seam.
class BacktestTimerWallClock final : public WallClock {
public:
  explicit BacktestTimerWallClock(const KitTimer &timer) : timer_(timer) {}
  Date now() const override { return timer_.wallNow(); }

private:
  // Held by reference: the timer must outlive this clock, and so the panel that owns it.
  const KitTimer &timer_;
};

// The order here is the order of the charts from top to bottom.
constexpr BacktestChartKind kBacktestChartKinds[] = {BacktestChartKind::performance, BacktestChartKind::drawdown,
                                                     BacktestChartKind::volatility};

// The enumerator's value (0, 1 or 2) is the index into canvases_ and tooltips_. A further kind
// needs both arrays made longer and an entry in kBacktestChartKinds.
int chartSlot(BacktestChartKind kind) { return static_cast<int>(kind); }

// Feeds both the visible section label (upper-cased) and, through chartObjectName, the widget
// names, so a new wording renames the widgets too.
QString chartTitle(BacktestChartKind kind) {
  switch (kind) {
  case BacktestChartKind::performance:
    return QStringLiteral("Performance");
  case BacktestChartKind::drawdown:
    return QStringLiteral("Drawdown");
  case BacktestChartKind::volatility:
    return QStringLiteral("Volatility");
  }
  return {};
}

// Performance gives "backtest_performance_chart"; the frame and the tooltip add "_frame" and
// "_tooltip" to it.
QString chartObjectName(BacktestChartKind kind) {
  return QStringLiteral("backtest_") + chartTitle(kind).toLower() + QStringLiteral("_chart");
}

// Compares nothing but the points, because they decide whether the caches are rebuilt. Two absent
// comparisons count as the same; past the first check both are present or both absent, so testing
// `a` alone guards both dereferences.
bool sameComparisonPoints(const std::optional<BacktestSummary> &a, const std::optional<BacktestSummary> &b) {
  if (a.has_value() != b.has_value())
    return false;
  return !a || a->points == b->points;
}

} // namespace

BacktestChartView::BacktestChartView(BacktestSummary summary, std::optional<BacktestSummary> comparison,
                                     QWidget *parent)
    : BacktestChartView(std::move(summary), std::move(comparison), systemKitTimer(), parent) {}

// Builds the lasting widgets first, then fills them. The order matters at the end:
// rebuildSummarySections places its sections relative to outcomeLine_ and names the drawdown
// canvas, and recomputeCaches writes to all three canvases and the hidden-markers line, so these
// must exist by then.
BacktestChartView::BacktestChartView(BacktestSummary summary, std::optional<BacktestSummary> comparison,
                                     KitTimer &timer, QWidget *parent)
    : QWidget(parent), timer_(timer), clock_(std::make_unique<BacktestTimerWallClock>(timer)),
      summary_(std::move(summary)), comparison_(std::move(comparison)) {
  setObjectName(QStringLiteral("backtest_chart_view"));
  // Hover dates come back through this callback, so hoverDate_ changes at the throttle's pace and
  // not with each mouse event.
  throttle_ = std::make_unique<BacktestHoverThrottle>(
      timer_, *this, [this](const std::optional<QString> &date) { writeHoverDate(date); });
  // The callback reads the message back from toast_ and hides the line when there is none. It uses
  // outcomeLine_, which is created further down, so nothing may be shown through the toast before
  // that.
  toast_ = std::make_unique<BacktestExportToast>(timer_, *this, [this] {
    const auto &message = toast_->message();
    outcomeLine_->setText(message.value_or(QString()));
    outcomeLine_->setVisible(message.has_value());
  });

  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(14);

  selector_ = new ChartRangeSelector(
      {ChartTimeRange::m1, ChartTimeRange::m3, ChartTimeRange::m6, ChartTimeRange::ytd, ChartTimeRange::y1,
       ChartTimeRange::y5, ChartTimeRange::all},
      range_, scale_, {ChartScale::linear, ChartScale::log}, true, true, this);
  connect(selector_, &ChartRangeSelector::rangeChosen, this, &BacktestChartView::setRange);
  connect(selector_, &ChartRangeSelector::scaleChosen, this, &BacktestChartView::setScale);
  connect(selector_, &ChartRangeSelector::copyPNGRequested, this, &BacktestChartView::copyPNG);
  connect(selector_, &ChartRangeSelector::copyCSVRequested, this, &BacktestChartView::copyCSV);
  column_->addWidget(selector_);

  chartsSection_ = new QWidget(this);
  auto *charts = new QVBoxLayout(chartsSection_);
  charts->setContentsMargins(0, 0, 0, 0);
  charts->setSpacing(14);
  for (const BacktestChartKind kind : kBacktestChartKinds) {
    auto *frame = new QWidget(chartsSection_);
    frame->setObjectName(chartObjectName(kind) + QStringLiteral("_frame"));
    auto *stack = new QVBoxLayout(frame);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(makeLabel(chartTitle(kind).toUpper(), tracked(AppType::sectionLabel(), 1), AppPalette::mutedText,
                               frame));
    BacktestChartCanvas *canvas = makeBacktestChartCanvas(kind, frame);
    canvas->setObjectName(chartObjectName(kind));
    // Without tracking, Qt reports mouse moves only while a button is held, and hovering would do
    // nothing.
    canvas->setMouseTracking(true);
    // Pointer, leave and resize events of the canvas arrive in eventFilter, which finds the chart
    // by comparing the watched object with canvases_.
    canvas->installEventFilter(this);
    stack->addWidget(canvas);
    canvases_[chartSlot(kind)] = canvas;
    charts->addWidget(frame);
    // The line sits directly under the performance chart. As a child of chartsSection_ it
    // disappears with the charts when the range holds no points.
    if (kind == BacktestChartKind::performance) {
      hiddenMarkersLine_ = makeLabel({}, systemFont(11, QFont::Normal), AppPalette::warning, chartsSection_);
      hiddenMarkersLine_->setObjectName(QStringLiteral("backtest_hidden_markers"));
      charts->addWidget(hiddenMarkersLine_);
    }
  }
  canvases_[chartSlot(BacktestChartKind::performance)]->setAccessibleName(
      QStringLiteral("Backtest performance chart"));
  canvases_[chartSlot(BacktestChartKind::volatility)]->setAccessibleName(
      QStringLiteral("Volatility chart showing rolling volatility and daily returns."));
  column_->addWidget(chartsSection_);

  outcomeLine_ = makeLabel({}, systemFont(11, QFont::Normal), AppPalette::mutedText, this);
  outcomeLine_->setObjectName(QStringLiteral("backtest_export_outcome"));
  outcomeLine_->hide();
  column_->addWidget(outcomeLine_);

  rebuildSummarySections();
  recomputeCaches();
}

// Defined here because the header only forward-declares the throttle and the toast, and unique_ptr
// needs the complete types to delete them.
BacktestChartView::~BacktestChartView() = default;

bool BacktestChartView::hasInputs(const BacktestSummary &summary,
                                  const std::optional<BacktestSummary> &comparison) const {
  return summary == summary_ && comparison == comparison_;
}

void BacktestChartView::setInputs(BacktestSummary summary, std::optional<BacktestSummary> comparison) {
  if (hasInputs(summary, comparison))
    return;
  // Must be worked out before the moves below, which replace the held points.
  const bool pointsChanged = summary.points != summary_.points || !sameComparisonPoints(comparison, comparison_);
  summary_ = std::move(summary);
  comparison_ = std::move(comparison);
  rebuildSummarySections();
  if (pointsChanged)
    recomputeCaches();
}

// The selector is set even when the range is unchanged, so it agrees with the panel whether the
// call came from a click or from code. The early return then spares a cache rebuild.
void BacktestChartView::setRange(ChartTimeRange range) {
  selector_->setRange(range);
  if (range == range_)
    return;
  range_ = range;
  recomputeCaches();
}

// Scale affects only how the performance marks are made, so the caches, the other two charts and
// the tooltips stay as they are.
void BacktestChartView::setScale(ChartScale scale) {
  selector_->setScale(scale);
  if (scale == scale_)
    return;
  scale_ = scale;
  refreshPerformanceMarks();
}

const std::optional<QString> &BacktestChartView::exportOutcome() const { return toast_->message(); }

void BacktestChartView::copyPNG() { toast_->show(copyBacktestChartsPNG(caches_, scale_)); }

// Exports the points of the selected range, not the whole backtest.
void BacktestChartView::copyCSV() { toast_->show(copyBacktestEquityCSV(caches_.rangedPoints)); }

BacktestChartCanvas *BacktestChartView::chartCanvas(BacktestChartKind kind) const {
  return canvases_[chartSlot(kind)];
}

// Ends in the throttle, never in hoverDate_ directly; writeHoverDate does that later. With no plot
// frame, or no request for this position, the current hover stays untouched.
void BacktestChartView::hoverAt(BacktestChartKind kind, QPointF position) {
  const BacktestChartCanvas *canvas = canvases_[chartSlot(kind)];
  const auto frame = canvas->plotFrame();
  if (!frame)
    return;
  // Converts canvas x to plot x: with the frame's left edge at 40, a pointer at 150 becomes 110.
  // The slots come from the marks this canvas now holds, so they match what is drawn.
  const auto request =
      backtestHoverRequest(position.x() - frame->left(), frame->width(), canvas->marks().xSlots, caches_.dateSet);
  if (request)
    throttle_->update(request->candidate);
}

void BacktestChartView::leaveHover() { throttle_->leave(); }

bool BacktestChartView::eventFilter(QObject *watched, QEvent *event) {
  for (const BacktestChartKind kind : kBacktestChartKinds) {
    if (watched != canvases_[chartSlot(kind)])
      continue;
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
      // Taken here, so the press does not travel on to the panel's parents.
      hoverAt(kind, static_cast<QMouseEvent *>(event)->position());
      event->accept();
      return true;
    // Not consumed: after the loop the event goes on to the base class, so the canvas still
    // handles it. The same holds for a resize.
    case QEvent::Leave:
      leaveHover();
      break;
    // Keeps the tooltip 8 from the right edge: a canvas 600 wide with a tooltip 140 wide puts it
    // at x = 452.
    case QEvent::Resize:
      if (QWidget *tooltip = tooltips_[chartSlot(kind)])
        tooltip->move(canvases_[chartSlot(kind)]->width() - tooltip->width() - 8, 8);
      break;
    default:
      break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// The one place that reads the clock for the range window, so a ytd window stays as computed until
// the range or the points change. Every rebuild is followed by a full redraw, which keeps the
// marks in step with the caches.
void BacktestChartView::recomputeCaches() {
  caches_.recompute(summary_, comparison_ ? &*comparison_ : nullptr, range_, *clock_);
  ++cacheBuilds_;
  refreshCharts();
}

void BacktestChartView::refreshCharts() {
  // Rebuilt from scratch each time, since its text depends on the range and the point count. The
  // pointer is cleared because the banner may not be needed again.
  delete noPointsBanner_;
  noPointsBanner_ = nullptr;
  if (caches_.rangedPoints.empty()) {
    chartsSection_->hide();
    noPointsBanner_ = new DegradedBanner(QStringLiteral("No points in range"),
                                         noPointsInRangeMessage(range_, summary_.points.size()),
                                         DiagnosticSeverity::warning, std::nullopt, {}, this);
    noPointsBanner_->setObjectName(QStringLiteral("backtest_no_points_banner"));
    // The hidden section keeps its place in the layout, so its index still marks where the banner
    // belongs.
    column_->insertWidget(column_->indexOf(chartsSection_), noPointsBanner_);
  } else {
    chartsSection_->show();
  }
  refreshPerformanceMarks();
  canvases_[chartSlot(BacktestChartKind::drawdown)]->setMarks(drawdownChartMarks(caches_));
  canvases_[chartSlot(BacktestChartKind::volatility)]->setMarks(volatilityChartMarks(caches_));
  hiddenMarkersLine_->setText(hiddenTradeMarkerLine(caches_.hiddenTradeMarkerCount));
  // A count of 0 still sets a text, but the line stays hidden.
  hiddenMarkersLine_->setVisible(caches_.hiddenTradeMarkerCount >= 1);
  refreshTooltips();
}

void BacktestChartView::refreshPerformanceMarks() {
  canvases_[chartSlot(BacktestChartKind::performance)]->setMarks(performanceChartMarks(caches_, scale_));
}

// Replaces all three tooltips, so one hovered date shows on every chart. Also run after a cache
// rebuild: the hover date is kept, but a chart whose lookup gives no rows for it gets no tooltip.
void BacktestChartView::refreshTooltips() {
  for (const BacktestChartKind kind : kBacktestChartKinds) {
    const int slot = chartSlot(kind);
    delete tooltips_[slot];
    tooltips_[slot] = nullptr;
    BacktestChartCanvas *canvas = canvases_[slot];
    // Passed on even when empty, which tells the canvas that nothing is hovered.
    canvas->setHoverDate(hoverDate_);
    if (!hoverDate_)
      continue;
    auto rows = backtestTooltipRows(kind, caches_, hoverDate_->toStdString());
    if (rows.empty())
      continue;
    auto *tooltip = new ChartTooltipView(*hoverDate_, std::nullopt, std::move(rows), canvas);
    tooltip->setObjectName(chartObjectName(kind) + QStringLiteral("_tooltip"));
    // The position is derived from the width, so the size has to be settled first.
    tooltip->adjustSize();
    tooltip->move(canvas->width() - tooltip->width() - 8, 8);
    // A child added to a parent that is already visible stays hidden until it is shown.
    tooltip->show();
    tooltips_[slot] = tooltip;
  }
}

// Deletes and remakes the parts that depend on the summary alone, above and below the charts.
// Deleting a widget also takes it out of the layout, so the indexes used for inserting are looked
// up afresh. The charts, the selector and the outcome line are left standing.
void BacktestChartView::rebuildSummarySections() {
  delete topSection_;
  topSection_ = new QWidget(this);
  auto *top = new QVBoxLayout(topSection_);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(14);
  top->addWidget(makeBacktestPanelHeader(summary_, topSection_));
  top->addWidget(makeBacktestTileRow(backtestReturnTiles(summary_), topSection_));
  top->addWidget(makeBacktestTileRow(backtestRiskTiles(summary_), topSection_));
  column_->insertWidget(0, topSection_);

  delete lowerSection_;
  lowerSection_ = new QWidget(this);
  lowerSection_->setObjectName(QStringLiteral("backtest_lower_sections"));
  auto *lower = new QVBoxLayout(lowerSection_);
  lower->setContentsMargins(0, 0, 0, 0);
  lower->setSpacing(14);
  if (!summary_.contributions.empty())
    lower->addWidget(makeContributionChart(summary_.contributions, lowerSection_));
  if (!summary_.agentContributions.empty())
    lower->addWidget(makeAgentContributionChart(summary_.agentContributions, lowerSection_));
  if (summary_.walkForwardValidation)
    lower->addWidget(makeWalkForwardPanel(*summary_.walkForwardValidation, lowerSection_));
  // An empty section is hidden, so the column leaves no spacing for it.
  lowerSection_->setVisible(lower->count() > 0);
  // Placed just before the outcome line, which puts it after the charts and keeps the outcome
  // last.
  column_->insertWidget(column_->indexOf(outcomeLine_), lowerSection_);

  // Set here and not once in the constructor, because the maximum drawdown changes with the
  // summary.
  canvases_[chartSlot(BacktestChartKind::drawdown)]->setAccessibleName(
      drawdownChartAccessibleLabel(summary_.maxDrawdown));
}

// Drops repeats, so the signal fires only on a real change. The tooltips are refreshed first: a
// listener already finds the new state.
void BacktestChartView::writeHoverDate(const std::optional<QString> &date) {
  if (date == hoverDate_)
    return;
  hoverDate_ = date;
  refreshTooltips();
  emit hoverDateChanged();
}

} // namespace lv
