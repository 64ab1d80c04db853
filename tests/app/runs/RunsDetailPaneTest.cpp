// The runs journal's detail pane and run actions offscreen: precedence, conditional panels, the import
// confirmation, the "Compare" rule, the paper shortcut and an export from the actions row.
#include "tests/app/runs/RunsTestRig.hpp"

#include "app/backtest/BacktestChartView.hpp"
#include "app/backtest/BacktestDetailView.hpp"
#include "app/backtest/RunComparisonChartView.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/runs/RunActionsRow.hpp"
#include "app/runs/RunsDetailPane.hpp"
#include "core/backtest/RunComparison.hpp"

#include <QAction>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lv {
namespace {

using namespace lv::testing;

RunsDetailPane &paneOf(JournalRig &journal) { return *journal.view->detailPane(); }
// Reads the label at the time of the call, so it can be used again after each state change.
QString subtitleOf(JournalRig &journal) { return paneOf(journal).title()->subtitleLabel()->text(); }

// Backtest detail callbacks as the pane hands them over.
struct BacktestDetailCalls {
  int made = 0;
  // Both callbacks stay empty when the pane offers no such exit, which is how the precedence test
  // tells that no run is selected.
  std::function<void()> onBack;
  std::function<void()> onImport;
};

// Supplies a plain widget in place of the real backtest detail and keeps the callbacks it was
// given. The lambda shares ownership of the record, so test and parts can both hold it. Each new
// detail overwrites the callbacks, so the record holds those of the latest one.
RunsViewParts recordingParts(const std::shared_ptr<BacktestDetailCalls> &calls) {
  RunsViewParts parts;
  parts.backtestDetail = [calls](const BacktestSummary &, std::function<void()> onBack, std::function<void()> onImport,
                                 QWidget *parent) -> QWidget * {
    ++calls->made;
    calls->onBack = std::move(onBack);
    calls->onImport = std::move(onImport);
    // The widget is handed the pane's parent, so Qt's parent-child ownership deletes it.
    return new QWidget(parent);
  };
  return parts;
}

// Walks the pane up through its states by adding one selection at a time without clearing the
// earlier ones, so each step shows that the newer content wins over what is still set. It then
// takes the selections away again.
TEST(RunsDetailPane, PrecedenceIsBacktestThenRunThenLoadingThenNothing) {
  auto calls = std::make_shared<BacktestDetailCalls>();
  JournalRig journal(recordingParts(calls));
  EXPECT_EQ(paneOf(journal).shownContent(), RunsPaneContent::empty);
  EXPECT_EQ(paneOf(journal).title()->titleLabel()->text().toUpper(), "REPLAY");
  EXPECT_EQ(subtitleOf(journal), "Select a run");
  ASSERT_TRUE(journal.shows("runs_detail_empty"));

  // A pending id alone is enough for the loading state. It stays set until near the end, so the
  // run below has to win over it.
  journal.research().pendingRunDetailID.set("RUN-A");
  EXPECT_EQ(paneOf(journal).shownContent(), RunsPaneContent::loading);
  EXPECT_TRUE(journal.shows("runs_detail_loading"));

  journal.research().selectedRunDetail.set(journalRun("RUN-A", {"AAPL", "MSFT"}));
  EXPECT_EQ(paneOf(journal).shownContent(), RunsPaneContent::run) << "a selected run wins over a pending load";
  EXPECT_EQ(subtitleOf(journal), "RUN-A");

  // The not-run summary has no run id, which lets the test separate what the pane shows from whose
  // title it carries.
  BacktestSummary anonymous = notRunBacktestSummary();
  journal.research().selectedBacktestRun.set(anonymous);
  EXPECT_EQ(paneOf(journal).shownContent(), RunsPaneContent::backtest);
  EXPECT_EQ(subtitleOf(journal), "RUN-A") << "a backtest without an id leaves the run's title";
  EXPECT_TRUE(calls->onBack && calls->onImport) << "with a run selected the detail offers both actions";

  // Calls the import callback as a detail view would, which opens the confirmation for the
  // selected run rather than importing at once.
  calls->onImport();
  QMessageBox *confirmation = paneOf(journal).importConfirmation();
  ASSERT_NE(confirmation, nullptr);
  EXPECT_EQ(confirmation->windowTitle(), "Import to Portfolio");
  // The count comes from the run's recommendations, one for each ticker passed to journalRun, and
  // the tickers keep their order.
  EXPECT_EQ(confirmation->informativeText(),
            "This will import 2 recommendations from run RUN-A into your portfolio. Tickers: AAPL, MSFT.");
  auto *import = confirmation->findChild<QPushButton *>("runs_import_confirm");
  ASSERT_NE(import, nullptr);
  EXPECT_EQ(import->text(), "Import 2 recommendations");
  auto *cancel = confirmation->findChild<QPushButton *>("runs_import_cancel");
  ASSERT_NE(cancel, nullptr);
  cancel->click();
  // The box may be deleted through the event loop, so events are drained before the pane is asked
  // whether it still has one.
  drainEvents();
  EXPECT_EQ(paneOf(journal).importConfirmation(), nullptr);

  // Going back clears only the selected backtest. The run was never deselected, so it shows again.
  calls->onBack();
  EXPECT_FALSE(journal.research().selectedBacktestRun());
  EXPECT_EQ(paneOf(journal).shownContent(), RunsPaneContent::run);

  // The pending id goes as well as the run, so that the title below can come only from the
  // backtest.
  journal.research().selectedRunDetail.set(std::nullopt);
  journal.research().pendingRunDetailID.set(std::nullopt);
  BacktestSummary named = anonymous;
  named.runID = "BT-9";
  // The detail is made again for the new summary, this time with no run selected, so the record's
  // earlier callbacks are replaced by empty ones.
  journal.research().selectedBacktestRun.set(named);
  EXPECT_EQ(subtitleOf(journal), "BT-9");
  EXPECT_FALSE(calls->onBack) << "no run: no way back";
  EXPECT_FALSE(calls->onImport) << "no run: nothing to import";
  // With neither a backtest id nor a run to name, the subtitle falls back to the text of the empty
  // pane.
  journal.research().selectedBacktestRun.set(anonymous);
  EXPECT_EQ(subtitleOf(journal), "Select a run");
}

// Opens the confirmation directly, since without a run the detail gets no import callback. The
// import button must be absent altogether, not merely disabled.
TEST(RunsDetailPane, TheImportConfirmationWithoutARunOffersOnlyCancel) {
  JournalRig journal;
  paneOf(journal).showImportConfirmation();
  QMessageBox *confirmation = paneOf(journal).importConfirmation();
  ASSERT_NE(confirmation, nullptr);
  EXPECT_TRUE(confirmation->informativeText().isEmpty());
  EXPECT_EQ(confirmation->findChild<QPushButton *>("runs_import_confirm"), nullptr);
  EXPECT_NE(confirmation->findChild<QPushButton *>("runs_import_cancel"), nullptr);
  confirmation->reject();
  drainEvents();

  // The message counts recommendations, not distinct tickers: AAPL twice and TSLA once give 3, and
  // the repeated ticker is listed twice.
  RunDetail run = journalRun("RUN-T", {"AAPL", "AAPL", "TSLA"});
  EXPECT_EQ(importConfirmationMessage(run),
            "This will import 3 recommendations from run RUN-T into your portfolio. Tickers: AAPL, AAPL, TSLA.");
  EXPECT_EQ(importConfirmationButtonTitle(run), "Import 3 recommendations");
}

// No parts are passed to the rig, so the pane has to fill its result slots with the real views.
TEST(RunsDetailPane, EmptyResultSlotsGetTheBacktestAndComparisonViews) {
  JournalRig journal;
  RunDetail run = journalRun("RUN-B", {"AAPL"});
  // A strategy name is all that is changed on the backtest, and it is enough for the pane to treat
  // it as one that ran and give it a chart.
  run.backtest.strategyName = "Momentum";
  journal.research().selectedRunDetail.set(run);
  journal.research().runComparison.set(RunComparison{});
  // The comparison chart needs the compared run's record besides the comparison itself; with the
  // comparison alone only the diff is shown.
  journal.research().comparisonRunDetail.set(journalRun("RUN-A", {"AAPL"}));
  drainEvents();
  ASSERT_NE(journal.find("runs_backtest_chart"), nullptr);
  // The backtest slot is a holder with the chart view somewhere below it, whereas the comparison
  // chart checked next is itself the named widget, hence findChild here and a cast there.
  EXPECT_NE(journal.find("runs_backtest_chart")->findChild<BacktestChartView *>(), nullptr);
  ASSERT_NE(journal.find("runs_comparison_chart"), nullptr);
  EXPECT_NE(qobject_cast<RunComparisonChartView *>(journal.find("runs_comparison_chart")), nullptr);

  // The run stays selected, so the detail that now takes over the pane must still offer the way
  // back to it.
  journal.research().selectedBacktestRun.set(run.backtest);
  drainEvents();
  auto *detail = journal.find<BacktestDetailView>("backtest_detail_view");
  ASSERT_NE(detail, nullptr);
  EXPECT_NE(detail->findChild<QWidget *>("backtest_back_to_run"), nullptr) << "a run is open: both exits";
}

// Starts with a bare run, where the optional panels must be missing, then adds a backtest, alerts,
// a comparison and a compared record, checking which panels appear and whether the chart widget
// survives each rebuild.
TEST(RunsDetailPane, ConditionalPanelsOfTheRunStack) {
  JournalRig journal;
  RunDetail run = journalRun("RUN-A", {"AAPL"});
  journal.research().selectedRunDetail.set(run);
  EXPECT_EQ(journal.find("runs_backtest_chart"), nullptr) << "a run whose backtest did not run has no chart";
  EXPECT_EQ(journal.find("runs_alerts"), nullptr);
  EXPECT_EQ(journal.find("runs_comparison_panel"), nullptr);
  EXPECT_NE(journal.find("runs_actions"), nullptr);
  // Gathers the text of all labels in the panel, so the check does not depend on where the notice
  // sits among them.
  QStringList memory;
  for (const QLabel *label : journal.find("runs_decision_memory")->findChildren<QLabel *>())
    memory.push_back(label->text());
  EXPECT_TRUE(memory.contains("No decision records are attached to this run."));

  RunDetail tested = journalRun("RUN-B", {"AAPL"});
  tested.backtest.strategyName = "Momentum";
  // Seven alerts are two more than the panel lists; the comparison below requires the first five,
  // in their given order.
  for (int i = 1; i <= 7; ++i)
    tested.alerts.push_back(AlertItem{"al-" + std::to_string(i), "high", "Alert " + std::to_string(i), "body", "AAPL"});
  journal.research().selectedRunDetail.set(tested);
  // This pointer is kept to compare identity later: the same address after a rebuild means the
  // chart was moved over and not built again.
  QWidget *chart = paneOf(journal).backtestChartSlot();
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->objectName(), "runs_backtest_chart");
  QStringList alertTitles;
  for (const QLabel *label : journal.find("runs_alerts")->findChildren<QLabel *>())
    if (label->text().startsWith("Alert "))
      alertTitles.push_back(label->text());
  EXPECT_EQ(alertTitles, (QStringList{"Alert 1", "Alert 2", "Alert 3", "Alert 4", "Alert 5"}));

