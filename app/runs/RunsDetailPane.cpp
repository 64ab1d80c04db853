// The runs journal's detail pane: precedence of backtest, run, loading and nothing, and the run stack.
#include "app/runs/RunsDetailPane.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorPortfolio.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/EmptyStateView.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "app/runs/RunActionsRow.hpp"
#include "core/research/ResearchRunRecords.hpp"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace lv {

namespace {

// Chooses which of four contents the journal's detail pane shows and builds it from the
// coordinator's research store. refresh() is the entry point: it reads the store, picks the
// content by precedence, compares it with the shown… fields recorded at the last build, and
// rebuilds only when they differ. The views come from the factories in parts_, and slotFor() gives
// each its name, parent and glass, or a zero-height placeholder when there is no view. For a run,
// the panels are stacked in SharedHeightBox wrappers, and the backtest chart can move from one
// stack to the next. The import and evidence dialogs open on top of the pane without blocking.
constexpr std::size_t kShownRunAlerts = 5;

QString paneText(const std::string &text) { return QString::fromStdString(text); }

QVBoxLayout *paneColumn(QWidget *holder, int spacing) {
  auto *stack = new QVBoxLayout(holder);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(spacing);
  return stack;
}

// The least height a shared panel keeps when the run is taller than the pane.
constexpr int kSharedPanelMinimumHeight = 28;

// One panel of the run stack, as tall as its content while the pane has room and shorter, scrolling
// on its own, when the panels together are taller than the pane: they share its height.
class SharedHeightBox final : public QScrollArea {
public:
  // The panel must have its object name before this runs, because the box derives its own name
  // from it. The Maximum vertical policy makes sizeHint() an upper bound: a box may shrink and
  // scroll, but it never grows past its content. setWidget() hands the panel's ownership to the
  // box.
  SharedHeightBox(QWidget *panel, QWidget *parent) : QScrollArea(parent) {
    setObjectName(panel->objectName() + QStringLiteral("_box"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    viewport()->setAutoFillBackground(false);
    setWidget(panel);
  }

  // Wrapped text gets taller as it gets narrower, so the height is asked for at the viewport's
  // present width, with the panel's own hint as the fallback while the viewport has no width.
  QSize sizeHint() const override {
    const QWidget *panel = widget();
    const int width = viewport()->width() > 0 ? viewport()->width() : panel->sizeHint().width();
    const int height = panel->hasHeightForWidth() ? panel->heightForWidth(width) : panel->sizeHint().height();
    return {panel->sizeHint().width(), std::max(height, panel->minimumSizeHint().height())};
  }
  // A panel 400 high may shrink to 28, while one only 20 high keeps its 20. The width is capped at
  // 120, so a wide panel scrolls sideways instead of widening the window.
  QSize minimumSizeHint() const override {
    return {std::min(widget()->minimumSizeHint().width(), 120), std::min(sizeHint().height(), kSharedPanelMinimumHeight)};
  }
};

// A kept panel first leaves the box it stood in within the previous stack.
QWidget *shareHeight(QWidget *panel, QWidget *parent) {
  // Inside a scroll area the panel's parent is the viewport and the box is one level further up. A
  // newly made panel has no such box and passes straight through. A kept chart is taken out first,
  // so the old box no longer holds it when the previous stack is deleted.
  QWidget *viewport = panel->parentWidget();
  if (auto *box = viewport ? dynamic_cast<SharedHeightBox *>(viewport->parentWidget()) : nullptr)
    box->takeWidget();
  return new SharedHeightBox(panel, parent);
}

// Hiding takes effect at once, but deletion waits for the event loop, because a rebuild can start
// from a signal of a widget inside the old content. Clearing the name lets a lookup by object name
// find the replacement meanwhile. Null is accepted, as on the first build.
void retirePaneWidget(QWidget *widget) {
  if (!widget)
    return;
  widget->hide();
  widget->setObjectName(QString());
  widget->deleteLater();
}

} // namespace

// A backtest without a runID falls through to the run, so the title can name the run while the
// pane shows the backtest.
QString selectedDetailTitle(const std::optional<BacktestSummary> &backtest, const RunDetail *run) {
  if (backtest && backtest->runID)
    return paneText(*backtest->runID);
  if (run)
    return paneText(run->runID);
  return QStringLiteral("Select a run");
}

QString importConfirmationButtonTitle(const RunDetail &run) {
  return QStringLiteral("Import %1 recommendations").arg(run.recommendations.size());
}

// Tickers follow the order of the recommendations, and repeated ones are listed again. The
// three-argument arg() substitutes in one pass, so a "%1" inside a run ID or ticker is left as it
// is.
QString importConfirmationMessage(const RunDetail &run) {
  QStringList tickers;
  for (const Recommendation &recommendation : run.recommendations)
    tickers.push_back(paneText(recommendation.ticker));
  return QStringLiteral("This will import %1 recommendations from run %2 into your portfolio. Tickers: %3.")
      .arg(QString::number(run.recommendations.size()), paneText(run.runID), tickers.join(QStringLiteral(", ")));
}

// Only the frame, the title and an empty slot are made here. content_ stays null until the first
// refresh().
RunsDetailPane::RunsDetailPane(AppCoordinator &coordinator, RunsViewParts parts, QWidget *parent)
    : QWidget(parent), coordinator_(coordinator), parts_(std::move(parts)) {
  auto *inner = new QWidget(this);
  auto *stack = paneColumn(inner, 16);
  title_ = new StageSectionTitle(QStringLiteral("Replay"), QStringLiteral("Select a run"), inner);
  stack->addWidget(title_);
  contentSlot_ = new QVBoxLayout();
  contentSlot_->setContentsMargins(0, 0, 0, 0);
  stack->addLayout(contentSlot_, 1);
  SurfacePanel *panel = glassPanel(inner);
  panel->setObjectName(QStringLiteral("runs_detail_pane"));
  auto *outer = paneColumn(this, 0);
  outer->addWidget(panel);
}

// The factories are called with a null parent in most places, so setParent() here is what ties the
// view to the pane. With onGlass the name goes to the glass panel around the view, not to the view
// itself.
QWidget *RunsDetailPane::slotFor(QWidget *made, const char *name, QWidget *parent, bool onGlass) {
  if (!made) {
    auto *empty = new QWidget(parent);
    empty->setObjectName(QString::fromLatin1(name));
    empty->setFixedHeight(0);
    return empty;
  }
  QWidget *holder = onGlass ? glassPanel(made) : made;
  holder->setParent(parent);
  holder->setObjectName(QString::fromLatin1(name));
  return holder;
}

void RunsDetailPane::refresh() {
  const ResearchStore &research = coordinator_.researchStore;
  const std::optional<BacktestSummary> &backtest = research.selectedBacktestRun();
  const std::optional<RunDetail> &run = research.selectedRunDetail();
  title_->subtitleLabel()->setText(selectedDetailTitle(backtest, run ? &*run : nullptr));

  // The order of these tests is the precedence. A selected backtest hides the run behind it, and a
  // pending run shows the spinner only while the store holds neither.
  RunsPaneContent wanted = RunsPaneContent::empty;
  if (backtest)
    wanted = RunsPaneContent::backtest;
  else if (run)
    wanted = RunsPaneContent::run;
  else if (research.pendingRunDetailID())
    wanted = RunsPaneContent::loading;

  std::optional<std::string> comparisonRunID;
  if (research.comparisonRunDetail())
    comparisonRunID = research.comparisonRunDetail()->runID;
  // built_ matters when nothing is selected at first: shownContent_ already starts as empty, so
  // without the flag the invitation would never be built.
  bool rebuild = !built_ || wanted != shownContent_;
  // Whether a run is present counts here because the back and import callbacks are only handed
  // over when there is one.
  if (wanted == RunsPaneContent::backtest)
    rebuild = rebuild || backtest != shownBacktest_ || run.has_value() != shownBacktestHasRun_;
  // The comparison run's ID is checked apart from the comparison itself, because its detail may be
  // absent while the comparison is there, and the comparison chart needs that detail.
  if (wanted == RunsPaneContent::run)
    rebuild = rebuild || run->runID != shownRunID_ || research.decisionMemory() != shownMemory_ ||
              research.runComparison() != shownComparison_ || comparisonRunID != shownComparisonRunID_;
  // Nothing that is compared has changed, so the widgets stay, and only the actions row, which
  // exists just for a run, is brought up to date.
  if (!rebuild) {
    if (actions_)
      actions_->refresh();
    return;
  }

  // The chart survives a rebuild when its backtest is equal to the one it was made from, for
  // example when only the decision memory changed.
  QWidget *keptChart = nullptr;
  if (wanted == RunsPaneContent::run && chartSlot_ && chartInputs_ == run->backtest)
    keptChart = chartSlot_;
  QWidget *previous = content_;
  actions_ = nullptr;
  // A chart that is not kept dies with the old content. Dropping its pointer and inputs now
  // prevents a later refresh() from reusing a deleted widget.
  if (!keptChart) {
    chartSlot_ = nullptr;
    chartInputs_.reset();
  }

  switch (wanted) {
  case RunsPaneContent::backtest: {
    // Both callbacks stay empty without a run. Going back clears only the backtest selection, so
    // the run still selected becomes the content at the next refresh().
    std::function<void()> onBack;
    std::function<void()> onImport;
    if (run) {
      onBack = [this] { coordinator_.researchStore.selectedBacktestRun.set(std::nullopt); };
      onImport = [this] { showImportConfirmation(); };
    }
    QWidget *made = parts_.backtestDetail ? parts_.backtestDetail(*backtest, onBack, onImport, nullptr) : nullptr;
    content_ = slotFor(made, "runs_backtest_detail", this, true);
    break;
  }
  case RunsPaneContent::run:
    content_ = buildRunStack(*run, keptChart);
    break;
  case RunsPaneContent::loading: {
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("runs_detail_loading"));
    auto *column = paneColumn(content_, 0);
    auto *spinner = new QProgressBar(content_);
    // A range of 0 to 0 puts the progress bar in its busy mode, with no percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(120);
    QPalette tint = spinner->palette();
    tint.setColor(QPalette::Highlight, AppPalette::ocean);
    spinner->setPalette(tint);
    column->addStretch(1);
    column->addWidget(spinner, 0, Qt::AlignCenter);
    column->addStretch(1);
    break;
  }
  case RunsPaneContent::empty: {
    auto *empty = new EmptyStateView(
        QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("No Run Selected"),
        QStringLiteral("\u2190 Select a run from the list to replay its recommendations, backtest, and compare against "
                       "another run."),
        std::nullopt, std::nullopt, {}, nullptr);
    content_ = glassPanel(empty);
    content_->setParent(this);
    content_->setObjectName(QStringLiteral("runs_detail_empty"));
    break;
  }
  }
  // The old content leaves first: shown together for a moment, both would count towards the
  // window's minimum, and a window once grown does not shrink back.
  retirePaneWidget(previous);
  contentSlot_->addWidget(content_, 1);
  content_->show();

