// The decisions tab's layout and form; every operation goes through the screen's controller.
#include "app/researchlab/ResearchNotebookView.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/DesktopSeams.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/researchlab/AgentInvestigationPanel.hpp"
#include "app/researchlab/FactorExperimentPanel.hpp"
#include "app/researchlab/LabForm.hpp"
#include "app/researchlab/LabLineList.hpp"
#include "app/researchlab/ResearchLabController.hpp"
#include "app/researchlab/ResearchLabText.hpp"
#include "app/selection/SelectionLabText.hpp"
#include "core/notebook/ResearchNotebookStore.hpp"
#include "core/selection/SelectionRunStore.hpp"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lv {

namespace {

// Builds the decisions page and keeps its controls in step with the lab controller. An edit goes
// from a control into a controller field, and the controller's changed() signal runs refresh(),
// which passes the fields back to the controls. Runs, companies and records are rebuilt only when
// a generation counter or the chosen run differs from what was last shown. Signals are blocked
// while the run and company pickers are refilled, so a rebuild is not mistaken for a user's
// choice. Showing the page starts a reload, unless an earlier one is still active.
constexpr const char *kNotebookSubtitle = "Saved evidence \u2192 objections \u2192 decision \u2192 prospective observation. "
                                          "Agent narratives are hypotheses; they cannot modify selection scores.";
// These strings are both the picker's labels and the values written to the controller's `action`,
// so rewording one changes the data too. "Observe" must stay in step with that field's initial
// value.
constexpr const char *kNotebookActions[] = {"Observe", "Reject", "Review", "Paper follow-up"};

// Returns the group for the caller to place and hands its inner layout back through `column`.
// Callers get the group again from column->parentWidget() when they need a parent for its
// controls.
QGroupBox *notebookGroup(const QString &title, QWidget *parent, QVBoxLayout *&column) {
  auto *group = new QGroupBox(mnemonicSafe(title), parent);
  column = new QVBoxLayout(group);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(10);
  return group;
}

} // namespace

ResearchNotebookView::ResearchNotebookView(AppCoordinator &coordinator, QWidget *parent)
    : ResearchNotebookView(coordinator, ResearchNotebookStore::shared(), SelectionRunStore::defaultDirectory(), parent) {}

