// The windows of the application: the main window, the window groups, the settings window and the tray.
#include "app/core/AppScenes.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/AppMenus.hpp"
#include "app/core/MainWindow.hpp"
#include "app/core/WindowGeometryMemory.hpp"
#include "app/kit/AppStyle.hpp"
#include "core/foundation/UserDefaults.hpp"

#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QMainWindow>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <algorithm>

namespace lv {

namespace {

// Creates and raises the application's windows and ties the tray icon to its panel. The
// constructor builds the main window and its menus; show() must follow to place the icon and bring
// that window up. Group windows are made anew for each request and deleted when closed, whereas
// settings and panel are built on first use and kept. Whether a tray exists is asked once, and
// that answer steers quitting, the icon and the panel's menu entry.
const WindowGroupScene kWindowGroups[] = {
    {kMarketWorkspaceWindowID, "Market Workspace", {}},
    {kResearchWindowID, "Research Lab", {1000, 700}},
    {kPortfolioWindowID, "Paper Portfolio", {1100, 700}},
    {kIntelligenceWindowID, "Intelligence", {1000, 650}},
};

QString sceneText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

void bringForward(QWidget &window) {
  window.show();
  window.raise();
  window.activateWindow();
}

} // namespace

std::span<const WindowGroupScene> windowGroupScenes() { return kWindowGroups; }

// The other members are filled before the main window is built, since it receives the context,
// which refers to this object.
AppScenes::AppScenes(AppCoordinator &coordinator, LaunchOptions launch, SceneContents contents,
                     std::function<void()> startVerification)
    : coordinator_(coordinator), launch_(std::move(launch)), contents_(std::move(contents)),
      context_{coordinator_, *this}, trayAvailable_(QSystemTrayIcon::isSystemTrayAvailable()) {
  main_ = std::make_unique<MainWindow>(context_, contents_.mainShell, launch_, std::move(startVerification));
  if (!launch_.verificationRequested) {
    main_->setPalette(appPalette());
    rememberGeometry(*main_, kMainWindowID);
  }
  installAppMenus(*main_, coordinator_, *this, panelMenuEntry());
}

AppScenes::~AppScenes() {
  // Windows still on screen are destroyed without hiding first, so their last geometry is kept here.
  for (const auto &memory : geometries_)
    if (memory)
      memory->saveNow();
  // Deleted while the members are still alive, because the contents were built with a context that
  // refers to this object. A window already closed left a null pointer, and deleting null does
  // nothing.
  for (const auto &window : groupWindows_)
    delete window.data();
  delete settings_.data();
  delete panel_.data();
}

void AppScenes::show() {
  // With a tray icon the application lives on after its last window closes.
  QApplication::setQuitOnLastWindowClosed(!trayAvailable_);
  if (trayAvailable_) {
    tray_ = std::make_unique<QSystemTrayIcon>(contents_.trayIcon);
    tray_->setToolTip("Lumbrevault");
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      // Only a click or double click opens the panel; a middle click or context-menu request is
      // ignored.
      if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
        openMenuBarPanel();
    });
    tray_->show();
  }
  openWindow(kMainWindowID);
}

// The empty function tells installAppMenus to leave the panel entry out, since the tray icon opens
// the panel.
std::function<void()> AppScenes::panelMenuEntry() {
  if (trayAvailable_)
    return {};
  return [this] { openMenuBarPanel(); };
}

void AppScenes::openWindow(std::string_view identifier) {
  if (identifier == kMainWindowID) {
    bringForward(*main_);
    return;
  }
  const auto scene = std::find_if(std::begin(kWindowGroups), std::end(kWindowGroups),
                                  [&](const WindowGroupScene &group) { return group.identifier == identifier; });
  if (scene != std::end(kWindowGroups))
    openGroupWindow(*scene);
}

