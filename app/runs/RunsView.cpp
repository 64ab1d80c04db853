// The runs journal screen: hero, the left column of jobs, runs and backtests, and the detail pane.
#include "app/runs/RunsView.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorRuns.hpp"
#include "app/core/AppCoordinatorStrategy.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/DegradedBanner.hpp"
#include "app/kit/EmptyStateView.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "app/runs/RunsDetailPane.hpp"
#include "app/runs/RunsRows.hpp"
#include "app/runs/RunsResultViews.hpp"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QVBoxLayout>

#include <utility>

namespace lv {

namespace {

// Builds the journal screen once and then keeps its widgets in step with the research store. The
// constructor lays out hero, sidebar and detail pane, then ties the store's change signal to
// refresh(), which uses the widget pointers unchecked and so must not run before all of them
// exist. Jobs, load error and runs are compared with the copies last shown and rebuilt only on a
// difference, while backtest rows go to their model every time. A press looks up the row's key in
// the model and starts a coordinator task; the highlight follows only from what the store then
// holds as selected.
QVBoxLayout *journalColumn(QWidget *holder, int spacing) {
  auto *stack = new QVBoxLayout(holder);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(spacing);
  return stack;
}

QFrame *journalDivider(QWidget *parent) {
  auto *line = new QFrame(parent);
  line->setFixedHeight(1);
  QColor colour = AppPalette::steel;
  colour.setAlphaF(0.25f);
  // HexArgb writes the alpha into the colour text; the default form of name() leaves it out and
  // the line would be drawn at full strength.
  line->setStyleSheet(QStringLiteral("background-color: %1;").arg(colour.name(QColor::HexArgb)));
  return line;
}

// Shared by the run and backtest lists. The view owns neither the model nor the delegate, so both
// must outlive it; the callers make them children of the RunsView.
QListView *journalListView(JournalRowModel *model, JournalRowDelegate *delegate, QWidget *parent) {
  auto *list = new QListView(parent);
  list->setModel(model);
  list->setItemDelegate(delegate);
  // The view measures one row and uses that size for the rest, so the delegate must give every row
  // of a list the same height.
  list->setUniformItemSizes(true);
  // Lets move events arrive with no button held, which a hover look on the cards relies on.
  list->setMouseTracking(true);
  list->setFrameShape(QFrame::NoFrame);
  // The chosen card is marked by JournalRow::selected, which comes from the store; a selection
  // kept by the view would be a second, competing one.
  list->setSelectionMode(QAbstractItemView::NoSelection);
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->viewport()->setAutoFillBackground(false);
  list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  // Rows open on a click; from the keyboard, Return opens the current one.
  clickOnReturn(*list);
  return list;
}

QWidget *resumableJobCard(const ResearchJobStatus &job, QWidget *parent) {
  auto *card = new QFrame(parent);
  QColor fill = AppPalette::ember;
  fill.setAlphaF(0.08f);
  card->setObjectName(QStringLiteral("runs_interrupted_job"));
  // The selector names this one object because QLabel is itself a QFrame: a bare QFrame rule would
  // also give the fill and rounded corners to the two labels inside. The opacity of 0.08 comes out
  // as 20 of 255, the leading 14 in the hex colour.
  card->setStyleSheet(QStringLiteral("QFrame#runs_interrupted_job { background-color: %1; border-radius: 8px; }")
                          .arg(fill.name(QColor::HexArgb)));
  auto *row = new QHBoxLayout(card);
  row->setContentsMargins(10, 10, 10, 10);
  row->setSpacing(10);
  auto *texts = new QVBoxLayout();
  texts->setSpacing(4);
  texts->addWidget(makeLabel(resumableJobTitle(job), systemFont(13, QFont::DemiBold), AppPalette::ice, card));
  texts->addWidget(makeLabel(QString::fromStdString(job.phase), systemFont(11, QFont::Normal), AppPalette::mutedText, card));
  row->addLayout(texts);
  row->addStretch(1);
  return card;
}

} // namespace

// `parts` is taken by value and moved on to the detail pane once withResultViews has filled its
// free slots. The sidebar stays between 280 and 380 wide with no stretch, so spare width goes to
// the detail pane.
RunsView::RunsView(AppCoordinator &coordinator, QWidget *parent, RunsViewParts parts)
    : QWidget(parent), coordinator_(coordinator) {
  setObjectName(QStringLiteral("runs_view"));
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(24, 24, 24, 24);
  stack->setSpacing(18);
  stack->addWidget(buildHero());
  auto *row = new QHBoxLayout();
  row->setSpacing(18);
  SurfacePanel *sidebar = glassPanel(buildSidebar());
  sidebar->setObjectName(QStringLiteral("runs_sidebar"));
  sidebar->setMinimumWidth(280);
  sidebar->setMaximumWidth(380);
  sidebar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  row->addWidget(sidebar, 0);
  detailPane_ = new RunsDetailPane(coordinator_, withResultViews(std::move(parts)), this);
  row->addWidget(detailPane_, 1);
  stack->addLayout(row, 1);

  // With `this` as context the connection ends with the view, so the lambda cannot run on a
  // destroyed one.
  connect(&coordinator_.researchStore, &ObservableStore::changed, this, [this] { refresh(); });
  // The signal reports later changes only; this call shows what the store already holds when the
  // screen opens.
  refresh();
}

RunsView::~RunsView() = default;

QWidget *RunsView::buildHero() {
  auto *content = new QWidget(this);
  auto *row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(new StageSectionTitle(QStringLiteral("Runs"), QStringLiteral("Archive, replay, and comparison"), content),
                 0, Qt::AlignTop);
  row->addStretch(1);
  // The zero is a placeholder; refresh() replaces the text before the constructor returns.
  countTag_ = new InsightTag(QStringLiteral("0 RUNS"), AppPalette::ocean, std::nullopt, TagStyle::solid, std::nullopt, content);
  countTag_->setObjectName(QStringLiteral("runs_count"));
  row->addWidget(countTag_, 0, Qt::AlignTop);
  SurfacePanel *hero = heroSurface(content, QStringLiteral("hero-runs"));
  hero->setObjectName(QStringLiteral("runs_hero"));
  return hero;
}

// Two methods steer this block: refreshRunList() shows or hides the whole of it,
// refreshBacktests() the picture alone.
QWidget *RunsView::buildEmptyState(QWidget *parent) {
  auto *empty = new QWidget(parent);
  empty->setObjectName(QStringLiteral("runs_empty_state"));
  auto *stack = journalColumn(empty, 20);
  stack->setContentsMargins(0, 24, 0, 24);
  emptyPicture_ = new IllustrationView(QStringLiteral("empty-runs"), QSize(180, 120), empty);
  stack->addWidget(emptyPicture_, 0, Qt::AlignHCenter);
  QLabel *title = makeLabel(QStringLiteral("Archive Empty"), systemFont(16, QFont::DemiBold), AppPalette::ice, empty);
  stack->addWidget(title, 0, Qt::AlignHCenter);
  QLabel *message = makeLabel(QStringLiteral("Your completed research runs will appear here.\nStart a run from the Dashboard."),
                              systemFont(13, QFont::Normal), AppPalette::mutedText, empty);
  // The layout centres the label as a box; this centres each of its two lines within that box.
  message->setAlignment(Qt::AlignHCenter);
  stack->addWidget(message, 0, Qt::AlignHCenter);
  auto *button = new PremiumButton(QStringLiteral("Go to Dashboard"),
                                   PremiumButtonStyle{AppPalette::accent, AppPalette::ocean}, empty);
  button->setObjectName(QStringLiteral("runs_empty_go_to_dashboard"));
  connect(button, &QAbstractButton::clicked, this, [this] { coordinator_.selectedSidebar.set(SidebarItem::dashboard); });
  stack->addWidget(button, 0, Qt::AlignHCenter);
  return empty;
}

// Stacks every group from top to bottom, whether or not there is anything to show in it yet. The
// refresh methods only switch visibility and fill the slots, so the order on screen is fixed here.
QWidget *RunsView::buildSidebar() {
  auto *content = new QWidget(this);
  auto *stack = journalColumn(content, 14);

  interruptedGroup_ = new QWidget(content);
  interruptedGroup_->setObjectName(QStringLiteral("runs_interrupted"));
  auto *interrupted = journalColumn(interruptedGroup_, 14);
  interrupted->addWidget(
      new StageSectionTitle(QStringLiteral("Interrupted"), QStringLiteral("Durable checkpoints"), interruptedGroup_));
  // A layout of its own for the job cards, so refreshInterrupted() can empty it without touching
  // the title above or the divider below.
  interruptedRows_ = new QVBoxLayout();
  interruptedRows_->setSpacing(14);
  interrupted->addLayout(interruptedRows_);
  interrupted->addWidget(journalDivider(interruptedGroup_));
  stack->addWidget(interruptedGroup_);

  stack->addWidget(
      new StageSectionTitle(QStringLiteral("Research Journal"), QStringLiteral("Every brief you ran"), content));

  errorGroup_ = new QWidget(content);
  errorGroup_->setObjectName(QStringLiteral("runs_history_error"));
  auto *error = journalColumn(errorGroup_, 14);
  // Holds the banner's place above the retry button, because the banner is created anew for each
  // different error text.
  errorSlot_ = new QVBoxLayout();
  errorSlot_->setContentsMargins(0, 0, 0, 0);
  error->addLayout(errorSlot_);
  auto *retry = new PremiumButton(QStringLiteral("Retry history"), PremiumGhostButtonStyle{}, errorGroup_);
  retry->setObjectName(QStringLiteral("runs_retry_history"));
  retry->setSymbol(QStringLiteral("arrow.clockwise"));
  connect(retry, &QAbstractButton::clicked, this, [this] { coordinator_.tasks().spawn(refreshRuns(coordinator_)); });
  error->addWidget(retry, 0, Qt::AlignLeft);
  stack->addWidget(errorGroup_);

  loadingRow_ = new QWidget(content);
  loadingRow_->setObjectName(QStringLiteral("runs_loading"));
  auto *loading = new QHBoxLayout(loadingRow_);
  loading->setContentsMargins(0, 0, 0, 0);
  loading->setSpacing(8);
  auto *spinner = new QProgressBar(loadingRow_);
  // An empty range turns the bar into a busy indicator with no percentage.
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedSize(16, 16);
  loading->addWidget(spinner);
  loading->addWidget(makeLabel(QStringLiteral("Loading runs\u2026"), systemFont(12, QFont::Normal), AppPalette::mutedText,
                               loadingRow_));
  loading->addStretch(1);
  stack->addWidget(loadingRow_);

  emptyState_ = buildEmptyState(content);
  stack->addWidget(emptyState_);

  runModel_ = new JournalRowModel(this);
  runDelegate_ = new JournalRowDelegate(JournalRowDelegate::Kind::run, this);
  runList_ = journalListView(runModel_, runDelegate_, content);
  runList_->setObjectName(QStringLiteral("runs_list"));
  connect(runList_, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) { pressRun(index); });
  stack->addWidget(runList_, 1);

