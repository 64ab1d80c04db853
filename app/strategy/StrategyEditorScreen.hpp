// The strategy editor section bound to the coordinator: its actions run the strategy operations and
// it re-reads the research store after every change.
#pragma once

#include "app/strategy/StrategyEditorActions.hpp"
#include "app/strategy/StrategyEditorSection.hpp"

#include <QWidget>

#include <memory>

namespace lv {

class AppCoordinator;
class ResearchStore;

// What the section shows, read from the store now.
StrategyEditorState strategyEditorState(const ResearchStore &research);

// Immediate operations run here and now; the others are spawned as coordinator tasks and return at once.
class CoordinatorStrategyEditorActions final : public StrategyEditorActions {
public:
  explicit CoordinatorStrategyEditorActions(AppCoordinator &coordinator) : coordinator_(coordinator) {}

  void selectStrategy(std::optional<std::string> presetID) override;
  void setStrategyEditorMode(StrategyEditorMode mode) override;
  void setStrategyScript(const std::string &script) override;
  void setStrategyGraph(const StrategyGraph &graph) override;
  void applyVisualGraphChange(const StrategyGraph &graph) override;
  void setStrategyTransferDraft(const std::string &text) override;
  void applyStrategyTemplate(const StrategyTemplate &strategyTemplate) override;
  void validateCurrentStrategy() override;
  void scheduleStrategyValidation() override;
  void saveStrategyPreset(const std::string &name, const std::string &description) override;
  void exportStrategyPackage(const std::string &name, const std::string &description) override;
  void loadStrategyPackageFromClipboard() override;
  void importStrategyPackage(const std::string &text) override;

private:
  AppCoordinator &coordinator_;
};

// The section in a scroll area. Store changes are gathered and shown on the next turn of the event
// loop, once, so an operation that writes several fields rebuilds the section once.
class StrategyEditorScreen final : public QWidget {
  Q_OBJECT
public:
  explicit StrategyEditorScreen(AppCoordinator &coordinator, QWidget *parent = nullptr);
  ~StrategyEditorScreen() override;

  StrategyEditorSection *section() const { return section_; }

private:
  void scheduleRefresh();
  void refresh();

  AppCoordinator &coordinator_;
  std::unique_ptr<CoordinatorStrategyEditorActions> actions_;
  StrategyEditorSection *section_ = nullptr;
  bool refreshPending_ = false;
};

// The strategy editor for a screen or window of the app.
QWidget *makeStrategyEditorSection(AppCoordinator &coordinator, QWidget *parent);

} // namespace lv
