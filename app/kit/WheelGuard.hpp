// The wheel changes a value only where the user is editing: over a drop-down, spin box, date field,
// slider or tab bar that does not hold focus, it scrolls whatever page holds the control instead.
#pragma once

#include <QObject>
#include <QPointer>

class QApplication;
class QWidget;

namespace lv {

// True for the kinds of control whose value the wheel steps: drop-downs, spin boxes (date and time
// fields among them), sliders and tab bars; not scroll bars, whose wheel scrolls.
bool isWheelSteppedField(const QObject *object);

// One filter for the whole application. A field of those kinds takes focus from a click or Tab but
// never from the wheel; a wheel turn over it goes to its ancestors, nearest first, until one takes
// it (a scroll area scrolls), unless the user put focus there. Focus the program placed (a window
// opening, a screen handing its first field the keyboard) does not count until the user clicks or
// types in the field.
class WheelGuard final : public QObject {
  Q_OBJECT

public:
  // Installs the guard on the application once; later calls do nothing.
  static void install(QApplication &application);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  using QObject::QObject;

  // The focused field the user chose by click, Tab or keys; the only one the wheel steps.
  QPointer<QWidget> engaged_;
};

} // namespace lv