  backtestGroup_ = new QWidget(content);
  backtestGroup_->setObjectName(QStringLiteral("runs_strategy_validation"));
  auto *backtests = journalColumn(backtestGroup_, 14);
  backtests->addWidget(journalDivider(backtestGroup_));
  backtests->addWidget(new StageSectionTitle(QStringLiteral("Strategy Validation"),
                                             QStringLiteral("Full replay + frozen OOS folds"), backtestGroup_));
  backtestModel_ = new JournalRowModel(this);
  backtestDelegate_ = new JournalRowDelegate(JournalRowDelegate::Kind::backtest, this);
  backtestList_ = journalListView(backtestModel_, backtestDelegate_, backtestGroup_);
  backtestList_->setObjectName(QStringLiteral("runs_backtest_list"));
  connect(backtestList_, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) { pressBacktest(index); });
  backtests->addWidget(backtestList_);
  stack->addWidget(backtestGroup_);
  // While the run list is visible its stretch of 1 takes the spare height; once it is hidden this
  // spacer takes it, and the other groups stay at the top.
  stack->addStretch(0);
  return content;
}

// Runs on every change of the store, whichever part changed, so each step has to be cheap or
// harmless when its own data is the same.
void RunsView::refresh() {
  const ResearchStore &research = coordinator_.researchStore;
  countTag_->setText(QString::number(research.runs().size()) + QStringLiteral(" RUNS"));
  refreshInterrupted();
  refreshHistoryError();
  refreshRunList();
  refreshBacktests();
  detailPane_->refresh();
}

