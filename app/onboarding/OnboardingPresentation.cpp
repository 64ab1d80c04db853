// The shell's side of first-run onboarding: the presented flag the onboarding view is bound to.
#include "app/onboarding/OnboardingPresentation.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/kit/Motion.hpp"
#include "core/foundation/UserDefaults.hpp"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>

namespace lv {

namespace {

// Ends first-run onboarding and softens the removal of its overlay. The factory makes a slot, a
// presentation that shares it and then the view; when false is written through the presentation, a
// picture of the view starts to fade and completion goes to the settings store and the defaults.
inline constexpr std::string_view kOnboardingDoneKey = "hasCompletedOnboarding";

// The overlay leaves as soon as the flag changes, so a still picture of the view fades in its place.
void fadeOut(QWidget *view) {
  // With no visible view, no parent to hold the picture, or reduced motion, the overlay leaves
  // without a fade.
  if (!view || !view->isVisible() || !view->parentWidget() || reduceMotion())
    return;
  auto *ghost = new QLabel(view->parentWidget());
  ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
  ghost->setPixmap(view->grab());
  ghost->setGeometry(view->geometry());
  // Below the live view, so the picture comes into sight when that view goes.
  ghost->stackUnder(view);
  auto *opacity = new QGraphicsOpacityEffect(ghost);
  ghost->setGraphicsEffect(opacity);
  ghost->show();
  auto *fade = new QPropertyAnimation(opacity, "opacity", ghost);
  fade->setDuration(250);
  fade->setStartValue(1.0);
  fade->setEndValue(0.0);
  fade->setEasingCurve(easeOutCurve());
  // The effect and the animation are children of the picture and are deleted with it.
  QObject::connect(fade, &QPropertyAnimation::finished, ghost, &QObject::deleteLater);
  fade->start();
}

} // namespace

OnboardingPresentation::OnboardingPresentation(SettingsStore &store, UserDefaults &defaults,
                                               std::shared_ptr<QPointer<QWidget>> view)
    : store_(&store), defaults_(&defaults), view_(std::move(view)) {}

bool OnboardingPresentation::isPresented() const { return !store_->hasCompletedOnboarding(); }

void OnboardingPresentation::setPresented(bool presented) const {
  if (presented)
    return;
  // Must precede the flag: the picture is taken from the view while it is still there and visible.
  if (view_)
    fadeOut(*view_);
  store_->hasCompletedOnboarding.set(true);
  defaults_->set(kOnboardingDoneKey, true);
}

std::function<QWidget *(QWidget *parent)> makeOnboardingOverlayFactory(AppCoordinator &coordinator,
                                                                      OnboardingViewFactory makeView) {
  return [&coordinator, makeView = std::move(makeView)](QWidget *parent) -> QWidget * {
    // The presentation is handed over before the view exists, so its copies share this slot,
    // filled once makeView returns. The QPointer turns null if the view is destroyed.
    auto slot = std::make_shared<QPointer<QWidget>>();
    OnboardingPresentation presentation(coordinator.settingsStore, *coordinator.dependencies().defaults, slot);
    QWidget *view = makeView(presentation, parent);
    *slot = view;
    return view;
  };
}

} // namespace lv
