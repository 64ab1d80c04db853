// The palette's one-line search field: it edits the query and hands four keys to the palette.
#include "app/palette/PaletteTextField.hpp"

#include "app/kit/AppTokens.hpp"

#include <QKeyEvent>

namespace lv {

PaletteTextField::PaletteTextField(Actions actions, QWidget *parent) : QLineEdit(parent), actions_(std::move(actions)) {
  setObjectName("palette_search_field");
  setPlaceholderText("Search commands, tickers and local archives");
  setFrame(false);
  setAttribute(Qt::WA_MacShowFocusRect, false);
  setFont(systemFont(16, QFont::Normal));
  // The application's style sheet leaves a palette's base unheeded: without its own rule the field
  // would fill a box of the field colour on the search bar.
  setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
  QPalette colours = palette();
  colours.setColor(QPalette::Text, AppPalette::ice);
  colours.setColor(QPalette::PlaceholderText, AppPalette::mutedText);
  setPalette(colours);
  setAccessibleName("Search commands, tickers and local archives");
}

void PaletteTextField::showText(const QString &text) {
  if (this->text() != text)
    setText(text);
}

const std::function<void()> *PaletteTextField::actionFor(int key) const {
  switch (key) {
  case Qt::Key_Up:
    return &actions_.onUp;
  case Qt::Key_Down:
    return &actions_.onDown;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    return &actions_.onEnter;
  case Qt::Key_Escape:
    return &actions_.onEscape;
  default:
    return nullptr;
  }
}

bool PaletteTextField::event(QEvent *event) {
  // The four keys belong to the palette while the field has focus, not to a shortcut of the window.
  if (event->type() == QEvent::ShortcutOverride) {
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
      if (actionFor(key->key())) {
        event->accept();
        return true;
      }
    }
  }
  return QLineEdit::event(event);
}

void PaletteTextField::keyPressEvent(QKeyEvent *event) {
  const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
  const std::function<void()> *action = plain ? actionFor(event->key()) : nullptr;
  if (!action) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  event->accept();
  if (*action)
    (*action)();
}

void PaletteTextField::showEvent(QShowEvent *event) {
  QLineEdit::showEvent(event);
  if (window())
    setFocus(Qt::OtherFocusReason);
}

} // namespace lv
