// Passing wheel turns over unfocused value controls on to the page around them.
#include "app/kit/WheelGuard.hpp"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QScrollBar>
#include <QTabBar>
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

// The stepped field an event on `watched` is for: the field itself or a part inside it (the text
// line of a spin box or an editable drop-down).
QWidget *steppedFieldOf(QObject *watched) {
  for (QObject *object = watched; object && object->isWidgetType(); object = object->parent()) {
    if (isWheelSteppedField(object))
      return static_cast<QWidget *>(object);
    if (static_cast<QWidget *>(object)->isWindow())
      break;
  }
  return nullptr;
}

enum class FocusOrigin { user, program, comingBack };

FocusOrigin originOf(Qt::FocusReason reason) {
  switch (reason) {
  case Qt::MouseFocusReason:
  case Qt::TabFocusReason:
  case Qt::BacktabFocusReason:
  case Qt::ShortcutFocusReason:
    return FocusOrigin::user;
  case Qt::PopupFocusReason:
  case Qt::ActiveWindowFocusReason:
  case Qt::MenuBarFocusReason:
    // Back from the field's own list, a menu or another window: as it was before it left.
    return FocusOrigin::comingBack;
  default:
    return FocusOrigin::program;
  }
}

} // namespace

bool isWheelSteppedField(const QObject *object) {
  // A scroll bar's wheel scrolls what it belongs to, which is what the user means over it.
  if (qobject_cast<const QScrollBar *>(object))
    return false;
  return qobject_cast<const QComboBox *>(object) || qobject_cast<const QAbstractSpinBox *>(object) ||
         qobject_cast<const QAbstractSlider *>(object) || qobject_cast<const QTabBar *>(object);
}

void WheelGuard::install(QApplication &application) {
  if (application.findChild<WheelGuard *>(QString(), Qt::FindDirectChildrenOnly))
    return;
  application.installEventFilter(new WheelGuard(&application));
}

bool WheelGuard::eventFilter(QObject *watched, QEvent *event) {
  const QEvent::Type type = event->type();
  switch (type) {
  case QEvent::MouseButtonPress:
  case QEvent::KeyPress:
    // A click or a key in a field the program focused makes it the user's.
    if (QWidget *field = steppedFieldOf(watched); field && field->hasFocus())
      engaged_ = field;
    return false;
  case QEvent::FocusIn:
    if (isWheelSteppedField(watched)) {
      auto *field = static_cast<QWidget *>(watched);
      switch (originOf(static_cast<QFocusEvent *>(event)->reason())) {
      case FocusOrigin::user:
        engaged_ = field;
        break;
      case FocusOrigin::program:
        engaged_ = nullptr;
        break;
      case FocusOrigin::comingBack:
        if (engaged_ != field)
          engaged_ = nullptr;
        break;
      }
    }
    return false;
  case QEvent::Polish:
  case QEvent::Wheel:
    break;
  default:
    return false;
  }
  if (!isWheelSteppedField(watched))
    return false;
  auto *field = static_cast<QWidget *>(watched);
  if (type == QEvent::Polish) {
    // Wheel focus would let the first turn focus the field and then step it.
    if (field->focusPolicy() == Qt::WheelFocus)
      field->setFocusPolicy(Qt::StrongFocus);
    return false;
  }
  if (field->hasFocus() && engaged_ == field)
    return false;
  passToAncestors(*field, *static_cast<QWheelEvent *>(event));
  event->accept();
  return true;
}

} // namespace lv
