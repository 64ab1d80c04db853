// The strategy editor wired to a real coordinator: its controls run the strategy operations and it
// shows what they publish.
#include "app/strategy/StrategyEditorScreen.hpp"

#include "app/kit/LabeledMetric.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/SettingsMenuSelector.hpp"
#include "app/kit/PremiumEditor.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/strategy/StrategyCanvasView.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "core/strategy/NativeStrategyScript.hpp"
#include "core/strategy/StrategyPresetRecords.hpp"
#include "tests/app/strategy/StrategyTestRig.hpp"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QToolButton>
#include <gtest/gtest.h>

namespace lv {
namespace {

using namespace lv::testing;

// Drives the strategy editor section against a rig's store and checks both directions: controls
// change the store, and store changes reach the screen. Tests act through a control or write the
// store directly, call settle() to let pending work finish, then compare widgets, store and
// banners. Validation after a script change waits on a delay, which tests pass with advance()
// rather than by sleeping. Expected validation results come from calling the script validator
// itself, so the tests check the wiring and not the script rules.
struct ScreenRig {
  StrategyRig rig;
  // Built from the rig's app, so it has to follow the rig in declaration order; it is then also
  // destroyed before the rig.
  std::unique_ptr<QWidget> screen{makeStrategyEditorSection(rig.app(), nullptr)};
  // A borrowed pointer, owned by the widget tree. findChild gives null when there is no such
  // descendant, which the first test rules out.
  StrategyEditorSection *section = screen->findChild<StrategyEditorSection *>();

  ScreenRig() {
    screen->resize(1200, 1000);
    screen->show();
    rig.settle();
  }
  ResearchStore &research() { return rig.research(); }
  // Joins title and subtitle so that a test can compare a whole banner, or the full list, in one
  // check.
  std::vector<std::string> banners() const {
    std::vector<std::string> texts;
    for (PremiumStatusBanner *banner : section->validationBanners())
      texts.push_back((banner->title() + " | " + banner->subtitle()).toStdString());
    return texts;
  }
};

TEST(StrategyEditorScreen, ShowsTheStoreAndFollowsItsChanges) {
  ScreenRig host;
  ASSERT_NE(host.section, nullptr);
  EXPECT_EQ(host.section->scriptEditor()->text().toStdString(), host.research().strategyScript());
  EXPECT_EQ(host.section->templateCards().size(), 10u);
  EXPECT_TRUE(host.rig.app().strategyValidationTask.isEmpty()) << "showing the editor validates nothing";

  // From here the store is written directly, as another part of the app would do it, and the
  // widgets must follow without being touched.
  host.research().strategies.set({{"strategy-a", "Carry", "score = 0.4", "", "", ""}});
  host.research().selectedStrategyID.set("strategy-a");
  host.research().benchmarkMode.set(BenchmarkMode::nasdaq100);
  host.research().strategyScript.set("score = 0.4");
  host.rig.settle();
  EXPECT_EQ(host.section->savedStrategyMenu()->text(), "Carry");
  EXPECT_EQ(host.section->benchmarkMetric()->valueText()->text(), "Nasdaq 100 Proxy");
  EXPECT_EQ(host.section->scriptEditor()->text(), "score = 0.4");
  // Settling does not run out the validation delay, so the task is still waiting here. The 500
  // milliseconds advanced next let it finish.
  EXPECT_TRUE(host.rig.app().strategyValidationTask.isActive()) << "a script changed elsewhere is validated too";
  host.rig.advance(std::chrono::milliseconds(500));
  EXPECT_EQ(host.banners(), std::vector<std::string>{"Normalized output | " +
                                                     NativeStrategyScript::validate("score = 0.4").normalizedScript});
}

TEST(StrategyEditorScreen, TypingWritesTheDraftAndValidatesAfterTheDelay) {
  ScreenRig host;
  host.section->scriptEditor()->setText("score = clamp(");
  // Checked without settling: a text edit reaches the store and the saved draft at once, and only
  // validation is delayed.
  EXPECT_EQ(host.research().strategyScript(), "score = clamp(");
  EXPECT_EQ(host.rig.base.defaults->textValue("draft.strategyScript"), "score = clamp(");
  // 499 milliseconds and then 1 more pin the delay at exactly 500: nothing shows before it, and
  // the issue shows once it is reached.
  host.rig.advance(std::chrono::milliseconds(499));
  EXPECT_EQ(host.banners(), std::vector<std::string>{}) << "the initial validation, with nothing normalized, until then";
  host.rig.advance(std::chrono::milliseconds(1));
  const StrategyValidation expected = NativeStrategyScript::validate("score = clamp(");
  // Guards the front() call below, and confirms that the unfinished call really is invalid.
  ASSERT_FALSE(expected.errors.empty());
  EXPECT_EQ(host.banners().front(), "Validation issue | " + expected.errors.front());
  EXPECT_EQ(host.section->previewMetric()->valueText()->text(), previewScoreText(expected.previewScore));
}

TEST(StrategyEditorScreen, ControlsRunTheirOperations) {
  ScreenRig host;
  host.research().strategyScript.set("score = 0.25");
  host.rig.settle();

  host.section->nameField()->setText("Lab");
  host.section->descriptionField()->setText("From the editor");
  host.section->savePresetButton()->click();
  host.rig.settle();
  ASSERT_EQ(host.research().strategies().size(), 1u);
  // A copy, so its id and script can still be compared after later steps have changed the store.
  const StrategyPreset saved = host.research().strategies().front();
  EXPECT_EQ(saved.name, "Lab");
  EXPECT_EQ(saved.script, "score = 0.25");
  EXPECT_EQ(host.section->savedStrategyMenu()->text(), "Lab");
  // The selection is read back from the workspace, which shows that saving a preset also persists
  // which one is selected.
  EXPECT_EQ(host.rig.workspace->load().selectedStrategyID, saved.id);

  // The card and the template are matched by index, so the cards must keep the order of the
  // store's templates.
  const StrategyTemplate entry = host.research().strategyTemplates.at(1);
  host.section->templateCards().at(1)->click();
  host.rig.settle();
  EXPECT_EQ(host.research().strategyScript(), entry.script);
  // Applying a template replaces the script and ends the link to the saved preset, so the menu
  // falls back to its scratchpad text.
  EXPECT_EQ(host.research().selectedStrategyID(), std::nullopt);
  EXPECT_EQ(host.section->savedStrategyMenu()->text(), "Custom scratchpad");
  EXPECT_EQ(host.section->strategyNameDraft().toStdString(), entry.name);

  host.section->chooseSavedStrategy("Lab");
  host.rig.settle();
  EXPECT_EQ(host.research().selectedStrategyID(), saved.id);
  EXPECT_EQ(host.research().strategyScript(), "score = 0.25");

  host.research().strategyScript.set("score = (");
  // Time is not advanced after this click, so the result below can only come from the button
  // validating directly.
  host.section->validateButton()->click();
  host.rig.settle();
  EXPECT_EQ(host.research().strategyValidation(), NativeStrategyScript::validate("score = ("))
      << "Validate does not wait for the delay";

  host.section->modeChip(StrategyEditorMode::visual)->click();
  host.rig.settle();
  EXPECT_EQ(host.research().strategyEditorMode(), StrategyEditorMode::visual);
  EXPECT_TRUE(host.section->canvasView()->isVisible());

  // A node dropped on the starter graph leaves it unwired: the store holds it and shows its issue.
  const std::string scriptBefore = host.research().strategyScript();
  host.section->canvasView()->addNode(StrategyNodeKind::add, {60, 60});
  host.rig.settle();
  EXPECT_EQ(host.research().strategyGraph().nodes.size(), StrategyGraph::starter().nodes.size() + 1);
  // A graph with issues does not overwrite the script. The last script stays in place while
  // validation reports the graph as invalid.
  EXPECT_EQ(host.research().strategyScript(), scriptBefore);
  EXPECT_FALSE(host.research().strategyValidation().isValid);
  ASSERT_FALSE(host.banners().empty());
  // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
  // issue's wording open.
  EXPECT_EQ(host.banners().front().rfind("Validation issue | ", 0), 0u);
}

TEST(StrategyEditorScreen, TransferButtonsMovePackagesThroughTheClipboardAndDraft) {
  ScreenRig host;
  host.research().strategyScript.set("score = 0.75");
  // Gives the import something to clear; the selection must be empty once the package has replaced
  // the script.
  host.research().selectedStrategyID.set("strategy-x");
  host.rig.settle();

  host.section->nameField()->setText("Exported");
  host.section->copyPackageButton()->click();
  host.rig.settle();
  const std::string package = host.research().strategyTransferDraft();
  // Compares the decoded package, so the test does not depend on the layout of its text. The
  // description was never filled in and travels as an empty string.
  EXPECT_EQ(decodeStrategyPackage(package), (StrategyExchangePayload{1, "Exported", "", "score = 0.75"})) << package;
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), package);
  EXPECT_EQ(host.research().statusLine(), "Strategy package copied to clipboard");
  EXPECT_EQ(host.section->transferEditor()->text().toStdString(), package);

