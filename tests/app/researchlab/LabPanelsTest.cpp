// The agent investigation and factor experiment panels offscreen, on a scripted model, a scripted
// cloud answer and scripted file panels.
#include "app/researchlab/AgentInvestigationPanel.hpp"
#include "app/researchlab/FactorExperimentPanel.hpp"
#include "app/researchlab/LabLineList.hpp"
#include "app/researchlab/ResearchLabText.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "tests/app/researchlab/ResearchLabRig.hpp"

#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <clocale>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace lv {
namespace {

using testing::itemsOf;
using testing::labControl;
using testing::pick;
using testing::ResearchLabRig;
using testing::typeInto;

// Drives the agent and factor panels inside a notebook view, with model replies, HTTP answers,
// dialog answers and the clock supplied by ResearchLabRig. A test saves frozen runs, opens the
// screen, picks a run and clicks; it then checks the controller, the widgets and the notebook
// file, which it reads back through a separate store. Failures of both panels arrive in one shared
// error line, and a hidden line is read as an empty string, so "" means no error is shown. Reports
// stay in the controller for the chosen run and reach the file only with a saved decision, while
// protocols and trials are stored at once.
QString panelError(ResearchNotebookView &view) {
  return view.errorLine()->isVisible() ? view.errorLine()->text() : QString();
}

// Settles the rig after the click, so the caller can check the outcome straight away. Tests that
// must stop in the middle of an investigation click the button directly instead.
void click(ResearchLabRig &rig, QWidget &root, const QString &title) {
  labControl<QPushButton>(root, title)->click();
  rig.settle();
}

// Searches all descendants and includes hidden labels, so a text missing from the result is absent
// from every label, not just out of sight.
QStringList labelTexts(QWidget &root) {
  QStringList texts;
  for (const QLabel *label : root.findChildren<QLabel *>())
    texts.push_back(label->text());
  return texts;
}

// One reply serves every role and both providers.
constexpr const char *kAgentReply = R"({"text":"Margins are observed.","factIDs":["F_0"],"figures":[],"stance":"support"})";

// Builds the chat completions shape, choices[0].message.content. The content is itself JSON
// carried as a string, so the writer has to escape its quotes.
std::string chatAnswer(const std::string &content) {
  return writeJsonCompact(Json{{"choices", Json::array({Json{{"message", Json{{"content", content}}}}})}});
}

// ---- the agent panel ------------------------------------------------------------------------

struct AgentScreen {
  // Members are destroyed in reverse order: the rig comes first and the view last, so the view is
  // gone before the rig it runs on.
  ResearchLabRig rig;
  SelectionRun first = testing::labSavedRun(11, {"AAA", "BBB"}, "First?", "2024-07-01T00:00:00Z");
  SelectionRun second = testing::labSavedRun(12, {"CCC"}, "Second?", "2024-06-01T00:00:00Z");
  std::unique_ptr<ResearchNotebookView> view;

