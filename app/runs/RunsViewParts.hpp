// The views the runs journal embeds but other parts of the program draw; each slot stays an empty
// widget until its factory is given.
#pragma once

#include <QWidget>

#include <functional>

namespace lv {

struct BacktestSummary;
struct DecisionMemoryEntry;
struct Recommendation;
struct RunComparison;
struct RunDetail;

struct RunsViewParts {
  using RunPanel = std::function<QWidget *(const RunDetail &run, QWidget *parent)>;
  // The recommendations panel opens a recommendation's evidence through `openEvidence`.
  using RecommendationsPanel = std::function<QWidget *(
      const RunDetail &run, std::function<void(const Recommendation &)> openEvidence, QWidget *parent)>;
  // `onBackToRun` and `onImportToPortfolio` are empty while no run is selected.
  using BacktestDetail = std::function<QWidget *(const BacktestSummary &backtest, std::function<void()> onBackToRun,
                                                 std::function<void()> onImportToPortfolio, QWidget *parent)>;

  RunPanel replayHero;
  RunPanel timelinePanel;
  RecommendationsPanel recommendationsPanel;
  std::function<QWidget *(const RunComparison &comparison, QWidget *parent)> comparisonPanel;
  std::function<QWidget *(const DecisionMemoryEntry &entry, QWidget *parent)> decisionMemoryRow;
  BacktestDetail backtestDetail;
  std::function<QWidget *(const BacktestSummary &summary, QWidget *parent)> backtestChart;
  std::function<QWidget *(const RunDetail &left, const RunDetail &right, QWidget *parent)> comparisonChart;
  std::function<QWidget *(const Recommendation &recommendation, QWidget *parent)> evidenceDrawer;
};

} // namespace lv
