// Return and Enter press a focused control the program draws itself, as Space does.
#include "app/kit/ReturnPress.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

namespace lv {

bool isPlainReturn(const QKeyEvent &key) {
  const Qt::KeyboardModifiers others = key.modifiers() & ~Qt::KeypadModifier;
  return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && others == Qt::NoModifier;
}

namespace {

constexpr char kHeldProperty[] = "lvHeldFromReturn";

} // namespace

void holdFromReturn(QAbstractButton &button, bool held) { button.setProperty(kHeldProperty, held); }

bool heldFromReturn(const QAbstractButton &button) { return button.property(kHeldProperty).toBool(); }

namespace {

// One filter for every such control. A button gets the key as Space, which it already knows; a
// list clicks its current row once, on the press.
class ReturnKeys final : public QObject {
public:
  // Never freed: controls of every window share it until the process ends.
  static ReturnKeys &instance() {
    static auto *filter = new ReturnKeys;
    return *filter;
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
      return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (!isPlainReturn(*key))
      return false;
    if (auto *view = qobject_cast<QAbstractItemView *>(watched)) {
      // An open editor holds the keyboard itself, so its Return never comes here.
      if (!view->currentIndex().isValid())
        return false;
      if (event->type() == QEvent::KeyPress && !key->isAutoRepeat())
        emit view->clicked(view->currentIndex());
      return true;
    }
    if (auto *button = qobject_cast<QAbstractButton *>(watched); button && heldFromReturn(*button))
      return true;
    QKeyEvent space(event->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), key->isAutoRepeat());
    QCoreApplication::sendEvent(watched, &space);
    event->setAccepted(space.isAccepted());
    return true;
  }
};

} // namespace

void pressOnReturn(QAbstractButton &button) { button.installEventFilter(&ReturnKeys::instance()); }

void submitOnReturn(QLineEdit &entry, QAbstractButton &button) {
  QObject::connect(&entry, &QLineEdit::returnPressed, &button, [held = QPointer<QAbstractButton>(&button)] {
    if (held && held->isVisible() && held->isEnabled() && !heldFromReturn(*held))
      held->click();
  });
}

void clickOnReturn(QAbstractItemView &view) { view.installEventFilter(&ReturnKeys::instance()); }

} // namespace lv
