// The approach, strategy and launch stages of the research ticket on a coordinator with hand-driven timers.
#include "tests/app/research/ComposerTestRig.hpp"
#include "tests/app/core/ResearchRig.hpp"

#include "app/core/AppCoordinatorResearch.hpp"
#include "app/core/ResearchDraft.hpp"
#include "app/kit/CollapsiblePanel.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/LabeledMetric.hpp"
#include "app/kit/OptionChip.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumEditor.hpp"
#include "app/kit/PremiumField.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "app/kit/SettingsMenuSelector.hpp"
#include "app/kit/ToggleTile.hpp"
#include "app/settings/SettingsPresentation.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/settings/KeychainSecrets.hpp"
#include "tests/core/research/ScriptedModelRuntime.hpp"
#include "tests/support/ScopedNumberLocales.hpp"

#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <functional>
#include <future>

namespace lv {
namespace {

using namespace lv::testing;

// Each click is followed from the chip into four places: the draft value, the stored text under
// its key, the mode banner and the footer's summary line. The chips cover only two runtimes, so a
// draft holding a third value such as localOllama must leave both unselected rather than fall back
// to one of them.
TEST(RunComposerRuntime, ChipsWriteTheDraftAndTheLegacyRuntimeSelectsNeither) {
  ComposerRig rig;
  rig.research().llmRuntime.set(LLMRuntime::localOllama);
  OptionChip *mlx = rig.runtime().runtimeChip(LLMRuntime::localMLX);
  OptionChip *cloud = rig.runtime().runtimeChip(LLMRuntime::cloud);
  EXPECT_FALSE(mlx->isSelected());
  EXPECT_FALSE(cloud->isSelected());
  EXPECT_EQ(mlx->subtitleLabel()->text(), "Native CPU");

  cloud->click();
  EXPECT_EQ(rig.research().llmRuntime(), LLMRuntime::cloud);
  EXPECT_TRUE(cloud->isSelected());
  EXPECT_FALSE(mlx->isSelected());
  EXPECT_EQ(rig.storedText(draftkey::llmRuntime), "cloud");
  EXPECT_EQ(rig.view->modeBanner()->title(), "Cloud");
  // The separators on both sides pin the runtime to the middle part of the summary, between the
  // tickers and the closing phrase, so a match elsewhere in the line does not count.
  EXPECT_TRUE(rig.footer().summaryLine()->text().contains(" · Cloud · "));

  // Benchmarks are shown, never chosen here; the portfolio switch stays off.
  rig.research().benchmarkMode.set(BenchmarkMode::nasdaq100);
  // The chips are addressed by position: index 2 stands for nasdaq100, and index 0 is a different
  // benchmark. Clicking index 0 while the field is disabled must therefore leave the draft at
  // nasdaq100.
  const auto benchmarks = rig.runtime().benchmarkChips();
  ASSERT_EQ(benchmarks.size(), 4u);
  EXPECT_TRUE(benchmarks[2]->isSelected());
  EXPECT_FALSE(rig.runtime().benchmarkField()->isEnabled());
  benchmarks[0]->click();
  EXPECT_EQ(rig.research().benchmarkMode(), BenchmarkMode::nasdaq100);
  EXPECT_FALSE(rig.runtime().portfolioTile()->isEnabled());
  EXPECT_FALSE(rig.runtime().portfolioTile()->isOn());
}

TEST(RunComposerRuntime, WebEvidenceIsOnlyAvailableWhileTheServiceSaysConnected) {
  ComposerRig rig;
  rig.research().useLightpanda.set(true);
  // The status has to equal "connected" exactly. The capital letter in the first value and the
  // trailing blank in the third show that the comparison neither folds case nor trims.
  for (const char *status : {"Connected", "unknown", "connected "}) {
    rig.settings().lightpandaStatus.set(status);
    ToggleTile *tile = rig.runtime().webEvidenceTile();
    SCOPED_TRACE(status);
    EXPECT_FALSE(tile->isEnabled());
    EXPECT_FALSE(tile->isOn()) << "shown off while not connected";
    EXPECT_EQ(tile->subtitleLabel()->text(), "Requires the local evidence service. Not available in this build.");
    EXPECT_EQ(tile->toolTip(), "Web evidence requires the local evidence service. It is not bundled with this build.");
  }
  // Availability and choice are kept apart: the tile shows off while disconnected, but nothing
  // writes that back to the draft. This is why the tile comes up on again below, without a click,
  // once the status matches.
  EXPECT_TRUE(rig.research().useLightpanda()) << "the stored choice stays";

  rig.settings().lightpandaStatus.set("connected");
  ToggleTile *tile = rig.runtime().webEvidenceTile();
  EXPECT_TRUE(tile->isEnabled());
  EXPECT_TRUE(tile->isOn());
  EXPECT_TRUE(tile->toolTip().isEmpty());
  tile->click();
  EXPECT_FALSE(rig.research().useLightpanda());
  // The check opens a second UserDefaults on the same file, so it reads what is on disk rather
  // than the rig's own copy. The flush has to come first, or the write could still be pending.
  rig.base.defaults->flush();
  EXPECT_EQ(UserDefaults(rig.defaultsFile).boolValue(draftkey::useLightpanda), false);
}

// Covers the delay that restarts with every keystroke. The keys arrive at 0, 100, 200, 300 and 400
// ms and the loop ends at 500 ms, when a delay counted from the first key would already have run
// out. Zero validations at that point show that later keys push it back.
TEST(RunComposerStrategy, FiveKeystrokesValidateOnceHalfASecondAfterTheLast) {
  ComposerRig rig;
  QPlainTextEdit *editor = rig.strategy().scriptEditor()->editor();
  editor->setFocus();
  // Typing must start at the end of the script, because the expected text is the old script with
  // "score" appended.
  editor->moveCursor(QTextCursor::End);
  const std::string before = rig.research().strategyScript();
  for (char key : std::string("score")) {
    QTest::keyClick(editor, key);
    rig.advance(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(rig.research().strategyScript(), before + "score");
  EXPECT_EQ(rig.storedText(draftkey::strategyScript), before + "score") << "each keystroke persists";
  // The script's size is in bytes while the cursor counts UTF-16 units. The two agree as long as
  // the starting script is plain ASCII, and the five typed letters add 5 to both.
  EXPECT_EQ(editor->textCursor().position(), static_cast<int>(before.size() + 5)) << "the cursor stays put";
  EXPECT_EQ(rig.validations, 0);
  // The loop already let 100 ms pass after the last key, so 399 ms more makes 499 ms, just short
  // of the delay. The single millisecond that follows completes the 500.
  rig.advance(std::chrono::milliseconds(399));
  EXPECT_EQ(rig.validations, 0);
  rig.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(rig.validations, 1);
  // Two further seconds would cover four more delays, so a timer that repeats instead of firing
  // once would show up here.
  rig.advance(std::chrono::seconds(2));
  EXPECT_EQ(rig.validations, 1);
}

// A script too long for the settings file is not kept as the draft: the composer says so under the
// editor while it stays too long, the rest of the draft still saves, and a script that fits again is
// kept and clears the line.
TEST(RunComposerStrategy, AScriptTooLongToKeepIsToldUnderTheEditor) {
  ComposerRig rig;
  QPlainTextEdit *editor = rig.strategy().scriptEditor()->editor();
  QLabel *notice = rig.strategy().draftNoticeLabel();
  // This short script becomes the stored draft that the oversized one must not overwrite. Without
  // it the later check on the stored text would have no known value to compare with.
  editor->setPlainText(QStringLiteral("score = 0.5"));
  rig.settle();
  EXPECT_TRUE(notice->isHidden());

  std::string longScript;
  // The loop stops at the first size above the limit, so the script is over it by less than one
  // comment line before the final assignment is added. It follows that the limit itself still
  // counts as fitting for this test.
  while (longScript.size() <= kDraftScriptByteLimit)
    longScript += "# a comment that makes the script longer than a draft keeps\n";
  longScript += "score = 1";
  editor->setPlainText(QString::fromStdString(longScript));
  // A second field changes in the same pass as the oversized script, to show that leaving the
  // script out does not hold back the save of the others.
  rig.research().tickersInput.set("SPY");
  rig.settle();
  EXPECT_EQ(rig.research().strategyScript(), longScript) << "the session keeps what was typed";
  EXPECT_FALSE(notice->isHidden());
  EXPECT_EQ(notice->textFormat(), Qt::PlainText);
  // The expected wording comes from the same helper, fed with the script's size in bytes. Should
  // the helper return nothing, "(none)" makes the comparison fail with a readable message instead
  // of reading an empty optional. The "1 MiB" check after it does not depend on the helper's size
  // argument.
  EXPECT_EQ(notice->text().toStdString(), draftScriptNotKeptText(longScript.size()).value_or("(none)"));
  EXPECT_NE(notice->text().indexOf(QStringLiteral("1 MiB")), -1) << notice->text().toStdString();
  EXPECT_EQ(rig.storedText(draftkey::strategyScript), "score = 0.5") << "the last draft that fit stays stored";
  EXPECT_EQ(rig.storedText(draftkey::tickersInput), "SPY") << "the rest of the draft still saves";

  editor->setPlainText(QStringLiteral("score = 0.25"));
  rig.settle();
  EXPECT_TRUE(notice->isHidden());
  EXPECT_EQ(rig.storedText(draftkey::strategyScript), "score = 0.25");
}

// Passing false leaves the ticket unshown until show() is called below. A script written before
// that is taken as the starting state, so neither the passing second nor the showing itself may
// validate it; only a change made while the ticket is on screen counts.
TEST(RunComposerStrategy, ShowingDoesNotValidateButAnyLaterScriptChangeDoes) {
  ComposerRig rig(false);
  rig.research().strategyScript.set("score = 0"); // before the ticket was ever shown
  rig.advance(std::chrono::seconds(1));
  EXPECT_EQ(rig.validations, 0);
  rig.view->show();
  rig.advance(std::chrono::seconds(1));
  EXPECT_EQ(rig.validations, 0);
  // The value goes straight into the store, past the editor, the cards and the menu. The
  // validation 500 ms later can therefore come only from something watching the script value.
  rig.research().strategyScript.set("score = 1"); // a write that schedules nothing itself
  rig.advance(std::chrono::milliseconds(500));
  EXPECT_EQ(rig.validations, 1);
}

// Contrasts the two ways to replace a script. A menu choice validates by the time events have
// settled, without the clock being moved by the test, while a template card goes through the same
// 500 ms delay as typing.
TEST(RunComposerStrategy, TemplatesScheduleWhileMenuChoicesValidateAtOnce) {
  ComposerRig rig;
  rig.research().strategies.set({StrategyPreset{"p1", "Quality Tilt", "score = 2", "", "", ""}});
  SettingsMenuSelector *menu = rig.strategy().presetMenu();
  EXPECT_EQ(menu->options(), (QStringList{"Custom scratchpad", "Quality Tilt"}));

  menu->choose("Quality Tilt");
  rig.settle();
  EXPECT_EQ(rig.validations, 1) << "a preset validates at once";
  EXPECT_EQ(menu->value(), "Quality Tilt");
  EXPECT_EQ(rig.strategy().scriptEditor()->text(), "score = 2");
  rig.advance(std::chrono::milliseconds(500)); // the script change is still watched
  // The count is taken as a baseline instead of a fixed number, because the preset also changed
  // the script and that change may add a delayed validation. The delay is run out first so that
  // nothing pending is later credited to the template.
  const int afterPreset = rig.validations;

  const auto cards = rig.strategy().templateCards();
  // The stage shows at most six cards: with nine templates there are six, with four there are
  // four. The assertion also guards the front() calls as long as the template list is not empty.
  ASSERT_EQ(cards.size(), std::min<std::size_t>(6, rig.research().strategyTemplates.size()));
  EXPECT_EQ(cards.front()->accessibleName(), QString::fromStdString(rig.research().strategyTemplates.front().name));
  cards.front()->click();
  // Applying a template drops the preset selection, so the menu returns to its scratchpad entry
  // although the script is no longer the preset's.
  EXPECT_EQ(menu->value(), "Custom scratchpad");
  EXPECT_EQ(rig.research().strategyScript(), rig.research().strategyTemplates.front().script);
  rig.settle();
  EXPECT_EQ(rig.validations, afterPreset) << "a template waits for the delay";
  rig.advance(std::chrono::milliseconds(500));
  EXPECT_EQ(rig.validations, afterPreset + 1);

  // A preset is selected again so that moving to the scratchpad is a real change, and its delayed
  // validation is run out before the baseline is taken.
  menu->choose("Quality Tilt");
  rig.settle();
  rig.advance(std::chrono::milliseconds(500));
  const int beforeScratch = rig.validations;
  const std::string script = rig.research().strategyScript();
  menu->choose("Custom scratchpad");
  rig.settle();
  // The scratchpad leaves the script as it was, so no script change could trigger this validation.
  // It comes from the menu choice itself.
  EXPECT_EQ(rig.validations, beforeScratch + 1) << "the scratchpad validates at once";
  EXPECT_EQ(menu->value(), "Custom scratchpad");
  EXPECT_EQ(rig.research().strategyScript(), script);
}

// A template applied over a script the user edited is taken back by Ctrl+Z in the editor, and the
// run's script with it.
TEST(RunComposerStrategy, ATemplateOverAnEditedScriptComesBackWithCtrlZ) {
  ComposerRig rig;
  QPlainTextEdit *editor = rig.strategy().scriptEditor()->editor();
  editor->setFocus();
  editor->moveCursor(QTextCursor::End);
  QTest::keyClick(editor, Qt::Key_Return);
  QTest::keyClicks(editor, QStringLiteral("score = 1.5"));
  rig.settle();
  const std::string typed = rig.research().strategyScript();
  // Confirms that the keystrokes reached the store. If they had not, the undo check at the end
  // would only compare the untouched script with itself.
  ASSERT_NE(typed.find("score = 1.5"), std::string::npos);
  const auto cards = rig.strategy().templateCards();
  ASSERT_FALSE(cards.empty());
  cards.front()->click();
  rig.settle();
  ASSERT_EQ(rig.research().strategyScript(), rig.research().strategyTemplates.front().script);
  // A single Ctrl+Z has to bring back the whole earlier script, so the template must enter the
  // editor as one undoable step. Replacing the document in a way that clears the undo history
  // would break this.
  QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
  rig.settle();
  EXPECT_EQ(rig.research().strategyScript(), typed);
  EXPECT_EQ(editor->toPlainText().toStdString(), typed);
}

// Entry 0 is the scratchpad and entries 1 to 3 are the presets in list order. Selection has to go
// by entry and preset ID: looking up the label would give p1 for both "Momentum" entries and would
// confuse p3 with the scratchpad.
TEST(RunComposerStrategy, MenuEntriesPickTheirOwnPresetEvenWhenNamesRepeat) {
  ComposerRig rig;
  rig.research().strategies.set({StrategyPreset{"p1", "Momentum", "score = 1", "", "", ""},
                                 StrategyPreset{"p2", "Momentum", "score = 2", "", "", ""},
                                 StrategyPreset{"p3", "Custom scratchpad", "score = 3", "", "", ""}});
  SettingsMenuSelector *menu = rig.strategy().presetMenu();
  // The actions are fetched once and triggered across all the cases, so the menu must keep the
  // same action objects when a selection changes.
  const QList<QAction *> entries = menu->menu()->actions();
  ASSERT_EQ(entries.size(), 4);
  struct Case {
    const char *what;
    int entry;
    std::optional<std::string> selected;
    // The cases depend on their order. The last one expects "score = 3" because choosing the
    // scratchpad clears the selected ID but keeps the script left by the case before it.
    const char *script;
  } cases[] = {
      {"the second of two equal names", 2, "p2", "score = 2"},
      {"the first of them", 1, "p1", "score = 1"},
      {"a preset named like the scratchpad", 3, "p3", "score = 3"},
      {"the scratchpad itself", 0, std::nullopt, "score = 3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    entries[c.entry]->trigger();
    rig.settle();
    EXPECT_EQ(rig.research().selectedStrategyID(), c.selected);
    EXPECT_EQ(rig.research().strategyScript(), c.script);
  }
}

// The banner's content and the state metric come from different parts of the result. Any issues
// give "Validation issue" with the issues joined by line breaks, otherwise the normalized script
// is shown; "Ready" or "Blocked" follows the first flag alone. A result that is false without
// issues therefore reads "Normalized output" and "Blocked" together.
TEST(RunComposerStrategy, VerdictRowMetricsAndWarning) {
  struct Case {
    bool validating;
    StrategyValidation validation;
    const char *title; // empty: the "Validating..." row
    const char *subtitle;
    const char *state;
    const char *preview;
  };
  const Case cases[] = {
      {true, {true, "score = 1", {}, {}, 1.0}, "", "", "Ready", "1.00x"},
      {false, {true, "score = 1", {}, {}, 1.0}, "Normalized output", "score = 1", "Ready", "1.00x"},
      {false, {false, "x", {"Unknown name a", "Missing score"}, {}, 0.456}, "Validation issue",
       "Unknown name a\nMissing score", "Blocked", "0.46x"},
      {false, {false, "score = q", {}, {}, 0}, "Normalized output", "score = q", "Blocked", "0.00x"},
      // Nothing normalized yet: no heading stands over an empty line.
      {false, {true, "", {}, {}, 1.0}, "Normalized output", "", "Ready", "1.00x"},
  };
  // The previews are Fmt's US English, not the C library's decimal comma.
  const test::ScopedNumberLocales locales("de_DE.UTF-8", "en_US");
  // The check on locales matters for 0.456, which has to read "0.46x": a formatter that followed
  // the C locale would print "0,46x". If the locale could not be applied, the test would pass
  // without proving that.
  ASSERT_TRUE(locales.applied()) << "de_DE.UTF-8 is generated by scripts/setup.sh";
  ComposerRig rig;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.subtitle);
    rig.research().strategyValidation.set(c.validation);
    rig.research().isStrategyValidating.set(c.validating);
    RunComposerStrategyStage &stage = rig.strategy();
    EXPECT_EQ(stage.validatingRow()->isVisible(), c.validating);
    // The banner needs both a finished validation and text to show. The first case fails the first
    // condition and the last case the second, so their titles are not compared.
    const bool verdictShown = !c.validating && *c.subtitle != '\0';
    EXPECT_EQ(stage.verdictBanner()->isVisible(), verdictShown);
    if (verdictShown) {
      EXPECT_EQ(stage.verdictBanner()->title(), QString::fromUtf8(c.title));
      EXPECT_EQ(stage.verdictBanner()->subtitle(), QString::fromUtf8(c.subtitle));
    }
    EXPECT_EQ(stage.stateMetric()->valueText()->text(), c.state);
    EXPECT_EQ(stage.previewMetric()->valueText()->text(), c.preview);
  }
  EXPECT_TRUE(rig.strategy().warningLabel()->isHidden());
  // Two warnings are given and only the first one is shown.
  rig.research().strategyValidation.set({true, "", {}, {"First warning", "Second warning"}, 1});
  EXPECT_FALSE(rig.strategy().warningLabel()->isHidden());
  EXPECT_EQ(rig.strategy().warningLabel()->text(), "First warning");
}

TEST(RunComposerFooter, LaunchSummaryAndTheBlockerOnTheLaunchButton) {
  struct Case {
    const char *tickers;
    LLMRuntime runtime;
    const char *key;
    const char *summary;
    const char *tooltip;
  };
  // A null tooltip marks a ticket that can launch. A key made only of blanks and a line break
  // counts as missing, and Native MLX launches without a key. Tickers are shown in upper case, and
  // a repeated one is listed as often as it was entered.
  const Case cases[] = {
      {"", LLMRuntime::cloud, "sk-1", "Next run:  · Cloud · price observations only.", "Add at least one ticker."},
      {"aapl,msft", LLMRuntime::localOllama, "", "Next run: AAPL, MSFT · Ollama — no longer supported · price observations only.",
       "Select Native MLX or Cloud; Ollama is no longer supported."},
      {"aapl", LLMRuntime::cloud, " \n ", "Next run: AAPL · Cloud · price observations only.",
       "Add an OpenAI API key in Settings before using Cloud."},
      {"aapl,aapl", LLMRuntime::localMLX, "", "Next run: AAPL, AAPL · Native (MLX) · price observations only.", nullptr},
      {"aapl", LLMRuntime::cloud, "sk-1", "Next run: AAPL · Cloud · price observations only.", nullptr},
  };
  ComposerRig rig;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.summary);
    KeychainSecrets secrets;
    secrets.openAIKey = c.key;
    rig.settings().secrets.set(secrets);
    rig.research().tickersInput.set(c.tickers);
    rig.research().llmRuntime.set(c.runtime);
    RunComposerFooterStage &footer = rig.footer();
    EXPECT_EQ(footer.summaryLine()->text(), QString::fromUtf8(c.summary));
    EXPECT_EQ(footer.launchButton()->isEnabled(), c.tooltip == nullptr);
    EXPECT_EQ(footer.launchButton()->toolTip(),
              c.tooltip ? QString::fromUtf8(c.tooltip) : QStringLiteral("Run price-observation research"));
    EXPECT_EQ(footer.launchButton()->objectName(), "launch_research_run");
  }
  EXPECT_EQ(rig.footer().statusLine()->text(), "Idle · Idle");
  EXPECT_TRUE(rig.footer().cancelButton()->isHidden());

