// The runs journal: the archive of research runs, interrupted jobs and saved backtests on the left,
// the chosen run or backtest replayed on the right.
#pragma once

#include "app/runs/RunsViewParts.hpp"
#include "core/research/ResearchJobRecords.hpp"
#include "core/research/ResearchRunRecords.hpp"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QListView;
class QVBoxLayout;

namespace lv {

class AppCoordinator;
class InsightTag;
class JournalRowDelegate;
class JournalRowModel;
class RunsDetailPane;

// Reads everything from the research store and re-reads on each of its changes; every press starts
// one coordinator task. Nothing is selected by the screen itself.
class RunsView final : public QWidget {
  Q_OBJECT
public:
  // The result-view slots left empty in `parts` get the backtest and comparison views.
  explicit RunsView(AppCoordinator &coordinator, QWidget *parent = nullptr, RunsViewParts parts = {});
  ~RunsView() override;

  QListView *runList() const { return runList_; }
  QListView *backtestList() const { return backtestList_; }
  JournalRowModel *runModel() const { return runModel_; }
  JournalRowModel *backtestModel() const { return backtestModel_; }
  RunsDetailPane *detailPane() const { return detailPane_; }

private:
  QWidget *buildHero();
  QWidget *buildSidebar();
  QWidget *buildEmptyState(QWidget *parent);
  void refresh();
  void refreshInterrupted();
  void refreshHistoryError();
  void refreshRunList();
  void refreshBacktests();
  void pressRun(const QModelIndex &index);
  void pressBacktest(const QModelIndex &index);

  AppCoordinator &coordinator_;
  InsightTag *countTag_ = nullptr;
  QWidget *interruptedGroup_ = nullptr;
  QVBoxLayout *interruptedRows_ = nullptr;
  std::vector<ResearchJobStatus> shownJobs_;
  QWidget *errorGroup_ = nullptr;
  QVBoxLayout *errorSlot_ = nullptr;
  QWidget *errorBanner_ = nullptr;
  std::optional<std::string> shownError_;
  QWidget *loadingRow_ = nullptr;
  QWidget *emptyState_ = nullptr;
  QWidget *emptyPicture_ = nullptr;
  QListView *runList_ = nullptr;
  JournalRowModel *runModel_ = nullptr;
  JournalRowDelegate *runDelegate_ = nullptr;
  std::vector<RunSummary> shownRuns_;
  std::optional<std::string> shownSelectedRun_;
  bool runRowsBuilt_ = false;
  QWidget *backtestGroup_ = nullptr;
  QListView *backtestList_ = nullptr;
  JournalRowModel *backtestModel_ = nullptr;
  JournalRowDelegate *backtestDelegate_ = nullptr;
  RunsDetailPane *detailPane_ = nullptr;
};

} // namespace lv