// The controller is created before any control, because the callbacks and both panels take it
// while the page is being built.
ResearchNotebookView::ResearchNotebookView(AppCoordinator &coordinator, ResearchNotebookStore &notebook,
                                           std::filesystem::path runFolder, QWidget *parent)
    : QWidget(parent), lab_(new ResearchLabController(coordinator, notebook, std::move(runFolder), this)) {
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  // A bar that is always shown keeps the viewport's width steady, so wrapped text does not reflow
  // when the content outgrows the page.
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll_);
  auto *page = new QWidget(scroll_);
  auto *column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);
  column->setAlignment(Qt::AlignTop);
  scroll_->setWidget(page);

  column->addWidget(labText(std::string("Research Lab"), LabTextStyle::largeTitle, page));
  QLabel *subtitle = labText(std::string(kNotebookSubtitle), LabTextStyle::body, page);
  makeLabDimmed(*subtitle);
  column->addWidget(subtitle);
  error_ = labText(QString(), LabTextStyle::body, page);
  error_->setWordWrap(true);
  makeLabSelectable(*error_);
  QPalette red = error_->palette();
  red.setColor(QPalette::WindowText, QColor(255, 59, 48));
  error_->setPalette(red);
  column->addWidget(error_);

  // Captured by the text fields' callbacks, which only store the text. They do not call notify(),
  // so typing does not refresh the whole page at each keystroke.
  ResearchLabController *state = lab_;
  QVBoxLayout *decision = nullptr;
  column->addWidget(notebookGroup(QStringLiteral("Decision notebook"), page, decision));
  QWidget *decisionBox = decision->parentWidget();
  run_ = labPicker(QStringLiteral("Frozen selection run"), *decision, decisionBox);
  // The placeholder row carries an empty string, so picking it passes an empty run id to the
  // controller.
  connect(run_, &QComboBox::currentIndexChanged, this,
          [this] { lab_->chooseRun(run_->currentData().toString().toStdString()); });
  company_ = labPicker(QStringLiteral("Company"), *decision, decisionBox);
  // Unlike a text edit, a new company is announced at once, so refresh() runs and both panels are
  // refreshed after the ticker has changed.
  connect(company_, &QComboBox::currentIndexChanged, this, [this] {
    lab_->ticker = company_->currentData().toString().toStdString();
    lab_->notify();
  });
  question_ = labLineField(QStringLiteral("Research question"), lab_->question,
                           [state](std::string text) { state->question = std::move(text); }, decisionBox);
  decision->addWidget(question_);
  conclusion_ = labGrowingField(QStringLiteral("Conclusion / mechanism"), lab_->conclusion,
                                [state](std::string text) { state->conclusion = std::move(text); }, decisionBox);
  objection_ = labGrowingField(QStringLiteral("Counter-evidence"), lab_->objection,
                               [state](std::string text) { state->objection = std::move(text); }, decisionBox);
  invalidation_ = labGrowingField(QStringLiteral("What would invalidate this thesis?"), lab_->invalidation,
                                  [state](std::string text) { state->invalidation = std::move(text); }, decisionBox);
  decision->addWidget(conclusion_);
  decision->addWidget(objection_);
  decision->addWidget(invalidation_);
  action_ = labPicker(QStringLiteral("Documented action"), *decision, decisionBox);
  for (const char *action : kNotebookActions)
    action_->addItem(QString::fromUtf8(action), QString::fromUtf8(action));
  // Connected after the items are added: the first item added to an empty combo box moves the
  // index from -1 to 0, which would already write to the controller.
  connect(action_, &QComboBox::currentIndexChanged, this,
          [this] { lab_->action = action_->currentData().toString().toStdString(); });
  auto *buttons = new QHBoxLayout();
  auto *save = new QPushButton(QStringLiteral("Save decision"), decisionBox);
  save->setObjectName(QStringLiteral("lab_save_decision"));
  connect(save, &QPushButton::clicked, this, [this] { lab_->saveDecision(); });
  question_->setObjectName(QStringLiteral("lab_research_question"));
  submitOnReturn(*question_, *save);
  auto *observe = new QPushButton(QStringLiteral("Record horizon observation"), decisionBox);
  connect(observe, &QPushButton::clicked, this, [this] { lab_->recordObservation(); });
  buttons->addWidget(save);
  buttons->addWidget(observe);
  buttons->addStretch(1);
  decision->addLayout(buttons);
  auto *divider = new QFrame(decisionBox);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Sunken);
  decision->addWidget(divider);
  agents_ = new AgentInvestigationPanel(*lab_, decisionBox);
  decision->addWidget(agents_);

  auto *factorGroup = new QGroupBox(QStringLiteral("Frozen factor experiments"), page);
  auto *factorColumn = new QVBoxLayout(factorGroup);
  factorColumn->setContentsMargins(0, 0, 0, 0);
  factors_ = new FactorExperimentPanel(*lab_, factorGroup);
  factorColumn->addWidget(factors_);
  column->addWidget(factorGroup);

  QVBoxLayout *recorded = nullptr;
  column->addWidget(notebookGroup(QStringLiteral("Recorded decisions and observations"), page, recorded));
  records_ = new LabLineList(recorded->parentWidget());
  recorded->addWidget(records_);
  auto *exportButton = new QPushButton(QStringLiteral("Export notebook JSON"), recorded->parentWidget());
  connect(exportButton, &QPushButton::clicked, this, [this] { exportNotebook(); });
  recorded->addWidget(exportButton, 0, Qt::AlignLeft);

  connect(lab_, &ResearchLabController::changed, this, &ResearchNotebookView::refresh);
  // Called directly because nothing has emitted changed() yet. Saved data comes later, with the
  // reload that showEvent starts.
  refresh();
}

// The controls go first: none of them may signal into a controller that is already gone.
ResearchNotebookView::~ResearchNotebookView() { delete scroll_; }

// Spontaneous show events come from the window system, for example when a minimised window is
// restored, and do not reload. Shows made by the program, such as switching to this tab, do.
void ResearchNotebookView::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Coming back while the appearance's reload still reads joins it.
  if (event->spontaneous() || (appearReload_.isActive() && !appearReload_.isCancelled()))
    return;
  // The handle is kept so that the next show can tell whether this reload is still active. A
  // cancelled one does not count, and a new one is started.
  appearReload_ = lab_->reload();
}