  // Only the flag is set; no run is started. The last case left the ticket ready to launch, so the
  // disabled button and its tooltip can be due to the running state alone.
  rig.research().isRunning.set(true);
  EXPECT_FALSE(rig.footer().cancelButton()->isHidden());
  EXPECT_EQ(rig.footer().cancelButton()->objectName(), "cancel_research_run");
  EXPECT_FALSE(rig.footer().launchButton()->isEnabled());
  EXPECT_EQ(rig.footer().launchButton()->toolTip(), "Research is already running.");
  EXPECT_EQ(rig.footer().launchButton()->text(), "Running Research");
  EXPECT_FALSE(rig.footer().launchIndicator()->isHidden());
}

// The panel exists only while the log has entries. The start and the end of a run set whether it
// is open, a header click overrides that, and log changes in between leave it as it is.
TEST(RunComposerFooter, TraceShowsTheLastEightEntriesOpensForARunAndTogglesFromItsHeader) {
  ComposerRig rig;
  EXPECT_EQ(rig.footer().tracePanel(), nullptr);
  std::vector<std::string> log;
  for (int n = 1; n <= 12; ++n)
    log.push_back("entry " + std::to_string(n));
  rig.research().isRunning.set(true);
  rig.research().researchDebugLog.set(log);
  CollapsiblePanel *panel = rig.footer().tracePanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->header()->subtitleLabel()->text(), "12 events");
  EXPECT_TRUE(panel->isExpanded()) << "a run opens the trace";
  QStringList expected;
  // Twelve entries less the last eight leaves four out, so the list starts at entry 5. The header
  // still counts all twelve.
  for (int n = 5; n <= 12; ++n)
    expected << QString("entry %1").arg(n);
  EXPECT_EQ(rig.footer().traceLines(), expected);

