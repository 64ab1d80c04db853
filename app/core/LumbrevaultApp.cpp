// The application value and the program's entry: one coordinator for the process, its windows and tray.
#include "app/core/LumbrevaultApp.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/AppScenes.hpp"
#include "app/core/CommandLine.hpp"
#include "app/core/ScratchFolders.hpp"
#include "app/core/SingleInstance.hpp"
#include "app/core/TerminationSignals.hpp"
#include "app/kit/AppIdentity.hpp"
#include "app/kit/AppStyle.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/foundation/Log.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/StartupTrace.hpp"
#include "core/portfolio/NativePortfolioService.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QStyleFactory>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace lv {

namespace {

const Logger &launchLogger() {
  static const Logger log("LumbrevaultApp");
  return log;
}

// A start-up problem that ends the process: on standard error, and in a dialog for a desktop launch.
int refuseToStart(const std::string &message, bool showDialog) {
  std::fprintf(stderr, "%s\n", message.c_str());
  if (showDialog)
    QMessageBox::critical(nullptr, "Lumbrevault", QString::fromStdString(message));
  return 1;
}

// Until the harness is installed a verification launch cannot pass.
Async<int> verificationUnavailable(TaskScope &, const UserFolders &) {
  std::fputs("FAIL: native verification: Self-verification is not available in this build.\n", stdout);
  co_return 1;
}

Async<void> verifyThenExit(TaskScope &tasks, VerificationRun run, UserFolders user,
                           std::function<void(int)> exitProcess) {
  const int status = co_await run(tasks, user);
  exitProcess(status);
}

// Removes what interrupted writes of earlier runs left in the data and config folders; never throws.
void sweepStaleWriteTemporaries(const std::filesystem::path &dataFolder,
                                std::filesystem::file_time_type started) noexcept {
  std::size_t removed = 0;
  try {
    removed += removeStaleWriteTemporaries(dataFolder, started);
    removed += removeStaleWriteTemporaries(configDirectory(), started);
  } catch (const std::exception &) {
  }
  if (removed > 0)
    launchLogger().notice(std::string(kDiagnosticPrefix) + " removed " + std::to_string(removed) +
                          " temporary files of interrupted writes");
}

// Ends the process at once with the status, without the application's quit sequence.
void exitNow(int status) {
  // Preference writes run behind the GUI thread; the last ones land before the process goes.
  UserDefaults::flushSuites();
  std::fflush(nullptr);
  std::_Exit(status);
}

} // namespace

LumbrevaultApp::LumbrevaultApp(LaunchOptions launch, AppDependencies dependencies, AppEntry entry,
                               std::function<void(int)> exitProcess, UserFolders user)
    : launch_(std::move(launch)),
      user_(std::move(user)),
      verificationRun_(entry.verificationRun ? std::move(entry.verificationRun) : VerificationRun(verificationUnavailable)),
      exitProcess_(std::move(exitProcess)),
      coordinator_(std::make_unique<AppCoordinator>(!launch_.verificationRequested, std::move(dependencies))) {
  traceStartupPhase("coordinator");
  std::function<void()> startVerification;
  if (launch_.verificationRequested)
    startVerification = [this] { startVerificationOnce(); };
  scenes_ = std::make_unique<AppScenes>(*coordinator_, launch_, entry.makeScenes ? entry.makeScenes() : SceneContents{},
                                        std::move(startVerification));
  traceStartupPhase("scenes");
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
  coordinator_->tasks().spawn(verifyThenExit(coordinator_->tasks(), verificationRun_, user_, exitProcess_));
}

int runLumbrevault(int argc, char **argv, AppEntry entry) {
  // Temporary files older than this are not from a write of this process.
  const auto started = std::filesystem::file_time_type::clock::now();
  traceStartupPhase("main");
  QApplication app(argc, argv);
  // From here on the end of the session, a service stop or Ctrl+C quits as the Quit command does.
  quitOnTerminationSignals(app);
  QApplication::setApplicationName("Lumbrevault");
  QApplication::setOrganizationName("Lumbrevault");
  // One name and picture for windows, tray entry and notifications: the installed desktop entry's.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kApplicationId));
  QApplication::setWindowIcon(applicationIcon());
  app.setStyle(QStyleFactory::create("Fusion"));
  applyAppStyle(app);
  traceStartupPhase("application");
  // Qt has taken its own options out by now; Chromium's, after --webEngineArgs, are Qt WebEngine's.
  const QStringList given = programArguments(QApplication::arguments());
  if (const auto refusal = refusedCommandLine(given)) {
    std::fprintf(stderr, "%s\n", refusal->toLocal8Bit().constData());
    return 2;
  }
  std::vector<std::string> arguments;
  for (qsizetype index = 1; index < given.size(); ++index)
    arguments.push_back(given[index].toStdString());
  LaunchOptions launch;
  try {
    launch = parseLaunchOptions(arguments);
  } catch (const SelectionError &error) {
    std::fprintf(stderr, "Invalid --paper-validation-root: %s\n", error.what());
    return 1;
  }
  // Before anything reaches the shared ledger, so a validation run never touches the real one.
  NativePortfolioService::configureShared(LedgerSetup{.validationRoot = launch.paperValidationRoot});
  ScratchFolders folders;
  if (launch.verificationRequested) {
    folders = useScratchFolders();
    if (folders.scratch.empty())
      return refuseToStart("Lumbrevault could not make a scratch folder for the verification run.", false);
  }
  std::filesystem::path dataFolder;
  try {
    homeDirectory();
    dataFolder = applicationSupportDirectory();
  } catch (const FileError &error) {
    return refuseToStart(error.what(), !launch.verificationRequested);
  }
  SingleInstance instance(dataFolder);
  if (!instance.isPrimary()) {
    if (!instance.handOver())
      return refuseToStart("Lumbrevault is already running with the data folder " + dataFolder.string() +
                               " but did not answer; close it before starting another.",
                           true);
    std::fprintf(stderr, "Lumbrevault is already running with this data folder; its window was brought forward.\n");
    return 0;
  }

  const auto exitProcess = [scratch = folders.scratch](int status) {
    if (!scratch.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(scratch, ignored);
    }
    exitNow(status);
  };
  traceStartupPhase("folders");
  AppDependencies dependencies = productionDependencies(arguments);
  if (entry.completeDependencies)
    entry.completeDependencies(dependencies);
  traceStartupPhase("dependencies");
  LumbrevaultApp value(launch, std::move(dependencies), std::move(entry), exitProcess, folders.user);
  QObject::connect(&instance, &SingleInstance::activationRequested, &instance,
                   [&value] { value.scenes().openWindow(kMainWindowID); });
  value.show();
  traceStartupPhase("window shown");
  // Only now that no other program works in these folders: what interrupted writes left behind. The
  // walk grows with the data folder, so it runs beside the first frame; this process's own
  // temporaries are newer than `started` and stay.
  QThreadPool::globalInstance()->start([dataFolder, started] { sweepStaleWriteTemporaries(dataFolder, started); });
  return app.exec();
}

} // namespace lv
