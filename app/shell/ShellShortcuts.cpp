// The main window's sidebar keys: Ctrl+1 to Ctrl+9, Ctrl+0 for settings, Ctrl+[ and Ctrl+] to step.
#include "app/shell/ShellShortcuts.hpp"

#include "app/core/AppCoordinator.hpp"

#include <QShortcut>

#include <algorithm>

namespace lv {

// Works out which digit key goes with which sidebar item and binds those keys, with the settings
// and step keys, as window shortcuts. Every handler only writes the coordinator's selectedSidebar.
// Digits come from the length of the list so far, so leaving out settings makes no gap in the
// numbering.
std::vector<std::pair<int, SidebarItem>> sidebarNumberKeys() {
  std::vector<std::pair<int, SidebarItem>> keys;
  for (const SidebarItem item : sidebarNavigationOrder()) {
    if (item == SidebarItem::settings)
      continue;
    // Nine is the limit because installSidebarShortcuts adds the digit to Qt::Key_0 and looks its
    // name up in a table of nine.
    if (keys.size() == 9)
      break;
    keys.emplace_back(static_cast<int>(keys.size()) + 1, item);
  }
  return keys;
}

void goToAdjacentSidebar(AppCoordinator &coordinator, int offset) {
  const auto order = sidebarNavigationOrder();
  const auto found = std::find(order.begin(), order.end(), coordinator.selectedSidebar());
  // This also catches an empty order, so count below is at least 1 and the modulo never divides by
  // zero.
  if (found == order.end())
    return;
  const int count = static_cast<int>(order.size());
  const int position = static_cast<int>(found - order.begin());
  // In C++ the remainder keeps the sign of the dividend, hence the added count. With 12 items,
  // position 0 and offset -1 give -1, then 11, the last item; position 11 and offset 1 give 12,
  // then 0.
  const int next = ((position + offset) % count + count) % count;
  coordinator.selectedSidebar.set(order[static_cast<std::size_t>(next)]);
}

void installSidebarShortcuts(QWidget &scope, AppCoordinator &coordinator) {
  // Two equal shortcuts in one window would both stay silent.
  if (scope.window()->findChild<QShortcut *>("shortcut_sidebar_settings"))
    return;
  const auto bind = [&scope](QKeySequence keys, const char *name, std::function<void()> run) {
    auto *shortcut = new QShortcut(keys, &scope);
    shortcut->setObjectName(name);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, &scope, std::move(run));
  };
  static const char *const kDigitNames[] = {"shortcut_sidebar_1", "shortcut_sidebar_2", "shortcut_sidebar_3",
                                            "shortcut_sidebar_4", "shortcut_sidebar_5", "shortcut_sidebar_6",
                                            "shortcut_sidebar_7", "shortcut_sidebar_8", "shortcut_sidebar_9"};
  for (const auto &[digit, item] : sidebarNumberKeys()) {
    // The item is copied into the handler, since the list it comes from is gone by the time a key
    // is pressed.
    bind(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_0 + digit)), kDigitNames[digit - 1],
         [&coordinator, item = item] { coordinator.selectedSidebar.set(item); });
  }
  // The guard at the top looks for this object name, so the two must change together.
  bind(QKeySequence(Qt::CTRL | Qt::Key_0), "shortcut_sidebar_settings",
       [&coordinator] { coordinator.selectedSidebar.set(SidebarItem::settings); });
  bind(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), "shortcut_sidebar_previous",
       [&coordinator] { goToAdjacentSidebar(coordinator, -1); });
  bind(QKeySequence(Qt::CTRL | Qt::Key_BracketRight), "shortcut_sidebar_next",
       [&coordinator] { goToAdjacentSidebar(coordinator, 1); });
}

} // namespace lv
