// What the onboarding view's step files share: the last step, the card's rows and style, and the view's tasks.
#pragma once

#include "app/core/Async.hpp"

#include <QPointer>

#include <cstdint>

class QHBoxLayout;
class QWidget;

namespace lv {

class AppCoordinator;
class OnboardingView;
struct PremiumButtonStyle;

inline constexpr std::int64_t kOnboardingLastStep = 3;

// A width-bounded wrapping widget in a row of its own: a column measures its height at the column's
// width, a row at the widget's bounded one, so only a row gives it the lines it wraps to.
QHBoxLayout *boundedRow(QWidget *widget);
const PremiumButtonStyle &onboardingPrimaryStyle();

// The view's two tasks; they hold the view weakly and hand results to its members.
class OnboardingTasks {
public:
  static Async<void> saveKey(AppCoordinator &coordinator, QPointer<OnboardingView> view);
  static Async<void> launch(AppCoordinator &coordinator, QPointer<OnboardingView> view);
};

} // namespace lv
