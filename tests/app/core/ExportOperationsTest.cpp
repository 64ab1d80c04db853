// The coordinator's exports against a real run archive in a scratch folder and a scripted save panel.
#include "tests/app/core/CoordinatorRig.hpp"
#include "tests/app/core/DesktopFakes.hpp"

#include "app/core/AppCoordinatorExport.hpp"
#include "core/export/NativeExportService.hpp"
#include "core/foundation/Files.hpp"
#include "core/research/ResearchRunRecords.hpp"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace lv {
namespace {

using namespace lv::testing;

// Builds a run with one buy recommendation, no evaluated portfolio and no backtest, so the
// encoders meet those empty sections too. Just the id varies, which lets a test store the same
// content under an awkward name.
RunDetail exportSampleRun(std::string id) {
  RunDetail detail;
  detail.runID = std::move(id);
  detail.createdAt = "2025-08-01T10:00:00Z";
  detail.request.tickers = {"AAPL"};
  Recommendation recommendation;
  recommendation.id = "rec-AAPL";
  recommendation.ticker = "AAPL";
  recommendation.action = RecommendationAction::buy;
  recommendation.quantity = 3;
  recommendation.currentPrice = 228.5;
  recommendation.reasoning = "closes rose";
  detail.recommendations = {recommendation};
  detail.notes = {"note one"};
  detail.llmProvider = "On-device";
  detail.llmModel = "model-a";
  // Reads `createdAt` back from `detail`, so that field has to be filled in before this line.
  detail.portfolioSnapshot = PortfolioSnapshot::notEvaluated(detail.createdAt);
  detail.backtest = notRunBacktestSummary();
  return detail;
}

// Member order matters: `coordinator` comes last and is destroyed first, while the rig whose
// `this` its executor and environment callbacks capture still exists. `dialogs` is shared, so a
// test can go on answering panels after resetting the coordinator.
struct ExportRig {
  CoordinatorRig rig;
  std::shared_ptr<ScriptedFileDialogs> dialogs = std::make_shared<ScriptedFileDialogs>();
  std::unique_ptr<AppCoordinator> coordinator;

  // The coordinator is built without starting immediately. Passing false leaves `fileDialogs` as
  // AppDependencies sets it, so `dialogs` then records nothing.
  explicit ExportRig(bool scriptedDialogs = true) {
    AppDependencies deps = rig.dependencies();
    if (scriptedDialogs)
      deps.fileDialogs = dialogs;
    coordinator = std::make_unique<AppCoordinator>(false, std::move(deps));
  }

  // Spawns the operation on the coordinator's own tasks and turns the event loop until it ends;
  // false means it did not end within the ten seconds runUntil allows. An ended operation may
  // still have an open panel, since a test answers that later through finishSave().
  bool run(Async<void> operation) {
    auto done = std::make_shared<bool>(false);
    // The task and the flag are parameters, not captures, because a coroutine copies its
    // parameters into its frame, while captures would go with this lambda when run() returns. The
    // shared flag likewise stays valid if the task outlasts a timed-out wait.
    const auto wrap = [](Async<void> task, std::shared_ptr<bool> flag) -> Async<void> {
      co_await std::move(task);
      *flag = true;
    };
    coordinator->tasks().spawn(wrap(std::move(operation), done));
    return runUntil([&] { return *done; });
  }