void AppScenes::openGroupWindow(const WindowGroupScene &scene) {
  auto *window = new QMainWindow;
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setObjectName(sceneText(scene.identifier));
  window->setWindowTitle(scene.title);
  window->setPalette(appPalette());
  auto *content = new QWidget(window);
  // A default QSize is -1 by -1 and counts as empty, so the market workspace gets no minimum.
  if (!scene.minimumSize.isEmpty())
    content->setMinimumSize(scene.minimumSize);
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  if (const auto factory = contents_.windowGroups.find(scene.identifier); factory != contents_.windowGroups.end())
    column->addWidget(factory->second(context_, content), 1);
  window->setCentralWidget(content);
  installAppMenus(*window, coordinator_, *this, panelMenuEntry());
  // Comes before the window is shown, so that it first appears at its remembered place.
  rememberGeometry(*window, scene.identifier);
  std::erase_if(groupWindows_, [](const QPointer<QMainWindow> &open) { return open.isNull(); });
  groupWindows_.emplace_back(window);
  bringForward(*window);
}

void AppScenes::rememberGeometry(QWidget &window, std::string_view identifier) {
  if (launch_.verificationRequested || !coordinator_.dependencies().defaults)
    return;
  std::erase_if(geometries_, [](const QPointer<WindowGeometryMemory> &memory) { return memory.isNull(); });
  geometries_.emplace_back(new WindowGeometryMemory(window, *coordinator_.dependencies().defaults,
                                                    windowGeometryKey(identifier), coordinator_.dependencies().timers));
}

void AppScenes::openSettingsWindow() {
  // Closing only hides this window, so a later call shows the same one with its contents kept.
  if (!settings_) {
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName("settings");
    window->setWindowTitle("Settings");
    window->setPalette(appPalette());
    auto *column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    if (contents_.settings)
      column->addWidget(contents_.settings(context_, window));
    settings_ = window;
  }
  bringForward(*settings_);
}

void AppScenes::openMainWindowAndSelect(SidebarItem item) {
  coordinator_.selectedSidebar.set(item);
  openWindow(kMainWindowID);
  QApplication::setActiveWindow(main_.get());
}

void AppScenes::quit() { QApplication::quit(); }

void AppScenes::openMenuBarPanel() {
  if (!panel_) {
    auto *frame = new QFrame(nullptr, Qt::Popup);
    frame->setObjectName("menu_bar_panel");
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFixedWidth(320);
    frame->setPalette(appPalette());
    frame->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 8, 0, 8);
    if (contents_.menuBarPanel)
      column->addWidget(contents_.menuBarPanel(context_, frame));
    panel_ = frame;
  }
  // Sized before placing, because the clamping below reads the panel's width and height.
  panel_->adjustSize();
  const QRect anchor = tray_ ? tray_->geometry() : QRect();
  // Some desktops report no tray geometry; the pointer's position is used then.
  QPoint place = anchor.isValid() ? anchor.bottomLeft() : QCursor::pos();
  if (const QScreen *screen = QGuiApplication::screenAt(place)) {
    const QRect area = screen->availableGeometry();
    // With an area from 0 to 1919 and a panel 320 wide, x may reach 1599, so 1800 becomes 1599. If
    // the area ended at 199 the limit would be -121; max lifts it to 0, because std::clamp needs a
    // lower bound no greater than the upper.
    place.setX(std::clamp(place.x(), area.left(), std::max(area.left(), area.right() - panel_->width())));
    place.setY(std::clamp(place.y(), area.top(), std::max(area.top(), area.bottom() - panel_->height())));
  }
  panel_->move(place);
  panel_->show();
}

std::vector<QMainWindow *> AppScenes::windowsOf(std::string_view identifier) const {
  std::vector<QMainWindow *> open;
  // Entries of closed windows stay in the list as null until the next group window opens, so they
  // are skipped. The object name set in openGroupWindow tells the groups apart.
  for (const auto &window : groupWindows_)
    if (window && window->objectName() == sceneText(identifier))
      open.push_back(window.data());
  return open;
}

} // namespace lv
