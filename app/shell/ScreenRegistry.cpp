// The one table of screens: what each sidebar item and each window scene shows.
#include "app/shell/ScreenRegistry.hpp"

#include "app/alerts/AlertCenterView.hpp"
#include "app/chartworkspace/ChartView.hpp"
#include "app/chartworkspace/InteractiveChartRenderer.hpp"
#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorAlerts.hpp"
#include "app/core/AppCoordinatorExport.hpp"
#include "app/core/AppCoordinatorPortfolio.hpp"
#include "app/intel/IntelligenceWorkbenchView.hpp"
#include "app/kit/AppIdentity.hpp"
#include "app/kit/KitImages.hpp"
#include "app/macro/MacroView.hpp"
#include "app/marketworkspace/MarketWorkspaceView.hpp"
#include "app/onboarding/OnboardingPresentation.hpp"
#include "app/onboarding/OnboardingView.hpp"
#include "app/palette/PaletteCommands.hpp"
#include "app/portfolio/PortfolioView.hpp"
#include "app/research/EvidenceDrawerView.hpp"
#include "app/researchlab/ResearchLabView.hpp"
#include "app/runs/RunPanelParts.hpp"
#include "app/runs/RunsView.hpp"
#include "app/selection/SelectionLabView.hpp"
#include "app/sec/FinancialsView.hpp"
#include "app/shell/AppShellView.hpp"
#include "app/shell/HomeView.hpp"
#include "app/shell/MenuBarExtraContent.hpp"
#include "app/shell/ShellShortcuts.hpp"
#include "app/shell/ShellToolbar.hpp"
#include "app/settings/NativeSettingsView.hpp"
#include "app/settings/SettingsView.hpp"
#include "app/webchart/WebEngineReadiness.hpp"
#include "app/watchlists/WatchlistsView.hpp"

#include <array>
#include <cassert>
#include <cstddef>
#include <string>
#include <utility>

