// The first-run card offscreen: steps from stored defaults, navigation, the key save, the chips and the finish.
#include "app/onboarding/OnboardingView.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/AsyncActionButton.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/Motion.hpp"
#include "app/kit/OptionChip.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "core/api/NativeEndpointRouter.hpp"
#include "core/api/NativeFeatureClient.hpp"
#include "tests/app/core/CoordinatorRig.hpp"
#include "tests/app/kit/KitTestSupport.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QVariantAnimation>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace lv {
namespace {

using testing::drainEvents;
using testing::runUntil;

// Builds the onboarding card over a coordinator whose network, clock, defaults and secrets come
// from the rig, and works it by object name as a user would. A test first puts its starting state
// into the defaults or secrets, then calls make(), then presses, types or ticks and reads back
// both the widgets and the stored values. Animations are moved by setting their time, and the
// finish delay by advancing the rig's timers, so these steps need no real waiting. Saving a key
// and recording the metric end later, so tests poll for those.
struct OnboardingRig {
  // Declared before the coordinator and the view, so it is destroyed after them and what they use
  // outlasts them.
  testing::CoordinatorRig rig;
  std::unique_ptr<AppCoordinator> coordinator;
  std::unique_ptr<OnboardingView> view;

  OnboardingRig() {
    // Backed by a file so that a test can flush and read the values back through a second
    // UserDefaults. It must be replaced before make(), which takes the dependencies from the rig.
    rig.defaults = std::make_shared<UserDefaults>(rig.folder.path / "defaults.json");
  }

  // Builds the coordinator (not started) with the real local API, then the view, shown.
  void make() {
    AppDependencies deps = rig.dependencies();
    auto router = std::make_shared<NativeEndpointRouter>(
        *rig.http, *rig.clock, rig.clock->steady(), *rig.defaults, *rig.secrets,
        NativeEndpointRouter::Locations{rig.folder.path / "workspace.json", rig.folder.path / "absent.sqlite3"});
    // Replaces the feature client from the rig's dependencies, so requests reach the router's real
    // handling, including its refusal of endpoints it does not have.
    deps.featureClient = std::make_shared<NativeFeatureClient>(router);
    coordinator = std::make_unique<AppCoordinator>(false, deps);
    OnboardingPresentation presentation(coordinator->settingsStore, *rig.defaults);
    view = std::make_unique<OnboardingView>(*coordinator, presentation);
    view->resize(1200, 800);
    view->show();
    drainEvents();
  }

