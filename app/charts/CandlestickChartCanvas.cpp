// The candle chart's plot: paints the prepared model's visible window and scrolls it with the wheel.
#include "app/charts/CandlestickChartCanvas.hpp"

#include "app/charts/CandlestickChartHover.hpp"
#include "app/charts/CandlestickChartPainter.hpp"
#include "app/charts/DataColor.hpp"
#include "app/kit/ThemeScope.hpp"
#include "core/charts/CandlestickChartModel.hpp"

#include <QMouseEvent>
#include <QPaintEvent>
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
    connect(hover, &CandlestickChartHover::changed, this, &CandlestickChartCanvas::crosshairChanged);
}

QRegion CandlestickChartCanvas::crosshairRegion(const ChartProxy &proxy) const {
  QRegion region;
  if (!hover_ || !hover_->crosshair())
    return region;
  for (const auto &[line, vertical] : CandlestickChartHover::crosshairLines(model_, *hover_->crosshair(), proxy))
    region += QRectF(line.p1(), line.p2()).normalized().adjusted(-2, -2, 2, 2).toAlignedRect();
  return region;
}

void CandlestickChartCanvas::crosshairChanged() {
  // The layer under the crosshair is kept, so only the strips of the old and the new lines change.
  if (!paintedProxy_) {
    update();
    return;
  }
  update(paintedCrosshair_ | crosshairRegion(*paintedProxy_));
}

void CandlestickChartCanvas::paintEvent(QPaintEvent *event) {
  QPainter painter(this);
  const CandlestickChartFrame frame = currentFrame();
  const int redraws = layer_.redrawCount();
  layer_.paint(painter, frame, size(), painter.device()->devicePixelRatioF(), appTheme(this));
  // A partial update that finds the layer changed underneath repaints the rest too.
  if (layer_.redrawCount() != redraws && !(QRegion(rect()) - event->region()).isEmpty())
    update();
  paintedProxy_ = frame.proxy;
  paintedCrosshair_ = crosshairRegion(frame.proxy);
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
