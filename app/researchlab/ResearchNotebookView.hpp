// The research lab's decisions tab: the decision notebook form with the agent panel, the factor
// experiments, and the recorded decisions and observations with the notebook export.
#pragma once

#include "app/core/Async.hpp"

#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace lv {

class AgentInvestigationPanel;
class AppCoordinator;
class FactorExperimentPanel;
class GrowingTextEdit;
class LabLineList;
class ResearchLabController;
class ResearchNotebookStore;

class ResearchNotebookView final : public QWidget {
  Q_OBJECT
public:
  // The process's notebook and the default run folder.
  explicit ResearchNotebookView(AppCoordinator &coordinator, QWidget *parent = nullptr);
  ResearchNotebookView(AppCoordinator &coordinator, ResearchNotebookStore &notebook, std::filesystem::path runFolder,
                       QWidget *parent = nullptr);
  ~ResearchNotebookView() override;

  ResearchLabController &controller() const { return *lab_; }
  AgentInvestigationPanel *agentPanel() const { return agents_; }
  FactorExperimentPanel *factorPanel() const { return factors_; }
  LabLineList *recordList() const { return records_; }
  QLabel *errorLine() const { return error_; }
  QScrollArea *scrollArea() const { return scroll_; }

  // Re-reads the controller into every control.
  void refresh();

protected:
  void showEvent(QShowEvent *event) override;

private:
  void exportNotebook();
  void rebuildRecords();

  ResearchLabController *lab_ = nullptr;
  TaskHandle appearReload_; // the reload the last appearance started
  QScrollArea *scroll_ = nullptr;
  QLabel *error_ = nullptr;
  QComboBox *run_ = nullptr;
  QComboBox *company_ = nullptr;
  QLineEdit *question_ = nullptr;
  GrowingTextEdit *conclusion_ = nullptr;
  GrowingTextEdit *objection_ = nullptr;
  GrowingTextEdit *invalidation_ = nullptr;
  QComboBox *action_ = nullptr;
  AgentInvestigationPanel *agents_ = nullptr;
  FactorExperimentPanel *factors_ = nullptr;
  LabLineList *records_ = nullptr;
  std::uint64_t shownRuns_ = UINT64_MAX;
  std::uint64_t shownArchive_ = UINT64_MAX;
  std::string shownCompanyRun_ = "\x01";
};

} // namespace lv
