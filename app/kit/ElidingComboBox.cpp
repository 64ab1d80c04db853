// A drop-down whose shown choice is elided at the tail when the box is narrower than the text.
#include "app/kit/ElidingComboBox.hpp"

#include "app/kit/KitText.hpp"

#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace lv {

ElidingComboBox::ElidingComboBox(QWidget *parent) : QComboBox(parent) {
  connect(this, &QComboBox::currentTextChanged, this, [this] { refreshTip(); });
}

QSize ElidingComboBox::minimumSizeHint() const {
  QStyleOptionComboBox option;
  initStyleOption(&option);
  QSize content(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 6, fontMetrics().height());
  if (!option.currentIcon.isNull())
    content.rwidth() += option.iconSize.width() + 4;
  return style()->sizeFromContents(QStyle::CT_ComboBox, &option, content, this);
}

QString ElidingComboBox::shownText() const {
  QStyleOptionComboBox option;
  initStyleOption(&option);
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  const int iconWidth = option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4;
  return fontMetrics().elidedText(option.currentText, Qt::ElideRight, std::max(0, field.width() - iconWidth - 2));
}

void ElidingComboBox::refreshTip() {
  const QString whole = currentText();
  const QString tip = shownText() == whole ? QString() : plainToolTip(whole);
  if (toolTip() != tip)
    setToolTip(tip);
}

void ElidingComboBox::resizeEvent(QResizeEvent *event) {
  QComboBox::resizeEvent(event);
  refreshTip();
}

void ElidingComboBox::showPopup() {
  view()->setTextElideMode(Qt::ElideRight);
  QComboBox::showPopup();
  // Qt sizes the list to its longest row and keeps it only on the screen; a long name would carry it
  // far past the window.
  QWidget *popup = view()->window();
  const QRect room = window()->geometry();
  QRect placed = popup->geometry();
  if (placed.width() > room.width())
    placed.setWidth(room.width());
  if (placed.right() > room.right())
    placed.moveRight(room.right());
  if (placed.left() < room.left())
    placed.moveLeft(room.left());
  if (placed != popup->geometry())
    popup->setGeometry(placed);
}

void ElidingComboBox::paintEvent(QPaintEvent *) {
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  option.currentText = shownText();
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

} // namespace lv
