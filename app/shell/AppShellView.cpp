// The main window's frame: sidebar and detail column in a split view, the stored theme and density on
// it, the hosts of the palette, onboarding and toast overlays, and the start-up refresh.
#include "app/shell/AppShellView.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorPortfolio.hpp"
#include "app/core/AppCoordinatorRuns.hpp"
#include "app/core/TimerSource.hpp"
#include "app/kit/AmbientBackdrop.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/IdleTurn.hpp"
#include "app/kit/KeyboardGuard.hpp"
#include "app/kit/ThemeScope.hpp"
#include "app/shell/ScreenRegistry.hpp"
#include "app/shell/ShellSidebar.hpp"
#include "app/shell/SidebarFooterView.hpp"
#include "core/foundation/StartupTrace.hpp"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QShowEvent>
#include <QSplitter>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace lv {

// The start-up refresh while it runs: the task that waits for the coordinator's own start-up, then
// the refreshes it started.
struct ShellStartupRefresh {
  TaskHandle waiting;
  std::vector<TaskHandle> refreshes;
};

namespace {

constexpr std::chrono::milliseconds kAppearancePollInterval{250};
// After the first content paint the start-up still publishes its first loads; preparations wait
// this long and then for the first moment the event loop has nothing queued.
constexpr std::chrono::milliseconds kIdlePreparationDelay{300};
constexpr int kToastInset = 16;

// The coordinator's start-up loads the workspace and the run archive (with its one-time legacy
// import) itself; the shell's refreshes start only once that is over, so the two never overlap.
Async<void> refreshAfterStartup(AppCoordinator &coordinator, std::shared_ptr<ShellStartupRefresh> state) {
  TaskScope &tasks = coordinator.tasks();
  co_await tasks.join(coordinator.bootstrapTask);
  if (tasks.isCancelled())
    co_return;
  state->refreshes.push_back(tasks.spawn(ignoringResult(coordinator.refreshHealthStatus())));
  state->refreshes.push_back(tasks.spawn(refreshRuns(coordinator)));
  state->refreshes.push_back(tasks.spawn(refreshPortfolio(coordinator)));
  for (const TaskHandle &refresh : state->refreshes)
    co_await tasks.join(refresh);
}

// A widget of `screen` that Tab can reach as it stands: shown, enabled and taking focus itself.
bool reachableByTab(const QWidget &screen, const QWidget &widget) {
  return screen.isAncestorOf(&widget) && widget.isVisibleTo(&screen) && widget.isEnabled() &&
         (widget.focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget.focusProxy();
}

// Where typing goes on a screen just shown: its first editable field in Tab order, or else the first
// control Tab reaches; nothing when it has neither.
QWidget *firstFocusTarget(QWidget &screen) {
  const auto editable = [](QWidget *widget) {
    if (auto *line = qobject_cast<QLineEdit *>(widget))
      return !line->isReadOnly();
    if (auto *text = qobject_cast<QPlainTextEdit *>(widget))
      return !text->isReadOnly();
    if (auto *text = qobject_cast<QTextEdit *>(widget))
      return !text->isReadOnly();
    return qobject_cast<QComboBox *>(widget) != nullptr || qobject_cast<QAbstractSpinBox *>(widget) != nullptr;
  };
  QWidget *firstControl = nullptr;
  for (QWidget *widget = screen.nextInFocusChain(); widget && widget != &screen; widget = widget->nextInFocusChain()) {
    if (!reachableByTab(screen, *widget))
      continue;
    if (editable(widget))
      return widget;
    if (!firstControl)
      firstControl = widget;
  }
  return firstControl;
}

// Lays a hidden tree out as showing it would: Qt holds a hidden widget's resize events back until it
// is shown, and with them the sizing its layout or scroll area does of what it holds.
void layOutHidden(QWidget &widget) {
  if (widget.testAttribute(Qt::WA_PendingResizeEvent)) {
    widget.setAttribute(Qt::WA_PendingResizeEvent, false);
    QResizeEvent resize(widget.size(), QSize());
    QCoreApplication::sendEvent(&widget, &resize);
  }
  if (QLayout *layout = widget.layout())
    layout->activate();
  for (QObject *child : widget.children())
    if (child->isWidgetType() && !static_cast<QWidget *>(child)->isWindow())
      layOutHidden(*static_cast<QWidget *>(child));
}

// The size an overlay's content asks for (or has, when it asks for none), within its own limits and `bounds`.
QSize fittedSize(const QWidget &content, QSize bounds) {
  QSize wanted = content.sizeHint();
  if (!wanted.isValid())
    wanted = content.size();
  wanted = wanted.expandedTo(content.minimumSizeHint()).expandedTo(content.minimumSize()).boundedTo(content.maximumSize());
  const int width = std::clamp(wanted.width(), 0, std::max(0, bounds.width()));
  int height = wanted.height();
  if (content.hasHeightForWidth() && content.heightForWidth(width) >= 0)
    height = std::clamp(content.heightForWidth(width), content.minimumHeight(), content.maximumHeight());
  return {width, std::clamp(height, 0, std::max(0, bounds.height()))};
}

QRect centredIn(const QRect &area, QSize size) {
  return {area.center().x() - size.width() / 2 + 1, area.center().y() - size.height() / 2 + 1, size.width(),
          size.height()};
}

// Hides and releases an overlay's content; deferred, since its own control may be what closed it.
void release(QPointer<QWidget> &content) {
  if (!content)
    return;
  content->hide();
  content->deleteLater();
  content = nullptr;
}

} // namespace

DetailPane::DetailPane(QWidget *parent) : QWidget(parent) {
  setObjectName("detail");
  setAttribute(Qt::WA_OpaquePaintEvent);
}

bool DetailPane::showsAmbientBackdrop() const { return appTheme(this) == AppTheme::glass; }

bool DetailPane::event(QEvent *event) {
  if (isAppearanceEvent(event))
    update();
  return QWidget::event(event);
}

void DetailPane::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  if (showsAmbientBackdrop())
    paintAmbientBackdrop(painter, rect(), 0.16);
  else
    painter.fillRect(rect(), AppPalette::deep);
}

