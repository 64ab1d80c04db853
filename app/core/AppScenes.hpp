// The windows of the application: the main window, the window groups, the settings window and the tray.
#pragma once

#include "app/core/LaunchOptions.hpp"
#include "app/core/SceneContents.hpp"

#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

class QMainWindow;
class QSystemTrayIcon;
class QWidget;

namespace lv {

class MainWindow;
class WindowGeometryMemory;

// A window group: a new window for every request, with its title and minimum content size.
struct WindowGroupScene {
  std::string_view identifier;
  const char *title;
  QSize minimumSize; // empty: none set
};

// The four window groups in declared order.
std::span<const WindowGroupScene> windowGroupScenes();

class AppScenes final : public QObject, public SceneActions {
  Q_OBJECT

public:
  // Builds the main window (not yet shown). `startVerification` is what the main window runs when it
  // first comes on screen in verification mode. Outside verification mode the main window and each
  // group's windows open with the geometry their last one had (per group, under windowGeometryKey).
  AppScenes(AppCoordinator &coordinator, LaunchOptions launch, SceneContents contents,
            std::function<void()> startVerification);
  ~AppScenes() override;

  // Opens the main window and places the tray icon; without a tray the panel is reached from the
  // application menu, and closing the last window quits.
  void show();

  void openWindow(std::string_view identifier) override;
  void openSettingsWindow() override;
  void openMainWindowAndSelect(SidebarItem item) override;
  void quit() override;
  // Shows the tray's panel near the tray icon (or near the pointer).
  void openMenuBarPanel();

  MainWindow &mainWindow() { return *main_; }
  // The open windows of a group, oldest first.
  std::vector<QMainWindow *> windowsOf(std::string_view identifier) const;
  QWidget *settingsWindow() const { return settings_; }
  QWidget *menuBarPanel() const { return panel_; }
  QSystemTrayIcon *trayIcon() const { return tray_.get(); }

private:
  void openGroupWindow(const WindowGroupScene &scene);
  std::function<void()> panelMenuEntry();
  // Puts the window where it stood last session and keeps its geometry from now on.
  void rememberGeometry(QWidget &window, std::string_view identifier);

  AppCoordinator &coordinator_;
  LaunchOptions launch_;
  SceneContents contents_;
  SceneContext context_;
  bool trayAvailable_ = false;
  std::unique_ptr<MainWindow> main_;
  std::vector<QPointer<QMainWindow>> groupWindows_;
  std::vector<QPointer<WindowGeometryMemory>> geometries_;
  QPointer<QWidget> settings_;
  QPointer<QWidget> panel_;
  std::unique_ptr<QSystemTrayIcon> tray_;
};

} // namespace lv