  // The chart is kept while its inputs stay equal, though the stack around it is rebuilt.
  journal.research().runComparison.set(RunComparison{});
  drainEvents();
  EXPECT_EQ(paneOf(journal).backtestChartSlot(), chart);
  EXPECT_NE(journal.find("runs_comparison_panel"), nullptr);
  EXPECT_EQ(journal.find("runs_comparison_chart"), nullptr) << "no compared record: only the diff";
  // Adding the compared record brings in the second chart, yet the backtest's inputs are
  // unchanged, so its chart must still be the same widget.
  journal.research().comparisonRunDetail.set(journalRun("RUN-A", {"AAPL"}));
  drainEvents();
  EXPECT_NE(journal.find("runs_comparison_chart"), nullptr);
  EXPECT_EQ(paneOf(journal).backtestChartSlot(), chart);

  // Both the total return and the run id differ from the run before, so this shows that changed
  // inputs replace the chart, not which of the two decides it.
  RunDetail other = tested;
  other.backtest.totalReturn = 4.5;
  other.runID = "RUN-C";
  journal.research().selectedRunDetail.set(other);
  drainEvents();
  ASSERT_NE(paneOf(journal).backtestChartSlot(), nullptr);
  EXPECT_NE(paneOf(journal).backtestChartSlot(), chart) << "new inputs, new chart";
}