  // Both runs are saved before the screen is opened, so it starts with them on file.
  AgentScreen() {
    rig.save(first);
    rig.save(second);
    view = rig.screen();
  }
  void choose(const SelectionRun &run) { pick(*view, "Frozen selection run", QString::fromStdString(researchRunLabel(run))); }
  void loadModel() {
    rig.base.inference->loadModel(kDefaultMLXModelRepository);
    // One investigation takes several model calls and a test may investigate more than once, hence
    // a long queue. Assigning the deque also discards replies left from an earlier load.
    rig.model.state.replies = std::deque<std::string>(40, kAgentReply);
  }
  ResearchLabController &lab() { return view->controller(); }
  AgentInvestigationPanel &panel() { return *view->agentPanel(); }
};

// Only a missing run disables the button. A missing model or key leaves it enabled and is reported
// after the click.
TEST(AgentPanel, DisabledWithoutARunAndRefusedWithoutAKeyOrAModel) {
  AgentScreen screen;
  EXPECT_FALSE(screen.panel().investigateButton()->isEnabled());
  EXPECT_EQ(itemsOf(*screen.view, "Optional agent provider"),
            (QStringList{"Local MLX", "OpenAI \u00b7 sends facts and question"}));
  screen.choose(screen.first);
  EXPECT_TRUE(screen.panel().investigateButton()->isEnabled());
  EXPECT_TRUE(screen.panel().cancelButton()->isHidden());

  click(screen.rig, *screen.view, "Investigate sourced snapshot");
  EXPECT_EQ(panelError(*screen.view), "No MLX model loaded. Download or select a model first.");

  pick(*screen.view, "Optional agent provider", "OpenAI \u00b7 sends facts and question");
  EXPECT_EQ(screen.lab().provider, "OpenAI");
  // Taken just before the click, so requests made earlier do not affect the comparison.
  const std::size_t requests = screen.rig.base.http->requests().size();
  click(screen.rig, *screen.view, "Investigate sourced snapshot");
  EXPECT_EQ(panelError(*screen.view), "Configure an OpenAI key or use a loaded local model.");
  EXPECT_EQ(screen.rig.base.http->requests().size(), requests) << "no call without a key";
  EXPECT_TRUE(screen.lab().reports.empty());
}

TEST(AgentPanel, TheLoadedModelNamesTheReportsAndAnotherRunDropsThem) {
  AgentScreen screen;
  screen.loadModel();
  screen.choose(screen.first);
  click(screen.rig, *screen.view, "Investigate sourced snapshot");
  ASSERT_EQ(panelError(*screen.view), "");
  click(screen.rig, *screen.view, "Investigate sourced snapshot");
  // A second investigation of the same run adds a report and keeps the first.
  ASSERT_EQ(screen.lab().reports.size(), 2u);
  // The reference points into the controller's list, so it must not be used once the view is reset
  // below.
  const AgentResearchReport &report = screen.lab().reports[0];
  EXPECT_EQ(report.model, *screen.rig.base.inference->status().modelName);
  EXPECT_EQ(report.runID, screen.first.id);
  EXPECT_EQ(report.ticker, "AAA");
  ASSERT_FALSE(screen.rig.model.state.parameters.empty());
  // The temperature is a float and 0.1 has no exact binary form, so the comparison allows
  // rounding.
  EXPECT_FLOAT_EQ(screen.rig.model.state.parameters[0].temperature, 0.1f);
  EXPECT_TRUE(labelTexts(*screen.panel().reportArea()).contains("Advisory only"));

  // The decision keeps the reports of its run; the notebook lists it after a restart.
  typeInto(*screen.view, "Conclusion / mechanism", "Observed margins.");
  typeInto(*screen.view, "What would invalidate this thesis?", "A loss.");
  click(screen.rig, *screen.view, "Save decision");
  ASSERT_EQ(panelError(*screen.view), "");
  // The view goes before the restart, which replaces the coordinator underneath it.
  screen.view.reset();
  screen.rig.restart();
  screen.view = screen.rig.screen();
  // A separate store reads the file, so the check covers what was written and not what the screen
  // remembers.
  const ResearchNotebookArchive stored = ResearchNotebookStore(testing::labNotebookFile()).load();
  ASSERT_EQ(stored.theses.size(), 1u);
  EXPECT_EQ(stored.theses[0].reports.size(), 2u);
  EXPECT_EQ(screen.view->recordList()->texts().first(), "First?");

  screen.loadModel(); // the old coordinator stopped the server on its way out
  screen.choose(screen.first);
  click(screen.rig, *screen.view, "Investigate sourced snapshot");
  // One report and not three: the two saved with the decision stay in the notebook and are not
  // loaded back into the working list.
  ASSERT_EQ(screen.lab().reports.size(), 1u) << panelError(*screen.view).toStdString();
  // Choosing another run empties the controller's list and also removes the labels already drawn
  // for it.
  screen.choose(screen.second);
  EXPECT_TRUE(screen.lab().reports.empty());
  EXPECT_TRUE(screen.panel().reportArea()->findChildren<QLabel *>().isEmpty());
}

TEST(AgentPanel, TheCloudProviderSendsTheKeyAndNamesItsModel) {
  AgentScreen screen;
  screen.rig.base.http->route("chat/completions", 200, chatAnswer(kAgentReply));
  // A blank but non-empty key gets past the check that stops an empty one, so this investigation
  // still yields a report, with its failures listed as warnings.
  screen.rig.coordinator->setOpenAIKeyDraft(" ");
  screen.choose(screen.first);
  pick(*screen.view, "Optional agent provider", "OpenAI \u00b7 sends facts and question");
  click(screen.rig, *screen.view, "Investigate sourced snapshot");
  ASSERT_EQ(panelError(*screen.view), "") << "a key of one space passes the panel; the calls fail into warnings";
  ASSERT_EQ(screen.lab().reports.size(), 1u);
  EXPECT_EQ(screen.lab().reports[0].model, "gpt-4.1-mini");
  EXPECT_FALSE(screen.lab().reports[0].warnings.empty());

  screen.rig.coordinator->setOpenAIKeyDraft("sk-lab-secret");
  click(screen.rig, *screen.view, "Investigate sourced snapshot");
  ASSERT_EQ(screen.lab().reports.size(), 2u);
  std::size_t bearers = 0;
  // Counts headers that match the whole value, so requests from the blank-key attempt add nothing
  // and no starting count is needed.
  for (const auto &request : screen.rig.base.http->requests())
    if (request.url.find("chat/completions") != std::string::npos)
      for (const auto &[name, value] : request.headers)
        bearers += value == "Bearer sk-lab-secret" ? 1 : 0;
  // A lower bound, so extra calls by a role do not break the test.
  EXPECT_GE(bearers, 7u) << "every role calls the cloud with the key";
  // filter() matches substrings, so the key would also be found inside a longer text.
  EXPECT_TRUE(labelTexts(*screen.view).filter("sk-lab-secret").isEmpty()) << "the key is never shown";
}

TEST(AgentPanel, CancelKeepsTheProgressUntilTheInvestigationReturns) {
  AgentScreen screen;
  screen.loadModel();
  screen.choose(screen.first);
  // Switched on after the model is loaded, so the first job held belongs to the investigation.
  screen.rig.base.holdBackgroundWork = true;
  screen.panel().investigateButton()->click();
  ASSERT_TRUE(testing::runUntil([&] { return screen.rig.base.heldWork.size() == 1; }));
  EXPECT_FALSE(screen.panel().investigateButton()->isEnabled());
  EXPECT_FALSE(screen.panel().progress()->isHidden());
  screen.rig.base.release(0); // the server's status
  // Once the status is back the investigation queues its next job, which is held in turn.
  // Cancelling now catches it with work outstanding.
  ASSERT_TRUE(testing::runUntil([&] { return screen.rig.base.heldWork.size() == 1; }));
  screen.panel().cancelButton()->click();
  // Gives any reaction to the cancel a chance to reach the widgets; without it the next two checks
  // could pass merely because nothing had been processed yet.
  testing::drainEvents();
  EXPECT_FALSE(screen.panel().progress()->isHidden()) << "the indicator stays until the investigation returns";
  EXPECT_FALSE(screen.panel().cancelButton()->isHidden());
  screen.rig.base.release(0);
  // Holding ends before settling, so that any later job runs by itself instead of waiting for a
  // release.
  screen.rig.base.holdBackgroundWork = false;
  screen.rig.settle();
  // Cancellation comes back through the same error line as a failure, and it leaves no report.
  EXPECT_EQ(panelError(*screen.view), "The operation was cancelled.");
  EXPECT_TRUE(screen.lab().reports.empty());
  EXPECT_TRUE(screen.panel().progress()->isHidden());
  EXPECT_TRUE(screen.panel().investigateButton()->isEnabled());
}

TEST(AgentPanel, AReportFinishedAfterTheRunChangedIsNotAddedToTheNewRun) {
  AgentScreen screen;
  screen.loadModel();
  screen.choose(screen.first);
  screen.rig.base.holdBackgroundWork = true;
  screen.panel().investigateButton()->click();
  ASSERT_TRUE(testing::runUntil([&] { return screen.rig.base.heldWork.size() == 1; }));
  screen.rig.base.release(0);
  ASSERT_TRUE(testing::runUntil([&] { return screen.rig.base.heldWork.size() == 1; }));
  // The run changes while the investigation is held, so its result belongs to a run that is no
  // longer chosen.
  screen.choose(screen.second);
  screen.rig.base.release(0);
  screen.rig.base.holdBackgroundWork = false;
  screen.rig.settle();
  // Unlike a cancel, a result dropped because of a changed run is not reported to the user.
  EXPECT_EQ(panelError(*screen.view), "");
  EXPECT_TRUE(screen.lab().reports.empty());
}

TEST(AgentPanel, ReportBlocksShowPlainTextAndLinkOnlyWebSources) {
  AgentScreen screen;
  screen.choose(screen.first);
  AgentResearchReport report;
  report.ticker = "AAA";
  report.warnings = {"<b>warned</b>"};
  // An empty map still counts as having raw responses. The second report leaves the field unset
  // and gets no group, which is why one toggle is expected for two reports.
  report.rawResponses = std::map<std::string, std::string>{};
  AgentConsensusReport consensus;
  consensus.status = "weak";
  consensus.synthesisStance = "support";
  consensus.supportCount = 2;
  consensus.evidenceCoverage = 0.5;
  consensus.missingRoles = {"Bear", "Critic"};
  report.consensus = consensus;
  SourcedClaim claim;
  claim.role = "Filings";
  claim.text = "Revenue <i>rose</i>.";
  claim.status = "accepted";
  // Each id covers one link outcome, and only the revenue fact ends up with a link.
  claim.factIDs = {"AAA|rev", "AAA|ni", "AAA|price|2024-05-01", "AAA|gone"};
  claim.figures = {ResearchFigure{ResearchFigure::Role::observed, "F_0", 1000, "USD"}};
  report.claims = {claim};
  AgentResearchReport bare;
  bare.ticker = "AAA";
  screen.lab().reports = {report, bare};
  // The list was replaced directly, so the test raises the generation itself, and does so before
  // notifying so that observers see the new number.
  ++screen.lab().reportsGeneration;
  screen.lab().notify();

  QWidget &area = *screen.panel().reportArea();
  const QStringList texts = labelTexts(area);
  EXPECT_TRUE(texts.contains("Agent consensus \u00b7 weak"));
  // The oppose and uncertain counts were never set and show as 0, as do the two percentages after
  // the 0.5 coverage below.
  EXPECT_TRUE(texts.contains("Synthesis: support \u00b7 support 2 \u00b7 oppose 0 \u00b7 uncertain 0"));
  EXPECT_TRUE(texts.contains("Evidence coverage 50% \u00b7 source independence 0% \u00b7 disagreement 0%"));
  EXPECT_TRUE(texts.contains("Missing roles: Bear, Critic"));
  EXPECT_TRUE(texts.filter("Minority report").isEmpty());
  EXPECT_TRUE(texts.contains("<b>warned</b>"));
  EXPECT_TRUE(texts.contains("Filings \u00b7 calculated: Revenue <i>rose</i>."));
  EXPECT_TRUE(texts.contains("observed: F_0 = 1,000.000000 USD")) << "six decimals, grouped as Fmt shows them";
  // QLabel detects rich text by default and would render the tags, so each label in the area has
  // to be set to plain text.
  for (const QLabel *label : area.findChildren<QLabel *>())
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
  const auto toggles = area.findChildren<QToolButton *>();
  ASSERT_EQ(toggles.size(), 1) << "only the report with raw responses has the group";
  EXPECT_EQ(toggles[0]->text(), "Raw provider responses \u00b7 untrusted audit material");

  const auto links = area.findChildren<LabFactLink *>();
  ASSERT_EQ(links.size(), 1) << "a file: address, a text that is no URL and an unknown id show no link";
  EXPECT_EQ(links[0]->text(), "Revenues \u00b7 period 2023-12-31 \u00b7 published 2024-02-01");
  links[0]->activate();
  // The rig records the opened address, so activating the link can be checked here. The size is
  // asserted first because the next line reads element 0.
  ASSERT_EQ(screen.rig.links->opened.size(), 1u);
  EXPECT_EQ(screen.rig.links->opened[0].toString(), "https://www.sec.example/Archives/AAA");
}

// For the cloud provider the name of the loaded local model is ignored. For a local one it is used
// as it stands, with a fixed text when there is none.
TEST(AgentPanel, ModelNameFallsBackForAnUnnamedLocalModel) {
  EXPECT_EQ(labInvestigationModel("OpenAI", std::string("local@1")), "gpt-4.1-mini");
  EXPECT_EQ(labInvestigationModel("Local MLX", std::string("local@1")), "local@1");
  EXPECT_EQ(labInvestigationModel("Local MLX", std::nullopt), "unknown local model");
  EXPECT_EQ(labInvestigationModel("openai", std::nullopt), "unknown local model") << "only the exact value is the cloud";
}

// ---- the factor experiment panel ------------------------------------------------------------

const std::vector<std::string> kFactorUniverse = {"AAA", "BBB", "CCC", "DDD", "EEE"};

// Writes 3 dates times 5 assets, 15 rows, all dated in 2019 and so before the default train end of
// 2020-12-31. Factor values 0 to 4 rise with returns 0 to 0.04, so both rank the assets alike. The
// month is one digit after a literal 0, so date + 4 must stay below 10. Without the forward return
// the rows fail to decode, while the extra key is accepted.
std::string factorRows(bool withForwardReturn) {
  Json rows = Json::array();
  for (int date = 0; date < 3; ++date)
    for (std::size_t asset = 0; asset < kFactorUniverse.size(); ++asset) {
      Json row = {{"ticker", kFactorUniverse[asset]},
                  {"asOf", "2019-0" + std::to_string(date + 1) + "-01"},
                  {"availableAt", "2019-0" + std::to_string(date + 1) + "-01"},
                  {"realizedAt", "2019-0" + std::to_string(date + 4) + "-01"},
                  {"factorValue", static_cast<double>(asset)},
                  {"extra", "ignored"}};
      if (withForwardReturn)
        row["forwardReturn"] = 0.01 * static_cast<double>(asset);
      rows.push_back(row);
    }
  return writeJsonCompact(rows);
}

TEST(FactorPanel, FreezeSelectsTheNewProtocolAndImportStoresTrials) {
  ResearchLabRig rig;
  // Fixes the clock so that the protocol's creation time can be compared to the second.
  rig.base.clock->setWall(*parseIso8601(std::string("2025-03-01T14:05:09Z")));
  const SelectionRun run = testing::labSavedRun(13, kFactorUniverse, "Factors?");
  rig.save(run);
  auto view = rig.screen();
  FactorExperimentPanel &panel = *view->factorPanel();
  EXPECT_EQ(itemsOf(*view, "Factor"), (QStringList{"Net margin", "Annual earnings yield", "Annual revenue growth",
                                                   "Liabilities / assets", "Annualized volatility"}));
  EXPECT_EQ(itemsOf(*view, "Chronological split"), (QStringList{"train", "validation", "test"}));
  EXPECT_EQ(labControl<QLineEdit>(*view, "Train end")->text(), "2020-12-31");

  click(rig, *view, "Freeze protocol \u00b7 10 trials \u00b7 minimum rank IC 0.05");
  EXPECT_EQ(panelError(*view), "Choose the universe from a saved run.");
  pick(*view, "Frozen selection run", QString::fromStdString(researchRunLabel(run)));
  // Puts the validation end before the train end of 2020-12-31, which makes the chronological
  // split impossible.
  typeInto(*view, "Validation end", "2019-12-31");
  click(rig, *view, "Freeze protocol \u00b7 10 trials \u00b7 minimum rank IC 0.05");
  EXPECT_EQ(panelError(*view), "Invalid frozen experiment protocol.");
  // A refused freeze must not leave a protocol selected.
  EXPECT_EQ(view->controller().protocolID, "");

  typeInto(*view, "Validation end", "2023-12-31");
  typeInto(*view, "Hypothesis", "Margins rank returns");
  pick(*view, "Factor", "Liabilities / assets");
  typeInto(*view, "Dataset source", "Vendor file");
  typeInto(*view, "Rights evidence reference", "licence-1");
  typeInto(*view, "Point-in-time coverage evidence reference", "pit-1");
  click(rig, *view, "Freeze protocol \u00b7 10 trials \u00b7 minimum rank IC 0.05");
  ASSERT_EQ(panelError(*view), "");
  ResearchNotebookArchive stored = ResearchNotebookStore(testing::labNotebookFile()).load();
  ASSERT_EQ(stored.protocols.size(), 1u);
  // Refers into the archive loaded above, so it is no longer valid once stored is assigned again
  // further down.
  const FactorResearchProtocol &protocol = stored.protocols[0];
  EXPECT_EQ(protocol.factor, SelectionFactor::solvency);
  EXPECT_EQ(protocol.universe, kFactorUniverse);
  EXPECT_EQ(protocol.createdAt, "2025-03-01T14:05:09Z");
  EXPECT_EQ(protocol.maxTrials, 10);
  EXPECT_EQ(protocol.minimumRankIC, 0.05);
  EXPECT_EQ(protocol.dataRightsEvidence, "licence-1");
  EXPECT_EQ(panel.protocolPicker()->currentText(), "Margins rank returns");
  EXPECT_TRUE(panel.importButton()->isEnabled());
  // Freezing the same inputs again creates a second protocol with its own id, and that one becomes
  // the selection.
  click(rig, *view, "Freeze protocol \u00b7 10 trials \u00b7 minimum rank IC 0.05");
  stored = ResearchNotebookStore(testing::labNotebookFile()).load();
  ASSERT_EQ(stored.protocols.size(), 2u);
  EXPECT_NE(stored.protocols[0].id, stored.protocols[1].id);
  EXPECT_EQ(view->controller().protocolID, stored.protocols[1].id);

  pick(*view, "Protocol", "Choose");
  EXPECT_FALSE(panel.importButton()->isEnabled());
  // Chosen by index because both protocols have the same caption. Entry 0 is "Choose", so entry 1
  // is the first protocol stored.
  panel.protocolPicker()->setCurrentIndex(1);
  ASSERT_EQ(view->controller().protocolID, stored.protocols[0].id);

  testing::TempFolder files;
  const std::filesystem::path good = files.path / "rows.json";
  const std::filesystem::path object = files.path / "object.json";
  const std::filesystem::path partial = files.path / "partial.json";
  writeFileAtomically(good, factorRows(true));
  // Valid JSON, but an object at the top level where the import expects an array of rows.
  writeFileAtomically(object, R"({"rows":[]})");
  writeFileAtomically(partial, factorRows(false));
  // No answer stands for a dismissed file dialog, which must show no error.
  rig.dialogs->openAnswers = {std::nullopt};
  click(rig, *view, "Import evaluation rows JSON");
  EXPECT_EQ(panelError(*view), "");
  EXPECT_EQ(rig.dialogs->openFilters, std::vector<QString>{"JSON (*.json)"});
  for (const std::filesystem::path &bad : {object, partial}) {
    rig.dialogs->openAnswers = {QString::fromStdString(bad.string())};
    click(rig, *view, "Import evaluation rows JSON");
    EXPECT_NE(panelError(*view), "") << bad;
  }
  EXPECT_TRUE(ResearchNotebookStore(testing::labNotebookFile()).load().trials.empty()) << "a decoding failure stores no trial";

  // One answer for each of the two imports. Importing the same file twice is allowed and gives two
  // trials.
  rig.dialogs->openAnswers = {QString::fromStdString(good.string()), QString::fromStdString(good.string())};
  click(rig, *view, "Import evaluation rows JSON");
  click(rig, *view, "Import evaluation rows JSON");
  ASSERT_EQ(panelError(*view), "");
  stored = ResearchNotebookStore(testing::labNotebookFile()).load();
  ASSERT_EQ(stored.trials.size(), 2u);
  EXPECT_EQ(stored.trials[0].protocolID, stored.protocols[0].id);
  EXPECT_EQ(stored.trials[0].rowCount, 15);
  EXPECT_EQ(panel.trialList()->texts(),
            (QStringList{QString::fromStdString(trialLine(stored.trials[0])), QString::fromStdString(trialLine(stored.trials[1]))}));
  EXPECT_TRUE(panel.trialList()->texts()[0].startsWith("train \u00b7 "));

  view.reset();
  rig.restart();
  view = rig.screen();
  EXPECT_EQ(view->factorPanel()->trialList()->texts().size(), 2);
  // Equal captions are not merged: both protocols are listed after the leading "Choose".
  EXPECT_EQ(itemsOf(*view, "Protocol"), (QStringList{"Choose", "Margins rank returns", "Margins rank returns"}));
}

TEST(FactorPanel, TrialLinesWriteTheRankICWithFourDigitsInAnyLocale) {
  struct Case {
    const char *what;
    FactorResearchTrial trial;
    std::string line;
  };
  // The three rows cover padding, 0.05 to 0.0500, a missing value, which becomes a word instead of
  // a number, and rounding, -0.123456 to -0.1235.
  const std::vector<Case> cases = {
      {"a rank IC at the minimum", {"T", "P", "c", "h", "train", 250, 0.05, "PASS", "ok"},
       "train \u00b7 PASS \u00b7 n=250 \u00b7 rank IC 0.0500 \u2014 ok"},
      {"no rank IC", {"T", "P", "c", "h", "test", 3, std::nullopt, "FAIL", "too few"},
       "test \u00b7 FAIL \u00b7 n=3 \u00b7 rank IC unavailable \u2014 too few"},
      {"a negative rank IC rounded", {"T", "P", "c", "h", "validation", 12, -0.123456, "BLOCKED", "x"},
       "validation \u00b7 BLOCKED \u00b7 n=12 \u00b7 rank IC -0.1235 \u2014 x"},
  };
  // Passing nullptr only queries the locale. The result is copied into a string because the next
  // setlocale call may overwrite the buffer it points to.
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // where installed, printf would write a comma
  for (const Case &c : cases)
    EXPECT_EQ(trialLine(c.trial), c.line) << c.what;
  // The locale belongs to the whole process, so it is put back for later tests. The loop uses
  // EXPECT rather than ASSERT, so a failed row cannot return before this line.
  std::setlocale(LC_NUMERIC, previous.c_str());
}

} // namespace
} // namespace lv