// Compares the resumable jobs with those on display by ID, phase and drawn title. Any difference
// rebuilds all the cards, while a change in some other field of a job leaves them alone.
void RunsView::refreshInterrupted() {
  std::vector<ResearchJobStatus> jobs = resumableJobs(coordinator_.researchStore.researchJobs());
  // The size test comes first and short-circuits, so the loop can index both vectors with the same
  // `i`.
  const bool same = jobs.size() == shownJobs_.size() && [&] {
    for (std::size_t i = 0; i < jobs.size(); ++i)
      if (jobs[i].jobID != shownJobs_[i].jobID || jobs[i].phase != shownJobs_[i].phase ||
          resumableJobTitle(jobs[i]) != resumableJobTitle(shownJobs_[i]))
        return false;
    return true;
  }();
  if (!same) {
    // takeAt() hands over the layout item, and deleting that item does not delete its widget, so
    // the two are disposed of separately.
    while (QLayoutItem *item = interruptedRows_->takeAt(0)) {
      if (QWidget *old = item->widget()) {
        // deleteLater() waits for the event loop; hiding the old card now keeps it from showing
        // beside the new ones until then.
        old->hide();
        old->deleteLater();
      }
      delete item;
    }
    for (const ResearchJobStatus &job : jobs) {
      QWidget *card = resumableJobCard(job, interruptedGroup_);
      interruptedRows_->addWidget(card);
      // A child created under a parent that is already visible starts out hidden.
      card->show();
    }
    shownJobs_ = std::move(jobs);
  }
  // Tests the stored copy because `jobs` may just have been moved from.
  interruptedGroup_->setVisible(!shownJobs_.empty());
}

