// Keeping a typed whole date whole in Qt's date fields.
#include "app/kit/DateTypingGuard.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace lv {

namespace {

// The field a key press is for: the field itself, or the text line inside it.
QDateTimeEdit *dateFieldOf(QObject *watched) {
  if (auto *field = qobject_cast<QDateTimeEdit *>(watched))
    return field;
  if (qobject_cast<QLineEdit *>(watched))
    return qobject_cast<QDateTimeEdit *>(static_cast<QWidget *>(watched)->parentWidget());
  return nullptr;
}

bool isSeparatorText(const QString &text) {
  return text.size() == 1 && !text[0].isLetterOrNumber() && !text[0].isSpace() && text[0].isPrint();
}

} // namespace

void DateTypingGuard::install(QApplication &application) {
  if (application.findChild<DateTypingGuard *>(QString(), Qt::FindDirectChildrenOnly))
    return;
  application.installEventFilter(new DateTypingGuard(&application));
}

bool DateTypingGuard::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() != QEvent::KeyPress)
    return false;
  QDateTimeEdit *field = dateFieldOf(watched);
  if (!field)
    return false;
  if (field != typedInto_) {
    typedInto_ = field;
    lastWasDigit_ = false;
  }
  const QString text = static_cast<QKeyEvent *>(event)->text();
  if (text.size() == 1 && text[0].isDigit()) {
    const QLineEdit *line = field->findChild<QLineEdit *>();
    if (line && line->hasSelectedText() && line->selectedText() == line->text() && field->sectionCount() > 0)
      field->setSelectedSection(field->sectionAt(0));
    digitSection_ = field->currentSection();
    lastWasDigit_ = true;
    return false;
  }
  const bool movedOnByItself = lastWasDigit_ && field->currentSection() != digitSection_;
  lastWasDigit_ = false;
  return isSeparatorText(text) && movedOnByItself;
}

} // namespace lv
