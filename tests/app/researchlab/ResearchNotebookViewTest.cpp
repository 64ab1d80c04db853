// The decisions tab offscreen: first launch, choosing runs, the save checks, observations, the export,
// the factor experiment panel, and the lab's tabs.
#include "app/researchlab/FactorExperimentPanel.hpp"
#include "app/researchlab/LabLineList.hpp"
#include "app/researchlab/ResearchLabText.hpp"
#include "app/researchlab/ResearchLabView.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "tests/app/researchlab/ResearchLabRig.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace lv {
namespace {

using testing::itemsOf;
using testing::labControl;
using testing::pick;
using testing::ResearchLabRig;
using testing::typeInto;

// Texts come back top to bottom as the list shows them, so the tests below can check the order of
// records as well as their wording.
QStringList recordLines(ResearchNotebookView &view) { return view.recordList()->texts(); }

// A hidden line counts as no error, whatever text it still holds. isVisible() is false while a
// parent is hidden too, so the answer means something only for a screen that has been shown, as
// rig.screen() does.
QString errorText(ResearchNotebookView &view) {
  return view.errorLine()->isVisible() ? view.errorLine()->text() : QString();
}

// The click may only start a coordinator task, so settle() runs the event loop until no task is
// active; checks made straight after a press see the finished result. The title must exist, since
// labControl() returns null after reporting a missing one. Qt ignores click() on a disabled
// button.
void press(ResearchLabRig &rig, QWidget &root, const QString &title) {
  labControl<QPushButton>(root, title)->click();
  rig.settle();
}

TEST(ResearchLab, ThreeTabsWithTheirSymbolsAndTheDecisionsTabFirst) {
  ResearchLabRig rig;
  ResearchLabView lab(*rig.coordinator);
  QTabWidget *tabs = lab.tabs();
  ASSERT_EQ(tabs->count(), 3);
  EXPECT_EQ(tabs->tabText(0), "Decisions && evidence") << "a doubled ampersand shows one and makes no mnemonic";
  EXPECT_EQ(tabs->tabText(1), "Selection");
  EXPECT_EQ(tabs->tabText(2), "Price briefs");
  EXPECT_EQ(tabs->currentIndex(), 0);
  EXPECT_EQ(tabs->widget(0), lab.notebook());
  for (int index = 0; index < 3; ++index)
    EXPECT_FALSE(tabs->tabIcon(index).isNull()) << index;
}

// The data folder is shared by the whole test program, but the rig's constructor removes the
// notebook file and the run folder, so this really starts from nothing, whichever tests ran
// before.
TEST(ResearchLab, FirstLaunchShowsEmptyListsAndOnlyTheChoosePrompts) {
  ResearchLabRig rig;
  const auto view = rig.screen();
  EXPECT_EQ(errorText(*view), "");
  EXPECT_EQ(itemsOf(*view, "Frozen selection run"), QStringList{"Choose a saved run"});
  EXPECT_TRUE(itemsOf(*view, "Company").isEmpty());
  EXPECT_EQ(itemsOf(*view, "Protocol"), QStringList{"Choose"});
  EXPECT_EQ(itemsOf(*view, "Documented action"), (QStringList{"Observe", "Reject", "Review", "Paper follow-up"}));
  EXPECT_TRUE(recordLines(*view).isEmpty());
  EXPECT_TRUE(view->factorPanel()->trialList()->texts().isEmpty());
  // Both buttons need something chosen first: with no protocol and no run in the pickers they stay
  // disabled.
  EXPECT_FALSE(labControl<QPushButton>(*view, "Import evaluation rows JSON")->isEnabled());
  EXPECT_FALSE(labControl<QPushButton>(*view, "Investigate sourced snapshot")->isEnabled());
  EXPECT_FALSE(std::filesystem::exists(testing::labNotebookFile())) << "showing the screen creates nothing";
}

TEST(ResearchLab, ChoosingARunFillsTheCompanyAndQuestionAndDropsTheReports) {
  ResearchLabRig rig;
  // labSavedRun() fills up to five tickers, so this run holds AAA, BBB, ZZA, ZZB and ZZC, which is
  // the company list expected further down.
  const SelectionRun older = testing::labSavedRun(1, {"AAA", "BBB"}, "Older question?", "2024-06-01T00:00:00Z");
  const SelectionRun newer = testing::labSavedRun(2, {"CCC", "DDD", "EEE"}, "Newer question?",
                                                  "2024-07-01T00:00:00Z");
  rig.save(older);
  rig.save(newer);
  const auto view = rig.screen();
  // The older run was saved first, yet the newer one is listed first: the picker goes by creation
  // time, with the prompt kept on top.
  EXPECT_EQ(itemsOf(*view, "Frozen selection run"),
            (QStringList{"Choose a saved run", QString::fromStdString(researchRunLabel(newer)),
                         QString::fromStdString(researchRunLabel(older))}));
  // The date in the label is the one given to the snapshots, 2024-05-01, and not the run's
  // creation on 2024-07-01.
  EXPECT_EQ(researchRunLabel(newer), "2024-05-01 \u00b7 Newer question? \u00b7 " + newer.status);

  ResearchLabController &lab = view->controller();
  // Both are put in place before a run is picked, because the pick must treat them differently:
  // the typed conclusion survives it, while reports gathered for the earlier choice are dropped.
  typeInto(*view, "Conclusion / mechanism", "Margins hold.");
  lab.reports.push_back(AgentResearchReport{});
  pick(*view, "Frozen selection run", QString::fromStdString(researchRunLabel(older)));
  EXPECT_EQ(lab.runID, older.id);
  EXPECT_EQ(lab.ticker, "AAA");
  EXPECT_EQ(itemsOf(*view, "Company"), (QStringList{"AAA", "BBB", "ZZA", "ZZB", "ZZC"}));
  EXPECT_EQ(labControl<QComboBox>(*view, "Company")->currentText(), "AAA");
  EXPECT_EQ(labControl<QLineEdit>(*view, "Research question")->text(), "Older question?");
  EXPECT_TRUE(lab.reports.empty());
  EXPECT_EQ(labControl<QPlainTextEdit>(*view, "Conclusion / mechanism")->toPlainText(), "Margins hold.");

  pick(*view, "Company", "BBB");
  EXPECT_EQ(lab.ticker, "BBB");
  // Going back to the prompt undoes the choice: run, ticker, question and company list are all
  // emptied, so nothing of the old run can be saved by mistake.
  pick(*view, "Frozen selection run", "Choose a saved run");
  EXPECT_EQ(lab.runID, "");
  EXPECT_EQ(lab.ticker, "");
  EXPECT_EQ(lab.question, "");
  EXPECT_TRUE(itemsOf(*view, "Company").isEmpty());
}

// Each refused save below satisfies one more check than the last, which pins their order: a chosen
// run, then a conclusion and invalidation that are not empty, then a question that is not blank.
TEST(ResearchLab, SaveDecisionChecksInOrderThenStoresANewThesisFirst) {
  ResearchLabRig rig;
  // The thesis takes its creation time from the rig's clock, so fixing the clock makes the stored
  // timestamp exact.
  rig.base.clock->setWall(*parseIso8601(std::string("2025-03-01T14:05:09Z")));
  const SelectionRun run = testing::labSavedRun(3, {"AAA", "BBB"}, "Which hold up?");
  rig.save(run);
  const auto view = rig.screen();

  press(rig, *view, "Save decision");
  EXPECT_EQ(errorText(*view), "Choose a frozen run first.");
  pick(*view, "Frozen selection run", QString::fromStdString(researchRunLabel(run)));
  // Only the invalidation is typed, so the conclusion is still empty and the second check has to
  // refuse.
  typeInto(*view, "What would invalidate this thesis?", "Margins fall.");
  press(rig, *view, "Save decision");
  EXPECT_EQ(errorText(*view), "Document a conclusion and invalidation condition.");
  // The blanks tell the two checks apart: a single space counts as a conclusion, but a question of
  // two spaces counts as missing.
  typeInto(*view, "Research question", "  ");
  typeInto(*view, "Conclusion / mechanism", " ");
  press(rig, *view, "Save decision");
  EXPECT_EQ(errorText(*view), "Provide a research question and universe.") << "a conclusion of one space passes the screen";
  // Three saves have been refused by now and none of them may have created the file.
  EXPECT_FALSE(std::filesystem::exists(testing::labNotebookFile()));

  typeInto(*view, "Research question", "Do margins hold?");
  pick(*view, "Documented action", "Review");
  press(rig, *view, "Save decision");
  EXPECT_EQ(errorText(*view), "");
  // A later time for the second thesis lets the stored order and the lines shown be told apart by
  // date.
  rig.base.clock->setWall(*parseIso8601(std::string("2025-03-02T08:00:00Z")));
  typeInto(*view, "Research question", "Second question?");
  press(rig, *view, "Save decision");

  // A separate store reads the file again, so these checks cover what reached the disk and not
  // what the view holds in memory.
  const ResearchNotebookArchive stored = ResearchNotebookStore(testing::labNotebookFile()).load();
  ASSERT_EQ(stored.theses.size(), 2u);
  // New theses go to the front, so the one saved first is now at index 1.
  const ResearchThesis &first = stored.theses[1];
  EXPECT_EQ(first.question, "Do margins hold?");
  EXPECT_EQ(first.createdAt, "2025-03-01T14:05:09Z");
  EXPECT_EQ(first.mode, "selection");
  EXPECT_EQ(first.universe, run.request.tickers);
  EXPECT_EQ(first.selectionRunID, run.id);
  EXPECT_EQ(first.conclusion, " ");
  EXPECT_EQ(first.invalidation, "Margins fall.");
  EXPECT_EQ(first.action, "Review");
  EXPECT_EQ(first.status, "documented hypothesis");
  // A UUID in text form has 36 characters: 32 hex digits and 4 hyphens.
  EXPECT_EQ(first.id.size(), 36u);
  EXPECT_NE(first.id, stored.theses[0].id);
  // Each thesis takes three lines: question, conclusion, then invalidation with action and time.
  // The conclusion of one space still gets its own line.
  EXPECT_EQ(recordLines(*view),
            (QStringList{"Second question?", " ", "Invalidation: Margins fall. \u00b7 action: Review \u00b7 2025-03-02T08:00:00Z",
                         "Do margins hold?", " ", "Invalidation: Margins fall. \u00b7 action: Review \u00b7 2025-03-01T14:05:09Z"}));
  EXPECT_EQ(labControl<QLineEdit>(*view, "Research question")->text(), "Second question?") << "the form keeps its text";
}

TEST(ResearchLab, ObservationLinesShowReturnsOnlyWithAnExitPrice) {
  ResearchLabRig rig;
  // The observations are written through a store before the screen exists, so its first reload has
  // to pick them up from the file.
  ResearchNotebookStore notebook(testing::labNotebookFile());
  PaperObservation pending{"O-1", "RUN-1", "AAA", "2025-01-01T00:00:00Z", 100, std::nullopt, std::nullopt,
                           std::nullopt, "pending", "Horizon matures later."};
  // The copies keep the id O-1, so the list expected below also shows that the notebook keeps
  // observations with equal ids.
  PaperObservation noBenchmark = pending;
  noBenchmark.exitPrice = 110;
  noBenchmark.status = "measured";
  noBenchmark.detail = "Observed.";
  // A return on a benchmark entry of 0 would divide by zero, so the line must say unavailable
  // although both benchmark prices are present.
  PaperObservation zeroBenchmark = noBenchmark;
  zeroBenchmark.benchmarkEntry = 0;
  zeroBenchmark.benchmarkExit = 5;
  PaperObservation both = noBenchmark;
  both.benchmarkEntry = 200;
  both.benchmarkExit = 190;
  for (const PaperObservation &observation : {pending, noBenchmark, zeroBenchmark, both})
    notebook.addObservation(observation);
  const auto view = rig.screen();
  // Observations appear in the order they were added, unlike theses. The pending one has no exit
  // price and gets one line, the others two. The returns are 110 / 100 - 1 = 10% and 190 / 200 - 1
  // = -5%.
  EXPECT_EQ(recordLines(*view),
            (QStringList{"AAA \u00b7 pending \u00b7 Horizon matures later.", "AAA \u00b7 measured \u00b7 Observed.",
                         "Observed price return: 10%; benchmark: unavailable", "AAA \u00b7 measured \u00b7 Observed.",
                         "Observed price return: 10%; benchmark: unavailable", "AAA \u00b7 measured \u00b7 Observed.",
                         "Observed price return: 10%; benchmark: -5%"}));
}

TEST(ResearchLab, AHorizonObservationFromTheRecordedChartIsListedAfterReloadAndRestart) {
  ResearchLabRig rig;
  rig.base.clock->setWall(dateFromUnixSeconds(1756209600)); // the day after the recorded chart ends
  SelectionRun run = testing::labSavedRun(4, {"AAPL"}, "Does Apple hold?");
  // AAPL was the ticker given, with fillers after it, so the first snapshot is taken as its own.
  // Its close is moved to 2025-02-25; six months on is 2025-08-25, the last day of the recorded
  // chart, which lets the observation come out measured instead of pending.
  for (SelectionFact &fact : run.snapshots[0].facts)
    if (fact.conceptName == "close") {
      fact.periodEnd = "2025-02-25";
      fact.value = 247.04;
    }
  run.request.horizonMonths = 6;
  // The engine runs again so that the results belong to the edited close and horizon; id and
  // creation time are passed on, so it remains the same run.
  run = SelectionEngine::run(run.request, run.snapshots, run.id, *parseIso8601(run.createdAt), false);
  rig.save(run);
  auto view = rig.screen();
  press(rig, *view, "Record horizon observation");
  EXPECT_EQ(errorText(*view), "Choose a saved run.");

  pick(*view, "Frozen selection run", QString::fromStdString(researchRunLabel(run)));
  press(rig, *view, "Record horizon observation");
  ASSERT_EQ(errorText(*view), "");
  const ResearchNotebookArchive stored = ResearchNotebookStore(testing::labNotebookFile()).load();
  ASSERT_EQ(stored.observations.size(), 1u);
  const PaperObservation &observed = stored.observations[0];
  EXPECT_EQ(observed.status, "measured");
  EXPECT_EQ(observed.entryPrice, 247.04);
  // The return line exists only with an exit price, and the next statement dereferences it, so the
  // test must stop here if a price is missing.
  ASSERT_TRUE(observed.exitPrice && observed.benchmarkEntry && observed.benchmarkExit);
  const std::string line = *observationReturnLine(observed);
  EXPECT_EQ(recordLines(*view).last().toStdString(), line);
  // Together these two checks say that the benchmark part is there and holds a figure, without
  // fixing the number itself.
  EXPECT_NE(line.find("; benchmark: "), std::string::npos);
  EXPECT_EQ(line.find("unavailable"), std::string::npos);

  // The view was built on a reference to the coordinator that restart() destroys, so it has to go
  // first. The new screen can then get the line only from the saved file.
  view.reset();
  rig.restart();
  view = rig.screen();
  EXPECT_EQ(recordLines(*view).last().toStdString(), line);
}

TEST(ResearchLab, AVersionTwoNotebookShowsTheSchemaErrorAndLoadsNoRuns) {
  ResearchLabRig rig;
  // A valid run is on disk, so the empty picker below shows that the reload stopped at the
  // notebook's error and not that there was nothing to list.
  rig.save(testing::labSavedRun(5, {"AAA"}, "Q?"));
  writeFileAtomically(testing::labNotebookFile(),
                      R"({"version":2,"theses":[],"protocols":[],"trials":[],"observations":[]})");
  const auto view = rig.screen();
  EXPECT_EQ(errorText(*view), "Selection archive failed verification: unsupported notebook schema");
  EXPECT_EQ(itemsOf(*view, "Frozen selection run"), QStringList{"Choose a saved run"});
}

TEST(ResearchLab, ExportWritesTheNotebookBytesAndACancelWritesNothing) {
  ResearchLabRig rig;
  const SelectionRun run = testing::labSavedRun(5, {"AAA"}, "Q?");
  rig.save(run);
  const auto view = rig.screen();
  pick(*view, "Frozen selection run", QString::fromStdString(researchRunLabel(run)));
  typeInto(*view, "Conclusion / mechanism", "Because.");
  typeInto(*view, "What would invalidate this thesis?", "Losses.");
  // Two presses on an unchanged form store two theses, which the count of the exported file
  // confirms at the end.
  press(rig, *view, "Save decision");
  press(rig, *view, "Save decision");
  // This leaves a known message on the error line, so that the exports below show whether they
  // touch it.
  pick(*view, "Frozen selection run", "Choose a saved run");
  press(rig, *view, "Save decision");
  ASSERT_EQ(errorText(*view), "Choose a frozen run first.");

  testing::TempFolder out;
  const std::filesystem::path target = out.path / "chosen.json";
  // An empty answer stands for a file panel the user cancelled.
  rig.dialogs->answers = {std::nullopt};
  press(rig, *view, "Export notebook JSON");
  EXPECT_TRUE(std::filesystem::is_empty(out.path));
  EXPECT_EQ(rig.dialogs->suggestedNames, std::vector<QString>{"research-notebook.json"});
  EXPECT_EQ(rig.dialogs->filters, std::vector<QString>{QString()}) << "no file type is imposed";
  rig.dialogs->answers = {QString::fromStdString(target.string())};
  press(rig, *view, "Export notebook JSON");
  EXPECT_EQ(readFile(target), readFile(testing::labNotebookFile()));
  EXPECT_EQ(errorText(*view), "Choose a frozen run first.") << "a successful export leaves the error line";
  const ResearchNotebookArchive exported = decodeJsonText<ResearchNotebookArchive>(readFile(target));
  EXPECT_EQ(exported.theses.size(), 2u);

  // A path below a regular file can never be opened for writing, so this export fails on any
  // machine and under any user, which a folder without write permission would not guarantee.
  writeFileAtomically(out.path / "plain-file", "x");
  rig.dialogs->answers = {QString::fromStdString((out.path / "plain-file" / "notebook.json").string())};
  press(rig, *view, "Export notebook JSON");
  EXPECT_NE(errorText(*view), "Choose a frozen run first.");
  EXPECT_NE(errorText(*view), "");

  // Choosing the run again is enough for a valid save, because the conclusion and invalidation
  // typed earlier are still in the form.
  pick(*view, "Frozen selection run", QString::fromStdString(researchRunLabel(run)));
  press(rig, *view, "Save decision");
  EXPECT_EQ(errorText(*view), "") << "the next operation clears the error line";
}

TEST(LabLineList, LongLinesWrapAgainAtEachWidthAndKeepTheirOrder) {
  LabLineList list;
  list.resize(600, 10);
  list.show(); // a hidden widget gets its resize events only when shown
  const QString sentence = QString("The margin held through the cycle and the filings show it. ").repeated(6);
  list.setLines({{"Short", LabLineStyle::bold, 0}, {sentence, LabLineStyle::body, 0}, {"Tail", LabLineStyle::caption, 8}});
  // The list sets its own height to fit its lines, and the heights are read right after each
  // change, with no event loop in between.
  const int wide = list.height();
  list.resize(200, list.height());
  const int narrow = list.height();
  EXPECT_GT(narrow, wide) << "the long line takes more rows when narrow";
  // Back at the first width the height must be the first one again; a list that only ever grew
  // would fail here.
  list.resize(600, list.height());
  EXPECT_EQ(list.height(), wide);
  list.setLines({{"Short", LabLineStyle::bold, 0}, {"Tail", LabLineStyle::caption, 8}});
  EXPECT_LT(list.height(), wide);
  EXPECT_EQ(list.texts(), (QStringList{"Short", "Tail"}));
}

// Return in a one-line entry presses its form's button where that is cheap to undo or repeat: the
// research question saves the decision; a protocol, once frozen, cannot change, so its fields leave
// the freeze to its button.
TEST(ResearchLab, ReturnInAOneLineEntryPressesItsFormsButtonOnlyWhereCheap) {
  // Widgets are looked up by object name; presses is the number of button clicks that one Return
  // may cause.
  const struct Case {
    const char *what;
    const char *entry;
    const char *action;
    int presses;
  } cases[] = {
      {"research question", "lab_research_question", "lab_save_decision", 1},
      {"hypothesis", "lab_hypothesis", "lab_freeze_protocol", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ResearchLabRig rig;
    const auto view = rig.screen();
    auto *entry = view->findChild<QLineEdit *>(QString::fromLatin1(c.entry));
    auto *action = view->findChild<QPushButton *>(QString::fromLatin1(c.action));
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(action, nullptr);
    // Both must be usable, or a count of 0 could come from a button that was unable to react and
    // the hypothesis case would prove nothing.
    ASSERT_TRUE(entry->isVisible());
    ASSERT_TRUE(action->isVisible() && action->isEnabled());
    // The spy counts the clicks themselves, so the case holds even though the save is refused for
    // want of a chosen run.
    QSignalSpy clicks(action, &QAbstractButton::clicked);
    entry->setFocus(Qt::TabFocusReason);
    QTest::keyClick(entry, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), c.presses);
    // A click may have started a task, which has to end before the rig and its coordinator are
    // destroyed.
    rig.settle();
  }
}

} // namespace
} // namespace lv
