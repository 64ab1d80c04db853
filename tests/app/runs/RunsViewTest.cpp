// The runs journal's left column offscreen: loading, empty and error states, jobs, run and backtest rows.
#include "tests/app/runs/RunsTestRig.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/DegradedBanner.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/runs/RunsDetailPane.hpp"
#include "app/runs/RunsRows.hpp"
#include "app/settings/AccessPanels.hpp"
#include "app/settings/SettingsView.hpp"
#include "app/shell/ScreenRegistry.hpp"
#include "core/research/ResearchJobRecords.hpp"

#include <QLabel>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

namespace lv {
namespace {

using namespace lv::testing;

// Checks the journal in two ways: pure functions that turn records into rows and looks, and a live
// RunsView whose store values are set by hand. Setting a store value puts the screen into a state
// at once, while opening a row or retrying goes through the archives and has to be waited for. The
// live tests find widgets by object name and read their texts, and the last test builds screens
// through the screen table. This helper collects the labels that would be visible with their
// window, so texts in hidden sections do not count.
QStringList labelTextsOf(const QWidget *root) {
  QStringList texts;
  for (const QLabel *label : root->findChildren<QLabel *>())
    if (label->isVisibleTo(root->window()))
      texts.push_back(label->text());
  return texts;
}

TEST(RunsJournal, AnEmptyArchiveInvitesToTheDashboard) {
  JournalRig journal;
  EXPECT_EQ(journal.find<InsightTag>("runs_count")->text(), "0 RUNS");
  ASSERT_TRUE(journal.shows("runs_empty_state"));
  EXPECT_FALSE(journal.shows("runs_list"));
  EXPECT_FALSE(journal.shows("runs_history_error"));
  EXPECT_FALSE(journal.shows("runs_interrupted"));
  EXPECT_FALSE(journal.shows("runs_strategy_validation"));
  const QStringList texts = labelTextsOf(journal.find("runs_empty_state"));
  EXPECT_TRUE(texts.contains("Archive Empty"));
  EXPECT_TRUE(texts.contains("Your completed research runs will appear here.\nStart a run from the Dashboard."));
  auto *go = journal.find<PremiumButton>("runs_empty_go_to_dashboard");
  ASSERT_NE(go, nullptr);
  EXPECT_EQ(go->text(), "Go to Dashboard");
  // The sidebar is checked straight after the click, with no event loop turn between, so the
  // button has to change the selection synchronously.
  go->click();
  EXPECT_EQ(journal.coordinator->selectedSidebar(), SidebarItem::dashboard);
}

TEST(RunsJournal, AHistoryErrorShowsTheBannerAndRetryInPlaceOfTheEmptyState) {
  JournalRig journal;
  // Writes the error straight into the store, so the screen shows a failed import although the
  // scratch archive is readable.
  journal.research().runsLoadError.set("Unable to import research history: disk unplugged");
  ASSERT_TRUE(journal.shows("runs_history_error"));
  auto *banner = journal.find<DegradedBanner>("runs_history_banner");
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(banner->severity(), DiagnosticSeverity::error);
  // The accessible name has to carry both the heading and the store's message, so a screen reader
  // hears the cause as well.
  EXPECT_TRUE(banner->accessibleName().contains("History import failed"));
  EXPECT_TRUE(banner->accessibleName().contains("Unable to import research history: disk unplugged"));
  EXPECT_FALSE(journal.shows("runs_empty_state"));
  EXPECT_FALSE(journal.shows("runs_list"));

  // Retry reads the scratch archive again: it is empty and readable, so the error goes.
  journal.find<PremiumButton>("runs_retry_history")->click();
  // Waits for the error to clear instead of checking at once, as the reload may end after the
  // click returns. The drain that follows lets the view catch up with the store.
  ASSERT_TRUE(runUntil([&] { return !journal.research().runsLoadError(); }));
  drainEvents();
  EXPECT_FALSE(journal.research().isLoadingRuns());
  EXPECT_FALSE(journal.shows("runs_history_error"));
  EXPECT_TRUE(journal.shows("runs_empty_state"));
}

TEST(RunsJournal, LoadingWinsOverTheListAndTheEmptyState) {
  JournalRig journal;
  journal.research().runs.set({journalSummary("RUN-A", {"AAPL"})});
  EXPECT_TRUE(journal.shows("runs_list"));
  // The count tag keeps the plural for one run.
  EXPECT_EQ(journal.find<InsightTag>("runs_count")->text(), "1 RUNS");
  // The run stays in the store while loading is set, so the hidden list shows that loading takes
  // precedence over it.
  journal.research().isLoadingRuns.set(true);
  EXPECT_TRUE(journal.shows("runs_loading"));
  EXPECT_TRUE(labelTextsOf(journal.find("runs_loading")).contains("Loading runs\u2026"));
  EXPECT_FALSE(journal.shows("runs_list"));
  EXPECT_FALSE(journal.shows("runs_empty_state"));
  // With loading still set, an emptied list must not bring up the empty state, which would tell
  // the user there are no runs before the load has ended.
  journal.research().runs.set({});
  EXPECT_FALSE(journal.shows("runs_empty_state"));
}

TEST(RunsJournal, OnlyResumableInterruptedJobsAreListed) {
  struct Case {
    const char *what;
    std::string status;
    std::optional<bool> resumable;
    bool listed;
  };
  // A job is listed when its status is exactly "interrupted" and resumable is present and true.
  // The match is case-sensitive, and an absent flag counts the same as false.
  const std::vector<Case> cases = {
      {"interrupted and resumable", "interrupted", true, true},
      {"capital I", "Interrupted", true, false},
      {"not resumable", "interrupted", false, false},
      {"resumable absent", "interrupted", std::nullopt, false},
      {"running", "running", true, false},
  };
  for (const Case &c : cases) {
    ResearchJobStatus job;
    job.jobID = "job-1";
    job.status = c.status;
    job.resumable = c.resumable;
    EXPECT_EQ(resumableJobs({job}).size(), c.listed ? 1u : 0u) << c.what;
  }

  JournalRig journal;
  ResearchJobStatus bare;
  bare.jobID = "job-bare";
  bare.status = "interrupted";
  bare.resumable = true;
  bare.phase = "Collecting evidence";
  // Copied after the status, flag and phase are set, so this job differs from bare by its id and
  // request alone.
  ResearchJobStatus asked = bare;
  asked.jobID = "job-asked";
  asked.request = ResearchRequest{};
  asked.request->tickers = {"AAPL", "MSFT"};
  ResearchJobStatus skipped = bare;
  skipped.jobID = "job-skipped";
  skipped.resumable = false;
  // The job that must be left out sits between the two that must stay, so a filter that stops at
  // the first mismatch would lose job-asked.
  journal.research().researchJobs.set({bare, skipped, asked});
  ASSERT_TRUE(journal.shows("runs_interrupted"));
  const QStringList texts = labelTextsOf(journal.find("runs_interrupted"));
  EXPECT_TRUE(texts.contains("Interrupted", Qt::CaseInsensitive));
  // A job without a request is named by its id, while one with a request is named by its tickers,
  // here "AAPL, MSFT".
  EXPECT_TRUE(texts.contains("job-bare"));
  EXPECT_TRUE(texts.contains("AAPL, MSFT"));
  EXPECT_FALSE(texts.contains("job-skipped"));
  // All three jobs carry this phase, so a count of two shows that the skipped one left no row
  // behind.
  EXPECT_EQ(texts.count("Collecting evidence"), 2);
  // The store still holds a job here; the section hides because none of its jobs can be resumed.
  journal.research().researchJobs.set({skipped});
  EXPECT_FALSE(journal.shows("runs_interrupted"));
}

TEST(RunsJournal, RunRowsSayTheirIdTickersActionsAndAlerts) {
  struct Case {
    std::int64_t alerts;
    const char *label;
    QColor tint;
  };
  // Zero alerts give the muted tint and one or more the success tint. The spoken label says "1
  // alert" in the singular, while the trailing text stays "1 ALERTS".
  const std::vector<Case> cases = {
      {0, "Run RUN-A, tickers: AAPL, MSFT. Actions: AAPL: BUY, MSFT: BUY. 0 alerts.", AppPalette::mutedText},
      {1, "Run RUN-A, tickers: AAPL, MSFT. Actions: AAPL: BUY, MSFT: BUY. 1 alert.", AppPalette::success},
      {2, "Run RUN-A, tickers: AAPL, MSFT. Actions: AAPL: BUY, MSFT: BUY. 2 alerts.", AppPalette::success},
  };
  for (const Case &c : cases) {
    const JournalRow row = runJournalRow(journalSummary("RUN-A", {"AAPL", "MSFT"}, c.alerts), std::nullopt);
    EXPECT_EQ(row.accessibleName, c.label);
    EXPECT_EQ(row.trailing, QString::number(c.alerts) + " ALERTS");
    EXPECT_EQ(row.trailingColor, c.tint) << c.alerts;
    EXPECT_EQ(row.identifier, "run_row_RUN-A");
    EXPECT_EQ(row.subtitle, "AAPL, MSFT");
    EXPECT_EQ(row.footnote, "AAPL: BUY   MSFT: BUY");
    EXPECT_FALSE(row.selected);
  }
  // A row is selected when its run id equals the selected id, even if the run has no tickers.
  EXPECT_TRUE(runJournalRow(journalSummary("RUN-A", {}), std::string("RUN-A")).selected);
  EXPECT_FALSE(runJournalRow(journalSummary("RUN-A", {}), std::string("RUN-B")).selected);

  // Selection beats hover: a selected row has 0.12 and the accent colour either way. On an
  // unselected row hovering raises the number from 0.06 to 0.09 and leaves the faint colour alone.
  const QColor accent = withOpacity(AppPalette::accent, 0.55);
  const QColor faint = withOpacity(QColor(Qt::white), 0.08);
  EXPECT_EQ(runRowLook(true, true), (JournalRowLook{0.12, accent})) << "hovering keeps the selected look";
  EXPECT_EQ(runRowLook(true, false), (JournalRowLook{0.12, accent}));
  EXPECT_EQ(runRowLook(false, true), (JournalRowLook{0.09, faint}));
  EXPECT_EQ(runRowLook(false, false), (JournalRowLook{0.06, faint}));
}

// A click, or Return or Enter on the row the keyboard reached.
TEST(RunsJournal, PressingARunLeavesTheBacktestAndOpensTheRun) {
  // An empty key stands for the mouse click, so one loop body covers all three ways.
  const struct {
    const char *how;
    std::optional<Qt::Key> key;
  } ways[] = {{"a click", std::nullopt}, {"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter}};
  for (const auto &way : ways) {
    SCOPED_TRACE(way.how);
    JournalRig journal;
    // The details and the summaries are put in separately: the list shows the summaries, and
    // opening a row has to produce the detail with the same id.
    journal.rig.research->importRuns({journalRun("RUN-A", {"AAPL"}), journalRun("RUN-B", {"MSFT"})});
    journal.research().runs.set({journalSummary("RUN-A", {"AAPL"}), journalSummary("RUN-B", {"MSFT"}, 1)});
    BacktestSummary backtest = notRunBacktestSummary();
    backtest.runID = "BT-1";
    // Starts with a backtest selected, so that the later check proves opening a run clears it.
    journal.research().selectedBacktestRun.set(backtest);

    JournalRowModel *model = journal.view->runModel();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->data(model->index(1), JournalRowModel::IdentifierRole).toString(), "run_row_RUN-B");
    EXPECT_EQ(model->data(model->index(1), Qt::AccessibleTextRole).toString(),
              "Run RUN-B, tickers: MSFT. Actions: MSFT: BUY. 1 alert.");

    if (way.key) {
      QListView *list = journal.view->runList();
      list->setFocus(Qt::TabFocusReason);
      // Makes RUN-B the current row, so the key press acts on row 1 and not on the first run.
      list->setCurrentIndex(model->index(1));
      // Qt reports the main key as Key_Return and the number pad's as Key_Enter with the keypad
      // modifier, so the event is built the way a real keyboard sends it.
      QTest::keyClick(list, *way.key, *way.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    } else {
      journal.clickRow(journal.view->runList(), 1);
    }
    // The detail arrives after the press returns. Draining afterwards lets the row selection and
    // the detail pane follow before they are read.
    ASSERT_TRUE(runUntil([&] { return journal.research().selectedRunDetail().has_value(); }));
    drainEvents();
    EXPECT_FALSE(journal.research().selectedBacktestRun());
    EXPECT_EQ(journal.research().selectedRunDetail()->runID, "RUN-B");
    EXPECT_FALSE(model->rows()[0].selected);
    EXPECT_TRUE(model->rows()[1].selected);
    EXPECT_EQ(journal.view->detailPane()->shownContent(), RunsPaneContent::run);
  }
}

TEST(RunsJournal, BacktestRowsWithAndWithoutARunID) {
  BacktestSummary named = notRunBacktestSummary();
  named.runID = "BT-7";
  named.tickers = {"AAPL", "MSFT"};
  // Two decimals are kept, so -3.456 becomes "-3.46%" in the danger colour.
  named.totalReturn = -3.456;
  BacktestSummary anonymous = notRunBacktestSummary();
  anonymous.tickers = {"NVDA"};
  // Zero counts as a gain: it gets a plus sign and the success colour.
  anonymous.totalReturn = 0;

  const JournalRow namedRow = backtestJournalRow(named, std::string("BT-7"));
  EXPECT_EQ(namedRow.title, "BT-7");
  EXPECT_EQ(namedRow.trailing, "-3.46%");
  EXPECT_EQ(namedRow.trailingColor, AppPalette::danger);
  EXPECT_EQ(namedRow.identifier, "backtest_row_BT-7");
  EXPECT_EQ(namedRow.accessibleName, "Backtest BT-7, return -3.46%, tickers: AAPL, MSFT.");
  EXPECT_TRUE(namedRow.selected);
  const JournalRow anonymousRow = backtestJournalRow(anonymous, std::nullopt);
  EXPECT_EQ(anonymousRow.title, "Backtest");
  EXPECT_EQ(anonymousRow.trailing, "+0.00%");
  EXPECT_EQ(anonymousRow.trailingColor, AppPalette::success);
  EXPECT_EQ(anonymousRow.identifier, "backtest_row_unknown");
  EXPECT_EQ(anonymousRow.accessibleName, "Backtest run, return +0.00%, tickers: NVDA.");
  EXPECT_FALSE(anonymousRow.key);
  // Both ids are absent here, and two empty optionals compare equal, so a plain comparison would
  // mark this row as selected. The row must rule that out.
  EXPECT_FALSE(backtestJournalRow(anonymous, std::nullopt).selected) << "a row without an id is never selected";
  EXPECT_EQ(backtestRowFillOpacity(true), 0.12);
  EXPECT_EQ(backtestRowFillOpacity(false), 0.05);

  JournalRig journal;
  // The list holds headers; a row opens its run in full from the archive.
  named.points = {BacktestPoint{"p1", "2025-01-02", 100000, 100000, 0, 0, 0}};
  journal.strategyRuns->save(named);
  // The run without an id comes first, so row 0 tests the click that does nothing and row 1 the
  // one that opens a run.
  journal.research().backtestRuns.set({anonymous, backtestHeaderOf(named)});
  ASSERT_TRUE(journal.shows("runs_strategy_validation"));
  // The list may take at most 220 pixels of the column's height.
  EXPECT_LE(journal.view->backtestList()->height(), 220);
  journal.clickRow(journal.view->backtestList(), 0);
  // clickRow has already drained the events, so a selection made by that click would normally show
  // by now.
  EXPECT_FALSE(journal.research().selectedBacktestRun()) << "a row without an id does nothing";
  journal.clickRow(journal.view->backtestList(), 1);
  ASSERT_TRUE(runUntil([&] { return journal.research().selectedBacktestRun().has_value(); }));
  EXPECT_EQ(journal.research().selectedBacktestRun(), named);
  drainEvents();
  EXPECT_TRUE(journal.view->backtestModel()->rows()[1].selected);
  EXPECT_EQ(journal.view->detailPane()->shownContent(), RunsPaneContent::backtest);
}

// Fills the actions slot of SceneContext with calls that do nothing, since building a screen needs
// one but these checks open no windows.
class NoJournalSceneActions final : public SceneActions {
public:
  void openWindow(std::string_view) override {}
  void openSettingsWindow() override {}
  void openMainWindowAndSelect(SidebarItem) override {}
  void quit() override {}
};

TEST(RunsJournal, TheScreenTableShowsTheJournalAndWiresTheSettingsExport) {
  JournalRig journal;
  NoJournalSceneActions actions;
  const SceneContext context{*journal.coordinator, actions};
  // Built without a parent, so the unique_ptr is the owner. It is declared after the journal and
  // therefore destroyed before the coordinator it was built on.
  std::unique_ptr<QWidget> runs(screenFactory(SidebarItem::runs)(context, nullptr));
  EXPECT_NE(dynamic_cast<RunsView *>(runs.get()), nullptr);

  journal.rig.research->importRuns({journalRun("run-7", {"AAPL"})});
  // The selected run is also in the archive under the same id, and that id ends up in the
  // suggested file name.
  journal.research().selectedRunDetail.set(journalRun("run-7", {"AAPL"}));
  std::unique_ptr<QWidget> settings(screenFactory(SidebarItem::settings)(context, nullptr));
  auto *screen = dynamic_cast<SettingsView *>(settings.get());
  ASSERT_NE(screen, nullptr);
  screen->backendPanel()->refresh();
  ASSERT_TRUE(screen->backendPanel()->exportButton()->isEnabled());
  screen->backendPanel()->exportButton()->click();
  // The scripted panel records the request instead of opening a dialog, so the name can be read
  // from the queue: run-7 gives "diagnostics_run-7.json".
  ASSERT_TRUE(runUntil([&] { return !journal.dialogs->openSaves.empty(); }));
  EXPECT_EQ(journal.dialogs->openSaves.front().suggestedName, "diagnostics_run-7.json");
}

} // namespace
} // namespace lv
