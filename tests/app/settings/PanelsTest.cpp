// The settings panels on the coordinator rig: local model, routing, realtime streaming, market access and the selector.
#include "SettingsTestRig.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/OptionChip.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/kit/SettingsMenuSelector.hpp"
#include "app/settings/AccessPanels.hpp"
#include "app/settings/LocalModelPanelView.hpp"
#include "app/settings/RealtimeStreamingPanel.hpp"
#include "app/settings/RoutingPanel.hpp"
#include "app/settings/SettingsPresentation.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <memory>
#include <string>
#include <vector>

namespace lv {
namespace {

using testing::SettingsRig;
using testing::press;

// Drives the settings panels on a test rig and checks what they show against what reaches the
// coordinator and its stores. A test builds a rig, puts a panel on rig.app(), edits or presses a
// widget, and reads labels, tints, visibility or stored values once the work it started has
// settled. Panels work on the rig's coordinator, so the rig is declared first and destroyed last.
// Tests about work still in flight set holdBackgroundWork and release the held jobs one by one.
// The constant is the default memory profile for modelPanel(): 17,179,869,184 bytes is 16 times
// 2^30.
const MLXRuntimeProfile k16GiB = MLXRuntimeProfile::forPhysicalMemory(17'179'869'184ull);

// Shows the panel and settles the rig before returning, because the model status is read when the
// panel is shown; without this a test would still find "Checking model status". The caller owns
// the panel and lets go of it before the rig.
std::unique_ptr<LocalModelPanelView> modelPanel(SettingsRig &rig, const MLXRuntimeProfile &profile = k16GiB) {
  auto panel = std::make_unique<LocalModelPanelView>(rig.app(), profile, defaultModelLicensePage());
  panel->show();
  rig.settle();
  return panel;
}

// Two rules are checked together: the trimmed identifier picks the notes and enables Load, while
// the untrimmed text is what gets stored. The default model followed by a blank and a line break
// keeps the default notes, yet the blank and the break are both in the stored value.
TEST(LocalModelPanel, NotesFollowTheTrimmedIdentifierAndTheFieldIsStoredAsTyped) {
  struct Case {
    const char *description;
    const char *typed;
    // Expected for the default notes, the memory block and the licence link alike; the custom note
    // is expected exactly when this is false.
    bool defaultNotes;
    // False just for text with nothing left after trimming. "owner/repo" has no revision and still
    // enables Load, because the refusal comes from the load itself.
    bool loadEnabled;
  };
  const Case cases[] = {
      {"the default model", "mlx-community/Llama-3.2-3B-Instruct-4bit", true, true},
      {"the default with a trailing blank and line break", "mlx-community/Llama-3.2-3B-Instruct-4bit \n", true, true},
      {"a custom pinned model", "owner/repo@0123456789abcdef0123456789abcdef01234567", false, true},
      {"a custom model without a revision", "owner/repo", false, true},
      {"blank", "   ", false, false},
      {"empty", "", false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    // A new rig per case, so the identifier stored by one case does not become the starting text
    // of the next.
    SettingsRig rig;
    auto panel = modelPanel(rig);
    // The field starts with the default identifier, and a Qt line edit emits textChanged only when
    // the text differs. Clearing first makes the default-model case a real edit; in the empty case
    // the clear itself is the edit.
    panel->modelField()->clear();
    panel->modelField()->setText(QString::fromUtf8(c.typed));
    // The empty case expects a stored empty string, not a missing value.
    EXPECT_EQ(rig.base.defaults->textValue("nativeMLXModelID"), std::optional<std::string>(c.typed));
    EXPECT_EQ(panel->defaultNotes()->isVisibleTo(panel.get()), c.defaultNotes);
    EXPECT_EQ(panel->memoryBlock()->isVisibleTo(panel.get()), c.defaultNotes);
    ASSERT_NE(panel->licenseLink(), nullptr);
    EXPECT_EQ(panel->licenseLink()->isVisibleTo(panel.get()), c.defaultNotes);
    EXPECT_EQ(panel->customNote()->isVisibleTo(panel.get()), !c.defaultNotes);
    EXPECT_EQ(panel->loadButton()->isEnabled(), c.loadEnabled);
  }
}

TEST(LocalModelPanel, TheLicenceLinkIsLeftOutUnlessItsAddressIsAWebAddress) {
  SettingsRig rig;
  for (const char *address : {"", "not an address", "javascript:alert(1)", "file:///etc/passwd", "https://"}) {
    SCOPED_TRACE(address);
    // This panel is never shown. isVisibleTo(&panel) asks whether a child would appear if the
    // panel did, so it can be checked without a window.
    LocalModelPanelView panel(rig.app(), k16GiB, QString::fromUtf8(address));
    EXPECT_EQ(panel.licenseLink(), nullptr);
    EXPECT_TRUE(panel.memoryBlock()->isVisibleTo(&panel)) << "the rest of the default notes stays";
  }
  LocalModelPanelView linked(rig.app(), k16GiB, defaultModelLicensePage());
  ASSERT_NE(linked.licenseLink(), nullptr);
  EXPECT_EQ(linked.licenseLink()->text(), "Llama 3.2 Community License");
  // Pins just the end of the address, which ties the link to the same model the default identifier
  // names.
  EXPECT_TRUE(defaultModelLicensePage().endsWith("/meta-llama/Llama-3.2-3B-Instruct/blob/main/LICENSE.txt"));
}

TEST(LocalModelPanel, StartsFromTheStoredIdentifierOrTheDefaultAndReadsTheStatusWhenShown) {
  SettingsRig rig;
  // Built directly instead of through modelPanel(), since that helper shows and settles the panel
  // and the text before the first show would be lost.
  auto fresh = std::make_unique<LocalModelPanelView>(rig.app(), k16GiB, defaultModelLicensePage());
  EXPECT_EQ(fresh->modelID(), "mlx-community/Llama-3.2-3B-Instruct-4bit");
  EXPECT_EQ(fresh->statusText()->text(), "Checking model status");
  fresh->show();
  rig.settle();
  EXPECT_EQ(fresh->statusText()->text(), "MLX model not loaded");

  // Written while the first panel is still alive; the second one reads it when it is built.
  rig.base.defaults->set("nativeMLXModelID", std::string("owner/repo@abc"));
  auto stored = modelPanel(rig);
  EXPECT_EQ(stored->modelID(), "owner/repo@abc");
  // The revision "abc" is far shorter than 40 characters, yet opening the panel reports nothing: a
  // stored identifier is judged when it is loaded.
  EXPECT_FALSE(stored->errorLine()->isVisibleTo(stored.get()));
}

TEST(LocalModelPanel, AFailedLoadShowsItsErrorUntilTheNextLoadClearsIt) {
  SettingsRig rig;
  auto panel = modelPanel(rig);
  // Blanks on both sides let one run check two things: the load refuses the identifier for its
  // missing revision, and the stored text still has its blanks afterwards.
  panel->modelField()->setText("  owner/repo  ");
  press(rig, panel->loadButton());
  const QString refusal = "Custom MLX models must use owner/repository@40-character-commit so a mutable branch cannot "
                          "silently change inference.";
  EXPECT_FALSE(panel->isLoading());
  ASSERT_TRUE(panel->errorLine()->isVisibleTo(panel.get()));
  // The server's own description, shown as it is.
  EXPECT_TRUE(panel->errorText()->text().endsWith(refusal)) << panel->errorText()->text().toStdString();
  // The refusal appears twice, in the error line and behind "MLX failed: " in the status text, so
  // a change to how errors are passed on has to keep both.
  EXPECT_TRUE(panel->statusText()->text().startsWith("MLX failed: "));
  EXPECT_TRUE(panel->statusText()->text().endsWith(refusal));
  // The stored text keeps its blanks.
  EXPECT_EQ(rig.base.defaults->textValue("nativeMLXModelID"), std::optional<std::string>("  owner/repo  "));

  // The second attempt clears the line at once and stays busy until its status read is back.
  panel->modelField()->setText("owner/repo@xyz");
  // From here background jobs wait in heldWork until released, which lets the test look at the
  // panel between the load and the status read that follows it.
  rig.base.holdBackgroundWork = true;
  // A bare click() without settling: the busy flag, the disabled button and the hidden error line
  // must already be in place when the click handler returns.
  panel->loadButton()->click();
  EXPECT_TRUE(panel->isLoading());
  EXPECT_FALSE(panel->loadButton()->isEnabled());
  EXPECT_FALSE(panel->errorLine()->isVisibleTo(panel.get()));
  rig.settle();
  ASSERT_EQ(rig.base.heldWork.size(), 1u);
  rig.base.release(0);
  rig.settle();
  EXPECT_TRUE(panel->isLoading()) << "the status read after the load is still out";
  // The size is 1 again but the job is another one: releasing the load took it off the queue, and
  // settling let its answer start the status read.
  ASSERT_EQ(rig.base.heldWork.size(), 1u);
  rig.base.release(0);
  rig.settle();
  EXPECT_FALSE(panel->isLoading());
  // "xyz" is a revision of the wrong form, which has its own wording. Finding it here shows the
  // error belongs to the second attempt and is not left over from the first.
  EXPECT_TRUE(panel->errorText()->text().endsWith("Custom MLX models require owner/repository@40-character-commit."))
      << panel->errorText()->text().toStdString();
  EXPECT_TRUE(panel->loadButton()->isEnabled());
}

TEST(LocalModelPanel, AnswersForAPanelThatIsGoneAreDropped) {
  SettingsRig rig;
  auto panel = modelPanel(rig);
  panel->modelField()->setText("owner/repo");
  rig.base.holdBackgroundWork = true;
  panel->loadButton()->click();
  rig.settle();
  // Destroys the panel while its load is still held, so the answers released below have no panel
  // to return to.
  panel.reset();
  // The queue is checked again after each release, because finishing one job can put a follow-up
  // job on it.
  while (!rig.base.heldWork.empty()) {
    rig.base.release(0);
    rig.settle();
  }
  // A task still waiting for the destroyed panel would keep this count above zero.
  EXPECT_EQ(rig.app().tasks().activeCount(), 0u);
}

TEST(LocalModelPanel, TheMemoryProfileFollowsTheMachinesTier) {
  struct Case {
    const char *description;
    // Shifting by 30 multiplies by one GiB, so 4ull << 30 is 4,294,967,296 bytes.
    std::uint64_t bytes;
    std::vector<QString> values;
    bool danger;
  };
  const Case cases[] = {
      {"16 GiB", 17'179'869'184ull, {"16 GB", "Standard", "700 tokens", "1"}, false},
      {"4 GiB", 4ull << 30, {"4 GB", "Unsupported", "256 tokens", "1"}, true},
      {"8 GiB", 8ull << 30, {"8 GB", "Constrained", "512 tokens", "1"}, false},
      {"64 GiB", 64ull << 30, {"64 GB", "Spacious", "1024 tokens", "1"}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const MLXRuntimeProfile profile = MLXRuntimeProfile::forPhysicalMemory(c.bytes);
    // Collected in the order returned, so the comparisons below fix the order of the metrics as
    // well as their text.
    std::vector<QString> labels;
    std::vector<QString> values;
    for (const MemoryProfileMetric &metric : memoryProfileMetrics(profile)) {
      labels.push_back(metric.label);
      values.push_back(metric.value);
    }
    EXPECT_EQ(labels, (std::vector<QString>{"Memory", "Profile", "Output cap", "Concurrency"}));
    EXPECT_EQ(values, c.values);
    SettingsRig rig;
    auto panel = modelPanel(rig, profile);
    // Looked up by object name, so renaming the label in the panel breaks this test.
    auto *note = panel->memoryBlock()->findChild<QLabel *>("mlx_tier_note");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text().toStdString(), profile.advisory());
    // WindowText is the palette role a QLabel draws its text with. Among these tiers just 4 GiB,
    // the unsupported one, is in the danger colour; the constrained 8 GiB tier stays muted.
    EXPECT_EQ(note->palette().color(QPalette::WindowText), c.danger ? AppPalette::danger : AppPalette::mutedText);
    // Loading stays allowed on any tier.
    EXPECT_TRUE(panel->loadButton()->isEnabled());
  }
}

TEST(RoutingPanel, EditsReachTheStoreRowByRow) {
  SettingsRig rig;
  RoutingPanel panel(rig.app());
  ASSERT_EQ(panel.rows().size(), 2u);
  EXPECT_EQ(panel.rows()[0].agent->text(), "filings");
  EXPECT_EQ(panel.rows()[1].agent->text(), "critic");
  for (const auto &row : panel.rows()) {
    EXPECT_EQ(row.model->text(), "mlx-community/Llama-3.2-3B-Instruct-4bit");
    EXPECT_EQ(row.provider->text(), "Native MLX");
  }

  // The two edits touch different rows and different columns, so a mix-up of either would show.
  // Row 0 must keep its model and lose its provider; row 1 must take "gpt-4.1" and keep "Native
  // MLX".
  panel.rows()[1].model->lineEdit()->setText("gpt-4.1");
  panel.rows()[0].provider->lineEdit()->setText("");
  const auto &overrides = rig.app().agentOverrides();
  ASSERT_EQ(overrides.size(), 2u);
  EXPECT_EQ(overrides[0], (AgentModelOverride{"filings", "mlx-community/Llama-3.2-3B-Instruct-4bit", ""}));
  EXPECT_EQ(overrides[1], (AgentModelOverride{"critic", "gpt-4.1", "Native MLX"}));

  // Two rows with the same agent stay two rows; a new panel shows the edited values.
  panel.rows()[1].agent->lineEdit()->setText("filings");
  RoutingPanel reopened(rig.app());
  ASSERT_EQ(reopened.rows().size(), 2u);
  EXPECT_EQ(reopened.rows()[1].agent->text(), "filings");
  EXPECT_EQ(reopened.rows()[1].model->text(), "gpt-4.1");
  // A cleared provider stays empty instead of falling back to "Native MLX". "OpenAI" is the
  // placeholder Qt draws in an empty field, not a value that is stored.
  EXPECT_EQ(reopened.rows()[0].provider->text(), "");
  EXPECT_EQ(reopened.rows()[0].provider->lineEdit()->placeholderText(), "OpenAI");
}

// A copy of what the panel shows at one moment, so the launch state and the paused state can be
// held side by side after the panel has changed.
struct StreamingView {
  QString chip;
  bool selected;
  QColor chipTint;
  QString source;
  QString banner;
  QColor bannerTint;
};

// The returned list fills the struct by position. Three of the fields are strings and two are
// colours, so a swapped pair would still compile; keep both orders in step.
StreamingView streamingView(const RealtimeStreamingPanel &panel) {
  const OptionChip *chip = panel.streamingSwitch();
  const PremiumStatusBanner *banner = panel.statusBanner();
  return {chip->titleLabel()->text(), chip->isSelected(), chip->tint(), panel.dataSource()->text(), banner->subtitle(),
          banner->tint()};
}

TEST(RealtimeStreamingPanel, ShowsTheLaunchValuesAndOnePressPausesPolling) {
  SettingsRig rig;
  RealtimeStreamingPanel panel(rig.app(), rig.app().chartStore);
  StreamingView launch = streamingView(panel);
  EXPECT_EQ(launch.chip, "Streaming On");
  EXPECT_TRUE(launch.selected);
  EXPECT_EQ(launch.chipTint, AppPalette::success);
  EXPECT_EQ(launch.source, "Live quotes");
  EXPECT_EQ(launch.banner, "Streaming idle");
  EXPECT_EQ(launch.bannerTint, AppPalette::success);
  ASSERT_EQ(panel.streamingSwitch()->objectName(), "toggle_realtime_streaming");

  // One press has to change three things: the labels, the store's streaming flag and the running
  // polling task. The banner keeps the success colour, since a pause is not a failure.
  press(rig, panel.streamingSwitch());
  StreamingView paused = streamingView(panel);
  EXPECT_EQ(paused.chip, "Streaming Off");
  EXPECT_FALSE(paused.selected);
  EXPECT_EQ(paused.chipTint, AppPalette::mutedText);
  EXPECT_EQ(paused.banner, "Streaming paused");
  EXPECT_EQ(paused.bannerTint, AppPalette::success);
  EXPECT_FALSE(rig.app().chartStore.realtimeStreamingEnabled());
  EXPECT_FALSE(rig.app().directQuotePollingTask.isActive());
}

TEST(RealtimeStreamingPanel, TwoQuickPressesLeaveOnePollingLoop) {
  SettingsRig rig;
  RealtimeStreamingPanel panel(rig.app(), rig.app().chartStore);
  // Streaming starts on, so the first click turns it off and the second turns it on again, with no
  // settling between them.
  panel.streamingSwitch()->click();
  panel.streamingSwitch()->click(); // before the first press's task has run
  rig.settle();
  EXPECT_TRUE(rig.app().chartStore.realtimeStreamingEnabled());
  EXPECT_EQ(streamingView(panel).chip, "Streaming On");
  EXPECT_TRUE(rig.app().directQuotePollingTask.isActive());
  // Only the newest loop is left; the older one saw its cancellation and returned.
  EXPECT_EQ(rig.app().tasks().activeCount(), 1u);
  // Lets 20 seconds of the rig's time pass, so that a second loop waiting on a timer would not go
  // unnoticed.
  rig.advance(std::chrono::seconds(20));
  EXPECT_EQ(rig.app().tasks().activeCount(), 1u);
  EXPECT_EQ(rig.app().chartStore.streamingStatus().severity, DiagnosticSeverity::info);
}

TEST(RealtimeStreamingPanel, TheBannerTintFollowsTheWordErrorAndTheErrorSeverity) {
  struct Case {
    DiagnosticStatus status;
    QColor tint;
  };
  // The word is matched in any letter case, as "ERROR" and "Error" show. A warning without the
  // word keeps the success colour, so severity alone turns the banner to danger just for an error.
  const Case cases[] = {
      {{DiagnosticSeverity::info, "Streaming idle"}, AppPalette::success},
      {{DiagnosticSeverity::info, "Polling 2 symbols \u00B7 provider quotes cached up to 120s"}, AppPalette::success},
      {{DiagnosticSeverity::warning, "1 of 2 symbols degraded: Degraded quote data"}, AppPalette::success},
      {{DiagnosticSeverity::info, "Upstream ERROR while connecting"}, AppPalette::danger},
      {{DiagnosticSeverity::warning, "provider Error"}, AppPalette::danger},
      // Tinted by the word alone this failure would show in the success colour.
      {{DiagnosticSeverity::error, "Direct quote polling failed: Market provider returned an invalid response."},
       AppPalette::danger},
  };
  SettingsRig rig;
  RealtimeStreamingPanel panel(rig.app(), rig.app().chartStore);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.status.message);
    // The tint function is checked by itself first, then through the store and the banner, so a
    // failure tells whether the rule or the panel's link to the store is wrong.
    EXPECT_EQ(streamingBannerTint(c.status), c.tint);
    rig.app().chartStore.streamingStatus.set(c.status);
    rig.settle();
    EXPECT_EQ(panel.statusBanner()->subtitle().toStdString(), c.status.message);
    EXPECT_EQ(panel.statusBanner()->tint(), c.tint);
  }
}

TEST(MarketAccessPanel, ProbesOnEveryPressAndOffersTheExportOnlyForASelectedRun) {
  SettingsRig rig;
  std::vector<std::string> exported;
  // An empty function stands for "no export action". Both panels share one coordinator, so the
  // same selected run reaches both and the action is their only difference.
  MarketAccessPanel unwired(rig.app(), {});
  MarketAccessPanel wired(rig.app(), [&](const std::string &runID) { exported.push_back(runID); });
  EXPECT_EQ(wired.accessBanner()->title(), "Access Status");
  EXPECT_EQ(wired.accessBanner()->subtitle(), "Not yet checked");
  EXPECT_FALSE(wired.exportButton()->isVisibleTo(&wired));

  press(rig, wired.checkAccessButton());
  // refresh() makes the panel read the stores again; it is called after each change before the
  // widgets are checked.
  wired.refresh();
  EXPECT_EQ(wired.accessBanner()->subtitle(), "Native workspace ready \u00B7 market provider reachable");
  // Scripts the next probe to fail with this text. The subtitle can change only if the second
  // press really asks again instead of reusing the first answer.
  rig.base.workspace->script = {std::string("disk unplugged")};
  press(rig, wired.checkAccessButton());
  wired.refresh();
  EXPECT_EQ(wired.accessBanner()->subtitle(), "Native market access unavailable: disk unplugged");

  RunDetail run;
  run.runID = "run-42";
  rig.app().researchStore.selectedRunDetail.set(run);
  wired.refresh();
  unwired.refresh();
  ASSERT_TRUE(wired.exportButton()->isVisibleTo(&wired));
  EXPECT_EQ(wired.exportButton()->objectName(), "settings_export_run_diagnostics");
  press(rig, wired.exportButton());
  EXPECT_EQ(exported, std::vector<std::string>{"run-42"});
  // A panel given no export action still shows the button, but it cannot be pressed.
  EXPECT_TRUE(unwired.exportButton()->isVisibleTo(&unwired));
  EXPECT_FALSE(unwired.exportButton()->isEnabled());
}

TEST(SettingsMenuSelector, ShowsAnyValueAndCallsBackOnlyForItsOptions) {
  std::vector<QString> chosen;
  SettingsMenuSelector empty("Saved Strategy", "Custom scratchpad", {}, [&](const QString &value) { chosen.push_back(value); });
  EXPECT_TRUE(empty.menu()->actions().isEmpty());
  // The value matches what the selector shows but is not among its options, of which there are
  // none, so the callback must stay silent.
  empty.choose("Custom scratchpad");
  EXPECT_TRUE(chosen.empty());

  // A value outside the options is shown as it is, neither replaced by the first option nor left
  // blank.
  SettingsMenuSelector foreign("Saved Strategy", "Not an option", {"Carry", "Momentum & Value"},
                               [&](const QString &value) { chosen.push_back(value); });
  EXPECT_EQ(foreign.value(), "Not an option");
  EXPECT_EQ(foreign.accessibleName(), "Saved Strategy");
  const auto actions = foreign.menu()->actions();
  ASSERT_EQ(actions.size(), 2);
  // Qt menus read "&" in an action's text as a shortcut marker, so the callback has to hand back
  // the option itself, with its single ampersand, and not a label prepared for the menu.
  actions[1]->trigger();
  EXPECT_EQ(chosen, std::vector<QString>{"Momentum & Value"});
  // The caller decides the value.
  EXPECT_EQ(foreign.value(), "Not an option");
}

} // namespace
} // namespace lv