// Follows one choice through the picker: none, the open run itself, another run, then that other
// run being opened. Compare is enabled only while the choice names a run other than the open one.
TEST(RunsActions, CompareNeedsAnotherRunAndThePickerOffersTwelve) {
  JournalRig journal;
  std::vector<RunSummary> runs;
  for (int i = 1; i <= 14; ++i)
    runs.push_back(journalSummary("RUN-" + std::to_string(i), {"AAPL"}));
  journal.research().runs.set(runs);
  journal.research().selectedRunDetail.set(journalRun("RUN-1", {"AAPL"}));
  RunActionsRow *actions = paneOf(journal).actions();
  ASSERT_NE(actions, nullptr);
  // Captures the actions pointer by reference, so it reads whichever row was fetched last. The
  // cast is unchecked and relies on the button's effect being an opacity effect.
  const auto opacity = [&] {
    return static_cast<QGraphicsOpacityEffect *>(actions->compareButton()->graphicsEffect())->opacity();
  };
  EXPECT_TRUE(actions->picker()->text().startsWith("Select comparison run"));
  EXPECT_FALSE(actions->compareButton()->isEnabled());
  EXPECT_EQ(opacity(), 0.5);

  const QList<QAction *> items = actions->pickerMenu()->actions();
  // Fourteen runs are offered but the menu stops at twelve. The clearing item takes index 0, so
  // index i holds RUN-i, index 12 is RUN-12, and RUN-13 and RUN-14 are left out.
  ASSERT_EQ(items.size(), 13) << "the clearing item and the first twelve runs";
  EXPECT_EQ(items[0]->text(), "Select comparison run");
  EXPECT_EQ(items[12]->data().toString(), "RUN-12");

  items[1]->trigger(); // the selected run itself
  EXPECT_EQ(journal.research().selectedComparisonRunID(), "RUN-1");
  // The row is fetched through the pane again after each change of state, because the old pointer
  // may belong to a row that has been replaced. The choice itself is stored even though Compare
  // stays disabled.
  EXPECT_FALSE(paneOf(journal).actions()->compareButton()->isEnabled());
  paneOf(journal).actions()->pickerMenu()->actions()[3]->trigger();
  actions = paneOf(journal).actions();
  EXPECT_TRUE(actions->picker()->text().startsWith("RUN-3"));
  EXPECT_TRUE(actions->compareButton()->isEnabled());
  EXPECT_EQ(opacity(), 1.0);

  // The choice survives opening another run; it disables Compare only when it is that run.
  journal.research().selectedRunDetail.set(journalRun("RUN-3", {"AAPL"}));
  actions = paneOf(journal).actions();
  EXPECT_TRUE(actions->picker()->text().startsWith("RUN-3"));
  EXPECT_FALSE(actions->compareButton()->isEnabled());
  // Index 0 is the clearing item: it resets the choice to no value, not to an empty id.
  actions->pickerMenu()->actions()[0]->trigger();
  EXPECT_EQ(journal.research().selectedComparisonRunID(), std::nullopt);

  // A run id is shown as it is: an ampersand is no mnemonic marker.
  journal.research().runs.set({journalSummary("R&D", {"AAPL"})});
  actions = paneOf(journal).actions();
  QAction *ampersand = actions->pickerMenu()->actions().at(1);
  // Qt menus and buttons take a single ampersand as a shortcut marker and show a doubled one as a
  // plain ampersand. Only the displayed text is doubled; the id stored below must keep its single
  // one.
  EXPECT_EQ(ampersand->text(), "R&&D");
  ampersand->trigger();
  EXPECT_EQ(journal.research().selectedComparisonRunID(), "R&D");
  EXPECT_TRUE(paneOf(journal).actions()->picker()->text().startsWith("R&&D"));
}