  // Each step clicks the header (or not), then moves the run or its log, and reads the panel.
  struct Step {
    const char *what;
    bool click;
    std::optional<bool> running; // absent: the run state stays
    std::optional<std::vector<std::string>> log;
    bool expanded;
  } steps[] = {
      {"the header closes it during a run", true, std::nullopt, std::nullopt, false},
      {"a new entry keeps the user's choice", false, std::nullopt, std::vector<std::string>{"a", "b", "c"}, false},
      {"the header opens it again", true, std::nullopt, std::nullopt, true},
      {"the run's end closes it and the trace stays", false, false, std::nullopt, false},
      {"after the run the header opens it", true, std::nullopt, std::nullopt, true},
      {"a changed log keeps it open", false, std::nullopt, std::vector<std::string>{"one", "two"}, true},
      {"the header closes it", true, std::nullopt, std::nullopt, false},
      {"the next run opens it", false, true, std::nullopt, true},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    if (step.click)
      rig.footer().tracePanel()->header()->click();
    if (step.running)
      rig.research().isRunning.set(*step.running);
    if (step.log)
      rig.research().researchDebugLog.set(*step.log);
    // The panel is fetched anew at each step, so the test does not rely on the same object
    // surviving a change of run or log.
    ASSERT_NE(rig.footer().tracePanel(), nullptr);
    EXPECT_EQ(rig.footer().tracePanel()->isExpanded(), step.expanded);
  }
  EXPECT_EQ(rig.footer().traceLines(), (QStringList{"one", "two"}));
  EXPECT_EQ(rig.footer().tracePanel()->header()->subtitleLabel()->text(), "2 events");
  rig.research().researchDebugLog.set({});
  EXPECT_EQ(rig.footer().tracePanel(), nullptr);
}

