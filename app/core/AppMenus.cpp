// The menus every window carries: the application menu and "Navigate".
#include "app/core/AppMenus.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/SceneContents.hpp"
#include "app/kit/KitText.hpp"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace lv {

namespace {

// Fills a window's menu bar with two menus whose actions reach the rest of the application along
// two paths. Window, settings and quit entries call the scene actions, while the navigation and
// quick-action entries only set values on the coordinator. The lambdas hold both objects by
// reference, so these must outlive the window's menus. The menus are added anew on each call, so a
// window gets one call.
struct NewWindowEntry {
  const char *title;
  std::string_view identifier;
  QKeySequence shortcut;
};

void addNavigateMenu(QMenuBar &bar, AppCoordinator &coordinator, SceneActions &actions, std::function<void()> openPanel) {
  QMenu *menu = bar.addMenu("Navigate");
  menu->setObjectName("navigate_menu");
  const NewWindowEntry newWindows[] = {
      {"New Research Window", kResearchWindowID, {}},
      {"New Portfolio Window", kPortfolioWindowID, {}},
      {"New Intelligence Window", kIntelligenceWindowID, {}},
      {"New Market Workspace", kMarketWorkspaceWindowID, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)},
  };
  for (const auto &entry : newWindows) {
    // The identifier is copied into the lambda because the entry and its array are gone when the
    // action fires.
    QAction *action = menu->addAction(entry.title, [&actions, identifier = entry.identifier] { actions.openWindow(identifier); });
    // An empty key sequence, as three of the entries have, leaves the action without a shortcut.
    action->setShortcut(entry.shortcut);
  }
  QAction *quickActions =
      menu->addAction("Open Quick Actions", [&coordinator] { coordinator.isCommandPalettePresented.set(true); });
  quickActions->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
  // Where the desktop has no tray, the tray's panel is reached from here.
  if (openPanel)
    menu->addAction("Lumbrevault Panel", std::move(openPanel));
  menu->addSeparator();
  // The navigation entries change the selection only; they neither open nor raise the main window.
  for (const SidebarSection section : allSidebarSections()) {
    // The heading waits for the first entry shown, so a section holding nothing but settings adds
    // no heading at all.
    bool headed = false;
    for (const SidebarItem item : items(section)) {
      // Settings has its own entry with a shortcut at the end of the menu.
      if (item == SidebarItem::settings)
        continue;
      if (!headed)
        menu->addSection(mnemonicSafe(title(section)));
      headed = true;
      menu->addAction(mnemonicSafe(title(item)), [&coordinator, item] { coordinator.selectedSidebar.set(item); });
    }
  }
  menu->addSeparator();
  // Selects the settings item of the sidebar; Ctrl+Comma in the application menu opens the
  // separate settings window instead.
  QAction *advanced = menu->addAction(QString::fromUtf8("Advanced Settings\u2026"),
                                      [&coordinator] { coordinator.selectedSidebar.set(SidebarItem::settings); });
  advanced->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Comma));
}

} // namespace

void installAppMenus(QMainWindow &window, AppCoordinator &coordinator, SceneActions &actions, std::function<void()> openPanel) {
  QMenuBar *bar = window.menuBar();
  QMenu *application = bar->addMenu("Lumbrevault");
  application->setObjectName("application_menu");
  QAction *settings = application->addAction(QString::fromUtf8("Settings\u2026"), [&actions] { actions.openSettingsWindow(); });
  settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  application->addSeparator();
  QAction *quit = application->addAction("Quit Lumbrevault", [&actions] { actions.quit(); });
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  addNavigateMenu(*bar, coordinator, actions, std::move(openPanel));
}

} // namespace lv
