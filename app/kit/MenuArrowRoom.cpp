// Room beside a tool button's label for the arrow of the menu it opens.
#include "app/kit/MenuArrowRoom.hpp"

#include <QStyle>
#include <QToolButton>

namespace lv {

void leaveRoomForMenuArrow(QToolButton &button) {
  const int arrow = button.style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, &button);
  button.setStyleSheet(QStringLiteral("QToolButton { padding-right: %1px; }").arg(arrow));
}

} // namespace lv
