// The candle chart's plot: paints the prepared model's visible window and scrolls it with the wheel.
#include "app/charts/CandlestickChartCanvas.hpp"

#include "app/charts/CandlestickChartHover.hpp"
#include "app/charts/CandlestickChartPainter.hpp"
#include "app/charts/DataColor.hpp"
#include "core/charts/CandlestickChartModel.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cstdlib>

namespace lv {

namespace {

// One wheel notch (120 units) moves a tenth of the window.
constexpr double kWheelNotchFraction = 0.1;

} // namespace

CandlestickChartCanvas::CandlestickChartCanvas(CandlestickChartModel &model, QWidget *parent)
    : QWidget(parent), model_(model) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setObjectName(QStringLiteral("native_chart_canvas"));
}

CandlestickChartFrame CandlestickChartCanvas::currentFrame() const {
  return CandlestickChartPainter::layout(model_, QRectF(rect()));
}

void CandlestickChartCanvas::scrollByFraction(double fraction) {
  const ChartTimeWindow window = CandlestickChartPainter::visibleWindow(model_);
  const double moved = window.end + fraction * model_.visibleDomainSeconds();
  model_.setScrollPosition(dateFromUnixSeconds(moved));
  // Store the held position, so scrolling past an end and back starts moving at once.
  model_.setScrollPosition(dateFromUnixSeconds(CandlestickChartPainter::visibleWindow(model_).end));
  paintedProxy_.reset();
  update();
  emit scrolled();
}

void CandlestickChartCanvas::setHover(CandlestickChartHover *hover) {
  hover_ = hover;
  setMouseTracking(hover != nullptr);
  if (hover)
    connect(hover, &CandlestickChartHover::changed, this, qOverload<>(&QWidget::update));
}

void CandlestickChartCanvas::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const CandlestickChartFrame frame = currentFrame();
  CandlestickChartPainter::paint(painter, frame);
  paintedProxy_ = frame.proxy;
  if (!hover_ || !hover_->crosshair())
    return;
  for (const auto &[line, vertical] : CandlestickChartHover::crosshairLines(model_, *hover_->crosshair(), frame.proxy)) {
    QColor color = DataColor::crosshair();
    if (!vertical)
      color.setAlphaF(color.alphaF() * 0.65f);
    QPen pen(color, 1);
    pen.setDashPattern({4, 4});
    painter.setPen(pen);
    painter.drawLine(line);
  }
}

void CandlestickChartCanvas::trackPointer(QPointF location) {
  if (!hover_)
    return;
  if (!paintedProxy_)
    paintedProxy_ = currentFrame().proxy;
  hover_->updateCrosshair(location, *paintedProxy_);
}

void CandlestickChartCanvas::mouseMoveEvent(QMouseEvent *event) { trackPointer(event->position()); }

void CandlestickChartCanvas::mousePressEvent(QMouseEvent *event) { trackPointer(event->position()); }

void CandlestickChartCanvas::leaveEvent(QEvent *event) {
  QWidget::leaveEvent(event);
  if (hover_)
    hover_->leave();
}

void CandlestickChartCanvas::wheelEvent(QWheelEvent *event) {
  // A horizontal wheel, or a vertical one with Shift held, scrolls time; the plain wheel scrolls the page.
  const QPoint delta = event->angleDelta();
  int notches = delta.x();
  if (notches == 0 && (event->modifiers() & Qt::ShiftModifier))
    notches = delta.y();
  if (notches == 0) {
    event->ignore();
    return;
  }
  scrollByFraction(-static_cast<double>(notches) / 120.0 * kWheelNotchFraction);
  event->accept();
}

} // namespace lv