  // Recorded after every build, whatever the content, as the baseline for the next refresh(). Any
  // new input of the content needs a field here and a test above, or its changes will not show.
  built_ = true;
  shownContent_ = wanted;
  shownBacktest_ = backtest;
  shownBacktestHasRun_ = run.has_value();
  shownRunID_ = run ? run->runID : std::string();
  shownMemory_ = research.decisionMemory();
  shownComparison_ = research.runComparison();
  shownComparisonRunID_ = comparisonRunID;
}

// The panel is built without a parent, and slotFor() wraps and adopts it at the end. No entries
// give a single line of text, entries without a row factory give no rows, and the note at the
// bottom appears in every case.
QWidget *RunsDetailPane::buildDecisionMemory(QWidget *parent) {
  auto *content = new QWidget();
  auto *stack = paneColumn(content, 12);
  auto *head = new QHBoxLayout();
  head->addWidget(new StageSectionTitle(QStringLiteral("Thesis Review"),
                                        QStringLiteral("What you believed, when to review it, and what happened"), content));
  head->addStretch(1);
  stack->addLayout(head);
  const std::vector<DecisionMemoryEntry> &entries = coordinator_.researchStore.decisionMemory();
  if (entries.empty()) {
    stack->addWidget(makeLabel(QStringLiteral("No decision records are attached to this run."),
                               systemFont(12, QFont::Normal), AppPalette::mutedText, content));
  } else if (parts_.decisionMemoryRow) {
    for (const DecisionMemoryEntry &entry : entries)
      stack->addWidget(parts_.decisionMemoryRow(entry, content));
  }
  QLabel *note = makeLabel(
      QStringLiteral("Excess return compares a BUY thesis with its benchmark after the review horizon. It is not net "
                     "portfolio performance and excludes sizing, fills, and trading costs. SELL, HOLD, and unsupported "
                     "actions are never inverted into synthetic positions."),
      systemFont(10, QFont::Normal), AppPalette::mutedText, content);
  note->setWordWrap(true);
  stack->addWidget(note);
  return slotFor(content, "runs_decision_memory", parent, true);
}

// Runs while the previous content still exists, so that a kept chart can be moved out of it first.
// Besides returning the stack it sets actions_, and chartSlot_ with chartInputs_ when there is a
// chart.
QWidget *RunsDetailPane::buildRunStack(const RunDetail &run, QWidget *keptChart) {
  auto *runStack = new QWidget(this);
  runStack->setObjectName(QStringLiteral("runs_run_stack"));
  auto *stack = paneColumn(runStack, 16);

  // Every panel but the actions row shares the pane's height, so the row stays in view.
  const auto addShared = [&](QWidget *panel) { stack->addWidget(shareHeight(panel, runStack)); };
  addShared(slotFor(parts_.replayHero ? parts_.replayHero(run, nullptr) : nullptr, "runs_replay_hero", runStack, true));
  addShared(buildDecisionMemory(runStack));
  // The strategy name "Not run" marks a run without a backtest. It gets no chart slot, not even a
  // placeholder, and chartSlot_ stays null.
  if (run.backtest.strategyName != "Not run") {
    if (!keptChart) {
      QWidget *chart = parts_.backtestChart ? parts_.backtestChart(run.backtest, nullptr) : nullptr;
      keptChart = slotFor(chart, "runs_backtest_chart", runStack, true);
      chartInputs_ = run.backtest;
    }
    chartSlot_ = keptChart;
    addShared(keptChart);
  } else if (keptChart) {
    retirePaneWidget(keptChart);
  }
  addShared(
      slotFor(parts_.timelinePanel ? parts_.timelinePanel(run, nullptr) : nullptr, "runs_timeline", runStack, true));
  QWidget *recommendations = nullptr;
  if (parts_.recommendationsPanel)
    recommendations = parts_.recommendationsPanel(
        run, [this](const Recommendation &recommendation) { openEvidence(recommendation); }, nullptr);
  addShared(slotFor(recommendations, "runs_recommendations", runStack, true));

  // With 8 alerts the first 5 are shown, with 2 both are. Without alerts the panel is left out
  // altogether.
  if (!run.alerts.empty()) {
    auto *alerts = new QWidget();
    auto *column = paneColumn(alerts, 10);
    column->addWidget(new StageSectionTitle(QStringLiteral("Alerts"), QStringLiteral("Run-level changes"), alerts));
    const std::size_t shown = std::min(kShownRunAlerts, run.alerts.size());
    for (std::size_t i = 0; i < shown; ++i) {
      // This column has no widget of its own, so the labels name the alerts panel as their parent,
      // and addLayout() takes over the layout.
      auto *item = paneColumn(nullptr, 4);
      item->addWidget(makeLabel(paneText(run.alerts[i].title), systemFont(13, QFont::DemiBold), AppPalette::ice, alerts));
      QLabel *body = makeLabel(paneText(run.alerts[i].body), systemFont(11, QFont::Normal), AppPalette::mutedText, alerts);
      body->setWordWrap(true);
      item->addWidget(body);
      column->addLayout(item);
    }
    addShared(slotFor(alerts, "runs_alerts", runStack, true));
  }

  actions_ = new RunActionsRow(coordinator_, run.runID, runStack);
  stack->addWidget(actions_);

  const ResearchStore &research = coordinator_.researchStore;
  // The text panel needs only the comparison, while the chart also needs the other run's detail.
  // The chart's slot gets no glass around it.
  if (research.runComparison()) {
    if (research.comparisonRunDetail()) {
      QWidget *chart = parts_.comparisonChart ? parts_.comparisonChart(run, *research.comparisonRunDetail(), nullptr) : nullptr;
      addShared(slotFor(chart, "runs_comparison_chart", runStack, false));
    }
    QWidget *diff = parts_.comparisonPanel ? parts_.comparisonPanel(*research.runComparison(), nullptr) : nullptr;
    addShared(slotFor(diff, "runs_comparison_panel", runStack, true));
  }
  // The boxes cannot grow past their content, so this stretch takes the spare height and keeps the
  // panels at the top.
  stack->addStretch(1);
  return runStack;
}

// One confirmation at a time: importConfirmation_ is a QPointer, which turns null once the closed
// dialog is deleted, and until then further calls do nothing. Without a selected run the dialog
// offers only Cancel.
void RunsDetailPane::showImportConfirmation() {
  if (importConfirmation_)
    return;
  auto *dialog = new QMessageBox(this);
  dialog->setObjectName(QStringLiteral("runs_import_confirmation"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(QStringLiteral("Import to Portfolio"));
  dialog->setTextFormat(Qt::PlainText);
  dialog->setText(QStringLiteral("Import to Portfolio"));
  const std::optional<RunDetail> &run = coordinator_.researchStore.selectedRunDetail();
  if (run) {
    dialog->setInformativeText(importConfirmationMessage(*run));
    // The informative text has its own label inside QMessageBox, created by setInformativeText(),
    // so it can only be found after that call. Plain text keeps markup in a run ID or ticker from
    // being rendered.
    if (auto *informative = dialog->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
      informative->setTextFormat(Qt::PlainText);
    QPushButton *import = dialog->addButton(importConfirmationButtonTitle(*run), QMessageBox::AcceptRole);
    import->setObjectName(QStringLiteral("runs_import_confirm"));
    holdFromReturn(*import);
    connect(import, &QAbstractButton::clicked, this,
            [this] { coordinator_.tasks().spawn(importSelectedRunIntoPortfolio(coordinator_)); });
  }
  QPushButton *cancel = dialog->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  cancel->setObjectName(QStringLiteral("runs_import_cancel"));
  // Opens on the safe choice: the import places the run's positions in the portfolio.
  dialog->setDefaultButton(cancel);
  importConfirmation_ = dialog;
  dialog->open();
}

// The sheet is a child of the pane and not of the content, so a rebuild leaves it open. The
// recommendation is copied into evidenceRecommendation_ and cleared when the sheet finishes.
void RunsDetailPane::openEvidence(const Recommendation &recommendation) {
  if (!parts_.evidenceDrawer)
    return;
  evidenceRecommendation_ = recommendation;
  auto *sheet = new QDialog(this);
  sheet->setObjectName(QStringLiteral("runs_evidence_sheet"));
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  auto *column = paneColumn(sheet, 0);
  column->addWidget(parts_.evidenceDrawer(recommendation, sheet));
  connect(sheet, &QDialog::finished, this, [this] { evidenceRecommendation_.reset(); });
  sheet->open();
}

} // namespace lv