// A cloud run of AAPL over the recorded dates, with a key the served answer refuses.
static void composeCloudRunWithAWrongKey(AppCoordinator &coordinator) {
  coordinator.researchStore.tickersInput.set("aapl");
  coordinator.researchStore.startDate.set("2025-03-01");
  coordinator.researchStore.endDate.set("2025-08-25");
  coordinator.researchStore.llmRuntime.set(LLMRuntime::cloud);
  coordinator.settingsStore.secrets.modify([](KeychainSecrets &secrets) { secrets.openAIKey = "sk-wrong-key"; });
}

// Three runs share one coordinator and one view, so each step also shows that the previous reason
// was replaced or cleared. The failure line must carry the full text by itself, since the toast is
// dismissed before it is read.
TEST(RunComposerFooter, AFailedLaunchKeepsItsWholeReasonUnderTheStatusUntilTheNextRun) {
  CoordinatorRig base;
  base.clock->setWall(dateFromUnixSeconds(1756209600)); // the day after the recorded chart ends
  base.http->route("/v1/chat/completions", 401,
                   R"({"error":{"message":"Incorrect API key provided: sk-wr***ng. You can find your API key at )"
                   R"(https://platform.openai.com/account/api-keys.","type":"invalid_request_error","code":"invalid_api_key"}})");
  AppCoordinator coordinator(false, base.dependencies());
  composeCloudRunWithAWrongKey(coordinator);
  RunComposerView view(coordinator);
  view.resize(1180, 760);
  view.show();
  RunComposerFooterStage &footer = *view.footerStage();
  QLabel *reason = footer.failureLine();
  ASSERT_NE(reason, nullptr);
  EXPECT_TRUE(reason->isHidden());

  // The expected reason is the app's own prefix with the HTTP status, followed by the service's
  // message in full, including its second sentence.
  const std::string refused = "OpenAI refused the API key (HTTP 401): Incorrect API key provided: sk-wr***ng. You can "
                              "find your API key at https://platform.openai.com/account/api-keys.";
  struct Step {
    const char *what;
    std::function<void()> arrange;
    std::optional<std::string> reason;
  } steps[] = {
      {"OpenAI refuses the key", [] {}, refused},
      {"the ticker list is empty", [&] { coordinator.researchStore.tickersInput.set(" "); },
       "Add at least one ticker."},
      {"the next run succeeds",
       [&] {
         // The previous step blanked the tickers, so they are restored before the route is given a
         // successful answer. The message content is itself a JSON document inside a string, which
         // is the shape the run reads its summary from.
         coordinator.researchStore.tickersInput.set("aapl");
         const Json reply{{"choices", Json::array({Json{{"message", Json{{"content", R"({"summary":"Closes drifted.","observations":["A close."],"limitations":["Daily closes only."]})"}}}}})}};
         base.http->route("/v1/chat/completions", 200, reply.dump());
       },
       std::nullopt},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    step.arrange();
    ASSERT_TRUE(runToEnd(coordinator, runResearch(coordinator)));
    drainEvents();
    // The toast is removed before the checks, and events are drained again so that the footer has
    // handled the removal.
    coordinator.dismissToast();
    drainEvents();
    EXPECT_EQ(!reason->isHidden(), step.reason.has_value());
    if (!step.reason)
      continue;
    EXPECT_EQ(reason->text().toStdString(), *step.reason) << "the whole reason, after the toast has gone";
    // Part of the reason comes from the service, so it is shown as plain text and markup in it is
    // not interpreted.
    EXPECT_EQ(reason->textFormat(), Qt::PlainText);
    EXPECT_TRUE(reason->wordWrap());
  }
}