  // The package comes back through the draft after the script has moved on.
  host.research().strategyScript.set("score = 0.1");
  host.section->importDraftButton()->click();
  host.rig.settle();
  EXPECT_EQ(host.research().strategyScript(), "score = 0.75");
  EXPECT_EQ(host.research().selectedStrategyID(), std::nullopt);
  EXPECT_EQ(host.research().statusLine(), "Imported strategy package: Exported");
  EXPECT_EQ(host.research().strategyValidation(), NativeStrategyScript::validate("score = 0.75"));

  // Text that is not a package is taken as a script. One click both loads and imports it: the
  // draft keeps the clipboard text exactly, while the script gets it without the surrounding
  // whitespace.
  QGuiApplication::clipboard()->setText("  score = 0.2\n");
  host.section->loadClipboardButton()->click();
  host.rig.settle();
  EXPECT_EQ(host.research().strategyTransferDraft(), "  score = 0.2\n");
  EXPECT_EQ(host.research().strategyScript(), "score = 0.2");
  EXPECT_EQ(host.rig.toast(), (ToastState{"Imported as raw script", ToastType::info}));

  // This parses as JSON, but the name is a number. It is rejected as a malformed package and does
  // not fall back to the raw script path that plain text takes.
  host.section->transferEditor()->setText("{\"name\": 1}");
  host.section->importDraftButton()->click();
  host.rig.settle();
  EXPECT_EQ(host.research().strategyScript(), "score = 0.2") << "a malformed package changes nothing";
  EXPECT_EQ(host.rig.toast(),
            (ToastState{"Strategy package is malformed JSON \u2014 open script left unchanged.", ToastType::error}));
}

} // namespace
} // namespace lv