// Replaces the banner only when the error text differs from the one shown: a new text swaps it, no
// error removes it, and the same error on a later refresh leaves the existing widget in place.
void RunsView::refreshHistoryError() {
  const std::optional<std::string> &error = coordinator_.researchStore.runsLoadError();
  if (error != shownError_) {
    if (errorBanner_) {
      errorBanner_->hide();
      errorBanner_->deleteLater();
      // Cleared so that the next change of error does not touch a widget already handed over for
      // deletion.
      errorBanner_ = nullptr;
    }
    if (error) {
      errorBanner_ = new DegradedBanner(QStringLiteral("History import failed"), QString::fromStdString(*error),
                                        DiagnosticSeverity::error, std::nullopt, {}, errorGroup_);
      errorBanner_->setObjectName(QStringLiteral("runs_history_banner"));
      errorSlot_->addWidget(errorBanner_);
      errorBanner_->show();
    }
    shownError_ = error;
  }
  errorGroup_->setVisible(error.has_value());
}

void RunsView::refreshRunList() {
  const ResearchStore &research = coordinator_.researchStore;
  const std::vector<RunSummary> &runs = research.runs();
  // Taken from the loaded detail and not from the click, so the highlight moves when the store
  // holds the new run.
  std::optional<std::string> selected;
  if (research.selectedRunDetail())
    selected = research.selectedRunDetail()->runID;
  // The flag forces the first pass: with no runs and no selection the store equals the initial
  // copies, and the comparison alone would skip it.
  if (!runRowsBuilt_ || runs != shownRuns_ || selected != shownSelectedRun_) {
    std::vector<JournalRow> rows;
    rows.reserve(runs.size());
    for (const RunSummary &run : runs)
      rows.push_back(runJournalRow(run, selected));
    runModel_->setRows(std::move(rows));
    shownRuns_ = runs;
    shownSelectedRun_ = selected;
    runRowsBuilt_ = true;
  }
  const bool loading = research.isLoadingRuns();
  loadingRow_->setVisible(loading);
  // While loading, both the list and the empty state are hidden, even if runs are already held.
  // With no runs and a load error neither appears, leaving the error group to explain; with runs
  // and an error, list and banner show together.
  emptyState_->setVisible(!loading && runs.empty() && !research.runsLoadError());
  runList_->setVisible(!loading && !runs.empty());
}