// The shortcut writes the draft's ticker and then leaves the journal for the portfolio. Both
// effects are checked, once with recommendations and once without.
TEST(RunsActions, ThePaperShortcutDraftsTheFirstTickerOrNothing) {
  JournalRig journal;
  // An old ticker is planted so that a click which failed to write the draft would be noticed.
  journal.coordinator->setManualOrderTicker("OLD");
  journal.research().selectedRunDetail.set(journalRun("RUN-A", {"MSFT", "AAPL"}));
  auto *paper = journal.find<PremiumButton>("import_to_portfolio");
  ASSERT_NE(paper, nullptr);
  EXPECT_EQ(paper->text(), "Review in paper portfolio");
  EXPECT_EQ(paper->toolTip(), "Opens a paper order draft. No order is placed automatically.");
  paper->click();
  // MSFT is first in the run though not in the alphabet, so this shows the run's own order is
  // used.
  EXPECT_EQ(journal.coordinator->manualOrderTicker(), "MSFT");
  EXPECT_EQ(journal.coordinator->selectedSidebar(), SidebarItem::portfolio);

  // The first click already moved to the portfolio, so the sidebar is put back; otherwise the last
  // check would pass without a second move.
  journal.coordinator->selectedSidebar.set(SidebarItem::runs);
  journal.research().selectedRunDetail.set(journalRun("RUN-E", {}));
  journal.find<PremiumButton>("import_to_portfolio")->click();
  // A run without recommendations must clear the ticker, as keeping MSFT would draft an order for
  // the previous run.
  EXPECT_EQ(journal.coordinator->manualOrderTicker(), "");
  EXPECT_EQ(journal.coordinator->selectedSidebar(), SidebarItem::portfolio);
}

