// Return and Enter press a focused control the program draws itself, as Space does.
#pragma once

class QAbstractButton;
class QAbstractItemView;
class QKeyEvent;
class QLineEdit;

namespace lv {

// Return or Enter, keypad or not, with no other modifier.
bool isPlainReturn(const QKeyEvent &key);

// Qt's buttons answer Space only, so a row of a list driven from the keyboard would ignore the key
// a user presses first. After this call Return and Enter (keypad or not, without other modifiers)
// go down and come up on `button` exactly as Space does: pressed on the press, clicked on the release.
void pressOnReturn(QAbstractButton &button);

// For a button that places an order, starts a run, deletes, or replaces what the user wrote: while
// held, Return and Enter on it do nothing, in a dialog too, and no entry's Return clicks it; Space and
// a click still press it. A button that replaces only in some states (a save over a same-name layout)
// is held and let go as its form changes.
void holdFromReturn(QAbstractButton &button, bool held = true);
bool heldFromReturn(const QAbstractButton &button);

// For a one-line entry of a form: Return and Enter in `entry` click `button`, the form's action, while
// the button is shown, enabled and not held from Return; otherwise the key does nothing.
void submitOnReturn(QLineEdit &entry, QAbstractButton &button);

// For a list whose rows open on a click: Return and Enter on the current row emit the view's
// clicked() for it. Without a current row the view keeps the key.
void clickOnReturn(QAbstractItemView &view);

} // namespace lv
