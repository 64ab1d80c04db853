// The one painting helper of the kit: rounded fills, outlines and soft shadows of anything tinted or animated.
#pragma once

#include "app/kit/AppTokens.hpp"

#include <QObject>
#include <QPainterPath>
#include <QRect>

class QPainter;
class QWidget;

namespace lv {

// How a shape looks at one moment. A corner radius at or above half the height draws a capsule.
struct SurfaceLook {
  QColor fill = Qt::transparent;
  QColor stroke = Qt::transparent;
  qreal strokeWidth = 1;
  qreal cornerRadius = 8;
  Elevation shadow{Qt::transparent, 0, 0};
  qreal scale = 1;
  QColor glyph = Qt::transparent; // the colour of a leading symbol, where a control has one
  bool operator==(const SurfaceLook &) const = default;
};

// Component-wise blend, `t` from 0 (a) to 1 (b).
SurfaceLook blendLooks(const SurfaceLook &a, const SurfaceLook &b, qreal t);
QColor blendColors(const QColor &a, const QColor &b, qreal t);

// A rounded rectangle with smoothly curved (continuous) corners; a capsule once the radius
// reaches half the shorter side.
QPainterPath continuousRoundedRect(const QRectF &rect, qreal radius);

// Fills and outlines `rect` (the outline kept inside it), scaled about its centre by look.scale.
void paintSurface(QPainter &painter, const QRectF &rect, const SurfaceLook &look);

// A blurred copy of the shape in the shadow colour, `margin` logical pixels larger on every
// side than `size`; cached, so repeated paints of the same shape cost one lookup.
QImage shadowImage(QSizeF size, qreal cornerRadius, const Elevation &shadow, qreal devicePixelRatio);
// The same image with the blur run over the whole shape, uncached: slower for large shapes.
QImage blurredShadowImage(QSizeF size, qreal cornerRadius, const Elevation &shadow, qreal devicePixelRatio);
qreal shadowMargin(const Elevation &shadow);

// Casts the look's soft shadow from the widget it is made on into that widget's parent, beneath
// the widget and outside its rectangle (where the widget itself cannot paint). The parent paints
// itself first, then the shadows of its shadowed children, then the children. Follows the widget
// when it moves, resizes, hides or changes parent. A look without shadow colour casts nothing.
class SurfaceShadow : public QObject {
  Q_OBJECT
public:
  explicit SurfaceShadow(QWidget *caster);
  ~SurfaceShadow() override = default;
  void setLook(const SurfaceLook &look);
  const SurfaceLook &look() const { return look_; }
  // The area of the parent the shadow covers, in the parent's coordinates; empty when none.
  virtual QRect shadowRect() const;
  // Paints the shadow with a painter open on the parent.
  virtual void paintInto(QPainter &painter) const;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  // Repaints the parent where the shadow was (`previous`) and where it is now. Casters that draw
  // something other than the look's shadow call this after changing what they draw.
  void refreshParent(const QRect &previous);
  QWidget *caster() const { return caster_; }
  QWidget *castParent() const { return parent_; }

private:
  void attachToParent();

  QWidget *caster_;
  QWidget *parent_ = nullptr;
  SurfaceLook look_;
};

} // namespace lv
