// The research desk's frame: health banner, header with the run button and access tag, the
// operator workspace with the composer and the feed, and the evidence sheet.
#include "app/research/ResearchDeskView.hpp"

#include "app/kit/ReturnPress.hpp"
#include "app/research/EvidenceDrawerView.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorResearch.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/AsyncActionButton.hpp"
#include "app/kit/CollapsiblePanel.hpp"
#include "app/kit/DegradedBanner.hpp"
#include "app/kit/DisclaimerStrip.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/Motion.hpp"
#include "app/kit/SteadyLabelSlot.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "app/kit/WrappingRowLayout.hpp"
#include "app/research/DashboardChartPanel.hpp"
#include "app/research/DeskBacktestPanel.hpp"
#include "app/research/DeskPanels.hpp"
#include "app/research/DeskReadoutStrips.hpp"
#include "app/research/DeskReadoutValues.hpp"
#include "app/research/DeskReadouts.hpp"
#include "app/research/DeskStatusRail.hpp"
#include "app/research/DeskValues.hpp"
#include "app/research/EvidenceLedgerPanel.hpp"
#include "app/research/RecommendationFeed.hpp"
#include "app/research/RecommendationsDesk.hpp"
#include "app/research/RunComposerView.hpp"

#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <utility>

namespace lv {

namespace {

QString deskText(const std::string &text) { return QString::fromStdString(text); }

// The layout belongs to `holder`, which must not have one yet, since a widget takes a single
// layout. Margins start at zero, and a caller that wants an inset sets it afterwards, as the page
// does with 24.
QVBoxLayout *deskStack(QWidget *holder, int spacing) {
  auto *stack = new QVBoxLayout(holder);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(spacing);
  return stack;
}

// Made without a parent: the stack it is added to takes ownership. The slot marks a fixed place in
// that stack, so a banner or panel can come and go there without any index being worked out.
QVBoxLayout *deskSlot() {
  auto *slot = new QVBoxLayout();
  slot->setContentsMargins(0, 0, 0, 0);
  slot->setSpacing(0);
  return slot;
}

// Hidden at once and deleted later, since it may be the sender of the signal being handled.
template <class Widget> void retireDeskWidget(Widget *&widget) {
  if (!widget)
    return;
  // A hidden widget takes no room in its layout, so a replacement can be added to the same place
  // before the old one is really deleted.
  widget->hide();
  // Until the deferred delete runs, the old widget is still a child, and a lookup by object name
  // would find it beside its replacement.
  widget->setObjectName(QString());
  widget->deleteLater();
  // The caller's own pointer is cleared through the reference, which is what makes accessors such
  // as healthBanner() return null.
  widget = nullptr;
}

} // namespace

// Builds the whole page once, connects it to the stores, then fills it with a first refresh().
// Widgets are made before connections because refresh() uses the readouts, feed, panels and sheet
// without null checks.
ResearchDeskView::ResearchDeskView(AppCoordinator &coordinator, QWidget *parent) : QWidget(parent), coordinator_(coordinator) {
  setObjectName(QStringLiteral("research_desk"));
  auto *page = new QWidget(this);
  page_ = page;
  page->setObjectName(QStringLiteral("research_desk_page"));
  QVBoxLayout *stack = deskStack(page, 16);
  stack->setContentsMargins(24, 24, 24, 24);
  bannerSlot_ = deskSlot();
  stack->addLayout(bannerSlot_);
  // This and the workspace build set the members that the list of held containers is made from
  // further down, so both must run before it.
  SurfacePanel *terminalDesk = buildTerminalDesk();
  stack->addWidget(terminalDesk);
  QWidget *workspace = buildOperatorWorkspace();
  stack->addWidget(workspace);
  // Takes up the spare height when the page is shorter than the window, so the sections stay at
  // the top at their own heights.
  stack->addStretch(1);

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("research_desk_scroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  // One vertical page: every section fits the window's width, so nothing scrolls sideways.
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Only the bar is hidden. Its value still moves as the page scrolls, and the valueChanged
  // connection below depends on that.
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidget(page);
  // Clear without a style sheet, which would restyle every card's widgets as they are made.
  scroll_->viewport()->setAutoFillBackground(false);
  // Must follow setWidget(), which turns the page's background filling on.
  page->setAutoFillBackground(false);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll_);

  // Has to come before the first refresh(), which ends by asking whether the sheet is visible.
  buildSheet();
  // Innermost first, as the hold tells each the one around it.
  spine_ = {composer_, feed_, panelGrid_, terminalDesk->content(), terminalDesk, workspace, page, this};
  // Cards and the backtest panel are made only once they come into view, so each scroll step asks
  // both again.
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    feed_->column()->revealVisible();
    revealPanelsInView();
  });
  connect(&coordinator_, &ObservableStore::changed, this, [this] { refresh(); });
  // The chart store is not forwarded: its quotes reach the cards through this connection only.
  connect(&coordinator_.chartStore, &ObservableStore::changed, this, [this] { feed_->column()->refreshQuotes(); });
  refresh();
}

