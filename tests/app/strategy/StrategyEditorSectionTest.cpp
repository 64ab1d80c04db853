// The strategy editor section against a recording stand-in for the coordinator.
#include "app/strategy/StrategyEditorSection.hpp"

#include "app/kit/LabeledMetric.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/SettingsMenuSelector.hpp"
#include "app/kit/PremiumEditor.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/strategy/StrategyCanvasView.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/strategy/StrategyTemplates.hpp"

#include <QApplication>
#include <QLabel>
#include <QToolButton>
#include <gtest/gtest.h>

namespace lv {
namespace {

// Records every call; like the coordinator, it writes the script, mode and draft back into the state.
struct RecordingActions : StrategyEditorActions {
  // Each entry holds the action's word and its arguments, so comparing the whole vector checks
  // order, arguments and the absence of extra calls at once.
  std::vector<std::string> calls;
  // Set by SectionHost once both objects exist, since the section's constructor already needs the
  // actions. It must be set before a mode or script call arrives, because update() dereferences it
  // unchecked.
  StrategyEditorSection *section = nullptr;

  // Changes a copy of the section's state and hands it back through setState(), the same way in as
  // a change from elsewhere. The section is therefore re-entered while its own edit or click is
  // still being handled.
  void update(const std::function<void(StrategyEditorState &)> &change) {
    StrategyEditorState next = section->state();
    change(next);
    section->setState(next);
  }
  void selectStrategy(std::optional<std::string> id) override { calls.push_back("select " + id.value_or("none")); }
  void setStrategyEditorMode(StrategyEditorMode mode) override {
    calls.push_back(mode == StrategyEditorMode::code ? "mode code" : "mode visual");
    update([mode](StrategyEditorState &s) { s.editorMode = mode; });
  }
  void setStrategyScript(const std::string &script) override {
    // Logged before the write-back, so that anything setState() triggers lands after it. Logging
    // afterwards could put "schedule" ahead of the script that caused it.
    calls.push_back("script " + script);
    update([script](StrategyEditorState &s) { s.script = script; });
  }
  // Only the fact and order of the graph calls are logged; the graph itself is dropped.
  void setStrategyGraph(const StrategyGraph &) override { calls.push_back("graph"); }
  void applyVisualGraphChange(const StrategyGraph &) override { calls.push_back("apply graph"); }
  void setStrategyTransferDraft(const std::string &text) override { calls.push_back("draft " + text); }
  void applyStrategyTemplate(const StrategyTemplate &entry) override { calls.push_back("template " + entry.name); }
  void validateCurrentStrategy() override { calls.push_back("validate"); }
  void scheduleStrategyValidation() override { calls.push_back("schedule"); }
  void saveStrategyPreset(const std::string &name, const std::string &description) override {
    calls.push_back("save " + name + "/" + description);
  }
  void exportStrategyPackage(const std::string &name, const std::string &description) override {
    calls.push_back("export " + name + "/" + description);
  }
  void loadStrategyPackageFromClipboard() override { calls.push_back("load clipboard"); }
  void importStrategyPackage(const std::string &text) override { calls.push_back("import " + text); }
};

// Member order matters: the section is built with a reference to the actions, so they are declared
// first and destroyed last.
struct SectionHost {
  RecordingActions actions;
  StrategyEditorSection section{actions};
  SectionHost() {
    actions.section = &section;
    section.resize(1100, 900);
    // Child widgets report isVisible() as true only under a shown parent, so the visibility checks
    // in the tests depend on this call.
    section.show();
    QApplication::processEvents();
  }
  // Flattens the banners to "title | subtitle" in the section's order, so one comparison covers
  // texts, order and count.
  std::vector<std::string> banners() {
    std::vector<std::string> texts;
    for (PremiumStatusBanner *banner : section.validationBanners())
      texts.push_back((banner->title() + " | " + banner->subtitle()).toStdString());
    return texts;
  }
};

// Every preset gets the script "score = 1"; the tests that use it tell presets apart by id and
// name alone.
StrategyPreset preset(std::string id, std::string name) { return {std::move(id), std::move(name), "score = 1", "", "", ""}; }

TEST(StrategyEditorSectionTest, InitialStateShowsScratchpadAndNoEmptyHeading) {
  SectionHost host;
  EXPECT_EQ(host.section.savedStrategyOptions(), QStringList{"Custom scratchpad"});
  EXPECT_EQ(host.section.savedStrategyMenu()->text(), "Custom scratchpad");
  EXPECT_EQ(host.banners(), std::vector<std::string>{}) << "no heading over an empty normalized script";
  // An untouched state previews a multiplier of 1, shown with two decimals and an "x".
  EXPECT_EQ(host.section.previewMetric()->valueText()->text(), QString::fromStdString(Fmt::decimal(1, 2) + "x"));
  EXPECT_FALSE(host.section.templateStrip()->isVisible());
  // Building and showing the section must not count as an edit: no validation is scheduled and
  // nothing is selected.
  EXPECT_TRUE(host.actions.calls.empty());
  // These buttons are looked up by object name, so renaming one in the section breaks this loop.
  for (const char *name : {"validate_strategy", "save_strategy_preset", "copy_strategy_package",
                           "load_strategy_from_clipboard", "import_strategy_draft"})
    EXPECT_NE(host.section.findChild<QWidget *>(name), nullptr) << name;
}

TEST(StrategyEditorSectionTest, ValidationBannersAndMetrics) {
  // The validation's values are, in order, the valid flag, normalized script, errors, warnings and
  // preview multiplier. In the first case 1.234 becomes "1.23x"; in the second the empty script
  // gives no output banner and the two errors come before the warning.
  struct Case {
    const char *what;
    StrategyValidation validation;
    BenchmarkMode mode;
    std::vector<std::string> banners;
    QString preview;
    QString benchmark;
  } cases[] = {
      {"valid with warning", {true, "score = 1", {}, {"w1"}, 1.234}, BenchmarkMode::sp500,
       {"Normalized output | score = 1", "Lint warning | w1"}, "1.23x", "S&P 500 Proxy"},
      {"invalid keeps warnings after errors", {false, "", {"e1", "e2"}, {"w1"}, 0}, BenchmarkMode::cryptoBasket,
       {"Validation issue | e1", "Validation issue | e2", "Lint warning | w1"}, "0.00x", "Crypto Basket"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new host for each case keeps banners of the previous case out of the comparison.
    SectionHost host;
    StrategyEditorState state;
    state.validation = c.validation;
    state.benchmarkMode = c.mode;
    host.section.setState(state);
    EXPECT_EQ(host.banners(), c.banners);
    EXPECT_EQ(host.section.previewMetric()->valueText()->text(), c.preview);
    EXPECT_EQ(host.section.benchmarkMetric()->valueText()->text(), c.benchmark);
  }
}

TEST(StrategyEditorSectionTest, SavedStrategyMenu) {
  struct Case {
    const char *what;
    QString choice;
    std::string expected; // empty: no call
  } cases[] = {
      {"scratchpad selects none even when a preset bears its name", "Custom scratchpad", "select none"},
      {"equal names pick the first", "Twin", "select B"},
      {"unknown option does nothing", "Gone", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SectionHost host;
    StrategyEditorState state;
    // Names clash on purpose: preset A is called like the fixed scratchpad entry, and B and C
    // share a name. The menu then has four options, the scratchpad entry followed by one per
    // preset.
    state.strategies = {preset("A", "Custom scratchpad"), preset("B", "Twin"), preset("C", "Twin")};
    // C is selected by id, yet choosing "Twin" later reports B: the menu passes back only a name,
    // and the first preset with that name wins.
    state.selectedStrategyID = "C";
    host.section.setState(state);
    EXPECT_EQ(host.section.savedStrategyOptions(), (QStringList{"Custom scratchpad", "Custom scratchpad", "Twin", "Twin"}));
    EXPECT_EQ(host.section.savedStrategyMenu()->text(), "Twin");
    host.section.chooseSavedStrategy(c.choice);
    // Comparing the full list also shows that the setState() call above caused no action.
    EXPECT_EQ(host.actions.calls, c.expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.expected});
  }
}

TEST(StrategyEditorSectionTest, TemplatesFillFieldsAndStripShowsTenCards) {
  SectionHost host;
  StrategyEditorState state;
  state.templates = bundledStrategyTemplates();
  // More than ten templates are needed here, or the limit of ten cards below would prove nothing.
  ASSERT_GT(state.templates.size(), 10u);
  host.section.setState(state);
  ASSERT_EQ(host.section.templateCards().size(), 10u);
  EXPECT_TRUE(host.section.templateStrip()->isVisible());
  // Text already typed must give way to the template's name when a card is clicked.
  host.section.nameField()->setText("typed");
  host.section.templateCards()[2]->click();
  EXPECT_EQ(host.actions.calls, std::vector<std::string>{"template " + state.templates[2].name});
  EXPECT_EQ(host.section.strategyNameDraft().toStdString(), state.templates[2].name);
  EXPECT_EQ(host.section.strategyDescriptionDraft().toStdString(), state.templates[2].description);
}

TEST(StrategyEditorSectionTest, ButtonsCallTheirActionsWithFieldTexts) {
  SectionHost host;
  StrategyEditorState state;
  // The import button takes its text from the state's transfer draft, while save and export read
  // the name and description fields.
  state.transferDraft = "score = 2";
  host.section.setState(state);
  host.section.nameField()->setText("N");
  host.section.descriptionField()->setText("D");
  host.section.validateButton()->click();
  host.section.savePresetButton()->click();
  host.section.copyPackageButton()->click();
  host.section.loadClipboardButton()->click();
  host.section.importDraftButton()->click();
  EXPECT_EQ(host.actions.calls, (std::vector<std::string>{"validate", "save N/D", "export N/D", "load clipboard",
                                                          "import score = 2"}));
}

TEST(StrategyEditorSectionTest, ScriptEditsScheduleValidationAndModeChipsSwitchEditors) {
  SectionHost host;
  // The edit is written back through setState() before this call returns, yet "schedule" must
  // appear once, not once for the edit and again for the returning state.
  host.section.scriptEditor()->setText("score = 0.5");
  EXPECT_EQ(host.actions.calls, (std::vector<std::string>{"script score = 0.5", "schedule"}));
  host.actions.calls.clear();

  // A script change from elsewhere schedules too.
  StrategyEditorState state = host.section.state();
  // The copied state holds "score = 0.5" from the write-back, so this is a real change. The
  // expected list has no "script" entry: filling the editor from the state must not be reported as
  // a user edit.
  state.script = "score = 0.25";
  host.section.setState(state);
  EXPECT_EQ(host.actions.calls, std::vector<std::string>{"schedule"});
  EXPECT_EQ(host.section.scriptEditor()->text(), "score = 0.25");

  host.actions.calls.clear();
  // The click only asks for the mode. The canvas appears because the recorder writes the mode back
  // into the state.
  host.section.modeChip(StrategyEditorMode::visual)->click();
  EXPECT_EQ(host.actions.calls, std::vector<std::string>{"mode visual"});
  EXPECT_TRUE(host.section.canvasView()->isVisible());
  EXPECT_FALSE(host.section.scriptEditor()->isVisible());
  EXPECT_TRUE(host.section.modeChip(StrategyEditorMode::visual)->isChecked());
  EXPECT_FALSE(host.section.modeChip(StrategyEditorMode::code)->isChecked());
  EXPECT_EQ(host.section.state().script, "score = 0.25");

  // Canvas edits write the graph, then hand it to the visual change.
  host.actions.calls.clear();
  // The order is part of the contract: the graph is stored first and only then applied.
  host.section.canvasView()->addNode(StrategyNodeKind::add, {40, 40});
  EXPECT_EQ(host.actions.calls, (std::vector<std::string>{"graph", "apply graph"}));
}

} // namespace
} // namespace lv