AppShellView::AppShellView(const SceneContext &context, QWidget *parent)
    : QWidget(parent), context_(context), startup_(std::make_shared<ShellStartupRefresh>()) {
  setObjectName("app_shell");
  AppCoordinator &coordinator = context_.coordinator;
  auto *frame = new QVBoxLayout(this);
  frame->setContentsMargins(0, 0, 0, 0);
  split_ = new QSplitter(Qt::Horizontal, this);
  split_->setObjectName("main_split");
  split_->setChildrenCollapsible(false);
  split_->setHandleWidth(1);
  frame->addWidget(split_);

  footer_ = new SidebarFooterView(coordinator.researchStore,
                                  [&coordinator] { coordinator.isCommandPalettePresented.set(true); });
  sidebar_ = new ShellSidebar([&coordinator](SidebarItem item) { coordinator.selectedSidebar.set(item); }, footer_,
                              split_);
  split_->addWidget(sidebar_);

  detail_ = new DetailPane(split_);
  detailLayout_ = new QVBoxLayout(detail_);
  detailLayout_->setContentsMargins(0, 0, 0, 0);
  detailLayout_->setSpacing(0);
  toolbar_ = new QWidget(detail_);
  toolbar_->setObjectName("detail_toolbar");
  toolbarRow_ = new QHBoxLayout(toolbar_);
  toolbarRow_->setContentsMargins(16, 8, 16, 0);
  toolbarRow_->setSpacing(8);
  toolbarRow_->addStretch(1);
  toolbar_->hide();
  detailLayout_->addWidget(toolbar_);
  split_->addWidget(detail_);
  detail_->installEventFilter(this);
  split_->setStretchFactor(0, 0);
  split_->setStretchFactor(1, 1);
  split_->setSizes({kSidebarIdealWidth, 1000});

  scrim_ = new PaletteScrim([&coordinator] { coordinator.isCommandPalettePresented.set(false); }, this);
  scrim_->hide();

  appearancePoll_ = new QTimer(this);
  appearancePoll_->setInterval(kAppearancePollInterval);
  connect(appearancePoll_, &QTimer::timeout, this, &AppShellView::refreshAppearance);

  connect(&coordinator, &ObservableStore::changed, this, &AppShellView::refresh);
  refreshAppearance();
  refresh();
}

AppShellView::~AppShellView() { cancelStartupRefresh(); }

void AppShellView::setPaletteOverlay(OverlayFactory factory) {
  paletteFactory_ = std::move(factory);
  release(paletteContent_);
  refreshPalette();
}

void AppShellView::setOnboardingOverlay(OverlayFactory factory) {
  onboardingFactory_ = std::move(factory);
  release(onboardingContent_);
  refreshOnboarding();
}

void AppShellView::setToastCard(OverlayFactory factory) {
  toastFactory_ = std::move(factory);
  release(toastCard_);
  refreshToast();
}

