// The runs journal's right-hand pane: a chosen backtest, the chosen run's panels, a spinner or an invitation.
#pragma once

#include "app/runs/RunsViewParts.hpp"
#include "core/backtest/BacktestSummary.hpp"
#include "core/backtest/RunComparison.hpp"
#include "core/research/DecisionMemoryEntry.hpp"
#include "core/research/RecommendationRecords.hpp"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QMessageBox;
class QVBoxLayout;

namespace lv {

class AppCoordinator;
class RunActionsRow;
class StageSectionTitle;
struct RunDetail;

// Which content the pane shows: the first that applies.
enum class RunsPaneContent { backtest, run, loading, empty };

// The pane's subtitle: the selected backtest's runID, else the selected run's, else "Select a run".
QString selectedDetailTitle(const std::optional<BacktestSummary> &backtest, const RunDetail *run);
// "Import {n} recommendations" and its message, for the selected run.
QString importConfirmationButtonTitle(const RunDetail &run);
QString importConfirmationMessage(const RunDetail &run);

class RunsDetailPane final : public QWidget {
  Q_OBJECT
public:
  RunsDetailPane(AppCoordinator &coordinator, RunsViewParts parts, QWidget *parent = nullptr);

  // Re-reads the research store; rebuilds the content only when what it shows changed.
  void refresh();
  RunsPaneContent shownContent() const { return shownContent_; }
  StageSectionTitle *title() const { return title_; }
  RunActionsRow *actions() const { return actions_; }
  // The backtest chart's slot, kept while its inputs stay equal; null when the run has none.
  QWidget *backtestChartSlot() const { return chartSlot_; }
  // The "Import to Portfolio" confirmation, opened without blocking; null while closed.
  QMessageBox *importConfirmation() const { return importConfirmation_; }
  void showImportConfirmation();
  // The recommendation whose evidence drawer is open.
  const std::optional<Recommendation> &evidenceRecommendation() const { return evidenceRecommendation_; }
  void openEvidence(const Recommendation &recommendation);

private:
  QWidget *buildRunStack(const RunDetail &run, QWidget *keptChart);
  QWidget *buildDecisionMemory(QWidget *parent);
  QWidget *slotFor(QWidget *made, const char *name, QWidget *parent, bool onGlass);

  AppCoordinator &coordinator_;
  RunsViewParts parts_;
  StageSectionTitle *title_ = nullptr;
  QVBoxLayout *contentSlot_ = nullptr;
  QWidget *content_ = nullptr;
  RunActionsRow *actions_ = nullptr;
  QWidget *chartSlot_ = nullptr;
  std::optional<BacktestSummary> chartInputs_;
  QPointer<QMessageBox> importConfirmation_;
  std::optional<Recommendation> evidenceRecommendation_;

  // What the content was built from.
  RunsPaneContent shownContent_ = RunsPaneContent::empty;
  bool built_ = false;
  std::optional<BacktestSummary> shownBacktest_;
  bool shownBacktestHasRun_ = false;
  std::string shownRunID_;
  std::vector<DecisionMemoryEntry> shownMemory_;
  std::optional<RunComparison> shownComparison_;
  std::optional<std::string> shownComparisonRunID_;
};

} // namespace lv
