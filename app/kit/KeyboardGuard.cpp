// Return on buttons, Tab out of text boxes, no focus stops on scroll areas and Tab kept inside an
// overlay card, for the whole program.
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

constexpr char kHoldsTabProperty[] = "lvHoldsTab";

// The marked card that holds `widget`, if any, looking no further than its window.
QWidget *cardHolding(QWidget *widget) {
  for (QWidget *at = widget; at; at = at->parentWidget()) {
    if (at->property(kHoldsTabProperty).toBool())
      return at;
    if (at->isWindow())
      return nullptr;
  }
  return nullptr;
}

bool takesTab(const QWidget &widget) {
  return widget.isVisible() && widget.isEnabled() && (widget.focusPolicy() & Qt::TabFocus) && !widget.focusProxy();
}

// The next control of `card` along the window's focus chain from `from`, going round; none when the
// card has no control.
QWidget *nextWithin(const QWidget &card, QWidget &from, bool forward) {
  for (QWidget *at = forward ? from.nextInFocusChain() : from.previousInFocusChain(); at != &from;
       at = forward ? at->nextInFocusChain() : at->previousInFocusChain()) {
    if (card.isAncestorOf(at) && takesTab(*at))
      return at;
  }
  return nullptr;
}

// Tab or Shift+Tab (no Ctrl, which Qt keeps for tab pages) in a marked card moves within it.
bool keptInCard(QWidget &focused, const QKeyEvent &key) {
  const bool forward = key.key() == Qt::Key_Tab && !(key.modifiers() & Qt::ShiftModifier);
  const bool backward = key.key() == Qt::Key_Backtab || (key.key() == Qt::Key_Tab && (key.modifiers() & Qt::ShiftModifier));
  if ((!forward && !backward) || (key.modifiers() & Qt::ControlModifier))
    return false;
  QWidget *card = cardHolding(&focused);
  if (!card)
    return false;
  if (QWidget *next = nextWithin(*card, focused, forward))
    next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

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
  const auto *key = static_cast<QKeyEvent *>(event);
  if (event->type() == QEvent::KeyPress && watched->isWidgetType() && static_cast<QWidget *>(watched)->hasFocus() &&
      keptInCard(*static_cast<QWidget *>(watched), *key))
    return true;
  auto *button = qobject_cast<QAbstractButton *>(watched);
  if (!button || !button->hasFocus() || qobject_cast<QDialog *>(button->window()))
    return false;
  if (!isPlainReturn(*key))
    return false;
  QKeyEvent space(event->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), key->isAutoRepeat());
  QCoreApplication::sendEvent(button, &space);
  event->setAccepted(space.isAccepted());
  return true;
}

void holdTabWithin(QWidget &card) {
  card.setProperty(kHoldsTabProperty, true);
  QWidget *focused = QApplication::focusWidget();
  if (focused && card.isAncestorOf(focused))
    return;
  for (QWidget *at = card.nextInFocusChain(); at != &card; at = at->nextInFocusChain()) {
    if (card.isAncestorOf(at) && takesTab(*at)) {
      at->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
}

} // namespace lv