void AppShellView::addToolbarWidget(QWidget *widget) {
  widget->setParent(toolbar_);
  toolbarRow_->addWidget(widget);
  widget->show();
  toolbar_->show();
}

void AppShellView::refreshAppearance() {
  const UserDefaults &defaults = *context_.coordinator.dependencies().defaults;
  setAppTheme(split_, storedAppTheme(defaults));
  setAppDensity(split_, storedAppDensity(defaults));
}

void AppShellView::refresh() {
  showItem(context_.coordinator.selectedSidebar());
  refreshPalette();
  refreshOnboarding();
  refreshToast();
}

QWidget *AppShellView::keptScreen(SidebarItem item) const {
  const auto found = kept_.find(item);
  return found == kept_.end() ? nullptr : found->second.screen.data();
}

QWidget *AppShellView::screenFor(SidebarItem item) {
  if (QWidget *kept = keptScreen(item))
    return kept;
  QWidget *screen = screenFactory(item)(context_, detail_);
  // Hidden explicitly, or showing the shell would show every screen made before it.
  screen->hide();
  detailLayout_->addWidget(screen, 1);
  kept_[item] = KeptScreen{screen, nullptr};
  return screen;
}

void AppShellView::showItem(SidebarItem item) {
  sidebar_->setSelected(item);
  if (shownItem_ == item && screen_)
    return;
  const bool replacing = screen_ != nullptr;
  if (screen_) {
    // The screen's last focused widget, wherever the keyboard is now (a sidebar click takes it).
    kept_[*shownItem_].focus = screen_->focusWidget();
    screen_->hide();
  }
  QWidget *screen = screenFor(item);
  screen->show();
  screen_ = screen;
  shownItem_ = item;
  // A choice of screen (sidebar, shortcut, palette) hands the keyboard to the screen, once it has
  // built what it shows on appearing: to the widget that had it when the screen was left, else to
  // its first field; focus the screen placed itself stays.
  if (replacing)
    QTimer::singleShot(0, screen, [this, screen, item] {
      if (QWidget *focused = screen->window()->focusWidget(); focused && screen->isAncestorOf(focused))
        return;
      QWidget *target = kept_[item].focus;
      if (!target || !reachableByTab(*screen, *target))
        target = firstFocusTarget(*screen);
      if (target)
        target->setFocus(Qt::OtherFocusReason);
    });
}

void AppShellView::prepareScreen(SidebarItem item) {
  if (keptScreen(item))
    return;
  QWidget *screen = screenFor(item);
  // Laid out where it will be shown, down to its innermost widgets, so that its first showing costs no
  // layout of its own and a web page in it is given its size before it draws.
  screen->setGeometry(screen_ ? screen_->geometry() : detail_->contentsRect());
  layOutHidden(*screen);
}

void AppShellView::prepareScreenWhenIdle(SidebarItem item) {
  idlePreparations_.push_back(item);
  if (firstContentPainted_)
    runIdlePreparations();
}

void AppShellView::runIdlePreparations() {
  if (idlePreparations_.empty() || idleTurnWaiting_)
    return;
  // The coordinator's start-up continues on this thread between its loads: it goes first.
  if (context_.coordinator.bootstrapTask.isActive()) {
    QTimer::singleShot(kIdlePreparationDelay, this, &AppShellView::runIdlePreparations);
    return;
  }
  // One screen per idle turn: a click that came while one was made is served, and painted, before the
  // next one starts.
  idleTurnWaiting_ = true;
  runOnIdleTurn(*this, [this] {
    idleTurnWaiting_ = false;
    if (idlePreparations_.empty())
      return;
    const SidebarItem item = idlePreparations_.front();
    idlePreparations_.erase(idlePreparations_.begin());
    traceStartupPhase("idle: " + std::string(toRaw(item)) + " begun");
    prepareScreen(item);
    traceStartupPhase("idle: " + std::string(toRaw(item)) + " made");
    runIdlePreparations();
  });
}

void AppShellView::refreshPalette() {
  const bool presented = context_.coordinator.isCommandPalettePresented();
  if (!presented || !paletteFactory_) {
    release(paletteContent_);
    scrim_->hide();
    return;
  }
  if (!paletteContent_) {
    paletteContent_ = paletteFactory_(scrim_);
    paletteContent_->installEventFilter(this);
    paletteContent_->show();
  }
  scrim_->show();
  placeOverlays();
  raiseOverlays();
  holdTabWithin(*paletteContent_);
}

