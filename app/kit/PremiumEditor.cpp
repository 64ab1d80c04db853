// A multi-line monospaced editor in a tall rounded well, for scripts, ticker lists and notes.
#include "app/kit/PremiumEditor.hpp"

#include "app/kit/ReturnPress.hpp"

#include <QEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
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
  if (editor_->toPlainText() != text)
    editor_->setPlainText(text);
}

bool PremiumEditor::eventFilter(QObject *watched, QEvent *event) {
  if (watched == editor_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
    well_->setFocused(event->type() == QEvent::FocusIn);
  if (watched == editor_ && submitsOnReturn_ && event->type() == QEvent::KeyPress &&
      isPlainReturn(*static_cast<QKeyEvent *>(event))) {
    if (!static_cast<QKeyEvent *>(event)->isAutoRepeat())
      emit submitted();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

} // namespace lv
