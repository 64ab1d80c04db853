// The small icon buttons of the drawing toolbar, its editor and its object tree.
#include "app/charts/DrawingActionButton.hpp"

#include "app/kit/FocusRing.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/ReturnPress.hpp"

#include <QPainter>

namespace lv {

namespace {

// Draws symbols from the kit as small buttons, and as icons for other widgets. A button keeps only
// the symbol's name, its label and its tint; the glyph is requested at each paint, so a change of
// enabled state or screen scale shows at the next one.
constexpr int kActionSide = 24;
constexpr int kActionGlyph = 14;

} // namespace

QIcon symbolIcon(const QString &systemName, int pixelSize, const QColor &color) {
  QIcon icon;
  // One pixmap for each scale lets QIcon choose a sharp one on both normal and double density
  // screens.
  for (const qreal ratio : {1.0, 2.0})
    icon.addPixmap(symbolPixmap(systemName, pixelSize, color, SymbolWeight::regular, ratio));
  return icon;
}

DrawingActionButton::DrawingActionButton(const QString &systemName, const QString &label, const QColor &tint,
                                         QWidget *parent)
    : QAbstractButton(parent), tint_(tint) {
  pressOnReturn(*this);
  setFixedSize(kActionSide, kActionSide);
  setCursor(Qt::PointingHandCursor);
  // Reached with Tab only: a click leaves the keyboard focus where it was.
  setFocusPolicy(Qt::TabFocus);
  setSymbol(systemName);
  setLabel(label);
}

void DrawingActionButton::setSymbol(const QString &systemName) {
  if (systemName == systemName_)
    return;
  systemName_ = systemName;
  update();
}

// Needs no update(), since the label is never painted.
void DrawingActionButton::setLabel(const QString &label) {
  label_ = label;
  setToolTip(plainToolTip(label));
  setAccessibleName(label);
}

void DrawingActionButton::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  // Disabled buttons keep the tint's hue at a third of its alpha, in whole numbers: 255 becomes
  // 85.
  const QColor color = isEnabled() ? tint_ : QColor(tint_.red(), tint_.green(), tint_.blue(), tint_.alpha() / 3);
  const QPixmap glyph = symbolPixmap(systemName_, kActionGlyph, color, SymbolWeight::regular, devicePixelRatioF());
  // Measured in logical pixels, as width() is: a glyph of 28 device pixels at ratio 2 counts as 14
  // and starts at (24 - 14) / 2 = 5.
  const QSizeF size = glyph.deviceIndependentSize();
  painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), glyph);
  paintFocusRing(painter, *this, 6);
}

} // namespace lv