constexpr const char *kComposerReply =
    R"({"summary":"Closes drifted.","observations":["The latest close was 228.375."],"limitations":["Daily closes only."]})";

// Runs on real threads and uses a gate to make the timing certain. The model stops at its first
// token until the test releases it, so the run is sure to be under way while the launch and cancel
// states are checked.
TEST(RunComposerFooter, LaunchThenCancelFromTheTicketOnTheScriptedModel) {
  test::ScriptedModelRuntime model;
  model.state.replies = {kComposerReply, kComposerReply};
  // Written on the thread that generates and read by the polling GUI thread, hence atomic.
  std::atomic<bool> generating{false};
  std::promise<void> release;
  // A shared future can be waited on more than once. After the release, a later generation that
  // reaches its own first token passes straight through.
  std::shared_future<void> released = release.get_future().share();
  model.state.onToken = [&](std::size_t index) {
    if (index != 0)
      return;
    // The flag is raised before the wait. In the other order the test would poll for a flag that
    // could only be set after a release it has not yet given.
    generating = true;
    released.wait();
  };
  CoordinatorRig base;
  base.clock->setWall(dateFromUnixSeconds(1756209600)); // the day after the recorded chart ends
  // The inference server is put in place before base.dependencies() is called, so that the
  // coordinator is built with the scripted model. The ull suffix is needed because 16 shifted left
  // by 30 does not fit a 32-bit int.
  base.inference = std::make_shared<NativeInferenceServer>(*base.http, model, MLXRuntimeProfile::forPhysicalMemory(16ull << 30),
                                                           "https://models.invalid", base.folder.path / "models");
  AppDependencies deps = base.dependencies();
  deps.executor = {}; // real threads: the run is under way while the GUI thread cancels it
  AppCoordinator coordinator(false, std::move(deps));
  coordinator.researchStore.tickersInput.set("aapl,msft");
  coordinator.researchStore.startDate.set("2025-03-01");
  coordinator.researchStore.endDate.set("2025-08-25");
  coordinator.researchStore.llmRuntime.set(LLMRuntime::localMLX);
  RunComposerView view(coordinator);
  view.show();
  RunComposerFooterStage &footer = *view.footerStage();
  ASSERT_TRUE(footer.launchButton()->isEnabled());

  footer.launchButton()->click();
  ASSERT_TRUE(runUntil([&] { return generating.load(); }));
  drainEvents();
  EXPECT_TRUE(coordinator.researchStore.isRunning());
  EXPECT_FALSE(footer.cancelButton()->isHidden());
  EXPECT_FALSE(footer.launchButton()->isEnabled());
  ASSERT_NE(footer.tracePanel(), nullptr);
  EXPECT_TRUE(footer.tracePanel()->isExpanded());
  EXPECT_FALSE(view.basketStage()->isEnabled());

  // The model is still held at its first token, so the run cannot finish yet and the intermediate
  // "Cancelling" status can be read reliably.
  footer.cancelButton()->click();
  drainEvents();
  EXPECT_EQ(coordinator.researchStore.statusLine(), "Cancelling native research...");
  // Cancelling alone does not end the run here, because the generating thread is blocked in the
  // wait. Once released it can return, and the run state falls back to idle.
  release.set_value();
  ASSERT_TRUE(runUntil([&] { return !coordinator.researchStore.isRunning(); }));
  drainEvents();

  EXPECT_TRUE(footer.cancelButton()->isHidden());
  EXPECT_EQ(footer.statusLine()->text(), "Cancelled · Run cancelled");
  EXPECT_EQ(footer.launchButton()->text(), "Launch Research Run");
  EXPECT_TRUE(footer.launchButton()->isEnabled());
  ASSERT_NE(footer.tracePanel(), nullptr);
  EXPECT_FALSE(footer.tracePanel()->isExpanded());
  // The number of log entries depends on how far the run got, so the header is compared with the
  // log's actual size instead of a fixed number.
  EXPECT_EQ(footer.tracePanel()->header()->subtitleLabel()->text().toStdString(),
            std::to_string(coordinator.researchStore.researchDebugLog().size()) + " events");
  EXPECT_EQ(footer.traceLines().back(), "Native run cancelled");
  EXPECT_TRUE(view.basketStage()->isEnabled());
}