  QString chosen(const std::string &name) const { return QString::fromStdString((rig.folder.path / name).string()); }
};

using RunExport = std::function<Async<void>(AppCoordinator &, std::string)>;

// One run export with its expected results: `prefix` starts the failure toast, `suggested` and
// `extension` are what the panel receives, and `encode` produces the text the file must hold.
struct RunExportCase {
  const char *what;
  RunExport operation;
  std::string prefix;
  std::string suggested; // for the run "RUN-A"
  std::string extension;
  std::function<std::string(const RunDetail &)> encode;
};

// Both the missing-run test and the writing test loop over this table, so a row added here is
// checked for failure and success alike.
std::vector<RunExportCase> runExportCases() {
  return {
      {"csv", exportRunToCSV, "Export failed: ", "run_RUN-A.csv", "csv", NativeExportService::runCSV},
      {"memo", exportRunMemoMarkdown, "Memo export failed: ", "run_RUN-A_memo.md", "md", NativeExportService::memo},
      {"audit", exportRunAuditBundle, "Audit bundle export failed: ", "run_RUN-A_audit.json", "json",
       [](const RunDetail &run) { return NativeExportService::json(run); }},
      {"diagnostics", exportRunDiagnostics, "Diagnostics export failed: ", "diagnostics_RUN-A.json", "json",
       NativeExportService::diagnostics},
  };
}

// Nothing is imported, so the lookup of RUN-Z fails. For the csv row the whole toast reads "Export
// failed: Research run RUN-Z was not found in native history."
TEST(CoordinatorExports, AMissingRunToastsTheOperationsPrefixAndOpensNoPanel) {
  for (const RunExportCase &c : runExportCases()) {
    ExportRig setup;
    // True even though the export fails: the failure has to end as a toast, with the task still
    // running to its end.
    ASSERT_TRUE(setup.run(c.operation(*setup.coordinator, "RUN-Z"))) << c.what;
    EXPECT_EQ(setup.coordinator->toast(),
              (ToastState{c.prefix + "Research run RUN-Z was not found in native history.", ToastType::error}))
        << c.what;
    EXPECT_TRUE(setup.dialogs->openSaves.empty()) << c.what;
  }
}

TEST(CoordinatorExports, EachRunExportWritesItsDocumentWhereTheUserChose) {
  for (const RunExportCase &c : runExportCases()) {
    ExportRig setup;
    const RunDetail stored = exportSampleRun("RUN-A");
    setup.rig.research->importRuns({stored});
    ASSERT_TRUE(setup.run(c.operation(*setup.coordinator, "RUN-A"))) << c.what;
    ASSERT_EQ(setup.dialogs->openSaves.size(), 1u) << c.what;
    EXPECT_EQ(setup.dialogs->openSaves.front().suggestedName.toStdString(), c.suggested) << c.what;
    EXPECT_EQ(setup.dialogs->openSaves.front().extension.toStdString(), c.extension) << c.what;
    // The operation has ended but its panel is still open, so success must not be announced yet.
    EXPECT_FALSE(setup.coordinator->toast()) << c.what;

    // finishSave() runs the panel's callback inline, so the toast and the file can be checked next
    // without turning the event loop.
    ASSERT_TRUE(setup.dialogs->finishSave(setup.chosen("picked." + c.extension)));
    EXPECT_EQ(setup.coordinator->toast(), (ToastState{"Exported to picked." + c.extension, ToastType::success, "picked." + c.extension}))
        << c.what;
    // The expected text is encoded from the run as the archive returns it, not from `stored`, so
    // the comparison does not depend on storage giving back an identical record.
    const RunDetail reread = setup.rig.research->detail("RUN-A");
    EXPECT_EQ(readFile(setup.rig.folder.path / ("picked." + c.extension)), c.encode(reread)) << c.what;
  }
}

TEST(CoordinatorExports, CancelWritesNothingAndAFailedWriteToastsSaveFailed) {
  ExportRig setup;
  setup.coordinator->portfolioStore.portfolio.set(PortfolioSnapshot{});
  ASSERT_TRUE(setup.run(exportPortfolioToCSV(*setup.coordinator)));
  ASSERT_EQ(setup.dialogs->openSaves.size(), 1u);
  EXPECT_EQ(setup.dialogs->openSaves.front().suggestedName, QStringLiteral("paper-portfolio.csv"));
  // Cancelling is not a failure: it must leave neither a toast nor a file under the suggested
  // name.
  ASSERT_TRUE(setup.dialogs->finishSave(std::nullopt));
  EXPECT_FALSE(setup.coordinator->toast());
  EXPECT_FALSE(std::filesystem::exists(setup.rig.folder.path / "paper-portfolio.csv"));

  // Tests run as root, so a read-only folder would not stop the write; a regular file in the path does.
  { std::ofstream(setup.rig.folder.path / "plain-file") << "x"; }
  ASSERT_TRUE(setup.run(exportPortfolioToCSV(*setup.coordinator)));
  // Saving here needs `plain-file` to be a folder, so creating the parent fails, and the toast
  // names that parent rather than paper.csv.
  ASSERT_TRUE(setup.dialogs->finishSave(setup.chosen("plain-file/paper.csv")));
  EXPECT_EQ(setup.coordinator->toast(),
            (ToastState{"Save failed: Could not create the folder " + (setup.rig.folder.path / "plain-file").string() + ".",
                        ToastType::error}));
  EXPECT_EQ(readFile(setup.rig.folder.path / "plain-file"), "x");
}

TEST(CoordinatorExports, TheEmptyPortfolioIsWrittenUnderTheChosenNameEvenAfterTheCoordinatorWent) {
  ExportRig setup;
  PortfolioSnapshot empty;
  empty.updatedAt = "2025-08-25T20:00:00Z";
  setup.coordinator->portfolioStore.portfolio.set(empty);
  ASSERT_TRUE(setup.run(exportPortfolioToCSV(*setup.coordinator)));
  // The second export starts while the first panel is unanswered. finishSave() takes the oldest
  // first, so renamed.csv answers the first call and after.csv the second.
  ASSERT_TRUE(setup.run(exportPortfolioToCSV(*setup.coordinator)));
  ASSERT_EQ(setup.dialogs->openSaves.size(), 2u) << "each call opens its own panel";

  ASSERT_TRUE(setup.dialogs->finishSave(setup.chosen("renamed.csv")));
  EXPECT_EQ(setup.coordinator->toast(), (ToastState{"Exported to renamed.csv", ToastType::success, "renamed.csv"}));
  const std::string written = readFile(setup.rig.folder.path / "renamed.csv");
  EXPECT_EQ(written, NativeExportService::portfolioCSV(empty));
  // Checks the header itself, because the comparison above would also pass if the encoder returned
  // an empty text.
  EXPECT_NE(written.find("\"Ticker\",\"Quantity\""), std::string::npos);

  // The second panel is still open here. Its callback must carry its own copy of the text and cope
  // without a coordinator; with no toast left to read, the file is the evidence.
  setup.coordinator.reset();
  ASSERT_TRUE(setup.dialogs->finishSave(setup.chosen("after.csv")));
  EXPECT_EQ(readFile(setup.rig.folder.path / "after.csv"), written);
}

// Each slash or control character, 0x7F included, becomes one underscore, while dots and UTF-8
// bytes stay. Thus "../../x" gives ".._.._x", and the leading slash of "/etc/passwd" adds a second
// underscore after "run_".
TEST(CoordinatorExports, SuggestedNamesArePlainFileNames) {
  struct Case {
    const char *what;
    std::string runID;
    std::string suggested;
  };
  const std::vector<Case> cases = {
      {"ordinary id", "RUN-7", "run_RUN-7.csv"},
      {"parent folders", "../../x", "run_.._.._x.csv"},
      {"absolute path", "/etc/passwd", "run__etc_passwd.csv"},
      {"control characters", "a\tb\nc\x7f", "run_a_b_c_.csv"},
      {"unicode kept", "r\xC3\xA9sum\xC3\xA9", "run_r\xC3\xA9sum\xC3\xA9.csv"},
  };
  for (const Case &c : cases) {
    ExportRig setup;
    setup.rig.research->importRuns({exportSampleRun(c.runID)});
    ASSERT_TRUE(setup.run(exportRunToCSV(*setup.coordinator, c.runID))) << c.what;
    // If no panel opened, the toast text is added to the failure output to show why.
    ASSERT_EQ(setup.dialogs->openSaves.size(), 1u) << c.what << ": " << (setup.coordinator->toast() ? setup.coordinator->toast()->message : "");
    EXPECT_EQ(setup.dialogs->openSaves.front().suggestedName.toStdString(), c.suggested) << c.what;
  }
  EXPECT_EQ(plainFileNamePart("BRK/B"), "BRK_B");
}

TEST(CoordinatorExports, TheDesktopPanelOpensWithoutBlockingAndIsFilteredToTheExtension) {
  ExportRig setup(false);
  // Called directly instead of through run(), as it is not awaited here; the panel appears while
  // the event loop turns below.
  saveDataFile(*setup.coordinator, "payload", "suggested.csv", "csv");
  QFileDialog *panel = nullptr;
  // The test holds no handle to the real panel, so it searches the top-level widgets until a
  // visible file dialog turns up.
  ASSERT_TRUE(runUntil([&] {
    for (QWidget *widget : QApplication::topLevelWidgets())
      if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
        panel = dialog;
    return panel != nullptr;
  }));
  EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(panel->nameFilters(), QStringList{QStringLiteral("CSV (*.csv)")});
  EXPECT_FALSE(setup.coordinator->toast()) << "the call returned before the panel closed";
  panel->selectFile(setup.chosen("desktop.csv"));
  // accept() is virtual, so the call through QDialog still runs QFileDialog's own version.
  static_cast<QDialog *>(panel)->accept(); // QFileDialog hides accept() behind protected
  // Unlike the scripted panel, the real one is given turns of the event loop to deliver its answer
  // before the toast is read.
  ASSERT_TRUE(runUntil([&] { return setup.coordinator->toast().has_value(); }));
  EXPECT_EQ(setup.coordinator->toast(), (ToastState{"Exported to desktop.csv", ToastType::success, "desktop.csv"}));
  EXPECT_EQ(readFile(setup.rig.folder.path / "desktop.csv"), "payload");
}

} // namespace
} // namespace lv
