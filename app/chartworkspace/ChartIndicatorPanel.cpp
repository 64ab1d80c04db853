// The RSI and MACD panels under the native chart: their marks and their painting.
#include "app/chartworkspace/ChartIndicatorPanel.hpp"

#include "app/chartworkspace/ChartToolsValues.hpp"
#include "app/charts/ChartAxis.hpp"
#include "app/charts/ChartCategoryScale.hpp"
#include "app/charts/ChartMarkPainter.hpp"
#include "app/charts/ChartProxy.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/SurfacePanel.hpp"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace lv {

namespace {

// Turns ordered label and value pairs into a line chart with its own axes, set in a titled panel.
// The panel hands new values to its chart, which stores them, and each repaint works out the
// marks, value range and ticks afresh from that list. The category scale filled while the marks
// are made also supplies the horizontal range and the tick labels, so the marks have to be built
// first.
constexpr double kIndicatorLeading = 44;
constexpr double kIndicatorBottom = 18;

} // namespace

std::vector<ChartMark> indicatorPanelMarks(const QString &title, const IndicatorValues &values, const QColor &tint,
                                           ChartCategoryScale &scale) {
  std::vector<ChartMark> marks;
  marks.reserve(values.size());
  // One mark serves as the template: the loop changes only its id, slot and value, and push_back
  // stores a copy each time.
  ChartMark mark;
  mark.kind = ChartMarkKind::line;
  mark.layer = ChartMarkLayer::comparison;
  mark.series = title;
  mark.xName = QStringLiteral("Date");
  mark.yHighName = title;
  mark.color = tint;
  mark.lineWidth = 2;
  for (const auto &[label, value] : values) {
    scale.add(label);
    mark.id = label;
    mark.x = scale.slotOf(label).value_or(0);
    mark.yLow = value;
    mark.yHigh = value;
    marks.push_back(mark);
  }
  return marks;
}

ChartIndicatorChart::ChartIndicatorChart(const QString &title, const QColor &tint, QWidget *parent)
    : QWidget(parent), title_(title), tint_(tint) {
  setObjectName(QStringLiteral("chart_indicator_chart"));
  setFixedHeight(140);
  setAccessibleName(indicatorPanelAccessibleLabel(title_, values_));
}

void ChartIndicatorChart::setValues(IndicatorValues values) {
  if (values == values_)
    return;
  values_ = std::move(values);
  setAccessibleName(indicatorPanelAccessibleLabel(title_, values_));
  update();
}

void ChartIndicatorChart::paintEvent(QPaintEvent *) {
  ChartCategoryScale scale;
  const std::vector<ChartMark> marks = indicatorPanelMarks(title_, values_, tint_, scale);
  const QRectF frame(rect());
  // The plot gives up 52 units of width and 22 of height to its margins, so a smaller frame would
  // leave it no positive size.
  if (marks.empty() || frame.width() <= kIndicatorLeading + 8 || frame.height() <= kIndicatorBottom + 8)
    return;
  // The limits start inverted so the first finite value sets both. If no value is finite, lower
  // stays infinite and nothing is drawn.
  double lower = INFINITY;
  double upper = -INFINITY;
  for (const ChartMark &mark : marks) {
    if (!std::isfinite(mark.yHigh))
      continue;
    lower = std::min(lower, mark.yHigh);
    upper = std::max(upper, mark.yHigh);
  }
  if (!std::isfinite(lower))
    return;
  // The range grows by 6% of its span at each end: 30 to 70 becomes 27.6 to 72.4. The floor of
  // 0.01 keeps a flat series from having no height: all 50 becomes 49.99 to 50.01.
  const double pad = std::max((upper - lower) * 0.06, 0.01);
  lower -= pad;
  upper += pad;
  const QRectF plot(frame.left() + kIndicatorLeading, frame.top() + 4, frame.width() - kIndicatorLeading - 8,
                    frame.height() - kIndicatorBottom - 4);
  // Half a slot is added at each end so the first and last points stay off the plot's edges: ten
  // labels span -0.5 to 9.5.
  const ChartProxy proxy(plot, -0.5, scale.size() - 0.5, lower, upper, false);
  std::vector<ChartAxisTick> valueTicks = ChartAxis::valueTicks(lower, upper, 4);
  ChartAxis::labelValueTicks(valueTicks);
  std::vector<ChartAxisTick> categoryTicks;
  // Ten labels give a step of 2 and ticks at 0, 2, 4, 6 and 8. Under four labels the division
  // gives 0, and without the minimum of 1 the loop below would not end.
  const int step = std::max(1, scale.size() / 4);
  for (int slot = 0; slot < scale.size(); slot += step)
    categoryTicks.push_back({static_cast<double>(slot), scale.categories()[slot].left(10)});
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  ChartMarkPainter::paintAxes(painter, proxy, valueTicks, categoryTicks);
  ChartMarkPainter::paintMarks(painter, proxy, marks, 0);
}

ChartIndicatorPanel::ChartIndicatorPanel(const QString &title, const QColor &tint, QWidget *parent) : QWidget(parent) {
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto *content = new QWidget();
  auto *stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(12);
  stack->addWidget(new StageSectionTitle(title, QStringLiteral("Lower study"), content));
  chart_ = new ChartIndicatorChart(title, tint, content);
  stack->addWidget(chart_);
  SurfacePanel *panel = glassPanel(content);
  panel->setParent(this);
  outer->addWidget(panel);
}

void ChartIndicatorPanel::setValues(IndicatorValues values) { chart_->setValues(std::move(values)); }

} // namespace lv
