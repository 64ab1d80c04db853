// A coordinator rig whose research runs go through a scripted on-device model, for the research
// operations and the screens that start them.
#pragma once

#include "tests/app/core/CoordinatorRig.hpp"
#include "tests/core/research/ScriptedModelRuntime.hpp"

#include "core/foundation/Dates.hpp"

#include <memory>

namespace lv::testing {

// Runs one operation as a task; false when it never ends.
inline bool runToEnd(AppCoordinator &coordinator, Async<void> operation) {
  auto done = std::make_shared<bool>(false);
  const auto wrap = [](Async<void> task, std::shared_ptr<bool> flag) -> Async<void> {
    co_await std::move(task);
    *flag = true;
  };
  coordinator.tasks().spawn(wrap(std::move(operation), done));
  return runUntil([&] { return *done; });
}

// A coordinator rig whose on-device server runs a scripted model on a chosen memory size; the clock
// stands on 2025-08-26, the day after the recorded AAPL chart ends.
struct ResearchRig {
  test::ScriptedModelRuntime runtime;
  CoordinatorRig rig;
  std::shared_ptr<NativeInferenceServer> startupServer = rig.inference; // the workspace fake reads it

  explicit ResearchRig(std::uint64_t memoryBytes = 16ull << 30) {
    rig.clock->setWall(dateFromUnixSeconds(1756209600)); // 2025-08-26T12:00:00Z
    rig.inference = std::make_shared<NativeInferenceServer>(*rig.http, runtime,
                                                            MLXRuntimeProfile::forPhysicalMemory(memoryBytes),
                                                            "https://models.invalid", rig.folder.path / "models");
  }

  void storeKey(const std::string &key) { rig.secrets->seed("Quillmerek", "OpenAI", key); }

  std::unique_ptr<AppCoordinator> make(AppDependencies deps) {
    auto coordinator = std::make_unique<AppCoordinator>(false, std::move(deps));
    ResearchStore &research = coordinator->researchStore;
    research.tickersInput.set("aapl, MSFT,AAPL");
    research.startDate.set("2025-03-01");
    research.endDate.set("2025-08-25");
    research.llmRuntime.set(LLMRuntime::localMLX);
    return coordinator;
  }
  std::unique_ptr<AppCoordinator> make() { return make(rig.dependencies()); }

  bool archiveExists() const { return std::filesystem::exists(rig.folder.path / "research-runs.json"); }
};

} // namespace lv::testing
