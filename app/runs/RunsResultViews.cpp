// The result views the journal shows: the saved-backtest screen, the backtest panel and the run
// comparison chart.
#include "app/runs/RunsResultViews.hpp"

#include "app/backtest/BacktestChartView.hpp"
#include "app/backtest/BacktestDetailView.hpp"
#include "app/backtest/RunComparisonChartView.hpp"
#include "core/backtest/BacktestSummary.hpp"
#include "core/research/ResearchRunRecords.hpp"

#include <utility>

namespace lv {

RunsViewParts withResultViews(RunsViewParts parts) {
  if (!parts.backtestDetail)
    parts.backtestDetail = [](const BacktestSummary &backtest, std::function<void()> onBackToRun,
                              std::function<void()> onImportToPortfolio, QWidget *parent) -> QWidget * {
      // The journal never passes a comparison to the saved-backtest screen.
      return new BacktestDetailView(backtest, std::nullopt, std::move(onBackToRun), std::move(onImportToPortfolio),
                                    parent);
    };
  if (!parts.backtestChart)
    parts.backtestChart = [](const BacktestSummary &summary, QWidget *parent) -> QWidget * {
      return new BacktestChartView(summary, std::nullopt, parent);
    };
  if (!parts.comparisonChart)
    parts.comparisonChart = [](const RunDetail &left, const RunDetail &right, QWidget *parent) -> QWidget * {
      return new RunComparisonChartView(left, right, parent);
    };
  return parts;
}

} // namespace lv
