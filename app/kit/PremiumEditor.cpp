// A multi-line monospaced editor in a tall rounded well, for scripts, ticker lists and notes.
#include "app/kit/PremiumEditor.hpp"

#include "app/kit/ReturnPress.hpp"

#include <QEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace lv {

PremiumEditor::PremiumEditor(const QString &title, std::optional<QString> hint, const QString &text, int minHeight,
                             QWidget *parent)
    : QWidget(parent) {
  well_ = new FieldWell(12);
  auto *inner = new QVBoxLayout(well_);
  inner->setContentsMargins(10, 10, 10, 10);
  editor_ = new QPlainTextEdit(well_);
  editor_->setFrameShape(QFrame::NoFrame);
  editor_->setFont(monospacedFont(12, QFont::Medium));
  editor_->setMinimumHeight(minHeight);
  editor_->document()->setDocumentMargin(0);
  editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
  editor_->viewport()->setAutoFillBackground(false);
  QPalette palette = editor_->palette();
  palette.setColor(QPalette::Text, AppPalette::ice);
  editor_->setPalette(palette);
  editor_->setAccessibleName(title);
  editor_->setPlainText(text);
  editor_->installEventFilter(this);
  inner->addWidget(editor_);
  connect(editor_, &QPlainTextEdit::textChanged, this, [this] { emit textChanged(editor_->toPlainText()); });

  field_ = new PremiumField(title, hint, well_, this);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(field_);
  setAccessibleName(title);
  setFocusProxy(editor_);
}

QString PremiumEditor::text() const { return editor_->toPlainText(); }

void PremiumEditor::setText(const QString &text) {
  if (editor_->toPlainText() == text)
    return;
  if (!editor_->document()->isUndoAvailable()) {
    editor_->setPlainText(text);
    return;
  }
  QTextCursor all(editor_->document());
  all.select(QTextCursor::Document);
  all.insertText(text);
}

namespace {

constexpr QStringView kIndent = u"  ";

// Indents (or outdents by up to one step) every line the cursor's selection touches, as one edit.
void shiftLines(QTextCursor cursor, bool indent) {
  const QTextDocument &document = *cursor.document();
  const QTextBlock first = document.findBlock(cursor.selectionStart());
  QTextBlock last = document.findBlock(cursor.selectionEnd());
  // A selection that ends at a line's start leaves that line alone, as editors do.
  if (cursor.hasSelection() && last != first && cursor.selectionEnd() == last.position())
    last = last.previous();
  cursor.beginEditBlock();
  for (QTextBlock block = first; block.isValid(); block = block.next()) {
    QTextCursor at(block);
    if (indent) {
      at.insertText(kIndent.toString());
    } else {
      const QString line = block.text();
      qsizetype leading = 0;
      while (leading < kIndent.size() && leading < line.size() && line.at(leading) == u' ')
        ++leading;
      if (leading == 0 && line.startsWith(u'\t'))
        leading = 1;
      at.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, static_cast<int>(leading));
      at.removeSelectedText();
    }
    if (block == last)
      break;
  }
  cursor.endEditBlock();
}

} // namespace

bool PremiumEditor::editAsCode(const QKeyEvent &key) {
  const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
  const bool tab = key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab;
  if (!tab || (modifiers & (Qt::AltModifier | Qt::MetaModifier)))
    return false;
  const bool backward = key.key() == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier);
  if (modifiers & Qt::ControlModifier) {
    focusNextPrevChild(!backward);
    return true;
  }
  QTextCursor cursor = editor_->textCursor();
  if (!backward && !cursor.hasSelection()) {
    cursor.insertText(kIndent.toString());
    return true;
  }
  shiftLines(cursor, !backward);
  return true;
}

bool PremiumEditor::eventFilter(QObject *watched, QEvent *event) {
  if (watched == editor_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
    well_->setFocused(event->type() == QEvent::FocusIn);
  if (watched == editor_ && editsAsCode_ && event->type() == QEvent::KeyPress &&
      editAsCode(*static_cast<QKeyEvent *>(event)))
    return true;
  if (watched == editor_ && submitsOnReturn_ && event->type() == QEvent::KeyPress &&
      isPlainReturn(*static_cast<QKeyEvent *>(event))) {
    if (!static_cast<QKeyEvent *>(event)->isAutoRepeat())
      emit submitted();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

} // namespace lv
