// The main window's sidebar keys: Ctrl+1 to Ctrl+9, Ctrl+0 for settings, Ctrl+[ and Ctrl+] to step.
#pragma once

#include "core/settings/Sidebar.hpp"

#include <utility>
#include <vector>

class QWidget;

namespace lv {

class AppCoordinator;

// The first nine items other than settings, numbered from 1: (1, home) … (9, intelligence).
std::vector<std::pair<int, SidebarItem>> sidebarNumberKeys();

// Steps the selection through every sidebar item, wrapping at both ends; a selection outside the
// order stays as it is.
void goToAdjacentSidebar(AppCoordinator &coordinator, int offset);

// Binds the keys, owned by `scope`, as shortcuts of the window it lies in; nothing when that window
// already holds them. The keys are none of those the application menus bind.
void installSidebarShortcuts(QWidget &scope, AppCoordinator &coordinator);

} // namespace lv
