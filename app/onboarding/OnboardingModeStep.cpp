// The model step: the two runtime chips and the banner that says where research runs.
#include "app/onboarding/OnboardingView.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/OptionChip.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "core/records/SharedEnums.hpp"

#include <QHBoxLayout>
#include <QMetaObject>
#include <QVBoxLayout>

namespace lv {

namespace {

// Shows the choice between research on this computer and through OpenAI, with a banner for the
// runtime in force. refreshRuntime() reads the runtime from the research store once and builds
// chips and banner from that one value, so they agree. A click does not alter the widgets itself:
// it queues a change of the store, and the refresh that follows shows the result.
QString runtimeBannerTitle(LLMRuntime runtime) {
  switch (runtime) {
  case LLMRuntime::cloud:
    return "Cloud";
  case LLMRuntime::localOllama:
    return QString::fromUtf8("Ollama — no longer supported");
  case LLMRuntime::localMLX:
    return "Native (MLX)";
  }
  return {};
}

// Every runtime other than localMLX gets the OpenAI sentence, localOllama included.
QString runtimeBannerSubtitle(LLMRuntime runtime) {
  if (runtime == LLMRuntime::localMLX)
    return "The model downloads on first use and runs on this computer.";
  return "Price observations are sent to OpenAI using your API key.";
}

} // namespace

void OnboardingView::buildModeStep(QVBoxLayout *layout) {
  layout->setSpacing(10);
  runtimeArea_ = new QWidget(layout->parentWidget());
  runtimeArea_->setLayout(new QVBoxLayout());
  runtimeArea_->layout()->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(runtimeArea_);
  refreshRuntime();
}

void OnboardingView::refreshRuntime() {
  // A refresh may come before buildModeStep() has made the area; there is nothing to rebuild then.
  if (!runtimeArea_)
    return;
  // Built afresh inside one holder, so the old chips and banner go with it.
  delete runtimeArea_->findChild<QWidget *>("onboarding_runtime_holder", Qt::FindDirectChildrenOnly);
  auto *holder = new QWidget(runtimeArea_);
  // The next refresh finds the holder by this name among the direct children of runtimeArea_;
  // under another name the old chips would stay and a second set would be added.
  holder->setObjectName("onboarding_runtime_holder");
  runtimeArea_->layout()->addWidget(holder);
  auto *layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  const LLMRuntime runtime = coordinator_.researchStore.llmRuntime();
  auto *chips = new QHBoxLayout();
  chips->setSpacing(10);
  // With localOllama stored neither chip is selected, and the banner alone tells the runtime.
  auto *local = new OptionChip("Local MLX", QString("On-device model download"), runtime == LLMRuntime::localMLX,
                               AppPalette::success, holder);
  local->setObjectName("onboarding_runtime_local");
  auto *cloud = new OptionChip("OpenAI", QString("Your API key and usage costs"), runtime == LLMRuntime::cloud,
                               AppPalette::ember, holder);
  cloud->setObjectName("onboarding_runtime_cloud");
  // Posted to the view: the store's change rebuilds the chips, which must not die inside their own click.
  const auto choose = [this](LLMRuntime chosen) {
    QMetaObject::invokeMethod(
        this,
        [this, chosen] {
          ResearchStore &research = coordinator_.researchStore;
          // Set first, so that the draft persisted next carries the new runtime.
          research.llmRuntime.set(chosen);
          research.persistDraftNow();
        },
        Qt::QueuedConnection);
  };
  // choose is a local of this call, so both click handlers hold a copy of it.
  connect(local, &QAbstractButton::clicked, this, [choose] { choose(LLMRuntime::localMLX); });
  connect(cloud, &QAbstractButton::clicked, this, [choose] { choose(LLMRuntime::cloud); });
  chips->addWidget(local);
  chips->addWidget(cloud);
  layout->addLayout(chips);
  auto *banner = new PremiumStatusBanner(runtimeBannerTitle(runtime), runtimeBannerSubtitle(runtime), AppPalette::ocean,
                                         holder);
  banner->setObjectName("onboarding_runtime_banner");
  layout->addWidget(banner);
}

} // namespace lv
