// The onboarding flag the shell hands the onboarding view: reading it, and the one write that completes onboarding.
#include "app/onboarding/OnboardingPresentation.hpp"

#include "tests/app/core/CoordinatorRig.hpp"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace lv {
namespace {

// Makes the overlay through its factory, catches the presentation handed to the view and drives it
// as the view would. Reads go to the coordinator's settings and to the stored defaults, so a
// change that reached just one of them is noticed. The coordinator is built from `base`, which
// must stay declared before it.
struct PresentationRig {
  testing::CoordinatorRig base;
  std::unique_ptr<AppCoordinator> coordinator = base.make(false);

  AppCoordinator &app() { return *coordinator; }
};

TEST(OnboardingPresentation, WritingFalseCompletesOnboardingOnce) {
  PresentationRig rig;
  rig.app().settingsStore.hasCompletedOnboarding.set(false);
  std::optional<OnboardingPresentation> given;
  QWidget host;
  const auto factory = makeOnboardingOverlayFactory(rig.app(), [&](OnboardingPresentation presentation, QWidget *parent) {
    given = presentation;
    return new QWidget(parent);
  });
  QWidget *view = factory(&host);
  ASSERT_TRUE(given.has_value());
  EXPECT_EQ(view->parentWidget(), &host);
  EXPECT_TRUE(given->isPresented());

  // Setting true must not write: the key is still absent from the defaults, which is stricter than
  // finding it false.
  given->setPresented(true);
  EXPECT_FALSE(rig.app().settingsStore.hasCompletedOnboarding());
  EXPECT_FALSE(rig.base.defaults->contains("hasCompletedOnboarding"));

  given->setPresented(false);
  EXPECT_TRUE(rig.app().settingsStore.hasCompletedOnboarding());
  EXPECT_EQ(rig.base.defaults->boolValue("hasCompletedOnboarding"), true);
  EXPECT_FALSE(given->isPresented());
}

} // namespace
} // namespace lv
