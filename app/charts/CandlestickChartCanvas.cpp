// The candle chart's plot: paints the prepared model's visible window and scrolls it with the wheel.
#include "app/charts/CandlestickChartCanvas.hpp"

#include "app/charts/CandlestickChartPainter.hpp"
#include "core/charts/CandlestickChartModel.hpp"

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
  update();
  emit scrolled();
}

void CandlestickChartCanvas::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  CandlestickChartPainter::paint(painter, currentFrame());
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
