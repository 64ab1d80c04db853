// The strategy editor section bound to the coordinator's strategy operations and research store.
#include "app/strategy/StrategyEditorScreen.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorStrategy.hpp"
#include "app/strategy/StrategyPackageOperations.hpp"

#include <QMetaObject>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lv {

// Ties the editor section to the coordinator in both directions. Input from the section reaches
// the action methods, which either call the coordinator, its store or a strategy operation
// directly, or spawn a task and return. Changes in the research store come back through its
// changed signal, which queues a refresh that hands a complete new snapshot to the section. The
// constructor and the refresh build that snapshot with this function, so a field not copied here
// would stay at its default in the section.
StrategyEditorState strategyEditorState(const ResearchStore &research) {
  StrategyEditorState state;
  state.strategies = research.strategies();
  state.selectedStrategyID = research.selectedStrategyID();
  state.validation = research.strategyValidation();
  state.benchmarkMode = research.benchmarkMode();
  state.editorMode = research.strategyEditorMode();
  state.templates = research.strategyTemplates;
  state.script = research.strategyScript();
  state.graph = research.strategyGraph();
  state.transferDraft = research.strategyTransferDraft();
  state.draftScriptNotice = research.draftScriptNotice();
  return state;
}

// The lv:: prefix is needed here and in the forwarding methods below: inside the class the plain
// name finds the member, which hides the free function that takes the coordinator.
void CoordinatorStrategyEditorActions::selectStrategy(std::optional<std::string> presetID) {
  coordinator_.tasks().spawn(lv::selectStrategy(coordinator_, std::move(presetID)));
}

void CoordinatorStrategyEditorActions::setStrategyEditorMode(StrategyEditorMode mode) {
  // Writes the store and leaves the section alone; the section learns of the new mode when a
  // refresh reads it back.
  coordinator_.researchStore.strategyEditorMode.set(mode);
}

void CoordinatorStrategyEditorActions::setStrategyScript(const std::string &script) {
  coordinator_.setStrategyScript(script);
}

void CoordinatorStrategyEditorActions::setStrategyGraph(const StrategyGraph &graph) {
  coordinator_.setStrategyGraph(graph);
}

void CoordinatorStrategyEditorActions::applyVisualGraphChange(const StrategyGraph &graph) {
  lv::applyVisualGraphChange(coordinator_, graph);
}

void CoordinatorStrategyEditorActions::setStrategyTransferDraft(const std::string &text) {
  coordinator_.setStrategyTransferDraft(text);
}

void CoordinatorStrategyEditorActions::applyStrategyTemplate(const StrategyTemplate &strategyTemplate) {
  lv::applyStrategyTemplate(coordinator_, strategyTemplate);
}

void CoordinatorStrategyEditorActions::validateCurrentStrategy() {
  coordinator_.tasks().spawn(lv::validateCurrentStrategy(coordinator_));
}

void CoordinatorStrategyEditorActions::scheduleStrategyValidation() { lv::scheduleStrategyValidation(coordinator_); }

void CoordinatorStrategyEditorActions::saveStrategyPreset(const std::string &name, const std::string &description) {
  coordinator_.tasks().spawn(lv::saveStrategyPreset(coordinator_, name, description));
}

void CoordinatorStrategyEditorActions::exportStrategyPackage(const std::string &name, const std::string &description) {
  lv::exportStrategyPackage(coordinator_, name, description);
}

void CoordinatorStrategyEditorActions::loadStrategyPackageFromClipboard() {
  coordinator_.tasks().spawn(lv::loadStrategyPackageFromClipboard(coordinator_));
}

void CoordinatorStrategyEditorActions::importStrategyPackage(const std::string &text) {
  coordinator_.tasks().spawn(lv::importStrategyPackage(coordinator_, text));
}

StrategyEditorScreen::StrategyEditorScreen(AppCoordinator &coordinator, QWidget *parent)
    : QWidget(parent), coordinator_(coordinator),
      actions_(std::make_unique<CoordinatorStrategyEditorActions>(coordinator)) {
  setObjectName(QStringLiteral("strategy_editor"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // Created without a parent; setWidget below hands ownership to the scroll area.
  section_ = new StrategyEditorSection(*actions_);
  scroll->setWidget(section_);
  layout->addWidget(scroll);
  // Shown before the first change; showing the section schedules no validation.
  section_->setState(strategyEditorState(coordinator_.researchStore));
  connect(&coordinator_.researchStore, &ObservableStore::changed, this, [this] { scheduleRefresh(); });
}

// Members are destroyed before the QWidget base deletes its children. Left to the base, the
// section would still exist after actions_ was gone, holding a reference to it. Deleting a child
// takes it out of its parent, so it is not deleted a second time.
StrategyEditorScreen::~StrategyEditorScreen() {
  // The section calls the actions; it goes before they do.
  delete section_;
}

// If one handler changes the store three times, the first signal sets the flag and queues a call,
// the next two return at the check, and a single refresh shows the result of all three.
void StrategyEditorScreen::scheduleRefresh() {
  if (refreshPending_)
    return;
  refreshPending_ = true;
  // With this as the context object, Qt drops the queued call if the screen is destroyed before it
  // runs.
  QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

void StrategyEditorScreen::refresh() {
  // Cleared before setState, which may schedule a validation: a store change made during that call
  // then queues another refresh and is not lost.
  refreshPending_ = false;
  section_->setState(strategyEditorState(coordinator_.researchStore));
}

QWidget *makeStrategyEditorSection(AppCoordinator &coordinator, QWidget *parent) {
  return new StrategyEditorScreen(coordinator, parent);
}

} // namespace lv