ResearchDeskView::~ResearchDeskView() {
  // The sheet's finished() must not write to the stores while the desk goes away.
  closingSheet_ = true;
}

// Makes the upper panel: header, disclaimer, two readout strips, then the main row. The ledger,
// the strips and the rail all come from one DeskReadouts, so a single readouts_->refresh() updates
// them wherever they are placed here.
SurfacePanel *ResearchDeskView::buildTerminalDesk() {
  auto *content = new QWidget(this);
  QVBoxLayout *stack = deskStack(content, 16);
  stack->addWidget(buildHeader());
  stack->addWidget(new DisclaimerStrip(content));
  readouts_ = new DeskReadouts(coordinator_, content);
  stack->addWidget(readouts_->trustStrip());
  stack->addWidget(readouts_->quickViewStrip());

  // The terminal column and, beside it after a rule, the status rail where both fit; the rail goes
  // below where the column would have to squeeze its tables.
  auto *mainRowHolder = new QWidget(content);
  auto *mainRow = new WrappingRowLayout(18, 18, mainRowHolder);
  mainRow->setTopAligned(true);
  auto *terminal = new QWidget(mainRowHolder);
  auto *terminalColumn = new QVBoxLayout(terminal);
  terminalColumn->setContentsMargins(0, 0, 0, 0);
  terminalColumn->setSpacing(14);
  terminalColumn->addWidget(readouts_->leadThesisStrip());
  // A clicked row takes the same path as a card in the feed: inspect() stores the selection and
  // then presents the sheet.
  theses_ = new RecommendationsDeskPanel(
      [this](const Recommendation &recommendation) { inspect(recommendation); }, terminal);
  terminalColumn->addWidget(theses_);
  terminalColumn->addWidget(readouts_->evidenceLedger());
  terminalColumn->addStretch(1);
  mainRow->addFillingWidget(terminal);
  auto *railSide = new QWidget(mainRowHolder);
  auto *railRow = new QHBoxLayout(railSide);
  railRow->setContentsMargins(0, 0, 0, 0);
  railRow->setSpacing(18);
  auto *rule = new QFrame(railSide);
  rule->setFixedWidth(1);
  // The line is simply the frame's background, one pixel wide, filled with the palette's Window
  // colour set below.
  rule->setAutoFillBackground(true);
  QPalette ruleColour = rule->palette();
  ruleColour.setColor(QPalette::Window, AppSurface::border);
  rule->setPalette(ruleColour);
  auto *ruleInset = new QVBoxLayout();
  ruleInset->setContentsMargins(0, 4, 0, 4);
  ruleInset->addWidget(rule);
  railRow->addLayout(ruleInset);
  railRow->addWidget(readouts_->statusRail(), 0, Qt::AlignTop);
  mainRow->addWidget(railSide);
  stack->addWidget(mainRowHolder);
  SurfacePanel *panel = glassPanelElevated(content);
  panel->setObjectName(QStringLiteral("terminal_desk"));
  return panel;
}

