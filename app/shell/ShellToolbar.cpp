// The detail column's toolbar buttons: Run Research, Refresh and Quick Actions.
#include "app/shell/ShellToolbar.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorResearch.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/ReturnPress.hpp"

#include <QAction>
#include <QToolButton>

namespace lv {

namespace {

// Builds the three toolbar buttons, each around a default QAction that carries its icon, text,
// tooltip, enabled state and handler. Later changes are made to the action and the button picks
// them up. Run Research is worked out once at the start and again on each change of the
// coordinator, while the other two stay as built. The handlers hold the coordinator by reference,
// so it must outlive the buttons.
QIcon symbolIcon(const QString &name) {
  QIcon icon;
  for (const qreal ratio : {1.0, 2.0})
    icon.addPixmap(symbolPixmap(name, 14, AppPalette::ice, SymbolWeight::regular, ratio));
  return icon;
}

QToolButton *makeButton(const char *name, const QString &title, const QString &symbol, const QString &tooltip,
                        QWidget *parent) {
  auto *action = new QAction(symbolIcon(symbol), mnemonicSafe(title), parent);
  action->setObjectName(QString::fromLatin1(name) + "_action");
  action->setToolTip(tooltip);
  auto *button = new QToolButton(parent);
  button->setObjectName(name);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setAutoRaise(true);
  button->setDefaultAction(action);
  // setDefaultAction does not take ownership. Moving the action under its button makes both go
  // together, even when parent is null or lives on after the button.
  action->setParent(button);
  return button;
}

// The symbol follows the running state and the enabled state follows the blocker, each read
// separately. Without a blocker the tooltip goes back to the key hint, so an old reason does not
// linger.
void refreshRunResearch(QToolButton &button, const AppCoordinator &coordinator) {
  QAction *action = button.defaultAction();
  const std::optional<std::string> blocker = nativeResearchBlocker(coordinator);
  action->setIcon(symbolIcon(coordinator.researchStore.isRunning() ? "hourglass" : "play.fill"));
  action->setEnabled(!blocker);
  action->setToolTip(blocker ? QString::fromStdString(*blocker) : QStringLiteral("Run research (Ctrl+R)"));
}

} // namespace

ShellToolbarButtons makeShellToolbarButtons(AppCoordinator &coordinator, QWidget *parent) {
  ensureKitResources();
  ShellToolbarButtons buttons;
  buttons.runResearch = makeButton("toolbar_run_research", "Run Research", "play.fill", "Run research (Ctrl+R)", parent);
  buttons.refresh =
      makeButton("toolbar_refresh", "Refresh", "arrow.clockwise", "Recheck market data, model and key status", parent);
  buttons.quickActions = makeButton("toolbar_command_palette", "Quick Actions", "keyboard", "Quick actions (Ctrl+K)", parent);

  // Disabled before the key is bound, so Ctrl+R never fires while a run cannot start.
  QToolButton *run = buttons.runResearch;
  holdFromReturn(*run);
  refreshRunResearch(*run, coordinator);
  run->defaultAction()->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  run->defaultAction()->setShortcutContext(Qt::WindowShortcut);
  // The button is the context object of the connection, so it ends with the button and the handler
  // never touches a deleted one.
  QObject::connect(&coordinator, &ObservableStore::changed, run, [run, &coordinator] { refreshRunResearch(*run, coordinator); });

  // Connecting to the action rather than to the button's click lets the mouse and Ctrl+R take the
  // same path. The run is handed to the coordinator's tasks, not held by the button.
  QObject::connect(run->defaultAction(), &QAction::triggered, run,
                   [&coordinator] { coordinator.tasks().spawn(runResearch(coordinator)); });
  QObject::connect(buttons.refresh->defaultAction(), &QAction::triggered, buttons.refresh,
                   [&coordinator] { coordinator.tasks().spawn(ignoringResult(coordinator.refreshHealthStatus())); });
  QObject::connect(buttons.quickActions->defaultAction(), &QAction::triggered, buttons.quickActions,
                   [&coordinator] { coordinator.isCommandPalettePresented.set(true); });
  return buttons;
}

} // namespace lv
