// Typing a whole date into a date field gives that date, whatever part of the field was selected.
#pragma once

#include <QDateTimeEdit>
#include <QObject>
#include <QPointer>

class QApplication;

namespace lv {

// One filter for the whole application, on every date and time field. Qt fills the section the
// caret stands in, so with the whole text selected the first digits went into the last section; and
// a section filled to its width moves on by itself, so the separator typed after it skipped the next
// section (2025-06-02 became 2026-06-02 or 2025-12-06). Here a digit typed over the whole text starts
// in the first section, and a separator typed right after a section moved on by itself is dropped.
class DateTypingGuard final : public QObject {
  Q_OBJECT

public:
  // Installs the guard on the application once; later calls do nothing.
  static void install(QApplication &application);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  using QObject::QObject;

  QPointer<QDateTimeEdit> typedInto_;
  QDateTimeEdit::Section digitSection_ = QDateTimeEdit::NoSection;
  bool lastWasDigit_ = false;
};

} // namespace lv