  template <class T = QWidget> T *find(const char *name) const { return view->findChild<T *>(name); }
  // isVisibleTo() asks whether the widget would show if the card did, so the answer does not hang
  // on the window's own state. A widget that does not exist counts as not shown.
  bool shown(const char *name) const {
    QWidget *widget = find(name);
    return widget && widget->isVisibleTo(view.get());
  }
  QString text(const char *name) const { return find<QLabel>(name)->text(); }
  // A failed assertion here leaves this helper but not the calling test. click() does nothing on a
  // disabled button, so a test that needs the press to work must enable the button first.
  void press(const char *name) {
    auto *button = find<QAbstractButton>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
    drainEvents();
  }
  int lit() const { return find<OnboardingStepIndicator>("onboarding_step_indicator")->litCount(); }
  std::string illustration() const { return find<IllustrationView>("onboarding_illustration")->name().toStdString(); }
  // Looks for one control from each of the four steps, so it is true only when none of these step
  // contents has been built.
  bool interactiveAreaEmpty() const {
    for (const char *name : {"onboarding_runtime_local", "onboarding_api_key_field", "onboarding_open_watchlists",
                             "onboarding_disclaimer_toggle"})
      if (find(name))
        return false;
    return true;
  }
};

// No step is stored, so the card starts at 0. The number shown is the step plus one, padded to two
// digits: "01".
TEST(OnboardingView, FirstLaunchShowsTheFirstStep) {
  OnboardingRig onboarding;
  onboarding.make();
  EXPECT_EQ(onboarding.view->currentStep(), 0);
  EXPECT_EQ(onboarding.text("onboarding_title"), "Choose Your Research Model");
  EXPECT_EQ(onboarding.text("onboarding_step_number"), "01");
  EXPECT_EQ(onboarding.illustration(), "onboarding-welcome");
  // The name alone would match even if the image did not exist, so its presence is checked as
  // well.
  EXPECT_TRUE(hasIllustration("onboarding-welcome"));
  EXPECT_EQ(onboarding.lit(), 1);
  EXPECT_FALSE(onboarding.shown("onboarding_back"));
  EXPECT_TRUE(onboarding.shown("onboarding_skip"));
  EXPECT_TRUE(onboarding.shown("onboarding_next"));
  EXPECT_FALSE(onboarding.shown("onboarding_get_started"));
  EXPECT_TRUE(onboarding.shown("onboarding_runtime_local"));
  EXPECT_TRUE(onboarding.shown("onboarding_runtime_cloud"));
}

TEST(OnboardingView, StoredStepsOutsideTheFourClampTheTexts) {
  struct Case {
    const char *description;
    std::int64_t stored;
    const char *title;
    const char *number;
    int lit;
    bool back;
    bool finish;
  };
  // The title and the lit count clamp to the four steps, while the number follows the stored
  // value: 7 gives the last title, 4 lit and "08"; -2 gives the first title, none lit and "-1".
  // The largest value cannot be raised by one without overflow, so it is shown as it is.
  const Case cases[] = {
      {"seven", 7, "Accountability Check", "08", 4, true, true},
      {"minus two", -2, "Choose Your Research Model", "-1", 0, false, false},
      {"largest", std::numeric_limits<std::int64_t>::max(), "Accountability Check", "9223372036854775807", 4, true,
       true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    OnboardingRig onboarding;
    // Stored before make(), so the view finds the value when it is built.
    onboarding.rig.defaults->set(kOnboardingStepKey, c.stored);
    onboarding.make();
    EXPECT_EQ(onboarding.text("onboarding_title").toStdString(), c.title);
    EXPECT_EQ(onboarding.text("onboarding_step_number").toStdString(), c.number);
    EXPECT_EQ(onboarding.lit(), c.lit);
    EXPECT_TRUE(onboarding.interactiveAreaEmpty());
    EXPECT_EQ(onboarding.shown("onboarding_back"), c.back);
    EXPECT_EQ(onboarding.shown("onboarding_get_started"), c.finish);
    EXPECT_EQ(onboarding.shown("onboarding_next"), !c.finish);
    EXPECT_EQ(onboarding.shown("onboarding_skip"), !c.finish);
    // Back counts down from the stored value and not from the clamped one: 7 goes to 6, not to 2.
    // The -2 case offers no Back and is skipped.
    if (c.back) {
      onboarding.press("onboarding_back");
      EXPECT_EQ(onboarding.view->currentStep(), c.stored - 1);
    }
  }
}

TEST(OnboardingView, NavigationAndTheAcknowledgement) {
  OnboardingRig onboarding;
  onboarding.make();
  onboarding.press("onboarding_next");
  // The step is stored as soon as it changes, not just when onboarding ends.
  EXPECT_EQ(onboarding.rig.defaults->integerValue(kOnboardingStepKey), 1);
  EXPECT_EQ(onboarding.illustration(), "onboarding-connect");
  EXPECT_TRUE(onboarding.shown("onboarding_back"));
  onboarding.press("onboarding_back");
  EXPECT_EQ(onboarding.view->currentStep(), 0);

  onboarding.press("onboarding_skip");
  // Skip goes from step 0 straight to the last one, which still asks for the acknowledgement: the
  // finish button is there but disabled.
  EXPECT_EQ(onboarding.view->currentStep(), 3);
  EXPECT_EQ(onboarding.lit(), 4);
  EXPECT_TRUE(onboarding.shown("onboarding_back"));
  EXPECT_FALSE(onboarding.shown("onboarding_skip"));
  EXPECT_FALSE(onboarding.shown("onboarding_next"));
  auto *finish = onboarding.find<QAbstractButton>("onboarding_get_started");
  EXPECT_FALSE(finish->isEnabled());
  onboarding.find<QCheckBox>("onboarding_disclaimer_toggle")->setChecked(true);
  EXPECT_EQ(onboarding.rig.defaults->boolValue(kOnboardingAcknowledgedKey), true);
  EXPECT_TRUE(finish->isEnabled());

  // "Open Watchlists" selects the screen behind the card and jumps to the last step.
  onboarding.press("onboarding_back");
  // The Open Watchlists button belongs to step 2, so going on from any other step would make the
  // next press meaningless.
  ASSERT_EQ(onboarding.view->currentStep(), 2);
  onboarding.press("onboarding_open_watchlists");
  EXPECT_EQ(onboarding.coordinator->selectedSidebar(), SidebarItem::watchlists);
  EXPECT_EQ(onboarding.view->currentStep(), 3);
  // The tick made before going back is still there on return, so leaving the step does not undo
  // the acknowledgement.
  EXPECT_TRUE(onboarding.find<QCheckBox>("onboarding_disclaimer_toggle")->isChecked());
}

TEST(OnboardingView, CapsulesEaseToTheirNewColours) {
  OnboardingRig onboarding;
  onboarding.make();
  auto *indicator = onboarding.find<OnboardingStepIndicator>("onboarding_step_indicator");
  const QColor lit = AppPalette::accent;
  QColor unlit = AppPalette::steel;
  // An unlit capsule is the steel colour at 35 percent opacity, so the alpha is part of what is
  // compared.
  unlit.setAlphaF(0.35f);
  onboarding.press("onboarding_next");
  QVariantAnimation &fade = indicator->colorAnimation();
  // The times below are set by hand on this animation, which means something only if the press
  // really started it.
  ASSERT_EQ(fade.state(), QAbstractAnimation::Running);
  EXPECT_EQ(fade.duration(), 250);
  struct Case {
    const char *what;
    int atMs;
    int capsule;
    // Going from step 0 to step 1 raises the lit count from 1 to 2, so just capsule 1 changes.
    // Capsules 0 and 2 are there to show that their neighbours hold still. Half-way is 125 of 250
    // ms, where the colour must be clearly away from both ends.
    std::function<bool(const QColor &)> holds;
  } cases[] = {
      {"the first capsule stays lit", 0, 0, [&](const QColor &c) { return c == lit; }},
      {"the second starts unlit", 0, 1, [&](const QColor &c) { return test::nearColor(c, unlit); }},
      {"half-way it lies between", 125, 1,
       [&](const QColor &c) { return !test::nearColor(c, unlit, 8) && !test::nearColor(c, lit, 8); }},
      {"a later capsule stays unlit", 125, 2, [&](const QColor &c) { return test::nearColor(c, unlit); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fade.setCurrentTime(c.atMs);
    EXPECT_TRUE(c.holds(indicator->capsuleColor(c.capsule))) << test::describe(indicator->capsuleColor(c.capsule));
  }
  // At the end the colour must equal the accent exactly, with no tolerance left over from the
  // blend.
  fade.setCurrentTime(fade.duration());
  EXPECT_EQ(indicator->capsuleColor(1), lit);
}

TEST(OnboardingView, AStepSlidesInFromTheTrailingEdgeAndTheOldOneOut) {
  OnboardingRig onboarding;
  onboarding.make();
  OnboardingStepTransition *transition = onboarding.view->stepTransition();
  ASSERT_NE(transition, nullptr);
  // The transition object exists from the start but stays hidden until a step change needs it.
  EXPECT_FALSE(transition->isVisible());
  onboarding.press("onboarding_next");
  SpringAnimator &motion = onboarding.view->stepMotion();
  ASSERT_TRUE(motion.isRunning());
  EXPECT_EQ(motion.spring().response, 0.35);
  EXPECT_EQ(motion.spring().dampingFraction, 0.9);
  EXPECT_TRUE(transition->isVisible());
  EXPECT_TRUE(onboarding.shown("onboarding_api_key_field")) << "the new step is there at once, beneath";

  // A sixth of the way in, the motion has begun and is not over, so the offsets have signs that
  // can be checked: negative for the step leaving, positive for the one arriving.
  motion.animation().setCurrentTime(motion.animation().duration() / 6);
  EXPECT_GT(transition->progress(), 0);
  EXPECT_LT(transition->progress(), 1);
  EXPECT_LT(transition->leavingOffset(), 0) << "the old step leaves towards the leading edge";
  EXPECT_GT(transition->arrivingOffset(), 0) << "the new one comes from the trailing edge";
  // Jumping to the end finishes the motion, and the overlay must then hide so that the real step
  // beneath it is what the user sees and clicks.
  motion.animation().setCurrentTime(motion.animation().duration());
  EXPECT_FALSE(transition->isVisible());
  EXPECT_EQ(transition->progress(), 1);

  // "Open Watchlists" jumps without the motion.
  onboarding.press("onboarding_next");
  // Ends the motion of this press first. Otherwise the later check that nothing is running could
  // fail on this motion and say nothing about the jump.
  motion.animation().setCurrentTime(motion.animation().duration());
  ASSERT_EQ(onboarding.view->currentStep(), 2);
  onboarding.press("onboarding_open_watchlists");
  EXPECT_EQ(onboarding.view->currentStep(), 3);
  EXPECT_FALSE(motion.isRunning());
  EXPECT_FALSE(transition->isVisible());

  // The switch is not part of the view, so it is put back right after the press and does not carry
  // over into later tests.
  setReduceMotion(true);
  onboarding.press("onboarding_back");
  setReduceMotion(false);
  EXPECT_FALSE(motion.isRunning()) << "reduce motion changes the step at once";
  EXPECT_FALSE(transition->isVisible());
}

TEST(OnboardingView, TheLaunchButtonSwellsOnASpring) {
  OnboardingRig onboarding;
  onboarding.rig.defaults->set(kOnboardingStepKey, std::int64_t{3});
  // Without the stored acknowledgement the finish button would be disabled and the press would do
  // nothing.
  onboarding.rig.defaults->set(kOnboardingAcknowledgedKey, true);
  onboarding.make();
  EXPECT_EQ(onboarding.view->launchScale(), 1.0);
  onboarding.press("onboarding_get_started");
  SpringAnimator &swell = onboarding.view->launchSwell();
  ASSERT_TRUE(swell.isRunning());
  EXPECT_EQ(swell.spring().response, 0.2);
  EXPECT_EQ(swell.spring().dampingFraction, 0.45);
  EXPECT_EQ(swell.target(), 1.1);
  // An underdamped spring passes its target before it settles.
  qreal largest = 0;
  // Samples the spring every 5 ms and keeps the largest scale seen, since the peak above 1.1 lies
  // somewhere inside the motion.
  for (int ms = 0; ms <= swell.animation().duration(); ms += 5) {
    swell.animation().setCurrentTime(ms);
    largest = std::max(largest, onboarding.view->launchScale());
  }
  // Steps of 5 ms need not land on the duration, so the end is set explicitly before the resting
  // scale is compared exactly.
  swell.animation().setCurrentTime(swell.animation().duration());
  EXPECT_GT(largest, 1.1);
  EXPECT_EQ(onboarding.view->launchScale(), 1.1);
  auto *button = onboarding.find<QWidget>("onboarding_get_started");
  ASSERT_NE(button->graphicsEffect(), nullptr) << "the swell is drawn by the button's effect";
}

// The sentence is a wrapped label beside the box (a check box cannot wrap): a click on it, and only a
// left click, toggles the box, which still carries the sentence for assistive technologies.
TEST(OnboardingView, TheWrappedAcknowledgementTogglesItsBox) {
  OnboardingRig onboarding;
  onboarding.rig.defaults->set(kOnboardingStepKey, std::int64_t{3});
  onboarding.make();
  auto *box = onboarding.find<QCheckBox>("onboarding_disclaimer_toggle");
  auto *sentence = onboarding.find<QLabel>("onboarding_disclaimer_text");
  ASSERT_NE(box, nullptr);
  ASSERT_NE(sentence, nullptr);
  EXPECT_TRUE(sentence->wordWrap());
  // The box has no visible text of its own, so a screen reader depends on this name matching the
  // sentence.
  EXPECT_EQ(box->accessibleName(), sentence->text());
  EXPECT_TRUE(sentence->text().startsWith("I understand Lumbrevault does not provide investment advice"));

  struct Click {
    const char *description;
    Qt::MouseButton button;
    bool checkedAfter;
  };
  // The clicks act on one box in turn, so each expectation builds on the one before. The right
  // click comes while the box is ticked, and a wrong toggle would therefore clear it.
  const Click clicks[] = {
      {"a left click checks the box", Qt::LeftButton, true},
      {"a right click leaves it", Qt::RightButton, true},
      {"a second left click clears it", Qt::LeftButton, false},
  };
  for (const Click &click : clicks) {
    QTest::mouseClick(sentence, click.button);
    EXPECT_EQ(box->isChecked(), click.checkedAfter) << click.description;
    // The stored value must follow the box on each click; a key that is absent counts as false.
    EXPECT_EQ(onboarding.rig.defaults->boolValue(kOnboardingAcknowledgedKey).value_or(false), click.checkedAfter)
        << click.description;
  }
}

// Before the box is ticked the finish button must look unpressable and say what it waits for.
TEST(OnboardingView, AnUnpressableFinishLooksItAndSaysWhy) {
  OnboardingRig onboarding;
  onboarding.rig.defaults->set(kOnboardingStepKey, std::int64_t{3});
  onboarding.make();
  auto *finish = onboarding.find<QAbstractButton>("onboarding_get_started");
  auto *box = onboarding.find<QCheckBox>("onboarding_disclaimer_toggle");
  ASSERT_FALSE(finish->isEnabled());
  // Taken while the button is disabled, to be compared with a picture of the same button once it
  // is enabled.
  const QImage locked = finish->grab().toImage();
  EXPECT_TRUE(onboarding.shown("onboarding_acknowledge_hint"));
  EXPECT_EQ(onboarding.text("onboarding_acknowledge_hint"), "Tick the box above to open Lumbrevault.");
  box->setChecked(true);
  ASSERT_TRUE(finish->isEnabled());
  EXPECT_NE(finish->grab().toImage(), locked) << "enabled and disabled are drawn alike";
  EXPECT_FALSE(onboarding.shown("onboarding_acknowledge_hint"));
  // Clearing the tick must bring the hint back, so the hint follows the box both ways and is not
  // dismissed for good.
  box->setChecked(false);
  EXPECT_TRUE(onboarding.shown("onboarding_acknowledge_hint"));
}

TEST(OnboardingView, FinishingWaitsThenCompletesAndRecordsTheMetricWarning) {
  OnboardingRig onboarding;
  onboarding.rig.defaults->set(kOnboardingStepKey, std::int64_t{3});
  onboarding.rig.defaults->set(kOnboardingAcknowledgedKey, true);
  onboarding.make();
  // A second presentation over the same settings and defaults, used to watch from outside when the
  // card stops being presented.
  OnboardingPresentation presentation(onboarding.coordinator->settingsStore, *onboarding.rig.defaults);
  ASSERT_TRUE(presentation.isPresented());
  onboarding.press("onboarding_get_started");
  EXPECT_TRUE(onboarding.view->launchBurst());
  // One millisecond short of the 320 ms delay, so nothing may have been completed yet. The key
  // must be absent, not merely false.
  onboarding.rig.timers->advance(std::chrono::milliseconds(319));
  drainEvents();
  EXPECT_TRUE(presentation.isPresented());
  EXPECT_EQ(onboarding.rig.defaults->value("hasCompletedOnboarding"), std::nullopt);

  onboarding.rig.timers->advance(std::chrono::milliseconds(1));
  drainEvents();
  EXPECT_FALSE(presentation.isPresented());
  EXPECT_EQ(onboarding.rig.defaults->boolValue("hasCompletedOnboarding"), true);
  EXPECT_EQ(onboarding.rig.defaults->boolValue("hasAcknowledgedDisclaimer"), true);
  // The stored step goes back to 0, so a later showing of the card would begin at the first step
  // and not at the finish.
  EXPECT_EQ(onboarding.rig.defaults->integerValue(kOnboardingStepKey), 0);
  // Written to the file: a relaunch never shows the card again.
  EXPECT_EQ(onboarding.rig.defaults->flush(), std::nullopt);
  EXPECT_EQ(UserDefaults(onboarding.rig.folder.path / "defaults.json").boolValue("hasCompletedOnboarding"), true);

  const auto &statuses = onboarding.coordinator->researchStore.featureStatuses;
  // The metric is reported after the card has finished, so its status is polled for. Its failure
  // shows up as a warning and does not undo the completion checked above.
  ASSERT_TRUE(runUntil([&] { return statuses().contains("productMetrics"); }));
  const DiagnosticStatus status = statuses().at("productMetrics");
  EXPECT_EQ(status.severity, DiagnosticSeverity::warning);
  EXPECT_EQ(status.message, "Local onboarding metric unavailable: api/product-metrics/events has not yet been "
                            "migrated to the native engine.");
}

TEST(OnboardingView, KeySaveShowsSavedOnlyWhenTheKeychainHoldsIt) {
  OnboardingRig onboarding;
  onboarding.rig.defaults->set(kOnboardingStepKey, std::int64_t{1});
  onboarding.make();
  auto *field = onboarding.find<QLineEdit>("onboarding_api_key_field");
  auto *save = onboarding.find<AsyncActionButton>("onboarding_save_key");
  EXPECT_EQ(field->echoMode(), QLineEdit::Password);
  EXPECT_EQ(field->placeholderText(), QString::fromUtf8("sk-…"));
  EXPECT_EQ(field->accessibleName(), "OpenAI API Key");
  // With nothing typed there is nothing to save, so the button starts disabled.
  EXPECT_FALSE(save->isEnabled());

  // The trailing space is deliberate: the stored key must match what was typed, with no trimming.
  field->setText("sk-first ");
  EXPECT_TRUE(save->isEnabled());
  EXPECT_EQ(save->text(), "Save Key");
  onboarding.press("onboarding_save_key");
  // A save ends asynchronously, so the labels and the stored value mean nothing until the view
  // reports that it is no longer saving.
  ASSERT_TRUE(runUntil([&] { return !onboarding.view->isSavingKey(); }));
  EXPECT_EQ(onboarding.rig.secrets->peek("Quillmerek", "OpenAI"), "sk-first ");   // as typed
  EXPECT_EQ(save->text(), "Saved to Keychain");
  EXPECT_TRUE(onboarding.shown("onboarding_key_stored"));
  EXPECT_FALSE(onboarding.shown("onboarding_key_error"));

  // A refused save keeps the typed key in memory only and claims no save.
  onboarding.rig.secrets->failOn("OpenAI", -25293);
  field->setText("sk-second");
  onboarding.press("onboarding_save_key");
  ASSERT_TRUE(runUntil([&] { return !onboarding.view->isSavingKey(); }));
  // The typed key reaches the settings although storing it failed, so the settings and the
  // Keychain now hold different keys, "sk-second" and "sk-first ".
  EXPECT_EQ(onboarding.coordinator->settingsStore.secrets().openAIKey, "sk-second");
  EXPECT_EQ(save->text(), "Save Key");
  EXPECT_TRUE(onboarding.shown("onboarding_key_stored"));   // the first key is still what the Keychain holds
  EXPECT_TRUE(onboarding.shown("onboarding_key_error"));
  EXPECT_EQ(onboarding.text("onboarding_key_error"), "Could not save key. Try again from Settings.");
}

TEST(OnboardingView, RefusedFirstSaveShowsNeitherLabel) {
  OnboardingRig onboarding;
  onboarding.rig.defaults->set(kOnboardingStepKey, std::int64_t{1});
  // Set before anything was stored, so unlike in the test above there is no earlier key that could
  // keep the stored label on show.
  onboarding.rig.secrets->failOn("OpenAI", -25293);
  onboarding.make();
  onboarding.find<QLineEdit>("onboarding_api_key_field")->setText("sk-typed");
  onboarding.press("onboarding_save_key");
  ASSERT_TRUE(runUntil([&] { return !onboarding.view->isSavingKey(); }));
  EXPECT_EQ(onboarding.find<AsyncActionButton>("onboarding_save_key")->text(), "Save Key");
  EXPECT_FALSE(onboarding.shown("onboarding_key_stored"));
  EXPECT_TRUE(onboarding.shown("onboarding_key_error"));
  EXPECT_EQ(onboarding.view->keySaveError(), "Could not save key. Try again from Settings.");
}

TEST(OnboardingView, StoredKeyFillsTheFieldWhenShown) {
  OnboardingRig onboarding;
  onboarding.rig.defaults->set(kOnboardingStepKey, std::int64_t{1});
  onboarding.rig.secrets->seed("Quillmerek", "OpenAI", "sk-kept");
  onboarding.make();
  // The field is filled when the card is shown, so the card is hidden while the secrets load and
  // then shown again. The seeded key stands for one saved in an earlier run.
  onboarding.view->hide();
  onboarding.coordinator->settingsStore.loadSecrets();
  drainEvents();
  onboarding.view->show();
  drainEvents();
  EXPECT_EQ(onboarding.find<QLineEdit>("onboarding_api_key_field")->text(), "sk-kept");
  auto *save = onboarding.find<AsyncActionButton>("onboarding_save_key");
  EXPECT_EQ(save->text(), "Saved to Keychain");
  // The button stays enabled with a stored key, so the user can still replace it.
  EXPECT_TRUE(save->isEnabled());
  EXPECT_TRUE(onboarding.shown("onboarding_key_stored"));
}

TEST(OnboardingView, ChipsWriteTheRuntimeDraft) {
  OnboardingRig onboarding;
  onboarding.make();
  struct Case {
    const char *chip;
    const char *raw;
    const char *bannerTitle;
  };
  // Cloud comes first and the local runtime last, so both chips cause a change and the subtitle
  // checked after the loop is the local one.
  const Case cases[] = {{"onboarding_runtime_cloud", "cloud", "Cloud"},
                        {"onboarding_runtime_local", "localMLX", "Native (MLX)"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.chip);
    onboarding.press(c.chip);
    // The press goes straight into the draft in the defaults, with no separate save step. The
    // stored words differ from the banner's titles: "localMLX" is shown as "Native (MLX)".
    EXPECT_EQ(onboarding.rig.defaults->textValue("draft.llmRuntime"), c.raw);
    auto *banner = onboarding.find<PremiumStatusBanner>("onboarding_runtime_banner");
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->title().toStdString(), c.bannerTitle);
    EXPECT_TRUE(onboarding.find<OptionChip>(c.chip)->isSelected());
  }
  EXPECT_EQ(onboarding.find<PremiumStatusBanner>("onboarding_runtime_banner")->subtitle(),
            "The model downloads on first use and runs on this computer.");
}

// Return in the key field saves the key, as Save Key does.
TEST(OnboardingView, ReturnInTheKeyFieldSavesTheKey) {
  OnboardingRig onboarding;
  onboarding.rig.defaults->set(kOnboardingStepKey, std::int64_t{1});
  onboarding.make();
  auto *field = onboarding.find<QLineEdit>("onboarding_api_key_field");
  ASSERT_NE(field, nullptr);
  field->setFocus(Qt::TabFocusReason);
  // Typed as key events rather than through setText(), so the field handles both the text and the
  // Return that follows as it would from a keyboard. Save Key is not pressed anywhere in this
  // test.
  QTest::keyClicks(field, "sk-typed");
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(runUntil([&] { return !onboarding.view->isSavingKey(); }));
  EXPECT_EQ(onboarding.rig.secrets->peek("Quillmerek", "OpenAI"), "sk-typed");
}

} // namespace
} // namespace lv