QWidget *ResearchDeskView::buildHeader() {
  auto *header = new QWidget(this);
  header->setObjectName(QStringLiteral("desk_header"));
  auto *row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);

  auto *titles = new QWidget(header);
  QVBoxLayout *column = deskStack(titles, 8);
  column->addWidget(makeLabel(QStringLiteral("RESEARCH LAB \u00b7 RESEARCH BRIEFS"), tracked(AppType::sectionLabel(), 1.4),
                              AppPalette::mutedText, titles));
  // Left empty here, like the status line below; refreshHeader() writes both during the
  // constructor's first refresh.
  title_ = makeLabel(QString(), systemFont(34, QFont::DemiBold), AppPalette::ice, titles);
  title_->setObjectName(QStringLiteral("desk_title"));
  title_->setWordWrap(true);
  // Focus comes back here when the evidence sheet closes.
  title_->setFocusPolicy(Qt::ClickFocus);
  column->addWidget(title_);
  status_ = makeLabel(QString(), systemFont(13, QFont::Normal), AppPalette::mutedText, titles);
  status_->setObjectName(QStringLiteral("desk_status_line"));
  status_->setWordWrap(true);
  // A new status line of the same size repaints the label without a relayout of the page.
  column->addWidget(new SteadyLabelSlot(status_, titles));
  row->addWidget(titles, 1, Qt::AlignTop);

  auto *controls = new QHBoxLayout();
  controls->setSpacing(12);
  tag_ = new MarketAccessTag(header);
  controls->addWidget(tag_, 0, Qt::AlignVCenter);
  run_ = new AsyncActionButton(QStringLiteral("Run Research"), PremiumButtonStyle{AppPalette::accent, AppPalette::ocean}, false,
                               systemKitTimer(), header);
  run_->setObjectName(QStringLiteral("run_research"));
  holdFromReturn(*run_);
  run_->setFont(systemFont(14, QFont::DemiBold));
  run_->setSymbol(QStringLiteral("doc.text.magnifyingglass"));
  // Matches the enabled state a new button starts in. refreshHeader() changes the opacity only
  // when the enabled state changes, so without a blocker the first refresh would leave it unset.
  setDrawnOpacity(*run_, 1.0);
  // The click only starts the run. The loading state and the "Tracing..." label follow from
  // refreshHeader(), once the store reports that it is running.
  connect(run_, &QAbstractButton::clicked, this, [this] { coordinator_.tasks().spawn(runResearch(coordinator_)); });
  controls->addWidget(run_, 0, Qt::AlignVCenter);
  row->addLayout(controls);
  // Works only after addLayout(), because the row looks the controls up among the items it already
  // holds.
  row->setAlignment(controls, Qt::AlignTop);
  return header;
}

QWidget *ResearchDeskView::buildOperatorWorkspace() {
  auto *workspace = new QWidget(this);
  workspace->setObjectName(QStringLiteral("operator_workspace"));
  QVBoxLayout *stack = deskStack(workspace, 16);
  rescueSlot_ = deskSlot();
  stack->addLayout(rescueSlot_);

  // The chart and the 360-wide alerts column share a line where both fit; the alerts go below otherwise.
  auto *chartRowHolder = new QWidget(workspace);
  auto *chartRow = new WrappingRowLayout(16, 16, chartRowHolder);
  chartRow->setTopAligned(true);
  chart_ = new DashboardChartPanel(coordinator_.chartStore, coordinator_, workspace);
  chartRow->addFillingWidget(chart_);
  auto *alertsColumn = new QWidget(workspace);
  alertsColumn->setFixedWidth(360);
  QVBoxLayout *alertsStack = deskStack(alertsColumn, 16);
  alerts_ = new DeskAlertsPanel(alertsColumn);
  alertsStack->addWidget(alerts_);
  alertsStack->addStretch(1);
  chartRow->addWidget(alertsColumn);
  stack->addWidget(chartRowHolder);

  composer_ = new RunComposerView(coordinator_, workspace);
  stack->addWidget(composer_);

  // The quote is looked up in the chart store whenever the feed asks, so refreshQuotes() needs no
  // data passed to it.
  feed_ = new RecommendationFeed(
      [this](const std::string &ticker) { return coordinator_.chartStore.liveQuote(ticker); },
      [this](const Recommendation &recommendation) { inspect(recommendation); }, workspace);
  // Starts hidden because refreshFeed() returns before its setVisible() when the first published
  // list equals the one the feed already has.
  feed_->hide();
  stack->addWidget(feed_);

  panelGrid_ = new QWidget(workspace);
  panelGrid_->setObjectName(QStringLiteral("desk_panel_grid"));
  auto *grid = new QGridLayout(panelGrid_);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(16);
  // Two equal columns of at least 360 with 16 between them, so the grid needs 360 + 16 + 360 = 736
  // pixels. The backtest sits at row 0, column 0; refreshPanels() puts the watchlists at 0, 1 and
  // the notes at 1, 0.
  grid->setColumnMinimumWidth(0, 360);
  grid->setColumnMinimumWidth(1, 360);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  backtest_ = new DeskBacktestPanel(coordinator_, panelGrid_);
  grid->addWidget(backtest_, 0, 0, Qt::AlignTop);
  stack->addWidget(panelGrid_);
  return workspace;
}