// Clicks the four export buttons in turn and checks the file name each one suggests, cancelling
// each save so that no destination is ever chosen.
TEST(RunsActions, EachExportButtonAsksWhereToSaveItsDocument) {
  struct Case {
    const char *identifier;
    const char *title;
    const char *suggested;
  };
  const std::vector<Case> cases = {
      {"export_run_excel", "Export CSV", "run_RUN-A.csv"},
      {"export_run_memo", "Export Memo", "run_RUN-A_memo.md"},
      {"export_run_audit_bundle", "Audit JSON", "run_RUN-A_audit.json"},
      {"export_run_diagnostics", "Export Diagnostics", "diagnostics_RUN-A.json"},
  };
  JournalRig journal;
  journal.rig.research->importRuns({journalRun("RUN-A", {"AAPL"})});
  journal.research().selectedRunDetail.set(journalRun("RUN-A", {"AAPL"}));
  for (const Case &c : cases) {
    auto *button = journal.find<PremiumButton>(c.identifier);
    ASSERT_NE(button, nullptr) << c.identifier;
    EXPECT_EQ(button->text(), c.title);
    EXPECT_FALSE(button->toolTip().isEmpty());
    button->click();
    // The save request may arrive only after the click has returned, so the test runs events until
    // one is open before reading it.
    ASSERT_TRUE(runUntil([&] { return !journal.dialogs->openSaves.empty(); })) << c.identifier;
    EXPECT_EQ(journal.dialogs->openSaves.front().suggestedName, c.suggested);
    // Ends the save with no path. It also removes the request from the front of the list, so the
    // next button's wait cannot be satisfied by this one.
    journal.dialogs->finishSave(std::nullopt);
  }
}

} // namespace
} // namespace lv
