// The detail column's toolbar buttons: Run Research, Refresh and Quick Actions.
#pragma once

class QToolButton;
class QWidget;

namespace lv {

class AppCoordinator;

struct ShellToolbarButtons {
  QToolButton *runResearch = nullptr;  // "toolbar_run_research", Ctrl+R
  QToolButton *refresh = nullptr;      // "toolbar_refresh"
  QToolButton *quickActions = nullptr; // "toolbar_command_palette"
};

// Run Research starts a run and is enabled only while nothing blocks one; its symbol turns to the
// hourglass while a run is going and its tooltip names the blocker. Its Ctrl+R works only while it
// is enabled. Quick Actions carries no key of its own: the Navigate menu's Ctrl+K opens the same
// palette, and two equal shortcuts in one window would both stay silent. The buttons follow the
// coordinator's changes for as long as they live.
ShellToolbarButtons makeShellToolbarButtons(AppCoordinator &coordinator, QWidget *parent = nullptr);

} // namespace lv