void AppShellView::refreshOnboarding() {
  const bool due = !context_.coordinator.settingsStore.hasCompletedOnboarding();
  if (!due || !onboardingFactory_) {
    const bool heldFocus = onboardingContent_ && onboardingContent_->isAncestorOf(QApplication::focusWidget());
    release(onboardingContent_);
    // Left to Qt, the focus would go on to the toolbar's Run Research, where the Return that opened
    // the program would start a run; the current screen's sidebar row only opens what is open.
    if (heldFocus)
      if (SidebarRow *row = sidebar_->row(context_.coordinator.selectedSidebar()))
        row->setFocus(Qt::OtherFocusReason);
    return;
  }
  if (onboardingContent_)
    return;
  onboardingContent_ = onboardingFactory_(this);
  onboardingContent_->installEventFilter(this);
  onboardingContent_->show();
  placeOverlays();
  raiseOverlays();
  // The card covers the page: Tab must not walk on into the sidebar and screen beneath it.
  holdTabWithin(*onboardingContent_);
}

void AppShellView::refreshToast() {
  if (!context_.coordinator.toast()) {
    release(toastCard_);
    return;
  }
  if (toastCard_)
    return;
  toastCard_ = toastFactory_ ? toastFactory_(this) : new ToastCard(context_.coordinator, this);
  toastCard_->installEventFilter(this);
  toastCard_->show();
  placeOverlays();
  raiseOverlays();
}

void AppShellView::placeOverlays() {
  const QRect area = rect();
  scrim_->setGeometry(area);
  if (paletteContent_)
    paletteContent_->setGeometry(centredIn(scrim_->rect(), fittedSize(*paletteContent_, area.size())));
  if (onboardingContent_)
    onboardingContent_->setGeometry(centredIn(area, fittedSize(*onboardingContent_, area.size())));
  if (toastCard_) {
    // The toolbar lies inside the shell here, not in a title bar, so the toast starts below it
    // and never hides its buttons.
    int top = kToastInset;
    if (toolbar_->isVisibleTo(this))
      top = toolbar_->mapTo(this, QPoint(0, toolbar_->height())).y() + kToastInset / 2;
    const QSize size = fittedSize(*toastCard_, area.size() - QSize(2 * kToastInset, top + kToastInset));
    // Never over what the user is about to press.
    toastCard_->setGeometry(toastPlacement(*this, *toastCard_, size, area, kToastInset, top));
  }
}

void AppShellView::raiseOverlays() {
  scrim_->raise();
  if (onboardingContent_)
    onboardingContent_->raise();
  if (toastCard_)
    toastCard_->raise();
}

void AppShellView::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  placeOverlays();
}

bool AppShellView::eventFilter(QObject *watched, QEvent *event) {
  if (watched == detail_ && event->type() == QEvent::Paint && !firstContentPainted_) {
    firstContentPainted_ = true;
    detail_->removeEventFilter(this);
    if (const std::shared_ptr<TimerSource> &timers = context_.coordinator.dependencies().timers)
      timers->schedule(kIdlePreparationDelay, [self = QPointer<AppShellView>(this)] {
        if (self)
          self->runIdlePreparations();
      });
    else
      QTimer::singleShot(kIdlePreparationDelay, this, &AppShellView::runIdlePreparations);
  }
  // Overlay content that changes what it asks for (a longer toast, a palette with more rows) is placed again.
  if (event->type() == QEvent::LayoutRequest &&
      (watched == paletteContent_ || watched == onboardingContent_ || watched == toastCard_))
    QTimer::singleShot(0, this, &AppShellView::placeOverlays);
  return QWidget::eventFilter(watched, event);
}

void AppShellView::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  placeOverlays();
  if (event->spontaneous())
    return;
  refreshAppearance();
  appearancePoll_->start();
  startStartupRefresh();
}

void AppShellView::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  if (event->spontaneous())
    return;
  appearancePoll_->stop();
  cancelStartupRefresh();
}

void AppShellView::startStartupRefresh() {
  if (startup_->waiting.isActive() && !startup_->waiting.isCancelled())
    return;
  for (TaskHandle &refresh : startup_->refreshes)
    refresh.cancel();
  startup_ = std::make_shared<ShellStartupRefresh>();
  startup_->waiting = context_.coordinator.tasks().spawn(refreshAfterStartup(context_.coordinator, startup_));
}

void AppShellView::cancelStartupRefresh() {
  startup_->waiting.cancel();
  for (TaskHandle &refresh : startup_->refreshes)
    refresh.cancel();
}

} // namespace lv