void ResearchDeskView::buildSheet() {
  sheet_ = new QDialog(this);
  sheet_->setObjectName(QStringLiteral("evidence_sheet"));
  sheet_->setWindowModality(Qt::WindowModal);
  sheet_->setWindowTitle(QStringLiteral("Evidence"));
  sheet_->resize(860, 620);
  auto *content = new QVBoxLayout(sheet_);
  content->setContentsMargins(0, 0, 0, 0);
  // finished() comes both when the user closes the dialog and when refreshSheet() rejects it, so
  // sheetClosed() is the one place that clears the selection.
  connect(sheet_, &QDialog::finished, this, [this] { sheetClosed(); });
}

// Runs on every coordinator change. The layouts are held first, so that the steps after it do not
// each lay the page out, and each step compares with what is shown before touching widgets. Parts
// that report their own rebuilds return a number that is added to the count.
void ResearchDeskView::refresh() {
  holdLayouts();
  rebuilds_ += readouts_->refresh();
  refreshHealth();
  refreshHeader();
  refreshRescue();
  refreshFeed();
  theses_->setRecommendations(coordinator_.researchStore.recommendations());
  refreshPanels();
  rebuilds_ += backtest_->refresh();
  rebuilds_ += alerts_->setAlerts(coordinator_.researchStore.alerts());
  refreshSheet();
}

// The first refresh of a turn takes the hold and queues settle(); later ones find it held and join
// in. Three changes in one turn mean three refreshes but one settle().
void ResearchDeskView::holdLayouts() {
  if (hold_.isHeld())
    return;
  hold_.hold(spine_);
  // Paired with releaseReveal() in settle(), so that no cards are made while positions on the page
  // are out of date.
  feed_->column()->holdReveal();
  // Queued with the desk as context, so the call is dropped if the desk is destroyed first.
  QMetaObject::invokeMethod(this, [this] { settle(); }, Qt::QueuedConnection);
}

void ResearchDeskView::settle() {
  // One layout pass, run once for the refreshed content and again if that brought new cards into
  // view. A hidden desk gives up the hold but skips the work of laying out.
  const auto layOut = [this] {
    hold_.release(page_);
    if (!isVisible())
      return;
    // The scroll area gives the page its new height, then every layout runs at its final size.
    QEvent request(QEvent::LayoutRequest);
    // Sent rather than posted: it is handled before the next line runs, and the event can live on
    // the stack.
    QCoreApplication::sendEvent(scroll_, &request);
    settleLayouts(this);
  };
  layOut();
  // The cards that are now in view, made while the page is held again, then laid out with it.
  hold_.hold(spine_);
  // True means cards were made, and they need the second pass. Otherwise nothing has changed since
  // the first pass and the hold is dropped without a layout.
  if (feed_->column()->releaseReveal())
    layOut();
  else
    hold_.drop();
  if (!backtest_->isRevealed())
    revealPanelsInView();
  // A widget shown asks for its first paint with a queued event; asked now, it joins the paint that
  // is already due instead of a second one after it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
}

// Each text is compared before it is set, because refresh() runs on every store change and most of
// them leave the header as it is.
void ResearchDeskView::refreshHeader() {
  const ResearchStore &research = coordinator_.researchStore;
  const std::string &strategy = research.lastBacktest().strategyName;
  const QString title = strategy.empty() ? QStringLiteral("Dashboard") : deskText(strategy);
  if (title_->text() != title)
    title_->setText(title);
  const QString status = deskStatusText(research.statusLine(), research.runPhase(), research.isRunning(),
                                       research.researchRunFailure());
  if (status_->text() != status)
    status_->setText(status);

  const bool running = research.isRunning();
  run_->setLoading(running);
  const QString label = running ? QStringLiteral("Tracing...") : QStringLiteral("Run Research");
  // The symbol changes only together with the label: it is removed while running and comes back
  // with "Run Research".
  if (run_->text() != label) {
    run_->setText(label);
    run_->setSymbol(running ? QString() : QStringLiteral("doc.text.magnifyingglass"));
  }
  const std::optional<std::string> blocker = nativeResearchBlocker(coordinator_);
  // True exactly when the button is in the wrong state: enabled with a blocker, or disabled
  // without one. Only then are the enabled state and the opacity, 0.5 or 1.0, written.
  if (run_->isEnabled() == blocker.has_value()) {
    run_->setEnabled(!blocker);
    setDrawnOpacity(*run_, blocker ? 0.5 : 1.0);
  }
  const QString tip = blocker ? plainToolTip(deskText(*blocker)) : QStringLiteral("Run price-observation research");
  if (run_->toolTip() != tip)
    run_->setToolTip(tip);
}

