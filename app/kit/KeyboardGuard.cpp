// Return on buttons, Tab out of text boxes and no focus stops on scroll areas, for the whole program.
#include "app/kit/KeyboardGuard.hpp"

#include "app/kit/ReturnPress.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextEdit>

namespace lv {

namespace {

void settleOnPolish(QWidget &widget) {
  if (auto *text = qobject_cast<QPlainTextEdit *>(&widget)) {
    text->setTabChangesFocus(true);
    return;
  }
  if (auto *text = qobject_cast<QTextEdit *>(&widget)) {
    text->setTabChangesFocus(true);
    return;
  }
  if (auto *area = qobject_cast<QScrollArea *>(&widget); area && area->focusPolicy() != Qt::NoFocus)
    area->setFocusPolicy(Qt::NoFocus);
}

} // namespace

void KeyboardGuard::install(QApplication &application) {
  if (application.findChild<KeyboardGuard *>(QString(), Qt::FindDirectChildrenOnly))
    return;
  application.installEventFilter(new KeyboardGuard(&application));
}

bool KeyboardGuard::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
  case QEvent::Polish:
    if (watched->isWidgetType())
      settleOnPolish(*static_cast<QWidget *>(watched));
    return false;
  case QEvent::KeyPress:
  case QEvent::KeyRelease:
    break;
  default:
    return false;
  }
  auto *button = qobject_cast<QAbstractButton *>(watched);
  if (!button || !button->hasFocus() || qobject_cast<QDialog *>(button->window()))
    return false;
  const auto *key = static_cast<QKeyEvent *>(event);
  if (!isPlainReturn(*key))
    return false;
  QKeyEvent space(event->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), key->isAutoRepeat());
  QCoreApplication::sendEvent(button, &space);
  event->setAccepted(space.isAccepted());
  return true;
}

} // namespace lv
