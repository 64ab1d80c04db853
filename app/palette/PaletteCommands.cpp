// The commands the main window's palette offers, and the palette card built for the shell's overlay.
#include "app/palette/PaletteCommands.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorResearch.hpp"
#include "core/settings/Sidebar.hpp"

namespace lv {

// An item without a guide that is not home gets the preferences text, so a further item of that
// kind needs a branch of its own.
std::string_view paletteSubtitle(SidebarItem item) {
  if (const auto itemGuide = guide(item))
    return itemGuide->purpose;
  if (item == SidebarItem::home)
    return "Start page: search a ticker, begin a journey, find every module";
  return "Preferences, keys and models";
}

// With no recents the first action here is the row the palette opens on. Titles are also the keys
// of the stored recents, so renaming a command cuts it off from its past use. The actions refer to
// the coordinator, which must outlive the commands.
std::vector<CommandItem> buildPaletteCommands(AppCoordinator &coordinator, const ShellOperations &operations) {
  std::vector<CommandItem> commands;
  commands.push_back(makeCommand("Run Research Brief", "Run a brief on the current basket", CommandSection::actions,
                                 "play.fill", [&coordinator] { coordinator.tasks().spawn(runResearch(coordinator)); }));
  // makeCommand() does not take this flag, so it is set on the item just added, before another one
  // follows.
  commands.back().startsRun = true;
  // An operation whose subsystem is not there yet offers no command rather than one that does nothing.
  if (operations.checkAlertsNow)
    commands.push_back(makeCommand("Check Alerts Now", "Evaluate every active alert rule", CommandSection::actions,
                                   "bell.badge", operations.checkAlertsNow));
  if (operations.refreshPortfolio)
    commands.push_back(makeCommand("Refresh Portfolio Prices", "Revalue paper holdings at observed prices",
                                   CommandSection::actions, "arrow.clockwise", operations.refreshPortfolio));
  for (const SidebarItem item : sidebarNavigationOrder()) {
    commands.push_back(makeCommand("Open " + std::string(title(item)), std::string(paletteSubtitle(item)),
                                   CommandSection::navigate, std::string(symbol(item)),
                                   [&coordinator, item] { coordinator.selectedSidebar.set(item); }));
  }
  // Added after the navigate commands, yet listed above them, since the palette groups by section.
  // Each action holds its own copy of the ticker because the loop's reference ends with the loop.
  for (const std::string &ticker : coordinator.researchStore.resolvedTickers()) {
    commands.push_back(makeCommand("Chart " + ticker, "Ticker in the current research basket", CommandSection::actions,
                                   "chart.xyaxis.line", [&coordinator, ticker] {
                                     // The ticker is set before the sidebar switches, so the
                                     // charts page is shown with the choice already made.
                                     coordinator.chartStore.selectedChartTicker.set(ticker);
                                     coordinator.chartStore.recomputeTickerTape();
                                     coordinator.selectedSidebar.set(SidebarItem::charts);
                                   }));
  }
  return commands;
}

// The commands are built at each call of the factory and not once here, so every opening offers
// the tickers then in the basket. The operations and the environment are kept by value, as the
// factory is used after this function has returned. Closing only sets the presented flag to false;
// removing the widget is left to the code that shows it.
std::function<QWidget *(QWidget *parent)> makeCommandPaletteFactory(AppCoordinator &coordinator, ShellOperations operations,
                                                                   std::optional<PaletteEnvironment> environment) {
  return [&coordinator, operations = std::move(operations), environment = std::move(environment)](QWidget *parent) -> QWidget * {
    return new CommandPaletteView(buildPaletteCommands(coordinator, operations),
                                  environment ? *environment : productionPaletteEnvironment(coordinator),
                                  [&coordinator] { coordinator.isCommandPalettePresented.set(false); }, parent);
  };
}

} // namespace lv
