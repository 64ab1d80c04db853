// The universe step: the way to the Watchlists screen, which moves the guide on to its last step.
#include "app/onboarding/OnboardingView.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/onboarding/OnboardingSteps.hpp"

#include <QMetaObject>
#include <QVBoxLayout>

namespace lv {

void OnboardingView::buildUniverseStep(QVBoxLayout *layout) {
  auto *open = new PremiumButton("Open Watchlists", PremiumGhostButtonStyle{}, layout->parentWidget());
  open->setObjectName("onboarding_open_watchlists");
  // Posted to the view: the step change deletes this button.
  connect(open, &QAbstractButton::clicked, this, [this] {
    QMetaObject::invokeMethod(
        this,
        [this] {
          coordinator_.selectedSidebar.set(SidebarItem::watchlists);
          setCurrentStep(kOnboardingLastStep, false);
        },
        Qt::QueuedConnection);
  });
  layout->addWidget(open, 0, Qt::AlignLeft);
}

} // namespace lv
