// A plain symbol button of the Charts screen's panels.
#include "app/chartworkspace/ChartIconButton.hpp"

#include "app/kit/FocusRing.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/ReturnPress.hpp"

#include <QPainter>

namespace lv {

// Draws one tinted symbol, centred in a fixed square, that acts as a button. Size and colour are
// set once in the constructor; setSymbol() swaps the symbol and its wording and asks for a
// repaint, and paintEvent() fetches the pixmap again from the stored name.
ChartIconButton::ChartIconButton(const QString &systemName, int frame, int symbolSize, const QColor &color,
                                 const QString &help, const QString &label, QWidget *parent)
    : QAbstractButton(parent), systemName_(systemName), frame_(frame), symbolSize_(symbolSize), color_(color) {
  pressOnReturn(*this);
  setFixedSize(frame_, frame_);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setToolTip(plainToolTip(help));
  setAccessibleName(label.isEmpty() ? help : label);
}

void ChartIconButton::setSymbol(const QString &systemName, const QString &label) {
  if (systemName == systemName_ && label == accessibleName())
    return;
  systemName_ = systemName;
  setAccessibleName(label);
  setToolTip(plainToolTip(label));
  update();
}

QSize ChartIconButton::sizeHint() const { return {frame_, frame_}; }

void ChartIconButton::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  paintFocusRing(painter, *this, 6);
  painter.setOpacity(isDown() ? 0.6 : 1.0);
  const qreal ratio = devicePixelRatioF();
  const QPixmap symbol = symbolPixmap(systemName_, symbolSize_, color_, SymbolWeight::regular, ratio);
  if (symbol.isNull())
    return;
  // The pixmap counts device pixels, so dividing by the ratio gives widget units: at ratio 2 a
  // 30-pixel symbol is 15 wide and starts at (28 - 15) / 2 = 6.5 in a 28 square.
  const QSizeF shown = QSizeF(symbol.size()) / ratio;
  painter.drawPixmap(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), symbol);
}

} // namespace lv
