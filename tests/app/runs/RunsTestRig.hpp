// A runs journal on a coordinator over a scratch run archive and a scripted save panel.
#pragma once

#include "tests/app/core/CoordinatorRig.hpp"
#include "tests/app/core/DesktopFakes.hpp"

#include "app/runs/RunsView.hpp"
#include "core/backtest/NativeStrategyRunStore.hpp"
#include "core/research/ResearchRunRecords.hpp"

#include <QListView>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace lv::testing {

// Supplies matching run details and list summaries, and a rig that shows a real RunsView over
// scripted fakes. A detail belongs in the archive and a summary in the store's list, so a test
// that opens a row needs both under one run id. JournalRig gives its dialogs and backtest archive
// to the coordinator before it builds the view, and clickRow then drives the rows with real mouse
// events.
inline RunDetail journalRun(std::string id, std::vector<std::string> tickers) {
  RunDetail run;
  run.runID = std::move(id);
  run.createdAt = "2025-08-01T10:00:00Z";
  run.request.tickers = tickers;
  for (const std::string &ticker : tickers) {
    Recommendation recommendation;
    // Run RUN-A with ticker AAPL gives the id "RUN-A-AAPL", unique within the run as long as no
    // ticker repeats.
    recommendation.id = run.runID + "-" + ticker;
    recommendation.ticker = ticker;
    recommendation.action = RecommendationAction::buy;
    run.recommendations.push_back(recommendation);
  }
  run.notes = {run.runID + " note"};
  run.portfolioSnapshot = PortfolioSnapshot::notEvaluated(run.createdAt);
  run.backtest = notRunBacktestSummary();
  return run;
}

inline RunSummary journalSummary(std::string id, std::vector<std::string> tickers, std::int64_t alerts = 0) {
  RunSummary summary;
  summary.runID = std::move(id);
  summary.tickers = std::move(tickers);
  // Reads summary.tickers because the parameter has been moved from by now.
  for (const std::string &ticker : summary.tickers)
    summary.topActions.push_back(ticker + ": BUY");
  summary.alertCount = alerts;
  return summary;
}

// Member order matters: strategyRuns takes its path from rig, and view is declared after the
// coordinator it refers to, so it is destroyed first.
struct JournalRig {
  CoordinatorRig rig;
  std::shared_ptr<ScriptedFileDialogs> dialogs = std::make_shared<ScriptedFileDialogs>();
  // The backtest archive a row opens its run from.
  std::shared_ptr<NativeStrategyRunStore> strategyRuns = std::make_shared<NativeStrategyRunStore>(rig.folder.path / "strategy-runs");
  std::unique_ptr<AppCoordinator> coordinator;
  std::unique_ptr<RunsView> view;

  explicit JournalRig(RunsViewParts parts = {}) {
    AppDependencies deps = rig.dependencies();
    deps.fileDialogs = dialogs;
    deps.strategyRuns = strategyRuns;
    coordinator = std::make_unique<AppCoordinator>(false, std::move(deps));
    view = std::make_unique<RunsView>(*coordinator, nullptr, std::move(parts));
    view->resize(1280, 900);
    view->show();
  }

  ResearchStore &research() { return coordinator->researchStore; }
  template <class W = QWidget> W *find(const char *name) const { return view->findChild<W *>(name); }
  // A name that matches no widget counts as not shown.
  bool shows(const char *name) const {
    QWidget *widget = find(name);
    return widget && widget->isVisibleTo(view.get());
  }
  // Clicks the list row at `row` and lets the task it starts finish.
  void clickRow(QListView *list, int row) {
    // Scrolls first because visualRect is in viewport coordinates, and a row outside the viewport
    // cannot take the click.
    list->scrollTo(list->model()->index(row, 0));
    const QRect area = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, area.center());
    drainEvents();
  }
};

} // namespace lv::testing
