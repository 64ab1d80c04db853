// The application value and the program's entry: one coordinator for the process, its windows and tray.
#include "app/core/LumbrevaultApp.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/AppScenes.hpp"
#include "core/foundation/SelectionError.hpp"

#include <QApplication>
#include <QStyleFactory>

#include <cstdio>
#include <cstdlib>

namespace lv {

namespace {


// Until the harness is installed a verification launch cannot pass.
Async<int> verificationUnavailable(TaskScope &) {
  std::fputs("FAIL: native verification: Self-verification is not available in this build.\n", stdout);
  co_return 1;
}

Async<void> verifyThenExit(TaskScope &tasks, VerificationRun run, std::function<void(int)> exitProcess) {
  const int status = co_await run(tasks);
  exitProcess(status);
}

// Ends the process at once with the status, without the application's quit sequence.
void exitNow(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

} // namespace

LumbrevaultApp::LumbrevaultApp(LaunchOptions launch, AppDependencies dependencies, AppEntry entry,
                               std::function<void(int)> exitProcess)
    : launch_(std::move(launch)),
      verificationRun_(entry.verificationRun ? std::move(entry.verificationRun) : VerificationRun(verificationUnavailable)),
      exitProcess_(std::move(exitProcess)),
      coordinator_(std::make_unique<AppCoordinator>(!launch_.verificationRequested, std::move(dependencies))) {
  std::function<void()> startVerification;
  if (launch_.verificationRequested)
    startVerification = [this] { startVerificationOnce(); };
  scenes_ = std::make_unique<AppScenes>(*coordinator_, launch_, entry.makeScenes ? entry.makeScenes() : SceneContents{},
                                        std::move(startVerification));
}

LumbrevaultApp::~LumbrevaultApp() {
  scenes_.reset();
  coordinator_.reset();
}

void LumbrevaultApp::show() { scenes_->show(); }

void LumbrevaultApp::startVerificationOnce() {
  // Once per process: a reopened main window must not start a second run.
  if (verificationStarted_)
    return;
  verificationStarted_ = true;
  coordinator_->tasks().spawn(verifyThenExit(coordinator_->tasks(), verificationRun_, exitProcess_));
}

int runLumbrevault(int argc, char **argv, AppEntry entry) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Lumbrevault");
  QApplication::setOrganizationName("Lumbrevault");
  app.setStyle(QStyleFactory::create("Fusion"));
  std::vector<std::string> arguments;
  const QStringList given = QApplication::arguments();
  for (qsizetype index = 1; index < given.size(); ++index)
    arguments.push_back(given[index].toStdString());
  LaunchOptions launch;
  try {
    launch = parseLaunchOptions(arguments);
  } catch (const SelectionError &error) {
    std::fprintf(stderr, "Invalid --paper-validation-root: %s\n", error.what());
    return 1;
  }
  LumbrevaultApp value(launch, productionDependencies(arguments), std::move(entry), exitNow);
  value.show();
  return app.exec();
}

} // namespace lv
