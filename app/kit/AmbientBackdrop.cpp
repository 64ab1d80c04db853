// The window background behind the screens: the stage gradient with a faint accent glow across it.
#include "app/kit/AmbientBackdrop.hpp"

#include "app/kit/AppTokens.hpp"

#include <QPainter>

namespace lv {

QGradientStops ambientGlowStops(qreal intensity) {
  return {{0.0, withOpacity(AppPalette::deep, 0)},
          {0.5, withOpacity(AppPalette::ocean, 0.1 * intensity)},
          {1.0, withOpacity(AppPalette::deep, 0)}};
}

void paintAmbientBackdrop(QPainter &painter, const QRectF &area, qreal intensity) {
  painter.fillRect(area, stageBackground());
  if (intensity <= 0)
    return;
  QLinearGradient glow(1, 0, 0, 1);
  glow.setCoordinateMode(QGradient::ObjectBoundingMode);
  glow.setStops(ambientGlowStops(intensity));
  painter.fillRect(area, glow);
}

AmbientBackdrop::AmbientBackdrop(qreal intensity, QWidget *parent) : QWidget(parent), intensity_(intensity) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void AmbientBackdrop::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  paintAmbientBackdrop(painter, rect(), intensity_);
}

} // namespace lv