// Nothing has been recorded at first, so the first call always goes on and sets the tag. Later,
// any difference in the status, even in the message alone, replaces the banner.
void ResearchDeskView::refreshHealth() {
  const DiagnosticStatus &health = coordinator_.settingsStore.healthStatus();
  if (shownHealth_ == health)
    return;
  shownHealth_ = health;
  tag_->setStatus(health);
  retireDeskWidget(banner_);
  const QString message = deskText(health.message);
  switch (health.severity) {
  case DiagnosticSeverity::error:
    banner_ = new DangerBanner(QStringLiteral("Research engine unavailable"), message, this);
    break;
  case DiagnosticSeverity::warning:
    banner_ = new DegradedBanner(QStringLiteral("Workspace degraded"), message, DiagnosticSeverity::warning, std::nullopt,
                                 {}, this);
    break;
  // These severities show in the access tag only. The old banner is already retired, so the slot
  // stays empty and nothing is counted as a rebuild.
  case DiagnosticSeverity::info:
  case DiagnosticSeverity::success:
    break;
  }
  if (!banner_)
    return;
  ++rebuilds_;
  banner_->setObjectName(QStringLiteral("desk_health_banner"));
  // Adding the banner to the slot also moves it from the desk to the page, so it scrolls with the
  // rest.
  bannerSlot_->addWidget(banner_);
}

void ResearchDeskView::refreshRescue() {
  std::optional<std::string> wanted;
  if (coordinator_.shouldShowRuntimeRescuePanel())
    wanted = coordinator_.settingsStore.healthStatus().message;
  // Returns when the message is unchanged and the panel's presence agrees with it. The second test
  // rebuilds a panel that is due but absent.
  if (wanted == shownRescue_ && (rescue_ != nullptr) == wanted.has_value())
    return;
  shownRescue_ = wanted;
  retireDeskWidget(rescue_);
  if (!wanted)
    return;
  ++rebuilds_;
  rescue_ = new RuntimeRescuePanel(coordinator_, *wanted, this);
  rescueSlot_->addWidget(rescue_);
}

// Two checks, the cheap one first: an unchanged write count skips comparing the lists, and a
// rewrite with equal contents still leaves the cards alone.
void ResearchDeskView::refreshFeed() {
  const auto &published = coordinator_.researchStore.recommendations;
  if (shownFeedWrites_ == published.writes() + 1)
    return;
  // The stored value is one past the count. With no writes yet, 0 is compared with 1, so the first
  // call goes on and stores 1; after the next write the comparison is 1 with 2.
  shownFeedWrites_ = published.writes() + 1;
  const std::vector<Recommendation> &recommendations = published();
  if (recommendations == feed_->column()->recommendations())
    return;
  ++rebuilds_;
  // An empty list hides the feed but is still handed over below, so the next comparison is made
  // against what was last published.
  feed_->setVisible(!recommendations.empty());
  feed_->column()->setRecommendations(recommendations);
}

void ResearchDeskView::refreshPanels() {
  // The cast relies on buildOperatorWorkspace() having given this widget a QGridLayout.
  auto *grid = static_cast<QGridLayout *>(panelGrid_->layout());
  const ResearchStore &research = coordinator_.researchStore;
  std::optional<Watchlist> watchlist = research.currentWatchlist();
  if (shownWatchlist_ != watchlist) {
    shownWatchlist_ = watchlist;
    ++rebuilds_;
    retireDeskWidget(watchlists_);
    watchlists_ = makeWatchlistsPanel(watchlist, showWatchlists_, panelGrid_);
    // The expanded state is kept in the desk, not the panel, so a rebuilt panel opens the way the
    // user left the old one.
    connect(watchlists_, &CollapsiblePanel::expandedChanged, this, [this](bool expanded) { showWatchlists_ = expanded; });
    // The retired panel may still be in this cell until it is deleted; being hidden, it takes no
    // space.
    grid->addWidget(watchlists_, 0, 1, Qt::AlignTop);
  }
  // Before the first pass no list is recorded, which differs even from an empty one, so the notes
  // panel is built once even without notes.
  if (shownNotes_ != research.notes()) {
    shownNotes_ = research.notes();
    // A failed run leaves its reason as the only note; the status line says no more than "Run failed".
    if (research.runPhase() == "Failed" && !research.notes().empty())
      showNotes_ = true;
    ++rebuilds_;
    retireDeskWidget(notes_);
    notes_ = makeNotesPanel(research.notes(), showNotes_, panelGrid_);
    // Once a failed run has opened the notes, they stay open through later rebuilds until the
    // panel reports being collapsed.
    connect(notes_, &CollapsiblePanel::expandedChanged, this, [this](bool expanded) { showNotes_ = expanded; });
    grid->addWidget(notes_, 1, 0, Qt::AlignTop);
  }
}

