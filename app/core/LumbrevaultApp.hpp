// The application value and the program's entry: one coordinator for the process, its windows and tray.
#pragma once

#include "app/core/AppDependencies.hpp"
#include "app/core/Async.hpp"
#include "app/core/LaunchOptions.hpp"
#include "app/core/SceneContents.hpp"
#include "app/core/ScratchFolders.hpp"

#include <functional>
#include <memory>

namespace lv {

class AppCoordinator;
class AppScenes;

// The self-verification run: it writes its report and returns the exit status (0 when every mandatory
// check passed, 1 otherwise); it never ends the process itself. `user` names the user's own folders,
// where the installed models and the settings are; the process's folders are the run's scratch ones.
using VerificationRun = std::function<Async<int>(TaskScope &tasks, const UserFolders &user)>;

// What the program's entry is given by the screen families and the verification harness.
struct AppEntry {
  // Called once the application object exists (the contents may hold pixmaps).
  std::function<SceneContents()> makeScenes;
  VerificationRun verificationRun; // empty: the run reports that it is not available and fails
  // Fills what only the screen families can reach (steps over their shared stores); may be empty.
  std::function<void(AppDependencies &)> completeDependencies;
};

// Holds the coordinator for the life of the process, built with `startImmediately` unless a
// verification option was given, and the windows. In verification mode the run starts once, when the
// main window first comes on screen, and the process then ends through `exitProcess` with its status.
class LumbrevaultApp {
public:
  LumbrevaultApp(LaunchOptions launch, AppDependencies dependencies, AppEntry entry,
                 std::function<void(int status)> exitProcess, UserFolders user = {});
  ~LumbrevaultApp();

  // Opens the main window and places the tray icon.
  void show();

  AppCoordinator &coordinator() { return *coordinator_; }
  AppScenes &scenes() { return *scenes_; }
  const LaunchOptions &launchOptions() const { return launch_; }

private:
  void startVerificationOnce();

  LaunchOptions launch_;
  UserFolders user_;
  VerificationRun verificationRun_;
  std::function<void(int)> exitProcess_;
  bool verificationStarted_ = false;
  std::unique_ptr<AppCoordinator> coordinator_;
  std::unique_ptr<AppScenes> scenes_;
};

// Runs the desktop application until it quits; returns the exit status. A refused line (an unknown
// option, an invalid "--paper-validation-root") ends it at once with status 2 and the reason on
// standard error.
int runLumbrevault(int argc, char **argv, AppEntry entry);

} // namespace lv
