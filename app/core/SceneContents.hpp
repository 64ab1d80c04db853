// What the windows show, handed in by the screen families: the entry builds the windows, not their content.
#pragma once

#include "core/settings/Sidebar.hpp"

#include <QIcon>

#include <functional>
#include <map>
#include <string>
#include <string_view>

class QWidget;

namespace lv {

class AppCoordinator;

// The window identifiers, the contract with the views that open windows.
inline constexpr std::string_view kMainWindowID = "main";
inline constexpr std::string_view kMarketWorkspaceWindowID = "market-workspace";
inline constexpr std::string_view kResearchWindowID = "research-window";
inline constexpr std::string_view kPortfolioWindowID = "portfolio-window";
inline constexpr std::string_view kIntelligenceWindowID = "intelligence-window";

// The window actions the views may take.
class SceneActions {
public:
  virtual ~SceneActions() = default;
  // "main" brings the one main window forward (opening it when closed); a window group's identifier
  // opens a new window of that group. Any other identifier does nothing.
  virtual void openWindow(std::string_view identifier) = 0;
  virtual void openSettingsWindow() = 0;
  // Selects the item, brings the main window forward and activates the application.
  virtual void openMainWindowAndSelect(SidebarItem item) = 0;
  virtual void quit() = 0;
};

struct SceneContext {
  AppCoordinator &coordinator;
  SceneActions &actions;
};

// Builds the content of one window (or of the tray panel) as a child of `parent`.
using SceneContentFactory = std::function<QWidget *(const SceneContext &context, QWidget *parent)>;

struct SceneContents {
  SceneContentFactory mainShell; // the main window outside verification mode
  std::map<std::string, SceneContentFactory, std::less<>> windowGroups; // by window identifier
  SceneContentFactory settings;
  SceneContentFactory menuBarPanel;
  QIcon trayIcon;
};

} // namespace lv
