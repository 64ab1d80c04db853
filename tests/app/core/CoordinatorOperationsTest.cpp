// The coordinator's general operations: toasts on a fake clock, the environment, forwarding, keys and selections.
#include "tests/app/core/CoordinatorRig.hpp"

#include "app/core/AppCoordinatorAlerts.hpp"
#include "app/core/AppCoordinatorChart.hpp"
#include "core/strategy/NativeStrategyScript.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace lv {
namespace {

using namespace lv::testing;

// Runs a whole coordinator on a rig that supplies the clock, the environment, the defaults, the
// key store and the workspace, so that time and failures are in the test's hands. Operations that
// return a task are awaited by a small coroutine that puts the result into an optional, and the
// event loop turns until it is filled; the optional must outlive that task. Timed tests move the
// clock and then drain the events, since a woken task does its work only when the loop runs. Tests
// that need the running loops also let the start finish first.
template <class T> Async<void> storeResult(Async<T> task, std::optional<T> *out) { *out = co_await std::move(task); }

// Runs one operation of the coordinator as a task and waits for its result.
template <class T> std::optional<T> awaitOperation(AppCoordinator &coordinator, Async<T> operation) {
  // The task writes through a pointer to this local variable, so the function must not return
  // while the task can still write.
  std::optional<T> result;
  coordinator.tasks().spawn(storeResult(std::move(operation), &result));
  runUntil([&] { return result.has_value(); });
  return result;
}

// The four seconds belong to each toast by itself, so the timer of an earlier toast must not take
// down its successor.
TEST(CoordinatorToast, StaysFourSecondsUnlessReplacedOrClosed) {
  struct Step {
    // The times are absolute, so a row can be checked against the four seconds without adding up
    // the steps before it.
    int at; // milliseconds since the first step
    enum { show, close, expect } action;
    std::optional<std::string> message; // shown text, or the expected toast (nothing: no toast)
  };
  struct Case {
    const char *description;
    std::vector<Step> steps;
  };
  // In the second row the first toast would end at 4000, but the second one, shown at 1000, is
  // still there at 4999 and ends at 5000. In the third row the closed toast's old end at 4000 must
  // pass without effect, as the toast shown at 1500 lasts until 5500.
  const Case cases[] = {
      {"one toast", {{0, Step::show, "Saved"}, {3999, Step::expect, "Saved"}, {4000, Step::expect, std::nullopt}}},
      {"a second toast a second later replaces the first and lasts four seconds itself",
       {{0, Step::show, "First"},
        {1000, Step::show, "Second"},
        {1000, Step::expect, "Second"},
        {4500, Step::expect, "Second"},
        {4999, Step::expect, "Second"},
        {5000, Step::expect, std::nullopt}}},
      {"closed by the user, then a new toast a second later still lasts four seconds",
       {{0, Step::show, "First"},
        {500, Step::close, std::nullopt},
        {500, Step::expect, std::nullopt},
        {1500, Step::show, "Second"},
        {5499, Step::expect, "Second"},
        {5500, Step::expect, std::nullopt}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    CoordinatorRig rig;
    auto coordinator = rig.make(false);
    int now = 0;
    for (const auto &step : c.steps) {
      SCOPED_TRACE(step.at);
      // The clock moves by the difference to the previous step: from 3999 to 4000 it is one
      // millisecond, and steps at the same time move it by nothing.
      rig.timers->advance(std::chrono::milliseconds(step.at - now));
      now = step.at;
      // Whatever the clock has just woken runs now, before the step acts or looks at the toast.
      drainEvents();
      switch (step.action) {
      case Step::show:
        coordinator->showToast(*step.message, ToastType::info);
        // What the call has queued must run before the next step moves the clock, or a wait could
        // begin late and end late.
        drainEvents();
        break;
      case Step::close:
        coordinator->dismissToast();
        drainEvents();
        break;
      case Step::expect:
        if (step.message)
          EXPECT_EQ(coordinator->toast(), (ToastState{*step.message, ToastType::info}));
        else
          EXPECT_EQ(coordinator->toast(), std::nullopt);
        break;
      }
    }
  }
}

TEST(CoordinatorEnvironment, TheTwoVariablesAreReadExactly) {
  struct Case {
    const char *description;
    std::map<std::string, std::string> environment;
    bool storedOnboarding;
    SidebarItem selected;
    std::optional<SidebarItem> override;
    bool onboarded;
  };
  // Both variables are compared without trimming or folding: "charts" works and "Charts" does not,
  // and only a bare "1" skips the onboarding. A value that is not recognised acts like a missing
  // variable.
  const Case cases[] = {
      {"neither variable", {}, false, SidebarItem::home, std::nullopt, false},
      {"neither variable, onboarding stored", {}, true, SidebarItem::home, std::nullopt, true},
      {"a valid sidebar item", {{"LUMBREVAULT_VALIDATION_SIDEBAR", "charts"}}, false, SidebarItem::charts, SidebarItem::charts, false},
      {"an item in other letters", {{"LUMBREVAULT_VALIDATION_SIDEBAR", "Charts"}}, false, SidebarItem::home, std::nullopt, false},
      {"no item at all", {{"LUMBREVAULT_VALIDATION_SIDEBAR", "nowhere"}}, false, SidebarItem::home, std::nullopt, false},
      {"skip onboarding with 1", {{"LUMBREVAULT_SKIP_ONBOARDING", "1"}}, false, SidebarItem::home, std::nullopt, true},
      {"skip onboarding with true", {{"LUMBREVAULT_SKIP_ONBOARDING", "true"}}, false, SidebarItem::home, std::nullopt, false},
      {"skip onboarding with a spaced 1", {{"LUMBREVAULT_SKIP_ONBOARDING", " 1"}}, false, SidebarItem::home, std::nullopt, false},
      {"skip onboarding with a trailing space", {{"LUMBREVAULT_SKIP_ONBOARDING", "1 "}}, false, SidebarItem::home, std::nullopt, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    CoordinatorRig rig;
    rig.environment = c.environment;
    if (c.storedOnboarding)
      rig.defaults->set("hasCompletedOnboarding", true);
    // The keys are taken after the onboarding flag may have been stored, so the comparison sees
    // only what the coordinator itself adds.
    const auto keysBefore = rig.defaults->keys();
    auto coordinator = rig.make(false);
    EXPECT_EQ(coordinator->selectedSidebar(), c.selected);
    // The override stays empty for an unknown item, so it can be told apart from an override that
    // names the home item.
    EXPECT_EQ(coordinator->validationSidebarOverride, c.override);
    EXPECT_EQ(coordinator->settingsStore.hasCompletedOnboarding(), c.onboarded);
    EXPECT_EQ(rig.defaults->keys(), keysBefore) << "nothing is written to the defaults";
  }
}

TEST(CoordinatorEnvironment, TheSidebarOverrideIsAppliedAgainAtTheEndOfTheStart) {
  CoordinatorRig rig;
  rig.environment = {{"LUMBREVAULT_VALIDATION_SIDEBAR", "alerts"}};
  auto coordinator = rig.make(true);
  // This undoes the choice made during construction. Without it the last check would pass even if
  // the end of the start did nothing.
  coordinator->selectedSidebar.set(SidebarItem::home);
  ASSERT_TRUE(finishStart(*coordinator));
  EXPECT_EQ(coordinator->selectedSidebar(), SidebarItem::alerts);
}

// A listener on the coordinator hears of a write to the forwarded stores exactly once. The chart
// store is left out, so whoever shows chart data must listen to that store itself.
TEST(CoordinatorForwarding, EachForwardedStoreChangeIsOneCoordinatorChange) {
  struct Case {
    const char *description;
    std::function<void(AppCoordinator &)> write;
    int changes;
  };
  const Case cases[] = {
      {"settings", [](AppCoordinator &c) { c.settingsStore.lightpandaStatus.set("not used"); }, 1},
      {"research", [](AppCoordinator &c) { c.researchStore.statusLine.set("Running"); }, 1},
      {"portfolio", [](AppCoordinator &c) { c.portfolioStore.manualOrderTicker.set("MSFT"); }, 1},
      {"runtime", [](AppCoordinator &c) { c.runtimeStore.runtimeStatus.set({}); }, 1},
      {"scenario", [](AppCoordinator &c) { c.scenarioStore.announceChange(); }, 1},
      {"world intelligence", [](AppCoordinator &c) { c.worldIntelStore.worldEvents.set({}); }, 1},
      {"chart, not forwarded", [](AppCoordinator &c) { c.chartStore.selectedChartTicker.set("MSFT"); }, 0},
      {"the coordinator's own field", [](AppCoordinator &c) { c.isCommandPalettePresented.set(true); }, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    CoordinatorRig rig;
    auto coordinator = rig.make(false);
    // The spy is connected after construction, so changes made while the coordinator is built are
    // not counted.
    QSignalSpy spy(coordinator.get(), &ObservableStore::changed);
    c.write(*coordinator);
    EXPECT_EQ(spy.count(), c.changes);
  }
}

TEST(CoordinatorKeys, AKeyringThatCancelsRefusesOrIsMissingSaysWhatHappened) {
  const std::string prefix = "Unable to save keys to Keychain: ";
  struct Case {
    const char *description;
    KeychainError error;
    ToastState toast;
    bool statusKept; // a cancel is no failure: the status stays as it was
  };
  // A closed or expired prompt gives a warning and leaves the stored status alone. A silent,
  // locked or missing keyring is a failure, shown as an error and also written to the status.
  const Case cases[] = {
      {"the prompt for a new keyring closed, or never shown", KeychainError::cancelled(),
       {prefix + "Nothing was saved because the keyring's prompt was closed or could not be shown. Unlock the "
                 "keyring in its own manager, for example Passwords and Keys, and try again.",
        ToastType::warning},
       true},
      {"the prompt had no answer in time", KeychainError::promptExpired(),
       {prefix + "Nothing was saved because the keyring's prompt had no answer in time. Unlock the keyring in its "
                 "own manager, for example Passwords and Keys, and try again.",
        ToastType::warning},
       true},
      {"the keyring service is silent", KeychainError::timedOut(),
       {prefix + "The keyring service did not answer in time; restart it, for example GNOME Keyring, and try again.",
        ToastType::error},
       false},
      {"the unlock prompt cancelled: still locked", KeychainError::locked(),
       {prefix + KeychainError::locked().what(), ToastType::error}, false},
      {"no keyring service", KeychainError::unavailable(),
       {prefix + "No keyring service is running; install or start one, for example GNOME Keyring or KeePassXC.",
        ToastType::error},
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    CoordinatorRig rig;
    auto coordinator = rig.make(false);
    coordinator->setOpenAIKeyDraft("sk-new");
    rig.secrets->failOn("OpenAI", c.error);
    // The status is taken before the save, so a cancelled save can be compared with exactly what
    // stood there.
    const DiagnosticStatus before = coordinator->settingsStore.keychainStatus();
    // An optional without a value does not equal false, so an operation that never finished fails
    // here as well.
    EXPECT_EQ(awaitOperation(*coordinator, coordinator->saveAPIKey()), false);
    EXPECT_EQ(coordinator->toast(), c.toast);
    if (c.statusKept) {
      EXPECT_EQ(coordinator->settingsStore.keychainStatus(), before);
    } else {
      // The status carries the error's own text, while the toast may give advice in its place.
      EXPECT_EQ(coordinator->settingsStore.keychainStatus(),
                (DiagnosticStatus{DiagnosticSeverity::error, std::string("Keychain write failed: ") + c.error.what()}));
    }
    EXPECT_EQ(rig.secrets->peek(kKeychainService, "OpenAI"), std::nullopt);
  }
}

// While the keyring's prompt is open, further presses of Save or Unlock Keyring start nothing and say so.
TEST(CoordinatorKeys, OneKeyringRequestAtATimeHoweverOftenItIsPressed) {
  CoordinatorRig rig;
  auto coordinator = rig.make(false);
  // A failed load that leaves the store marked as locked is what makes the next save ask for an
  // unlock first.
  rig.secrets->failOn("OpenAI", KeychainError::locked());
  bool loaded = false;
  coordinator->settingsStore.loadSecrets([&] { loaded = true; });
  // No events are drained before this check, so the load has to report back within the call.
  ASSERT_TRUE(loaded);
  ASSERT_EQ(coordinator->settingsStore.loadFailure(), KeychainError::Kind::locked);
  coordinator->setOpenAIKeyDraft("sk-new");
  // Held unlocks keep the first save waiting at the prompt, the state in which the other presses
  // must arrive.
  rig.secrets->holdUnlocks();
  std::optional<bool> first;
  // The save is started without waiting for it; waiting here would block the test, as the unlock
  // is released only further down.
  coordinator->tasks().spawn(storeResult(coordinator->saveAPIKey(), &first));
  drainEvents();
  ASSERT_EQ(rig.secrets->unlockRequests(), 1) << "the first Save asks the keyring to unlock";
  ASSERT_FALSE(first.has_value()) << "it waits for the prompt";
  // Both buttons share this message because they share one guard: an unlock is refused while a
  // save is asking, too.
  const ToastState stillAsking{"The keyring is still answering the last request; answer its prompt if one is open.",
                               ToastType::info};
  // The rows hold functions, so each operation is created when its row runs and not while the
  // table is being built.
  struct Press {
    const char *description;
    std::function<Async<bool>()> press;
  };
  const Press presses[] = {
      {"Save again", [&] { return coordinator->saveAPIKey(); }},
      {"Unlock Keyring", [&] { return coordinator->unlockKeyring(); }},
  };
  for (const Press &press : presses) {
    SCOPED_TRACE(press.description);
    EXPECT_EQ(awaitOperation(*coordinator, press.press()), false);
    EXPECT_EQ(coordinator->toast(), stillAsking);
    EXPECT_EQ(rig.secrets->unlockRequests(), 1) << "no second prompt";
  }
  // Answering the prompt lets the first save go on by itself; it stores its key without another
  // press.
  rig.secrets->releaseUnlocks();
  runUntil([&] { return first.has_value(); });
  EXPECT_EQ(first, true);
  EXPECT_EQ(rig.secrets->peek(kKeychainService, "OpenAI"), "sk-new");
  // The prompt is answered: the next press is heard again.
  coordinator->setOpenAIKeyDraft("sk-newer");
  EXPECT_EQ(awaitOperation(*coordinator, coordinator->saveAPIKey()), true);
  EXPECT_EQ(rig.secrets->peek(kKeychainService, "OpenAI"), "sk-newer");
}

// The result tells whether the keys were stored, and the toast tells the worst that happened, so
// the two can differ.
TEST(CoordinatorKeys, SavingReportsOnlyWhatReallyHappened) {
  struct Case {
    const char *description;
    bool keychainRefuses;
    std::optional<std::string> selectionFailure;
    bool result;
    ToastState toast;
    DiagnosticSeverity keychainSeverity;
    bool selectionsStored;
  };
  const std::string refusal = KeychainError::unexpectedStatus(-25308).what();
  // In the second row the keys are stored, so the result is true, yet the toast shows the failed
  // selections and no success message covers it. In the third row the refusal ends the save before
  // the selections are written.
  const Case cases[] = {
      {"keys and selections stored", false, std::nullopt, true, {"API keys saved locally", ToastType::success},
       DiagnosticSeverity::success, true},
      {"keys stored, selections not: the failure stays on screen",
       false,
       "The disk is full.",
       true,
       {"Unable to persist settings: The disk is full.", ToastType::error},
       DiagnosticSeverity::success,
       false},
      {"keychain refuses", true, std::nullopt, false, {"Unable to save keys to Keychain: " + refusal, ToastType::error},
       DiagnosticSeverity::error, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    CoordinatorRig rig;
    auto coordinator = rig.make(false);
    coordinator->researchStore.selectedWatchlistID.set("watchlist-default");
    // A status is put in place so that its removal can be seen: stored keys make it out of date
    // and clear it, and a refusal keeps it.
    coordinator->settingsStore.backendSecretsStatus.set(AppSecretsStatus{});
    coordinator->setOpenAIKeyDraft("sk-new");
    if (c.keychainRefuses)
      rig.secrets->failOn("OpenAI", -25308);
    rig.workspace->selectionFailure = c.selectionFailure;
    // These settings are the baseline for the rows in which nothing may be stored.
    const auto settingsBefore = coordinator->settingsStore.persistedSettings();

    EXPECT_EQ(awaitOperation(*coordinator, coordinator->saveAPIKey()), c.result);
    EXPECT_EQ(coordinator->toast(), c.toast);
    EXPECT_EQ(coordinator->settingsStore.keychainStatus().severity, c.keychainSeverity);
    EXPECT_EQ(coordinator->settingsStore.backendSecretsStatus().has_value(), c.keychainRefuses);
    if (c.selectionsStored)
      EXPECT_EQ(coordinator->settingsStore.persistedSettings(), (SettingsState{true, "watchlist-default", std::nullopt}));
    else
      EXPECT_EQ(coordinator->settingsStore.persistedSettings(), settingsBefore);
    if (!c.keychainRefuses) {
      EXPECT_EQ(rig.secrets->peek(kKeychainService, "OpenAI"), "sk-new");
    }
  }
}

// Either sign is enough by itself: a health status of severity error, or a first note that
// contains the failure text in any letter case.
TEST(CoordinatorRescuePanel, ShowsOnAHealthErrorOrAFailedBootstrapNote) {
  struct Case {
    const char *description;
    DiagnosticSeverity health;
    std::vector<std::string> notes;
    bool shown;
  };
  // Notes after the first are not looked at, so the same text in second place does not show the
  // panel. A health warning is not enough either.
  const Case cases[] = {
      {"health error without notes", DiagnosticSeverity::error, {}, true},
      {"no notes", DiagnosticSeverity::success, {}, false},
      {"capitals inside the first note", DiagnosticSeverity::info, {"Runtime BOOTSTRAP FAILED at 09:00"}, true},
      {"only the second note", DiagnosticSeverity::info, {"All good", "bootstrap failed"}, false},
      {"an ordinary note", DiagnosticSeverity::warning, {"Native workspace loaded."}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    CoordinatorRig rig;
    auto coordinator = rig.make(false);
    coordinator->settingsStore.healthStatus.set({c.health, "status"});
    coordinator->researchStore.notes.set(c.notes);
    EXPECT_EQ(coordinator->shouldShowRuntimeRescuePanel(), c.shown);
  }
}

TEST(CoordinatorLoops, ARestartedLoopReplacesTheOldOne) {
  CoordinatorRig rig;
  auto coordinator = rig.make(true);
  ASSERT_TRUE(finishStart(*coordinator));

  // The copied handle still refers to the old task after the restart has put a new one into the
  // coordinator's member.
  const TaskHandle firstMonitor = coordinator->alertMonitorTask;
  startAlertMonitoring(*coordinator);
  // The clock is not moved here, so the old monitor can end only by being cancelled, not because
  // its sleep ran out.
  drainEvents();
  EXPECT_FALSE(firstMonitor.isActive()) << "the old monitor ended at once, without waiting out its sleep";
  EXPECT_TRUE(coordinator->alertMonitorTask.isActive());

  const TaskHandle firstPolling = coordinator->directQuotePollingTask;
  coordinator->startRealtimeStreamingIfNeeded();
  drainEvents();
  EXPECT_FALSE(firstPolling.isActive());
  EXPECT_TRUE(coordinator->directQuotePollingTask.isActive());
  // The count is taken after the restarted loop has run its first events, so only the requests of
  // the next twenty seconds are measured.
  const auto quotesBefore = rig.chartRequests();
  rig.timers->advance(std::chrono::seconds(20));
  drainEvents();
  // Four more requests also show that a single loop is at work; an old one still polling would add
  // its own.
  EXPECT_EQ(rig.chartRequests(), quotesBefore + 4) << "a pass over the four symbols every twenty seconds";

  // The same start call also stops the loop: with streaming switched off it ends the polling task
  // and reports the pause.
  coordinator->chartStore.realtimeStreamingEnabled.set(false);
  coordinator->startRealtimeStreamingIfNeeded();
  drainEvents();
  EXPECT_FALSE(coordinator->directQuotePollingTask.isActive());
  EXPECT_EQ(coordinator->chartStore.streamingStatus(), (DiagnosticStatus{DiagnosticSeverity::info, "Streaming paused"}));
}

// The coordinator's setters do more than write to a store, such as keeping a draft or starting a
// delayed validation, and each part checks which of these effects happen and which must not.
TEST(CoordinatorAccessors, WritesReachTheStoresAndOnlyTheScriptIsValidated) {
  CoordinatorRig rig;
  auto coordinator = rig.make(false);
  const StrategyValidation initial = coordinator->researchStore.strategyValidation();

  coordinator->researchStore.strategyScript.set("score = 0.5");
  EXPECT_TRUE(coordinator->strategyValidationTask.isEmpty()) << "a write on the store itself starts no validation";

  coordinator->setStrategyScript("score = clamp(");
  // The draft is stored at once, before any validation, so even a script that is still broken is
  // kept.
  EXPECT_EQ(rig.defaults->textValue("draft.strategyScript"), "score = clamp(");
  drainEvents();
  rig.timers->advance(std::chrono::milliseconds(300));
  // This edit comes 300 milliseconds after the first and starts the delay anew.
  coordinator->setStrategyScript("score = 0.25");
  drainEvents();
  rig.timers->advance(std::chrono::milliseconds(300));
  drainEvents();
  // By now 600 milliseconds have passed since the first edit but only 300 since the second, so no
  // validation may have run.
  EXPECT_EQ(coordinator->researchStore.strategyValidation(), initial) << "the first edit's delay was restarted";
  // These 200 bring the wait after the second edit to 500 milliseconds, and the result is that of
  // the newest text.
  rig.timers->advance(std::chrono::milliseconds(200));
  drainEvents();
  EXPECT_EQ(coordinator->researchStore.strategyValidation(), NativeStrategyScript::validate("score = 0.25"));

  const std::string script = coordinator->strategyScript();
  coordinator->setStrategyGraph(StrategyGraph{});
  EXPECT_EQ(coordinator->strategyScript(), script) << "the graph does not regenerate the script";

  const auto keysBefore = rig.defaults->keys();
  coordinator->setAgentOverrides({{"critic", "model", "Cloud"}});
  EXPECT_EQ(coordinator->researchStore.agentOverrides().size(), 1u);
  EXPECT_EQ(rig.defaults->keys(), keysBefore);

  coordinator->settingsStore.secrets.set({"openai", "datasets", "whale", "infura", "fred"});
  // The record is emptied just before the draft is typed, so any operation found afterwards comes
  // from the draft.
  rig.secrets->clearOperations();
  QSignalSpy settingsChanges(&coordinator->settingsStore, &ObservableStore::changed);
  coordinator->setOpenAIKeyDraft("sk-typed");
  EXPECT_EQ(settingsChanges.count(), 1);
  // Only the first of the five secrets changes; a draft that rebuilt the whole set would lose the
  // other four.
  EXPECT_EQ(coordinator->settingsStore.secrets(), (KeychainSecrets{"sk-typed", "datasets", "whale", "infura", "fred"}));
  EXPECT_TRUE(rig.secrets->operations().empty()) << "a draft never reaches the Keychain";

  // The status is found in any letter case, but the ticker is not trimmed: "aapl" finds the entry
  // for AAPL and " aapl" finds nothing.
  coordinator->researchStore.xbrlDataStatus.set({{"AAPL", {DiagnosticSeverity::success, "Filed"}}});
  EXPECT_EQ(coordinator->xbrlStatus("aapl"), (DiagnosticStatus{DiagnosticSeverity::success, "Filed"}));
  EXPECT_EQ(coordinator->xbrlStatus(" aapl"), std::nullopt);
}

} // namespace
} // namespace lv
