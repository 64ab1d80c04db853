// The one table of screens: what each sidebar item and each window scene shows.
#pragma once

#include "app/core/SceneContents.hpp"

namespace lv {

// The factory of an item's screen in the main window's detail area; every item has one.
const SceneContentFactory &screenFactory(SidebarItem item);

// The contents of every scene: the shell, the window groups, the settings window and the tray
// panel with its icon.
SceneContents defaultSceneContents();

} // namespace lv
