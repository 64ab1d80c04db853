// Steps the shell's sweeps take the way a user would: the window shown and holding the keyboard,
// a control brought into view.
#pragma once

#include "app/kit/CollapsiblePanel.hpp"

#include <QTabWidget>
#include <QTest>
#include <QWidget>

namespace lv::testing {

// Shows `window` at the main window's minimum size, brought forward; false when it never holds the keyboard.
inline bool showActiveAtMinimumSize(QWidget &window) {
  window.resize(1180, 760);
  window.show();
  window.activateWindow();
  return QTest::qWaitForWindowActive(&window);
}

// Brings forward every tab page and opens every folded panel that holds `widget`, as a user's clicks would.
inline void reveal(QWidget &widget) {
  for (QWidget *inner = &widget; inner->parentWidget(); inner = inner->parentWidget()) {
    if (auto *tabs = qobject_cast<QTabWidget *>(inner->parentWidget()->parentWidget()); tabs && tabs->indexOf(inner) >= 0)
      tabs->setCurrentWidget(inner);
    if (auto *panel = qobject_cast<CollapsiblePanel *>(inner); panel && !panel->isExpanded())
      panel->setExpanded(true);
  }
}

} // namespace lv::testing
