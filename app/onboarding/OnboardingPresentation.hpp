// The shell's side of first-run onboarding: the presented flag the onboarding view is bound to.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace lv {

class AppCoordinator;
class SettingsStore;
class UserDefaults;

// Reads true while onboarding is due (the settings store's hasCompletedOnboarding is false).
// Writing false completes it: the store's flag turns true and true is stored under
// "hasCompletedOnboarding", while the view fades out. Writing true does nothing.
class OnboardingPresentation {
public:
  OnboardingPresentation(SettingsStore &store, UserDefaults &defaults, std::shared_ptr<QPointer<QWidget>> view = {});

  bool isPresented() const;
  void setPresented(bool presented) const;

private:
  SettingsStore *store_;
  UserDefaults *defaults_;
  std::shared_ptr<QPointer<QWidget>> view_; // the view that fades out, once made
};

// Builds the onboarding view (a screen of another family) with its presentation.
using OnboardingViewFactory = std::function<QWidget *(OnboardingPresentation presentation, QWidget *parent)>;

// The content for the shell's onboarding overlay.
std::function<QWidget *(QWidget *parent)> makeOnboardingOverlayFactory(AppCoordinator &coordinator,
                                                                      OnboardingViewFactory makeView);

} // namespace lv
