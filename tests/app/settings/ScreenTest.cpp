// The settings screen on the coordinator rig: the key tag, pills and scroll target, drafts, header, feedback.
#include "SettingsTestRig.hpp"

#include "app/core/ResearchDraft.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/LabeledMetric.hpp"
#include "app/kit/Motion.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/settings/SettingsView.hpp"
#include "app/strategy/StrategyEditorSection.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/UserDefaults.hpp"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrlQuery>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lv {
namespace {

using testing::LinkCatcher;
using testing::SettingsRig;
using testing::StoredKeys;
using testing::press;

// A screen as the shell shows it: in a window of the main window's size, shown.
struct Screen {
  // The size is set before the screen is shown so the first layout already uses it; at 700 pixels
  // high the column has to scroll, which the scroll tests assert. Settling lets the work started
  // by showing, such as reading the keyring state or following a scroll target, finish before a
  // test looks.
  explicit Screen(SettingsRig &rig, SettingsViewOptions options = {}) : view(rig.app(), std::move(options)) {
    view.resize(1180, 700);
    view.show();
    rig.settle();
  }
  SettingsView view;
};

// A missing tag reads as an empty string, which matches none of the expected texts.
QString keyTag(const SettingsView &view) {
  const InsightTag *tag = view.securityPanel()->keyStateTag();
  return tag ? tag->text() : QString();
}

// The rig and the screen now open on it, handed to the steps of a table case. Steps go through the
// screen pointer each time, because reopen() replaces the screen and a widget kept from before
// would be gone.
struct KeyTagSteps {
  SettingsRig &rig;
  std::unique_ptr<Screen> screen;
  // The old screen is destroyed and the rig settled before the new one is built, so the two never
  // overlap. The rig lives on, so typed drafts held by the coordinator carry over, which is what
  // the "reopened" cases rely on.
  void reopen() {
    screen.reset();
    rig.settle();
    screen = std::make_unique<Screen>(rig);
  }
  // Setting the text on the inner line edit emits textChanged but not textEdited, so the panel has
  // to follow the former for this to count as typing.
  void typeOpenAI(const char *text) {
    screen->view.securityPanel()->openAIField()->lineEdit()->setText(text);
    rig.settle();
  }
  void typeFred(const char *text) {
    screen->view.securityPanel()->fredField()->lineEdit()->setText(text);
    rig.settle();
  }
  void save() { press(rig, screen->view.securityPanel()->saveButton()); }
};

// The save another screen (the first-run card) makes of the keys the coordinator holds.
Async<void> saveKeysElsewhere(AppCoordinator &coordinator) { co_await coordinator.saveAPIKey(); }

// Each case seeds the keyring, opens the screen, runs its steps in order and compares the tag. An
// unsaved edit comes first; without one, a stored OpenAI key gives "KEYCHAIN READY" and its
// absence gives "NO KEY STORED", even if a FRED key is stored.
TEST(SettingsKeyTag, ReadsWhatTheKeychainHoldsAgainstWhatIsTyped) {
  using Step = std::function<void(KeyTagSteps &)>;
  struct Case {
    const char *description;
    StoredKeys stored;
    // Run in order on one rig; an empty list checks the tag as the screen first shows it.
    std::vector<Step> steps;
    const char *tag;
  };
  const StoredKeys openAIStored{{"OpenAI", "sk-stored"}};
  // Restoring text by hand does not undo an edit: "sk-other" and then "sk-stored" still reads
  // "UNSAVED CHANGES". Reopening compares the drafts with the keyring afresh, finds them equal and
  // reads "KEYCHAIN READY". A refused save must leave the edit unsaved, both at once and after
  // reopening.
  const Case cases[] = {
      {"nothing stored", {}, {}, "NO KEY STORED"},
      {"only FRED stored", {{"FRED", "fred-1"}}, {}, "NO KEY STORED"},
      {"the OpenAI key stored", openAIStored, {}, "KEYCHAIN READY"},
      {"a key typed", openAIStored, {[](KeyTagSteps &s) { s.typeFred("fred-new"); }}, "UNSAVED CHANGES"},
      {"a typed key after the screen is reopened", openAIStored,
       {[](KeyTagSteps &s) { s.typeFred("fred-new"); }, [](KeyTagSteps &s) { s.reopen(); }}, "UNSAVED CHANGES"},
      {"a key typed into an empty Keychain, reopened", {},
       {[](KeyTagSteps &s) { s.typeOpenAI("sk-typed"); }, [](KeyTagSteps &s) { s.reopen(); }}, "UNSAVED CHANGES"},
      {"a key typed elsewhere, then the screen opened", openAIStored,
       {[](KeyTagSteps &s) { s.rig.app().setFredApiKeyDraft("fred-window"); }, [](KeyTagSteps &s) { s.reopen(); }},
       "UNSAVED CHANGES"},
      {"the old text restored by hand", openAIStored,
       {[](KeyTagSteps &s) { s.typeOpenAI("sk-other"); }, [](KeyTagSteps &s) { s.typeOpenAI("sk-stored"); }},
       "UNSAVED CHANGES"},
      {"the old text restored, then reopened", openAIStored,
       {[](KeyTagSteps &s) { s.typeOpenAI("sk-other"); }, [](KeyTagSteps &s) { s.typeOpenAI("sk-stored"); },
        [](KeyTagSteps &s) { s.reopen(); }},
       "KEYCHAIN READY"},
      {"a refused save", openAIStored,
       {[](KeyTagSteps &s) { s.typeFred("fred-new"); }, [](KeyTagSteps &s) { s.rig.base.secrets->failOn("FRED", 9); },
        [](KeyTagSteps &s) { s.save(); }},
       "UNSAVED CHANGES"},
      {"a refused save, reopened", openAIStored,
       {[](KeyTagSteps &s) { s.typeFred("fred-new"); }, [](KeyTagSteps &s) { s.rig.base.secrets->failOn("FRED", 9); },
        [](KeyTagSteps &s) { s.save(); }, [](KeyTagSteps &s) { s.reopen(); }},
       "UNSAVED CHANGES"},
      {"a saved key", {}, {[](KeyTagSteps &s) { s.typeOpenAI("sk-new"); }, [](KeyTagSteps &s) { s.save(); }},
       "KEYCHAIN READY"},
      {"a saved FRED key without an OpenAI key", {}, {[](KeyTagSteps &s) { s.typeFred("fred-new"); }, [](KeyTagSteps &s) { s.save(); }},
       "NO KEY STORED"},
      {"the OpenAI key cleared and saved", openAIStored,
       {[](KeyTagSteps &s) { s.typeOpenAI(""); }, [](KeyTagSteps &s) { s.save(); }}, "NO KEY STORED"},
      {"a key typed and saved elsewhere while the screen is kept", {},
       {[](KeyTagSteps &s) {
          // Sets the draft on the coordinator and not in the field, as another screen would, so
          // the open screen has to notice a change it did not make.
          s.rig.app().setOpenAIKeyDraft("sk-first-run");
          s.rig.settle();
        },
        [](KeyTagSteps &s) {
          // The coroutine holds the coordinator by reference, which is sound here because the rig
          // owns it and outlives the settled task.
          s.rig.app().tasks().spawn(saveKeysElsewhere(s.rig.app()));
          s.rig.settle();
        }},
       "KEYCHAIN READY"},
      {"keys read again from the Keychain while the screen is open", {},
       {[](KeyTagSteps &s) {
         // Puts the key straight into the secret store, where the application does not see it
         // until loadSecrets() reads it. The new key must then count as stored and not as an edit.
         s.rig.base.secrets->seed("Quillmerek", "OpenAI", "sk-late");
         s.rig.app().settingsStore.loadSecrets();
         s.rig.settle();
       }},
       "KEYCHAIN READY"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    // The stored keys are in place before the screen opens, so its first look already finds them.
    SettingsRig rig(c.stored);
    KeyTagSteps steps{rig, std::make_unique<Screen>(rig)};
    EXPECT_FALSE(steps.screen->view.apiKeysDirty()) << "the keys held when shown are no edit";
    // The steps share one KeyTagSteps, so a reopen in one of them changes the screen that later
    // steps and the checks below use.
    for (const Step &step : c.steps)
      step(steps);
    EXPECT_EQ(keyTag(steps.screen->view), c.tag);
    const InsightTag *tag = steps.screen->view.securityPanel()->keyStateTag();
    // Ember covers both "UNSAVED CHANGES" and "NO KEY STORED"; in this table the success colour
    // belongs to "KEYCHAIN READY" alone.
    EXPECT_EQ(tag->tint(), QString(c.tag) == "KEYCHAIN READY" ? AppPalette::success : AppPalette::ember);
    // The hint under the field agrees with the tag beside the button.
    const QString hint = steps.screen->view.securityPanel()->openAIField()->field()->hintLabel()->text();
    // The hint is left unchecked for "UNSAVED CHANGES", because those cases differ in whether a
    // key is stored beneath the edit.
    if (QString(c.tag) == "KEYCHAIN READY") {
      EXPECT_EQ(hint, QStringLiteral("Saved locally in the Keychain."));
    }
    if (QString(c.tag) == "NO KEY STORED") {
      EXPECT_EQ(hint, QStringLiteral("No key saved yet; a saved key stays locally in the Keychain."));
    }
  }
}

// A keyring that cannot be read is not an empty one. The tag, the hint and the status name the
// failure, and a later save must fail without touching the key already stored.
TEST(SettingsKeyTag, AKeyringLockedOrMissingAtStartSaysSoAndKeepsTheStoredKey) {
  struct Case {
    const char *description;
    // Both the answer to the first read and, through answerUnlockWith(), the answer to a later
    // unlock request.
    KeychainError keyring;
    const char *tag;
  };
  const Case cases[] = {
      {"locked, its unlock prompt cancelled", KeychainError::locked(), "KEYCHAIN LOCKED"},
      {"no keyring service", KeychainError::unavailable(), "NO KEYRING SERVICE"},
      {"a keyring that did not answer", KeychainError::timedOut(), "KEYRING NOT ANSWERING"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    // The error goes in with the rig, so reading the keys already fails at start, before there is
    // a screen.
    SettingsRig rig(StoredKeys{{"OpenAI", "sk-stored"}}, c.keyring);
    // Save asks a locked or silent keyring again; here it stays as it was.
    rig.base.secrets->answerUnlockWith(c.keyring);
    KeyTagSteps steps{rig, std::make_unique<Screen>(rig)};
    EXPECT_EQ(keyTag(steps.screen->view), c.tag);
    // Unlocking helps just a locked keyring, so a missing service or one that does not answer
    // offers no button.
    EXPECT_EQ(steps.screen->view.securityPanel()->unlockButton()->isVisibleTo(&steps.screen->view),
              c.keyring.kind == KeychainError::Kind::locked);
    // Nothing was read, so nothing is said to be saved.
    EXPECT_EQ(steps.screen->view.securityPanel()->openAIField()->field()->hintLabel()->text(),
              QStringLiteral("The keyring could not be read, so no saved key is known; a saved key stays locally in "
                             "the Keychain."));
    EXPECT_EQ(rig.app().settingsStore.keychainStatus().message, std::string("Keychain load failed: ") + c.keyring.what());
    // Typing gives the save something to write; with a keyring that could not be read, "sk-typed"
    // must not replace "sk-stored".
    steps.typeOpenAI("sk-typed");
    steps.save();
    EXPECT_EQ(rig.storedKeys(), (StoredKeys{{"OpenAI", "sk-stored"}}));
    ASSERT_TRUE(rig.app().toast().has_value());
    // The toast ends with the keyring error's own text, so the three cases tell the user different
    // things.
    EXPECT_EQ(rig.app().toast()->message, std::string("Unable to save keys to Keychain: ") + c.keyring.what());
  }
}

// The desktop locks the keyring on its own (a screen lock, a timeout) after the keys were read: the
// screen asks again each time it is shown, and an unlock clears it.
TEST(SettingsKeyTag, AKeyringLockedAfterTheKeysWereReadIsSaidWhenTheScreenShowsAgain) {
  SettingsRig rig(StoredKeys{{"OpenAI", "sk-stored"}});
  KeyTagSteps steps{rig, std::make_unique<Screen>(rig)};
  // Stops the test here if the first read failed, since what follows is about a lock that comes
  // after a good read.
  ASSERT_EQ(keyTag(steps.screen->view), "KEYCHAIN READY");
  // Locks the keyring without telling the application, so the tag stays out of date until
  // something asks again.
  rig.base.secrets->lockKeyring();
  // Hiding and showing the same screen, with no reopening, is what makes it ask for the keyring's
  // state again.
  steps.screen->view.hide();
  steps.screen->view.show();
  rig.settle();
  EXPECT_EQ(keyTag(steps.screen->view), "KEYCHAIN LOCKED");
  PremiumButton *unlock = steps.screen->view.securityPanel()->unlockButton();
  ASSERT_TRUE(unlock->isVisibleTo(&steps.screen->view));
  unlock->click();
  rig.settle();
  // Exactly one prompt: showing the screen may look at the lock but must not ask the user to
  // unlock it.
  EXPECT_EQ(rig.base.secrets->unlockRequests(), 1);
  EXPECT_EQ(keyTag(steps.screen->view), "KEYCHAIN READY");
  EXPECT_FALSE(unlock->isVisibleTo(&steps.screen->view));
}

// Save and the button both lead to one unlock request. After a successful one the keys are read
// again, but that must not overwrite what was typed; Save then goes on to write it, while the
// button leaves it as an unsaved edit.
TEST(SettingsKeyTag, ALockedKeyringIsAskedToUnlockBySaveAndByTheButtonBesideTheTag) {
  struct Case {
    const char *description;
    bool bySave; // else by the Unlock Keyring button
    // No value means the prompt is accepted; an error is how the prompt ends instead.
    std::optional<KeychainError> unlockAnswer;
    // What the secret store itself holds at the end, whether or not the keyring is still locked.
    StoredKeys after;
    const char *tag;
    std::string toast; // empty: none of these
  };
  const Case cases[] = {
      {"Save unlocks, reads the keys again and saves the typed key", true, std::nullopt,
       {{"OpenAI", "sk-typed"}, {"FRED", "fred-1"}}, "KEYCHAIN READY", "API keys saved locally"},
      {"the button unlocks and reads the keys; the typed key waits for Save", false, std::nullopt,
       {{"OpenAI", "sk-stored"}, {"FRED", "fred-1"}}, "UNSAVED CHANGES", ""},
      {"a closed prompt keeps the keyring locked and is no error", false, KeychainError::cancelled(),
       {{"OpenAI", "sk-stored"}, {"FRED", "fred-1"}}, "UNSAVED CHANGES",
       "The keyring stays locked: its prompt was closed or could not be shown. Unlock it in its own manager, for "
       "example Passwords and Keys."},
      {"so does one with no answer in time", false, KeychainError::promptExpired(),
       {{"OpenAI", "sk-stored"}, {"FRED", "fred-1"}}, "UNSAVED CHANGES",
       "The keyring stays locked: its prompt had no answer in time. Unlock it in its own manager, for example "
       "Passwords and Keys."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    // Two stored keys, one typed over below and one left alone, let the test tell a kept draft
    // from a key read after the unlock.
    SettingsRig rig(StoredKeys{{"OpenAI", "sk-stored"}, {"FRED", "fred-1"}}, KeychainError::locked());
    rig.base.secrets->answerUnlockWith(c.unlockAnswer);
    KeyTagSteps steps{rig, std::make_unique<Screen>(rig)};
    ASSERT_EQ(keyTag(steps.screen->view), "KEYCHAIN LOCKED");
    PremiumButton *unlock = steps.screen->view.securityPanel()->unlockButton();
    ASSERT_TRUE(unlock->isVisibleTo(&steps.screen->view));
    // Typed before the unlock, so reading the keys afterwards has a draft it could wrongly
    // replace.
    steps.typeOpenAI("sk-typed");
    if (c.bySave) {
      steps.save();
    } else {
      unlock->click();
      rig.settle();
    }
    // Save has to get by with a single request too, although it unlocks, reads and writes in one
    // go.
    EXPECT_EQ(rig.base.secrets->unlockRequests(), 1);
    EXPECT_EQ(rig.storedKeys(), c.after);
    // With an edit waiting the tag reads "UNSAVED CHANGES" even while the keyring is still locked,
    // so in the last two cases the Unlock button is what still shows the lock.
    EXPECT_EQ(keyTag(steps.screen->view), c.tag);
    EXPECT_EQ(rig.app().settingsStore.secrets().openAIKey, "sk-typed") << "what was typed stays";
    // After a refused unlock the FRED draft is still empty, because its key was never read,
    // although "fred-1" remains in the store.
    EXPECT_EQ(rig.app().settingsStore.secrets().fredApiKey, c.unlockAnswer ? "" : "fred-1")
        << "an untouched field shows the stored key once it could be read";
    // The button stays as long as the keyring is locked, so a user who closed the prompt can try
    // again.
    EXPECT_EQ(unlock->isVisibleTo(&steps.screen->view), c.unlockAnswer.has_value());
    if (!c.toast.empty()) {
      ASSERT_TRUE(rig.app().toast().has_value());
      EXPECT_EQ(rig.app().toast()->message, c.toast);
    }
  }
}

TEST(SettingsKeyTag, SavingWritesTheFiveKeysAndClearsTheFlag) {
  SettingsRig rig(StoredKeys{{"OpenAI", "sk-stored"}, {"Infura", "inf-1"}});
  Screen screen(rig);
  // Clears the key in the store's secrets and not through its field, so the save must take its
  // values from there and the flag must notice the change.
  rig.app().settingsStore.secrets.modify([](KeychainSecrets &secrets) { secrets.infuraKey.clear(); });
  screen.view.securityPanel()->fredField()->lineEdit()->setText("fred-1");
  rig.settle();
  EXPECT_TRUE(screen.view.apiKeysDirty());
  press(rig, screen.view.securityPanel()->saveButton());
  EXPECT_FALSE(screen.view.apiKeysDirty());
  // A cleared key is removed and not kept as an empty entry: Infura is gone, FRED is new, and the
  // untouched OpenAI key is still there.
  EXPECT_EQ(rig.storedKeys(), (StoredKeys{{"OpenAI", "sk-stored"}, {"FRED", "fred-1"}}));
  ASSERT_TRUE(rig.app().toast().has_value());
  EXPECT_EQ(rig.app().toast()->message, "API keys saved locally");
  // No key is spoken or shown outside its masked field.
  for (const QWidget *widget : screen.view.findChildren<QWidget *>()) {
    EXPECT_FALSE(widget->accessibleName().contains("sk-stored"));
    EXPECT_FALSE(widget->toolTip().contains("sk-stored"));
  }
  EXPECT_EQ(screen.view.securityPanel()->openAIField()->lineEdit()->echoMode(), QLineEdit::Password);
}

// With reduced motion the scroll lands at once, so the bar can be read right after a press. The
// setting is not tied to a rig or a screen, so TearDown switches it back; otherwise later tests in
// the same process would run without motion.
class SettingsScroll : public ::testing::Test {
protected:
  void SetUp() override { setReduceMotion(true); }
  void TearDown() override { setReduceMotion(false); }

  // Works out where the bar should stop: the panel's top within the scrolled content, kept inside
  // the bar's range. With a maximum of 900, a panel at 1100 cannot reach the top of the window, so
  // 900 is expected.
  static int topOf(const SettingsView &view, SettingsSection section) {
    const QScrollBar *bar = view.column()->verticalScrollBar();
    const int top = view.panel(section)->mapTo(view.column()->widget(), QPoint(0, 0)).y();
    return std::clamp(top, bar->minimum(), bar->maximum());
  }
};

TEST_F(SettingsScroll, APillPressedTwiceScrollsBothTimes) {
  SettingsRig rig;
  Screen screen(rig);
  QScrollBar *bar = screen.view.column()->verticalScrollBar();
  // If the whole column fitted the window, the bar would stay at 0 and the comparisons below would
  // prove nothing.
  ASSERT_GT(bar->maximum(), 0);
  const int security = topOf(screen.view, SettingsSection::security);
  ASSERT_GT(security, 0);
  EXPECT_EQ(screen.view.pill(SettingsSection::security)->accessibleName(), "Jump to Security settings");
  for (int time = 0; time < 2; ++time) {
    SCOPED_TRACE(time);
    // Back to the top before each press, so the second pass passes only if that press scrolls as
    // well.
    bar->setValue(0);
    press(rig, screen.view.pill(SettingsSection::security));
    EXPECT_EQ(bar->value(), security);
    // The target is cleared once it has been followed, so a second press on the same pill is a new
    // request and not the value that was already set.
    EXPECT_FALSE(rig.app().settingsScrollTarget().has_value());
  }
  // Starts from the security panel and not from the top, so the scroll is measured from another
  // position.
  press(rig, screen.view.pill(SettingsSection::localModel));
  EXPECT_EQ(bar->value(), topOf(screen.view, SettingsSection::localModel));
}

TEST_F(SettingsScroll, ATargetSetBeforeTheScreenIsShownLandsOnItsPanel) {
  SettingsRig rig;
  // Set before there is a screen to hear the change, so the screen has to look for a waiting
  // target when it is shown.
  rig.app().settingsScrollTarget.set(SettingsSection::security);
  Screen screen(rig);
  EXPECT_EQ(screen.view.column()->verticalScrollBar()->value(), topOf(screen.view, SettingsSection::security));
  EXPECT_FALSE(rig.app().settingsScrollTarget().has_value());
}

// Runs outside the fixture, so motion stays on and the bar may still be moving after the press.
// The test therefore reads the destination the screen has chosen, not the bar's present value.
TEST(SettingsScrollMotion, EasesToTheSameDestination) {
  SettingsRig rig;
  Screen screen(rig);
  press(rig, screen.view.pill(SettingsSection::routing));
  const int top = screen.view.panel(SettingsSection::routing)->mapTo(screen.view.column()->widget(), QPoint(0, 0)).y();
  // The destination is limited by the bar's maximum, the same upper bound topOf() uses, so both
  // ways of scrolling end in the same place.
  EXPECT_EQ(screen.view.scrollDestination(), std::min(top, screen.view.column()->verticalScrollBar()->maximum()));
  EXPECT_FALSE(rig.app().settingsScrollTarget().has_value());
}

TEST(SettingsScreen, SeedsTheStrategyDraftsEachTimeItIsShown) {
  SettingsRig rig;
  {
    // With no strategy selected the drafts start from the fixed texts. The inner scope destroys
    // this screen before a strategy is selected, so the next one has to seed itself from the
    // store.
    Screen screen(rig);
    EXPECT_EQ(screen.view.strategySection()->strategyNameDraft(), "Custom Overlay");
    EXPECT_EQ(screen.view.strategySection()->strategyDescriptionDraft(), "Desktop-authored weighting overlay.");
  }
  rig.app().researchStore.strategies.set({{"preset-1", "Carry", "score = 1", "Carry overlay", "2024-01-01T00:00:00Z",
                                           "2024-01-01T00:00:00Z"}});
  // Selecting by the identifier of the strategy set just above is what replaces the default drafts
  // with "Carry" and its description.
  rig.app().researchStore.selectedStrategyID.set("preset-1");
  Screen screen(rig);
  EXPECT_EQ(screen.view.strategySection()->strategyNameDraft(), "Carry");
  EXPECT_EQ(screen.view.strategySection()->strategyDescriptionDraft(), "Carry overlay");
  // An edit that is never saved; hiding and showing the screen must drop it and seed the selected
  // strategy's name again.
  screen.view.strategySection()->nameField()->setText("Unsaved edit");
  screen.view.hide();
  screen.view.show();
  rig.settle();
  EXPECT_EQ(screen.view.strategySection()->strategyNameDraft(), "Carry");
  EXPECT_EQ(screen.view.metric("Strategies")->valueText()->text(), "1");
}

// A single screen stays open for all the cases, so the header has to follow each change in the
// stores and not just read them when it is built.
TEST(SettingsScreen, TheHeaderFollowsValidationAndHealth) {
  struct ValidationCase {
    const char *description;
    bool validating;
    bool valid;
    const char *text;
    QColor tint;
  };
  // A running validation hides the last result: both validating rows read the same and use ember,
  // whether the script was valid or not. "VALIDATION CLEAR" before any run comes from a validation
  // marked valid.
  const ValidationCase validations[] = {
      {"before any validation", false, true, "VALIDATION CLEAR", AppPalette::success},
      {"a blocked script", false, false, "VALIDATION BLOCKED", AppPalette::danger},
      {"validating after a block", true, false, "VALIDATING\u2026", AppPalette::ember},
      {"validating after a pass", true, true, "VALIDATING\u2026", AppPalette::ember},
  };
  SettingsRig rig;
  Screen screen(rig);
  for (const auto &c : validations) {
    SCOPED_TRACE(c.description);
    // Changes just the one field and leaves the rest of the validation as it was.
    rig.app().researchStore.strategyValidation.modify([&](StrategyValidation &validation) { validation.isValid = c.valid; });
    rig.app().researchStore.isStrategyValidating.set(c.validating);
    rig.settle();
    // The cast gives access to the tag's text and tint; it yields null if the header ever puts
    // another kind of widget there, which the assertion reports.
    const auto *tag = qobject_cast<const InsightTag *>(screen.view.validationTag());
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->text(), QString::fromUtf8(c.text));
    EXPECT_EQ(tag->tint(), c.tint);
  }
  // Just an error turns the metric to "Check"; a warning still counts as online.
  const std::pair<DiagnosticSeverity, const char *> engines[] = {
      {DiagnosticSeverity::info, "Online"},
      {DiagnosticSeverity::success, "Online"},
      {DiagnosticSeverity::warning, "Online"},
      {DiagnosticSeverity::error, "Check"},
  };
  for (const auto &[severity, value] : engines) {
    SCOPED_TRACE(value);
    rig.app().settingsStore.healthStatus.set({severity, "status"});
    rig.settle();
    EXPECT_EQ(screen.view.metric("Engine")->valueText()->text(), value);
  }
  // Compared with the store's own count, so adding a template does not break the test.
  EXPECT_EQ(screen.view.metric("Templates")->valueText()->text(),
            QString::number(rig.app().researchStore.strategyTemplates.size()));
}

// Each settings suite that could not be read stays told under the header, in the words the suite
// gave, as plain text; a suite that read well adds nothing.
TEST(SettingsScreen, SettingsFilesKeptAsideStayToldUnderTheHeader) {
  SettingsRig rig;
  Screen screen(rig);
  QLabel *notice = screen.view.unreadableSettingsNotice();
  EXPECT_TRUE(notice->isHidden());
  const std::filesystem::path standardFile = rig.base.folder.path / "defaults.json";
  // The name holds "<", "&" and ">", which a label in rich text mode could take for markup; the
  // notice must show it letter for letter.
  const std::filesystem::path paneFile = rig.base.folder.path / "market-pane-session <&>.json";
  // Both files are damaged before a UserDefaults is built on them: one is no JSON at all, the
  // other an array that is never closed.
  writeFileAtomically(standardFile, "not json");
  writeFileAtomically(paneFile, "[1, 2");
  UserDefaults standard(standardFile);
  UserDefaults panes(paneFile);
  // There is no file at this path. A suite without a file has nothing unreadable in it, so it must
  // add no line.
  UserDefaults readable(rig.base.folder.path / "absent.json");

  rig.app().tellUnreadableSettings(standard);
  // Told between the two damaged ones, so the expected count of two shows that it was skipped.
  rig.app().tellUnreadableSettings(readable);
  rig.app().tellUnreadableSettings(panes);
  rig.settle();
  const std::vector<std::string> &lines = rig.app().settingsStore.unreadableSettingsFiles();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FALSE(notice->isHidden());
  EXPECT_EQ(notice->textFormat(), Qt::PlainText);
  // The lines are joined in the order the suites were told, one to a row.
  EXPECT_EQ(notice->text(), QString::fromStdString(lines[0] + "\n" + lines[1]));
  EXPECT_NE(lines[1].find(paneFile.string()), std::string::npos) << lines[1];
  // Closing the toast must not take the notice with it, since the files are still unreadable.
  rig.app().dismissToast();
  rig.settle();
  EXPECT_FALSE(notice->isHidden()) << "the line outlives the toast";
}

// The strategy section edits the same draft as the composer: it too says when the script is too
// long to be kept, and stops saying so once it fits.
TEST(SettingsScreen, TheStrategySectionTellsAScriptTooLongToKeep) {
  SettingsRig rig;
  Screen screen(rig);
  QLabel *notice = screen.view.strategySection()->draftNoticeLabel();
  EXPECT_TRUE(notice->isHidden());
  std::string longScript;
  // Stops at the first size above the limit, so the script is too long by no more than one comment
  // line plus the final "score = 1", whatever the limit is.
  while (longScript.size() <= kDraftScriptByteLimit)
    longScript += "# a comment that makes the script longer than a draft keeps\n";
  longScript += "score = 1";
  rig.app().researchStore.strategyScript.set(longScript);
  rig.settle();
  EXPECT_FALSE(notice->isHidden());
  // The text is given the script's size in bytes. The fallback "(none)" turns a missing message
  // into a readable mismatch instead of an exception.
  EXPECT_EQ(notice->text().toStdString(), draftScriptNotKeptText(longScript.size()).value_or("(none)"));
  // A short script set through the same store must take the notice away again without the screen
  // being reopened.
  rig.app().researchStore.strategyScript.set("score = 1");
  rig.settle();
  EXPECT_TRUE(notice->isHidden());
}

TEST(SettingsFeedback, TheTemplateNamesTheBuildOrItsFallbacks) {
  const QString tail = "What I tried:\nSteps to reproduce:\nExpected result:\nActual result / exact error:\n"
                       "Impact (blocked / confusing / suggestion):\nScreenshot (optional; redact personal data):";
  // Version and build are joined with a plus sign, "0.1.0" and "412" giving "0.1.0+412"; the third
  // value, "abc123", does not appear in the text.
  EXPECT_EQ(feedbackTemplate({QString("0.1.0"), QString("412"), QString("abc123")}, "Linux: Debian GNU/Linux 12, kernel 6.1"),
            "Lumbrevault feedback\nVersion: 0.1.0+412\nLinux: Debian GNU/Linux 12, kernel 6.1\n" + tail);
  // With no build information the version line reads "development", with no plus sign after it.
  EXPECT_EQ(feedbackTemplate({}, "Linux: x"), "Lumbrevault feedback\nVersion: development\nLinux: x\n" + tail);
  EXPECT_TRUE(operatingSystemLine().startsWith("Linux: "));
  // Pins the version this build reports, so raising the version means changing this line as well.
  EXPECT_EQ(appBuildInfo().version, std::optional<QString>("0.1.0"));
}

TEST(SettingsFeedback, TheMailLinkCarriesTheTemplateAndFailuresAreToasted) {
  // A stored key gives the check on the link something to look for: the message must not carry it.
  SettingsRig rig(StoredKeys{{"OpenAI", "sk-secret"}});
  LinkCatcher catcher;
  // Qt now calls the catcher's "open" slot for mailto links instead of starting a mail program.
  // The handler applies to the whole process and is found by scheme and slot name, so both strings
  // must match.
  QDesktopServices::setUrlHandler("mailto", &catcher, "open");
  {
    Screen screen(rig);
    press(rig, screen.view.emailButton());
    ASSERT_EQ(catcher.opened.size(), 1u);
    const QUrl &url = catcher.opened.front();
    EXPECT_EQ(url.scheme(), "mailto");
    EXPECT_EQ(url.path(), "support@lumbrevault.app");
    const QUrlQuery query(url);
    // Fully decoded, because the link carries line breaks and blanks in percent form; decoding
    // lets the body be compared with the template exactly.
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "Lumbrevault beta feedback");
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), screen.view.feedbackTemplate());
    EXPECT_FALSE(url.toString().contains("sk-secret"));
    // A link that was handed over raises no toast, so the toast checked after the copy can only
    // come from the copy.
    EXPECT_FALSE(rig.app().toast().has_value());

    press(rig, screen.view.copyTemplateButton());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), screen.view.feedbackTemplate());
    // The whole toast is compared, so the kind counts as much as the words: information here, an
    // error in the two cases below.
    EXPECT_EQ(rig.app().toast(), (std::optional<ToastState>(ToastState{"Feedback template copied. Review it before sharing.",
                                                                         ToastType::info})));
  }
  // A handler that cannot take the link is a mail app that refused it.
  QDesktopServices::setUrlHandler("mailto", &catcher, "refuse");
  {
    Screen screen(rig);
    press(rig, screen.view.emailButton());
    EXPECT_EQ(rig.app().toast(),
              (std::optional<ToastState>(ToastState{
                  "No mail app accepted the message. Copy the template and send it to support@lumbrevault.app.",
                  ToastType::error})));
  }
  // Removed while the catcher still exists, since Qt would otherwise keep a handler pointing at a
  // destroyed object.
  QDesktopServices::unsetUrlHandler("mailto");
  SettingsViewOptions noAddress;
  // Without an address no link can be built, so the toast differs from the one for a refused
  // message and nothing is passed to the desktop.
  noAddress.addresses.supportEmail = "";
  Screen screen(rig, noAddress);
  press(rig, screen.view.emailButton());
  EXPECT_EQ(rig.app().toast(), (std::optional<ToastState>(ToastState{
                                   "Unable to prepare the support email. Copy the template instead.", ToastType::error})));
  // Still the one link from the first press: the refused one went to the other slot, and the last
  // press had none to send.
  EXPECT_EQ(catcher.opened.size(), 1u);
}

// The screen's own options carry no export action; the screen table gives it one (see the shell tests).
TEST(SettingsScreen, WithoutAnExportActionTheButtonIsShownDisabled) {
  SettingsRig rig;
  Screen screen(rig);
  // With no run selected there is nothing to export, so the button is hidden and not just
  // disabled.
  EXPECT_FALSE(screen.view.backendPanel()->exportButton()->isVisibleTo(&screen.view));
  RunDetail run;
  run.runID = "run-7";
  // No refresh() is called here, unlike in the panel's own test: the open screen has to follow the
  // selected run by itself.
  rig.app().researchStore.selectedRunDetail.set(run);
  rig.settle();
  EXPECT_TRUE(screen.view.backendPanel()->exportButton()->isVisibleTo(&screen.view));
  EXPECT_FALSE(screen.view.backendPanel()->exportButton()->isEnabled());
}

} // namespace
} // namespace lv
