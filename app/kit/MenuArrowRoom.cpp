// Room beside a tool button's label for the arrow of the menu it opens.
#include "app/kit/MenuArrowRoom.hpp"

#include "app/kit/KitText.hpp"

#include <QStyle>
#include <QToolButton>

namespace lv {

void leaveRoomForMenuArrow(QToolButton &button) {
  const int arrow = button.style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, &button);
  // The style centres the label across the whole button and draws the arrow over its right edge:
  // room on the right alone would put the label's end under the arrow, so both sides get it.
  button.setStyleSheet(QStringLiteral("QToolButton { padding-left: %1px; padding-right: %1px; }").arg(arrow));
}

void setMenuNameLabel(QToolButton &button, const QString &prefix, const QString &name, int nameWidth) {
  const QString shown = button.fontMetrics().elidedText(name, Qt::ElideRight, nameWidth);
  button.setText(prefix + mnemonicSafe(shown));
  button.setToolTip(shown == name ? QString() : plainToolTip(name));
}

} // namespace lv