// Keeps no copy for comparison, unlike refreshRunList(), and relies on setRows() to ignore equal
// rows.
void RunsView::refreshBacktests() {
  const ResearchStore &research = coordinator_.researchStore;
  const std::vector<BacktestSummary> &backtests = research.backtestRuns();
  std::optional<std::string> selected;
  if (research.selectedBacktestRun())
    selected = research.selectedBacktestRun()->runID;
  std::vector<JournalRow> rows;
  rows.reserve(backtests.size());
  for (const BacktestSummary &backtest : backtests)
    rows.push_back(backtestJournalRow(backtest, selected));
  backtestModel_->setRows(std::move(rows));
  // Taking a row height of 60 as an example, three backtests need 180, giving a minimum of 60 and
  // a maximum of 180. Five need 300, so the maximum stops at 220 and the rest scrolls. With none,
  // both limits are 0.
  const int height = static_cast<int>(backtests.size()) * backtestDelegate_->rowHeight();
  // Every row while there is room; in a short window the list keeps one row and scrolls the rest.
  backtestList_->setMinimumHeight(std::min(height, backtestDelegate_->rowHeight()));
  backtestList_->setMaximumHeight(std::min(220, height));
  backtestGroup_->setVisible(!backtests.empty());
  // Beside listed validations the empty archive says so in words: its picture would push them off.
  emptyPicture_->setVisible(backtests.empty());
}

void RunsView::pressRun(const QModelIndex &index) {
  if (!index.isValid())
    return;
  // The index must come from runModel_, whose rows are the ones drawn; at() throws if the row
  // number is out of range.
  const JournalRow &row = runModel_->rows().at(static_cast<std::size_t>(index.row()));
  if (!row.key)
    return;
  AppCoordinator &coordinator = coordinator_;
  // Captures nothing on purpose of lifetime: a coroutine outlives this call, and captures would
  // vanish with the lambda object. The ID is a by-value parameter, kept in the coroutine's own
  // frame, so a later setRows() cannot pull it away. The task also never uses the view.
  const auto openRun = [](AppCoordinator &owner, std::string runID) -> Async<void> {
    // Cleared before the load is awaited, so the backtest stops being the selected one without
    // waiting for the run's detail.
    owner.researchStore.selectedBacktestRun.set(std::nullopt);
    co_await loadRunDetail(owner, std::move(runID));
  };
  coordinator.tasks().spawn(openRun(coordinator, *row.key));
}

// Mirrors pressRun() for the backtest list, but clears no selection itself before handing the key
// to loadBacktestRun().
void RunsView::pressBacktest(const QModelIndex &index) {
  if (!index.isValid())
    return;
  const JournalRow &row = backtestModel_->rows().at(static_cast<std::size_t>(index.row()));
  if (!row.key)
    return;
  coordinator_.tasks().spawn(loadBacktestRun(coordinator_, *row.key));
}

} // namespace lv