// A key OpenAI refused reads as refused in the composer and in Settings, until a run with it succeeds.
TEST(RunComposerView, AKeyTheServiceRefusedIsShownAsRefused) {
  CoordinatorRig base;
  base.clock->setWall(dateFromUnixSeconds(1756209600));
  base.http->route("/v1/chat/completions", 401,
                   R"({"error":{"message":"Incorrect API key provided: sk-wr***ng.","type":"invalid_request_error"}})");
  AppCoordinator coordinator(false, base.dependencies());
  composeCloudRunWithAWrongKey(coordinator);
  RunComposerView view(coordinator);
  view.resize(1180, 760);
  view.show();
  // Before any run the key is merely present, so the chip reports it as pending rather than as
  // accepted or refused.
  EXPECT_EQ(view.researchModeChip()->detail(), "OpenAI key stored locally; validation pending.");

  const std::string refused = "OpenAI refused the API key (HTTP 401): Incorrect API key provided: sk-wr***ng.";
  ASSERT_TRUE(runToEnd(coordinator, runResearch(coordinator)));
  drainEvents();
  EXPECT_EQ(view.researchModeChip()->detail().toStdString(), refused);
  EXPECT_FALSE(view.researchModeChip()->isReady());
  // The chip, the refusal query and the Settings hint must all give the same reason; the hint only
  // puts its own prefix in front.
  EXPECT_EQ(openAIKeyRefusal(coordinator.settingsStore), refused);
  EXPECT_EQ(openAIKeyHint(coordinator.settingsStore).toStdString(), "Saved locally in the Keychain, but refused: " + refused);

  const Json reply{{"choices", Json::array({Json{{"message", Json{{"content", R"({"summary":"Closes drifted.","observations":["A close."],"limitations":["Daily closes only."]})"}}}}})}};
  base.http->route("/v1/chat/completions", 200, reply.dump());
  // The key is not touched between the two runs. Only the service's answer changes, so it is the
  // successful run that clears the refusal.
  ASSERT_TRUE(runToEnd(coordinator, runResearch(coordinator)));
  drainEvents();
  EXPECT_TRUE(view.researchModeChip()->isReady());
  EXPECT_EQ(openAIKeyRefusal(coordinator.settingsStore), std::nullopt);
  // The key was set for the run, never saved to the Keychain.
  EXPECT_EQ(openAIKeyHint(coordinator.settingsStore), "No key saved yet; a saved key stays locally in the Keychain.");
}

} // namespace
} // namespace lv