// The order matters: the run list comes before the run selection, and the company list before the
// company selection. New runs also force the company list to be rebuilt.
void ResearchNotebookView::refresh() {
  error_->setText(QString::fromStdString(lab_->error.value_or(std::string())));
  error_->setVisible(lab_->error.has_value());

  // shownRuns_ starts at UINT64_MAX while the controller's counter starts at 0, so the first
  // refresh builds the list even before any run is loaded.
  if (shownRuns_ != lab_->runsGeneration) {
    shownRuns_ = lab_->runsGeneration;
    // clear() and the first addItem both change the current index. Unblocked, they would call
    // chooseRun with an empty id and lose the chosen run.
    const QSignalBlocker quiet(*run_);
    run_->clear();
    // Its empty data equals the initial `runID`, so this row stands for having chosen no run.
    run_->addItem(QStringLiteral("Choose a saved run"), QString());
    for (const SelectionRun &run : lab_->runs)
      run_->addItem(QString::fromStdString(researchRunLabel(run)), QString::fromStdString(run.id));
    // Forces the company list to be refilled below, since a reloaded run may keep its id but list
    // other tickers. The marker also differs from the empty key used when no run is chosen.
    shownCompanyRun_ = "\x01";
  }
  selectLabItem(*run_, QString::fromStdString(lab_->runID));

  const SelectionRun *chosen = lab_->run();
  const std::string companyKey = chosen ? chosen->id : std::string();
  if (companyKey != shownCompanyRun_) {
    shownCompanyRun_ = companyKey;
    const QSignalBlocker quiet(*company_);
    company_->clear();
    if (chosen)
      for (const std::string &ticker : chosen->request.tickers)
        company_->addItem(QString::fromStdString(ticker), QString::fromStdString(ticker));
  }
  {
    // Unblocked, setting the index would run the company handler, whose notify() would enter
    // refresh() again.
    const QSignalBlocker quiet(*company_);
    // With tickers "AAA" and "BBB" and a stored "BBB" this selects index 1. A ticker that is not
    // listed gives -1, which leaves the picker blank and the controller's value untouched.
    company_->setCurrentIndex(company_->findData(QString::fromStdString(lab_->ticker)));
  }
  showLabText(*question_, lab_->question);
  showLabText(*conclusion_, lab_->conclusion);
  showLabText(*objection_, lab_->objection);
  showLabText(*invalidation_, lab_->invalidation);
  selectLabItem(*action_, QString::fromStdString(lab_->action));

  agents_->refresh();
  factors_->refresh();
  // An ordinary edit also reaches refresh(), so the counter spares rebuilding the records when the
  // archive is the same.
  if (shownArchive_ != lab_->archiveGeneration) {
    shownArchive_ = lab_->archiveGeneration;
    rebuildRecords();
  }
}

void ResearchNotebookView::rebuildRecords() {
  const ResearchNotebookArchive &archive = lab_->archive;
  std::vector<LabLine> lines;
  // An upper bound, since an observation without an exit price adds one line instead of two: two
  // theses and three observations reserve 12.
  lines.reserve(archive.theses.size() * 3 + archive.observations.size() * 2);
  for (const ResearchThesis &thesis : archive.theses) {
    // The last value is 0 for the very first line of the list and 8 where a later entry begins.
    // lines.empty() is read before push_back adds this line.
    lines.push_back({QString::fromStdString(thesis.question), LabLineStyle::bold, lines.empty() ? 0 : 8});
    lines.push_back({QString::fromStdString(thesis.conclusion), LabLineStyle::body, 0});
    lines.push_back({QString::fromStdString(thesisCaption(thesis)), LabLineStyle::caption, 0});
  }
  for (const PaperObservation &observation : archive.observations) {
    // With no theses the first observation opens the list, so it gets the 0 instead.
    lines.push_back({QString::fromStdString(observationCaption(observation)), LabLineStyle::caption, lines.empty() ? 0 : 8});
    if (const auto returns = observationReturnLine(observation))
      lines.push_back({QString::fromStdString(*returns), LabLineStyle::body, 0});
  }
  records_->setLines(std::move(lines));
}

void ResearchNotebookView::exportNotebook() {
  const std::optional<QString> chosen = fileDialogsOf(lab_->coordinator().dependencies())
                                            .saveFileName(window(), QStringLiteral("research-notebook.json"), QString());
  // No name or an empty one ends the export here, so the controller is not given an empty path.
  if (!chosen || chosen->isEmpty())
    return;
  lab_->exportNotebook(std::filesystem::path(chosen->toStdString()));
}

} // namespace lv
