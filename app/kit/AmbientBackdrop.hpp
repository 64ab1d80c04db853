// The window background behind the screens: the stage gradient with a faint accent glow across it.
#pragma once

#include <QGradientStops>
#include <QWidget>

class QPainter;

namespace lv {

// The glow's stops from the top-trailing to the bottom-leading corner: clear deep, ocean at
// 0.1 × intensity, clear deep.
QGradientStops ambientGlowStops(qreal intensity);

// The stage gradient with the glow over it, filling `area`.
void paintAmbientBackdrop(QPainter &painter, const QRectF &area, qreal intensity);

// Paints the backdrop; screens go on top of it as its children (it keeps no layout of its own).
class AmbientBackdrop : public QWidget {
  Q_OBJECT
public:
  explicit AmbientBackdrop(qreal intensity, QWidget *parent = nullptr);
  qreal intensity() const { return intensity_; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  qreal intensity_;
};

} // namespace lv
