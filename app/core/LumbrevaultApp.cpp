// The application value and the program's entry: one coordinator for the process, its windows and tray.
#include "app/core/LumbrevaultApp.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/AppScenes.hpp"
#include "app/core/SingleInstance.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/foundation/Log.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/portfolio/NativePortfolioService.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QStyleFactory>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace lv {

namespace {

const Logger &launchLogger() {
  static const Logger log("LumbrevaultApp");
  return log;
}

// A verification run works in a folder of its own, so it never shares files with the user's program.
// Empty when the folder cannot be made.
std::filesystem::path useScratchFolders() {
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  std::string pattern = ((error ? std::filesystem::path("/tmp") : temporary) / "lumbrevault-verify-XXXXXX").string();
  if (!::mkdtemp(pattern.data()))
    return {};
  const std::filesystem::path scratch(pattern);
  ::setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
  return scratch;
}

// A start-up problem that ends the process: on standard error, and in a dialog for a desktop launch.
int refuseToStart(const std::string &message, bool showDialog) {
  std::fprintf(stderr, "%s\n", message.c_str());
  if (showDialog)
    QMessageBox::critical(nullptr, "Lumbrevault", QString::fromStdString(message));
  return 1;
}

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
  // Preference writes run behind the GUI thread; the last ones land before the process goes.
  UserDefaults::flushSuites();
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
  // Temporary files older than this are not from a write of this process.
  const auto started = std::filesystem::file_time_type::clock::now();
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
  // Before anything reaches the shared ledger, so a validation run never touches the real one.
  NativePortfolioService::configureShared(LedgerSetup{.validationRoot = launch.paperValidationRoot});
  std::filesystem::path scratch;
  if (launch.verificationRequested) {
    scratch = useScratchFolders();
    if (scratch.empty())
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
  // Only now that no other program works in these folders: what interrupted writes left behind.
  std::size_t removed = removeStaleWriteTemporaries(dataFolder, started);
  try {
    removed += removeStaleWriteTemporaries(configDirectory(), started);
  } catch (const FileError &) {
  }
  if (removed > 0)
    launchLogger().notice(std::string(kDiagnosticPrefix) + " removed " + std::to_string(removed) +
                          " temporary files of interrupted writes");

  const auto exitProcess = [scratch](int status) {
    if (!scratch.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(scratch, ignored);
    }
    exitNow(status);
  };
  AppDependencies dependencies = productionDependencies(arguments);
  if (entry.completeDependencies)
    entry.completeDependencies(dependencies);
  LumbrevaultApp value(launch, std::move(dependencies), std::move(entry), exitProcess);
  QObject::connect(&instance, &SingleInstance::activationRequested, &instance,
                   [&value] { value.scenes().openWindow(kMainWindowID); });
  value.show();
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { UserDefaults::flushSuites(); });
  return app.exec();
}

} // namespace lv
