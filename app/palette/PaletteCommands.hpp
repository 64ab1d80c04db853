// The commands the main window's palette offers, and the palette card built for the shell's overlay.
#pragma once

#include "app/palette/CommandItem.hpp"
#include "app/palette/CommandPaletteView.hpp"
#include "core/settings/Sidebar.hpp"

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

class QWidget;

namespace lv {

class AppCoordinator;

// Operations the fixed commands start that the coordinator does not carry itself; each starts its
// work and returns at once. An empty one leaves its command doing nothing.
struct ShellOperations {
  std::function<void()> checkAlertsNow;   // check every active alert rule and announce the outcome
  std::function<void()> refreshPortfolio; // revalue the paper portfolio at observed prices
};

// The second line of a screen's "Open <title>" command: the screen's guide purpose; Home, which has
// no guide, describes the start page; Settings reads "Preferences, keys and models".
std::string_view paletteSubtitle(SidebarItem item);

// A fresh list (new ids) in this order: "Run Research Brief", "Check Alerts Now" and "Refresh
// Portfolio Prices" (each only when its operation is given) under actions; "Open <title>" for every sidebar item under navigate; then
// "Chart <ticker>" under actions for each ticker of the research basket.
std::vector<CommandItem> buildPaletteCommands(AppCoordinator &coordinator, const ShellOperations &operations);

// The palette card for the shell's palette overlay: each call builds a fresh command list and card
// whose closing clears the coordinator's isCommandPalettePresented. Without an environment the
// production one is used.
std::function<QWidget *(QWidget *parent)> makeCommandPaletteFactory(AppCoordinator &coordinator, ShellOperations operations,
                                                                   std::optional<PaletteEnvironment> environment = std::nullopt);

} // namespace lv
