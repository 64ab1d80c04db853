// The program's main window over a coordinator rig's fakes, for the benchmarks that drive it as a
// user does: off-thread work on the thread pool as in the program, and no onboarding in the way.
#pragma once

#include "app/core/AppCoordinator.hpp"
#include "app/core/AppScenes.hpp"
#include "app/core/MainWindow.hpp"
#include "app/shell/ScreenRegistry.hpp"

#include <QSize>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace lv::bench {

// Built from the rig's dependencies (which the caller may have changed), sized but not yet shown.
// It goes before the rig: its destructor drops the window and the coordinator and waits for the
// work they left on the thread pool.
class BenchMainWindow {
public:
  BenchMainWindow(AppDependencies dependencies, QSize size) {
    dependencies.executor = {};
    dependencies.environment = [](const std::string &name) -> std::optional<std::string> {
      if (name == "LUMBREVAULT_SKIP_ONBOARDING")
        return "1";
      return std::nullopt;
    };
    coordinator_ = std::make_unique<AppCoordinator>(true, std::move(dependencies));
    scenes_ = std::make_unique<AppScenes>(*coordinator_, LaunchOptions{}, defaultSceneContents(), std::function<void()>{});
    scenes_->mainWindow().resize(size);
  }
  ~BenchMainWindow() {
    scenes_.reset();
    coordinator_.reset();
    QThreadPool::globalInstance()->waitForDone();
  }
  BenchMainWindow(const BenchMainWindow &) = delete;
  BenchMainWindow &operator=(const BenchMainWindow &) = delete;

  AppCoordinator &coordinator() { return *coordinator_; }
  AppScenes &scenes() { return *scenes_; }
  MainWindow &window() { return scenes_->mainWindow(); }

private:
  std::unique_ptr<AppCoordinator> coordinator_;
  std::unique_ptr<AppScenes> scenes_;
};

} // namespace lv::bench
