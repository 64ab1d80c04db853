// Paints one backtest chart's marks on category slots, its value axis and the hover rule.
#include "app/backtest/BacktestChartCanvas.hpp"

#include "app/charts/ChartAxis.hpp"
#include "app/charts/ChartExports.hpp"
#include "app/charts/ChartMarkPainter.hpp"
#include "app/charts/ChartProxy.hpp"
#include "app/charts/DataColor.hpp"
#include "app/kit/AppTokens.hpp"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lv {

namespace {

constexpr double kCanvasLeadingAxis = 64;
constexpr double kCanvasBottomAxis = 18;
constexpr int kPictureChartWidth = 1'100;
constexpr int kPictureChartInset = 24;
constexpr int kPictureChartSpacing = 16;

} // namespace

BacktestChartCanvas::BacktestChartCanvas(int height, int valueTickCount, ValueLabel valueLabel, QWidget *parent)
    : QWidget(parent), valueTickCount_(valueTickCount), valueLabel_(std::move(valueLabel)) {
  setFixedHeight(height);
}

void BacktestChartCanvas::setMarks(BacktestChartMarks marks) {
  marks_ = std::move(marks);
  // The value span is worked out here, once per new marks, not while painting.
  double lower = std::numeric_limits<double>::infinity();
  double upper = -lower;
  for (const auto &mark : marks_.marks)
    for (const double value : {mark.yLow, mark.yHigh}) {
      if (!std::isfinite(value) || (marks_.logarithmic && value <= 0))
        continue;
      lower = std::min(lower, value);
      upper = std::max(upper, value);
    }
  if (!std::isfinite(lower)) {
    lower = marks_.logarithmic ? 1 : 0;
    upper = lower + 1;
  }
  const double pad = (upper - lower) * 0.05;
  yLower_ = marks_.logarithmic ? lower / 1.02 : lower - pad;
  yUpper_ = marks_.logarithmic ? upper * 1.02 : upper + pad;
  update();
}

void BacktestChartCanvas::setHoverDate(std::optional<QString> date) {
  if (date == hoverDate_)
    return;
  hoverDate_ = std::move(date);
  update();
}

std::optional<QRectF> BacktestChartCanvas::plotFrame() const {
  if (marks_.xSlots.size() == 0)
    return std::nullopt;
  return QRectF(kCanvasLeadingAxis, 4, std::max(0.0, width() - kCanvasLeadingAxis - 4),
                std::max(0.0, height() - 4 - kCanvasBottomAxis));
}

ChartProxy BacktestChartCanvas::proxy() const {
  const QRectF frame = plotFrame().value_or(QRectF());
  return ChartProxy(frame, -0.5, marks_.xSlots.size() - 0.5, yLower_, yUpper_, marks_.logarithmic);
}

void BacktestChartCanvas::paintEvent(QPaintEvent *) {
  const auto frame = plotFrame();
  if (!frame)
    return;
  QPainter painter(this);
  const ChartProxy chartProxy = proxy();
  auto ticks = ChartAxis::valueTicks(yLower_, yUpper_, valueTickCount_);
  for (auto &tick : ticks)
    tick.label = valueLabel_ ? valueLabel_(tick.value) : QString();
  ChartMarkPainter::paintAxes(painter, chartProxy, ticks, {});
  const double slotWidth = frame->width() / std::max(1, marks_.xSlots.size());
  ChartMarkPainter::paintMarks(painter, chartProxy, marks_.marks, std::max(1.0, slotWidth * 0.7));
  if (!hoverDate_)
    return;
  const auto x = marks_.xSlots.position(*hoverDate_, frame->width());
  if (!x)
    return;
  QPen rule(DataColor::crosshair(), 1);
  rule.setDashPattern({4, 4});
  painter.setPen(rule);
  const double x0 = frame->left() + *x;
  painter.drawLine(QPointF(x0, frame->top()), QPointF(x0, frame->bottom()));
}

BacktestChartsPicture::BacktestChartsPicture(BacktestChartMarks performance, BacktestChartMarks drawdown,
                                             BacktestChartMarks volatility, QWidget *parent)
    : QWidget(parent) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(kPictureChartInset, kPictureChartInset, kPictureChartInset, kPictureChartInset);
  layout->setSpacing(kPictureChartSpacing);
  const struct {
    BacktestChartMarks *marks;
    int height;
    int ticks;
  } charts[] = {{&performance, 200, 5}, {&drawdown, 130, 4}, {&volatility, 130, 4}};
  int total = 2 * kPictureChartInset + 2 * kPictureChartSpacing;
  for (const auto &chart : charts) {
    auto *canvas = new BacktestChartCanvas(chart.height, chart.ticks, {}, this);
    canvas->setFixedWidth(kPictureChartWidth);
    canvas->setMarks(std::move(*chart.marks));
    layout->addWidget(canvas);
    total += chart.height;
  }
  setFixedSize(kPictureChartWidth + 2 * kPictureChartInset, total);
}

void BacktestChartsPicture::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), AppPalette::deep);
}

QString copyBacktestChartsPNG(const BacktestChartCaches &caches, ChartScale scale) {
  BacktestChartsPicture picture(performanceChartMarks(caches, scale), drawdownChartMarks(caches),
                                volatilityChartMarks(caches));
  return copyChartAsPNG(picture, 2) ? QStringLiteral("Backtest charts copied as PNG")
                                    : QStringLiteral("Could not copy chart");
}

} // namespace lv