// Presenting the sheet and revealing the backtest both require a visible desk, so whatever was
// asked for while it was hidden is taken up here.
void ResearchDeskView::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  refreshSheet();
  revealPanelsInView();
}

// Makes the backtest panel's contents the first time any part of it is in view. Scrolling, showing
// and settling all call this, and the flag lets only one check wait at a time.
void ResearchDeskView::revealPanelsInView() {
  if (revealQueued_ || backtest_->isRevealed())
    return;
  // Queued: the layout that places the grid runs first.
  revealQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the early return, so a desk hidden in the meantime can queue a new check
        // when it is shown again.
        revealQueued_ = false;
        if (!isVisible() || backtest_->isRevealed())
          return;
        QWidget *viewport = scroll_->viewport();
        // The position is relative to the visible area, so it already includes scrolling. In a
        // viewport 800 high, a panel whose top is at 900 is out of view; after scrolling down by
        // 200 its top is at 700 and it is revealed.
        const QRect placed(backtest_->mapTo(viewport, QPoint(0, 0)), backtest_->size());
        if (placed.intersects(viewport->rect()))
          rebuilds_ += backtest_->reveal();
      },
      Qt::QueuedConnection);
}

// Brings the dialog in line with the store's flag and does nothing when they already agree, so
// calling it on every refresh is harmless.
void ResearchDeskView::refreshSheet() {
  // Only a desk on screen presents the sheet, so a second desk (another window, a hidden tab) opens none.
  const bool wanted = coordinator_.isEvidencePresented() && isVisible();
  if (wanted == sheet_->isVisible())
    return;
  if (wanted) {
    fillSheet();
    // open() returns at once, so refresh() is not kept waiting; the close is reported later
    // through finished().
    sheet_->open();
    return;
  }
  // Closing it this way also ends in sheetClosed(), which clears the selection and, if still set,
  // the presented flag.
  sheet_->reject();
}

void ResearchDeskView::fillSheet() {
  // A fresh drawer for each opening: it shows the selection as it is now.
  auto *content = sheet_->layout();
  while (QLayoutItem *item = content->takeAt(0)) {
    // takeAt() hands over the item, and deleting an item does not delete its widget, so both are
    // deleted.
    delete item->widget();
    delete item;
  }
  // Without a selection the sheet is left empty.
  if (const auto &selected = coordinator_.researchStore.selectedRecommendation())
    content->addWidget(new EvidenceDrawerView(*selected, sheet_));
}

void ResearchDeskView::sheetClosed() {
  if (closingSheet_)
    return;
  // Set around the store writes below, so that a finished() arriving while they run does not start
  // a second round.
  closingSheet_ = true;
  // The flag goes before the selection. The other way round, a refresh caused by clearing the
  // selection would find the flag set and the sheet hidden, and would open it again with nothing
  // in it.
  if (coordinator_.isEvidencePresented())
    coordinator_.setIsEvidencePresented(false);
  coordinator_.researchStore.selectedRecommendation.set(std::nullopt);
  closingSheet_ = false;
  title_->setFocus(Qt::OtherFocusReason);
}

// The selection is stored first, because the flag is what makes refreshSheet() open the sheet, and
// fillSheet() reads the selection at that moment.
void ResearchDeskView::inspect(const Recommendation &recommendation) {
  coordinator_.researchStore.selectedRecommendation.set(recommendation);
  coordinator_.setIsEvidencePresented(true);
}

} // namespace lv
