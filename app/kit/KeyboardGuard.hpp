// The keyboard goes where a user means on every control: Tab leaves a text box, Return presses a
// focused button as Space does, and no invisible container is a stop on the way.
#pragma once

#include <QObject>

class QApplication;
class QWidget;

namespace lv {

// One filter for the whole application, alongside the WheelGuard.
// - A focused button outside a dialog takes plain Return and Enter (keypad or not) as Space: pressed
//   on the press, clicked on the release. Qt's own buttons answer Space only, so a link or a check
//   box reached by Tab ignored the key a user presses first. A dialog keeps Qt's default-button rule.
// - Every multi-line text box hands Tab and Shift+Tab to the focus chain instead of typing them.
// - A scroll area takes no focus: it only holds a page, which scrolls to the control Tab reaches.
// - Inside a card marked by holdTabWithin, Tab and Shift+Tab go round its own controls only.
class KeyboardGuard final : public QObject {
  Q_OBJECT

public:
  // Installs the guard on the application once; later calls do nothing.
  static void install(QApplication &application);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  using QObject::QObject;
};

// For a card laid over the window's page (not a window of its own, so Qt's focus chain runs on into
// the page beneath it): while focus is inside `card`, Tab and Shift+Tab go round the card's own
// controls. Moves focus to the card's first control now unless it is in the card already.
void holdTabWithin(QWidget &card);

} // namespace lv
