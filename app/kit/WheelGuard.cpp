// Passing wheel turns over unfocused value fields on to the page around them.
#include "app/kit/WheelGuard.hpp"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QWheelEvent>

namespace lv {

namespace {

// Sends a copy of the turn to each ancestor in turn, positioned in its coordinates, as Qt does for a
// turn a widget ignores; stops at the first that accepts it or at the window.
void passToAncestors(QWidget &field, const QWheelEvent &turn) {
  QPointF position = turn.position();
  QPointer<QWidget> from(&field);
  while (from && !from->isWindow()) {
    position += from->pos();
    QWidget *ancestor = from->parentWidget();
    if (!ancestor)
      return;
    QWheelEvent copy(position, turn.globalPosition(), turn.pixelDelta(), turn.angleDelta(), turn.buttons(),
                     turn.modifiers(), turn.phase(), turn.inverted(), turn.source(), turn.pointingDevice());
    copy.ignore();
    QCoreApplication::sendEvent(ancestor, &copy);
    if (copy.isAccepted())
      return;
    from = ancestor;
  }
}

} // namespace

bool isWheelSteppedField(const QObject *object) {
  return qobject_cast<const QComboBox *>(object) || qobject_cast<const QAbstractSpinBox *>(object);
}

void WheelGuard::install(QApplication &application) {
  if (application.findChild<WheelGuard *>(QString(), Qt::FindDirectChildrenOnly))
    return;
  application.installEventFilter(new WheelGuard(&application));
}

bool WheelGuard::eventFilter(QObject *watched, QEvent *event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::Wheel && type != QEvent::Polish)
    return false;
  if (!isWheelSteppedField(watched))
    return false;
  auto *field = static_cast<QWidget *>(watched);
  if (type == QEvent::Polish) {
    // Wheel focus would let the first turn focus the field and then step it.
    if (field->focusPolicy() == Qt::WheelFocus)
      field->setFocusPolicy(Qt::StrongFocus);
    return false;
  }
  if (field->hasFocus())
    return false;
  passToAncestors(*field, *static_cast<QWheelEvent *>(event));
  event->accept();
  return true;
}

} // namespace lv
