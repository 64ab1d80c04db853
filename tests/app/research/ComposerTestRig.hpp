// A coordinator on fakes with its draft in a real defaults file, and the research ticket over it.
#pragma once

#include "tests/app/core/CoordinatorRig.hpp"

#include "app/research/RunComposerStages.hpp"
#include "app/research/RunComposerView.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace lv::testing {

struct ComposerRig {
  CoordinatorRig base;
  std::filesystem::path defaultsFile = base.folder.path / "defaults.json";
  int validations = 0; // how often isStrategyValidating went from false to true
  bool wasValidating = false;
  std::unique_ptr<AppCoordinator> coordinator;
  std::unique_ptr<RunComposerView> view;

  // Not started: the ticket needs no start-up, and nothing is fetched behind the tests' backs.
  explicit ComposerRig(bool show = true) {
    base.defaults = std::make_shared<UserDefaults>(defaultsFile);
    coordinator = base.make(false);
    QObject::connect(coordinator.get(), &ObservableStore::changed, [this] {
      const bool validating = coordinator->researchStore.isStrategyValidating();
      if (validating && !wasValidating)
        ++validations;
      wasValidating = validating;
    });
    view = std::make_unique<RunComposerView>(*coordinator);
    view->resize(1100, 1600);
    if (show)
      view->show();
  }
  ~ComposerRig() {
    view.reset();
    coordinator.reset();
  }

  AppCoordinator &app() { return *coordinator; }
  ResearchStore &research() { return coordinator->researchStore; }
  SettingsStore &settings() { return coordinator->settingsStore; }
  RunComposerBasketStage &basket() { return *view->basketStage(); }
  RunComposerRuntimeStage &runtime() { return *view->runtimeStage(); }
  RunComposerStrategyStage &strategy() { return *view->strategyStage(); }
  RunComposerFooterStage &footer() { return *view->footerStage(); }

  void settle() {
    for (int round = 0; round < 10; ++round)
      drainEvents();
  }
  // Moves the hand-driven clock (and every sleep on it) forward, then lets the woken work finish.
  void advance(std::chrono::milliseconds by) {
    settle();
    base.timers->advance(by);
    settle();
  }

  // The draft key as a fresh reader of the defaults file sees it, once the pending write has landed.
  std::optional<std::string> storedText(std::string_view key) const {
    base.defaults->flush();
    return UserDefaults(defaultsFile).textValue(key);
  }
};

} // namespace lv::testing