namespace lv {

namespace {

// Maps sidebar items and window scenes to functions that build their widgets, so the shell can
// create a screen without knowing its class. screenFactory() finds an item's row by using the
// item's value as an index, which ties the table to the order of the enumeration.
// defaultSceneContents() fills in the rest: the main shell with its overlays and toolbar, the
// separate windows, the settings window, the tray panel and the icon. The views get the same
// coordinator from the context, and that is how separate screens share their data.
struct ScreenRow {
  SidebarItem item;
  SceneContentFactory factory;
};

// One row per item, in declared order.
const std::array<ScreenRow, 12> &screenRows() {
  // Built on the first call and kept for the life of the process, so the references that
  // screenFactory() returns stay valid. The size is part of the type: a thirteenth row does not
  // compile until the 12 is raised here and in the signature.
  static const std::array<ScreenRow, 12> rows = {{
      {SidebarItem::home,
       [](const SceneContext &context, QWidget *parent) -> QWidget * { return new HomeView(context.coordinator, parent); }},
      {SidebarItem::charts,
       [](const SceneContext &context, QWidget *parent) -> QWidget * {
         // Where the web engine would end the process, it is never started and the native chart says why.
         const std::optional<std::string> &refusal = processWebEngineRefusal();
         // The view gets one of two pairs: a refusal text with an empty renderer factory, or the
         // interactive factory with no refusal. Asking for the refusal first keeps the interactive
         // factory from being fetched where the engine must not start.
         return new ChartView(context.coordinator, parent,
                              ChartViewParts{refusal ? ChartWebRendererFactory() : interactiveChartRendererFactory(),
                                             refusal});
       }},
      {SidebarItem::watchlists,
       [](const SceneContext &context, QWidget *parent) -> QWidget * {
         return new WatchlistsView(context.coordinator, parent);
       }},
      {SidebarItem::dashboard,
       [](const SceneContext &context, QWidget *parent) -> QWidget * {
         return new ResearchLabView(context.coordinator, parent);
       }},
      {SidebarItem::selection,
       [](const SceneContext &context, QWidget *parent) -> QWidget * {
         return new SelectionLabView(context.coordinator, parent);
       }},
      {SidebarItem::financials,
       [](const SceneContext &context, QWidget *parent) -> QWidget * { return new FinancialsView(context.coordinator, parent); }},
      {SidebarItem::runs,
       [](const SceneContext &context, QWidget *parent) -> QWidget * {
         RunsViewParts parts = runPanelParts(context.coordinator.dependencies().wallClock);
         // The drawer is added as a function, so the evidence view for a recommendation is built
         // only when the function is called, with the sheet as its parent.
         parts.evidenceDrawer = [](const Recommendation &recommendation, QWidget *sheet) -> QWidget * {
           return new EvidenceDrawerView(recommendation, sheet);
         };
         // The parts are moved because this function does not use them again; read anything needed
         // from them before this line.
         return new RunsView(context.coordinator, parent, std::move(parts));
       }},
      {SidebarItem::portfolio,
       [](const SceneContext &context, QWidget *parent) -> QWidget * { return new PortfolioView(context.coordinator, parent); }},
      {SidebarItem::intelligence,
       [](const SceneContext &context, QWidget *parent) -> QWidget * {
         return new IntelligenceWorkbenchView(context.coordinator, parent);
       }},
      {SidebarItem::macro,
       [](const SceneContext &context, QWidget *parent) -> QWidget * { return new MacroView(context.coordinator, parent); }},
      {SidebarItem::alerts,
       [](const SceneContext &context, QWidget *parent) -> QWidget * {
         return new AlertCenterView(context.coordinator, parent);
       }},
      {SidebarItem::settings,
       [](const SceneContext &context, QWidget *parent) -> QWidget * {
         AppCoordinator &coordinator = context.coordinator;
         SettingsViewOptions options;
         // Captures the coordinator itself and not the context, which is a parameter and need not
         // outlive this call. The export is spawned as a task, so the handler returns without
         // waiting for it to finish.
         options.exportRunDiagnostics = [&coordinator](const std::string &runID) {
           coordinator.tasks().spawn(exportRunDiagnostics(coordinator, runID));
         };
         return new SettingsView(coordinator, std::move(options), parent);
       }},
  }};
  return rows;
}

} // namespace

const SceneContentFactory &screenFactory(SidebarItem item) {
  // The item's number is the row's position: with home at 0, charts is 1 and must be the second
  // row. A new item needs its row at the matching place.
  const ScreenRow &row = screenRows()[static_cast<std::size_t>(item)];
  // Catches a row out of order in debug builds. With NDEBUG defined the check is compiled away, so
  // the order of the rows has to be right by itself.
  assert(row.item == item && "screen rows follow the declared order of the items");
  return row.factory;
}

SceneContents defaultSceneContents() {
  // Comes first so that the kit's resources are set up before the tray icon is fetched below and
  // before a factory builds its first widget.
  ensureKitResources();
  SceneContents contents;
  contents.mainShell = [](const SceneContext &context, QWidget *parent) -> QWidget * {
    auto *shell = new AppShellView(context, parent);
    AppCoordinator &coordinator = context.coordinator;
    // The palette gets these two actions as plain functions and so needs no knowledge of the alert
    // or portfolio code. Each one spawns a task and returns at once.
    ShellOperations operations;
    operations.checkAlertsNow = [&coordinator] { coordinator.tasks().spawn(checkPriceAlerts(coordinator, true)); };
    operations.refreshPortfolio = [&coordinator] { coordinator.tasks().spawn(refreshPortfolio(coordinator)); };
    shell->setPaletteOverlay(makeCommandPaletteFactory(coordinator, std::move(operations)));
    // The inner function receives a finished presentation and wraps it in a view, so the overlay
    // factory is not tied to OnboardingView. The presentation is moved on, since each call brings
    // its own.
    shell->setOnboardingOverlay(makeOnboardingOverlayFactory(
        coordinator, [&coordinator](OnboardingPresentation presentation, QWidget *overlayParent) -> QWidget * {
          return new OnboardingView(coordinator, std::move(presentation), overlayParent);
        }));
    // The buttons are made with the shell as parent and then added one by one; the order of the
    // calls below is the order in which the shell receives them.
    const ShellToolbarButtons buttons = makeShellToolbarButtons(context.coordinator, shell);
    shell->addToolbarWidget(buttons.runResearch);
    shell->addToolbarWidget(buttons.refresh);
    shell->addToolbarWidget(buttons.quickActions);
    installSidebarShortcuts(*shell, context.coordinator);
    // The web chart's engine and page take the longest to start: they start before Charts is chosen.
    // Research Lab and Settings build and lay out long pages of text; they are made while idle too,
    // each in its own turn, so that no first visit waits on a constructor.
    shell->prepareScreenWhenIdle(SidebarItem::charts);
    shell->prepareScreenWhenIdle(SidebarItem::dashboard);
    shell->prepareScreenWhenIdle(SidebarItem::settings);
    return shell;
  };
  // Each entry pairs a window's identifier with its factory. Research, portfolio and intelligence
  // use the same view classes as the sidebar screens, but each call makes a new instance, so a
  // window has its own widgets and shares only what lies in the coordinator.
  contents.windowGroups = {
      {std::string(kMarketWorkspaceWindowID),
       [](const SceneContext &context, QWidget *parent) -> QWidget * {
         // The workspace's services keep a callback that opens a window of this same group. It
         // captures the scene actions directly, because the context parameter may be gone by the
         // time it is called.
         SceneActions &actions = context.actions;
         return new MarketWorkspaceView(
             WorkspaceLinkHub::shared(),
             applicationMarketWorkspaceServices(context.coordinator,
                                                [&actions] { actions.openWindow(kMarketWorkspaceWindowID); }),
             parent);
       }},
      {std::string(kResearchWindowID),
       [](const SceneContext &context, QWidget *parent) -> QWidget * {
         return new ResearchLabView(context.coordinator, parent);
       }},
      {std::string(kPortfolioWindowID),
       [](const SceneContext &context, QWidget *parent) -> QWidget * { return new PortfolioView(context.coordinator, parent); }},
      {std::string(kIntelligenceWindowID),
       [](const SceneContext &context, QWidget *parent) -> QWidget * {
         return new IntelligenceWorkbenchView(context.coordinator, parent);
       }},
  };
  // The settings window uses a different class from the Settings screen in the sidebar, so a
  // change to one does not show up in the other by itself.
  contents.settings = [](const SceneContext &context, QWidget *parent) -> QWidget * {
    return new NativeSettingsView(context.coordinator, context.coordinator.settingsStore, appBuildInfo(), parent);
  };
  contents.menuBarPanel = [](const SceneContext &context, QWidget *parent) -> QWidget * {
    return new MenuBarExtraContent(context, parent);
  };
  contents.trayIcon = applicationIcon();
  return contents;
}

} // namespace lv
