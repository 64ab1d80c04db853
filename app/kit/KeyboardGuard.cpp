// Return on buttons, Tab out of text boxes, no focus stops on scroll areas and Tab kept inside an
// overlay card, for the whole program.
#include "app/kit/KeyboardGuard.hpp"

#include "app/kit/ReturnPress.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>

#include <vector>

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

// The cards marked so far (GUI thread only); a card gone is dropped at the next look.
std::vector<QPointer<QWidget>> &markedCards() {
  static std::vector<QPointer<QWidget>> cards;
  return cards;
}

// A marked card shown in `window`, if any.
QWidget *shownCardIn(const QWidget &window) {
  std::vector<QPointer<QWidget>> &cards = markedCards();
  std::erase_if(cards, [](const QPointer<QWidget> &card) { return card.isNull(); });
  for (const QPointer<QWidget> &card : cards)
    if (card->isVisible() && card->window() == &window)
      return card;
  return nullptr;
}

// The card's first control along the focus chain; none when it has no control.
QWidget *firstWithin(QWidget &card) {
  for (QWidget *at = card.nextInFocusChain(); at != &card; at = at->nextInFocusChain())
    if (card.isAncestorOf(at) && takesTab(*at))
      return at;
  return nullptr;
}

// Tab or Shift+Tab (no Ctrl, which Qt keeps for tab pages) moves within a marked card that is shown,
// and into it from the page beneath when the page took the focus back (a click there, a screen
// handing its first field the keyboard).
bool keptInCard(QWidget &focused, const QKeyEvent &key) {
  const bool forward = key.key() == Qt::Key_Tab && !(key.modifiers() & Qt::ShiftModifier);
  const bool backward = key.key() == Qt::Key_Backtab || (key.key() == Qt::Key_Tab && (key.modifiers() & Qt::ShiftModifier));
  if ((!forward && !backward) || (key.modifiers() & Qt::ControlModifier))
    return false;
  QWidget *card = cardHolding(&focused);
  if (!card)
    card = shownCardIn(*focused.window());
  if (!card)
    return false;
  QWidget *next = card->isAncestorOf(&focused) ? nextWithin(*card, focused, forward) : firstWithin(*card);
  if (next)
    next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

// Focus that lands beneath a shown card by the program's doing (the focused control of a step that
// went away, a window coming back) goes back into the card; a click beneath it is the user's choice.
void keepFocusInCard(QWidget &focused, Qt::FocusReason reason) {
  if (reason == Qt::MouseFocusReason || reason == Qt::PopupFocusReason)
    return;
  QWidget *card = shownCardIn(*focused.window());
  if (!card || card->isAncestorOf(&focused))
    return;
  QMetaObject::invokeMethod(
      card,
      [card = QPointer<QWidget>(card)] {
        QWidget *now = QApplication::focusWidget();
        if (!card || !card->isVisible() || (now && card->isAncestorOf(now)))
          return;
        if (QWidget *first = firstWithin(*card))
          first->setFocus(Qt::OtherFocusReason);
      },
      Qt::QueuedConnection);
}

// Return that reaches a dialog from one of its entries clicks the focused auto-default button or the
// default one; true when that button is held from Return.
bool dialogWouldPressHeld(const QDialog &dialog) {
  auto *focused = qobject_cast<QPushButton *>(QApplication::focusWidget());
  if (focused && focused->window() == &dialog && focused->autoDefault())
    return heldFromReturn(*focused);
  for (const QPushButton *button : dialog.findChildren<QPushButton *>())
    if (button->isDefault() && button->isVisible())
      return heldFromReturn(*button);
  return false;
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
  case QEvent::FocusIn:
    if (watched->isWidgetType())
      keepFocusInCard(*static_cast<QWidget *>(watched), static_cast<QFocusEvent *>(event)->reason());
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
  if (auto *dialog = qobject_cast<QDialog *>(watched))
    return isPlainReturn(*key) && dialogWouldPressHeld(*dialog);
  auto *button = qobject_cast<QAbstractButton *>(watched);
  if (!button || !button->hasFocus() || !isPlainReturn(*key))
    return false;
  // A dialog's own buttons would click themselves on Return.
  if (heldFromReturn(*button))
    return true;
  if (qobject_cast<QDialog *>(button->window()))
    return false;
  QKeyEvent space(event->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), key->isAutoRepeat());
  QCoreApplication::sendEvent(button, &space);
  event->setAccepted(space.isAccepted());
  return true;
}

void holdTabWithin(QWidget &card) {
  if (!card.property(kHoldsTabProperty).toBool()) {
    card.setProperty(kHoldsTabProperty, true);
    markedCards().emplace_back(&card);
  }
  QWidget *focused = QApplication::focusWidget();
  if (focused && card.isAncestorOf(focused))
    return;
  if (QWidget *first = firstWithin(card))
    first->setFocus(Qt::OtherFocusReason);
}

} // namespace lv
