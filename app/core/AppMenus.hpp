// The menus every window carries: the application menu and "Navigate".
#pragma once

#include <functional>

class QMainWindow;

namespace lv {

class AppCoordinator;
class SceneActions;

// Adds "Lumbrevault" (settings window, quit) and "Navigate" to the window's menu bar. With `openPanel`
// the application menu also offers the tray panel, for desktops without a tray to hold it.
void installAppMenus(QMainWindow &window, AppCoordinator &coordinator, SceneActions &actions,
                     std::function<void()> openPanel = {});

} // namespace lv
