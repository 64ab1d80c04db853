// The self-verification run of a launch with a verification option, as the program's entry runs it.
#include "app/core/VerificationRun.hpp"

#include "app/core/GuiThreadSecretStore.hpp"
#include "app/core/SecretServiceStore.hpp"
#include "app/core/SessionBusNotificationManager.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/llm/MLXBackend.hpp"
#include "core/llm/ModelHubClient.hpp"
#include "core/sec/SECRequestThrottle.hpp"
#include "core/verify/VerificationTransport.hpp"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <exception>

namespace lv {

namespace {

// The flush after each line lets a reader behind a pipe or log file see a result as soon as its
// check ends. Without it the C library would hold the text in its buffer when standard output is
// not a terminal.
void printVerificationLine(const std::string &line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Index 0 is the program's own name, so copying starts at 1; a launch without options gives an
// empty list.
std::vector<std::string> applicationArguments() {
  std::vector<std::string> arguments;
  const QStringList given = QCoreApplication::arguments();
  for (qsizetype index = 1; index < given.size(); ++index)
    arguments.push_back(given[index].toStdString());
  return arguments;
}

std::string issuerDividendPage(const UserDefaults &defaults) {
  return defaults.textValue(kIssuerDividendPageDefaultsKey).value_or(kDefaultIssuerDividendPage);
}

} // namespace

// Each folder fills only its own part. What stays unset here is filled in by
// runVerificationChecks, so a user with a cache folder but no config folder still gets the page
// from the process's own settings suite.
VerificationDesktop userVerificationDesktop(const UserFolders &user) {
  VerificationDesktop desktop;
  if (user.cache)
    desktop.modelCache = ModelHubClient::cacheRootIn(*user.cache);
  if (user.config) {
    UserDefaults settings(UserDefaults::suiteFile(*user.config));
    desktop.issuerDividendPage = issuerDividendPage(settings);
    // Opening the file kept an unreadable one aside: the console is where this run's user looks.
    desktop.settingsFailure = settings.takeLoadFailure();
  }
  return desktop;
}

Async<int> runVerificationChecks(TaskScope &tasks, VerificationBuildInfo build, VerificationDesktop desktop) {
  // Chosen before anything that can fail, because the failures below are reported through it.
  const auto console = desktop.console ? desktop.console : std::function<void(const std::string &)>(printVerificationLine);
  VerificationTransport transport;
  try {
    // A transport that cannot be opened ends the run here, before any check is planned: the reason
    // goes to the console and the status is 1.
    transport = openVerificationTransportFromEnvironment(desktop.liveHttp ? desktop.liveHttp : defaultHttpClient(),
                                                         systemWallClock());
  } catch (const std::exception &error) {
    console("FAIL: native verification: " + std::string(error.what()));
    co_return 1;
  }
  build.transport = transport.description + (desktop.scriptedModel ? "; scripted model" : "");

  // The Secret Service answers on the GUI thread only; the checks run off it.
  GuiThreadSecretStore secrets(desktop.secrets ? desktop.secrets : std::make_shared<SecretServiceStore>());
  auto notificationManager = std::make_shared<SessionBusNotificationManager>();
  const auto notify = desktop.notify ? desktop.notify
                                     : std::function<std::string(const std::string &, const std::string &)>(
                                           [notificationManager](const std::string &title, const std::string &body) {
                                             return notificationManager->deliverAlert(title, body);
                                           });
  // A failure handed in by the caller wins over one found here. The process's own suite is opened
  // only when no dividend page was given, so with both parts set it is not touched at all.
  std::optional<std::string> settingsFailure = std::move(desktop.settingsFailure);
  if (!desktop.issuerDividendPage) {
    const std::shared_ptr<UserDefaults> settings = UserDefaults::suite();
    desktop.issuerDividendPage = issuerDividendPage(*settings);
    if (!settingsFailure)
      settingsFailure = settings->takeLoadFailure();
  }
  if (settingsFailure)
    console("NOTE: " + *settingsFailure);
  // This clock, the secret store, the notifier and the home path are locals of the coroutine. They
  // live in its frame and so outlast every co_await in the loop below.
  const SystemWaitingSteadyClock steady;
  std::filesystem::path home;
  try {
    home = desktop.home ? *desktop.home : homeDirectory();
  } catch (const std::exception &error) {
    console("FAIL: native verification: " + std::string(error.what()));
    co_return 1;
  }
  const VerificationSeams seams{.http = *transport.http,
                                .wall = transport.wall(systemWallClock()),
                                .steady = steady,
                                .secrets = secrets,
                                .notify = notify,
                                .modelRuntime = desktop.modelRuntime ? *desktop.modelRuntime : localLanguageModelRuntime(),
                                .scriptedModel = desktop.scriptedModel,
                                .modelCache = desktop.modelCache,
                                .home = home,
                                .issuerDividendPage = *desktop.issuerDividendPage};

  VerificationHarness harness(seams, build, console);
  if (!harness.begin(desktop.arguments.empty() ? applicationArguments() : desktop.arguments))
    co_return 1;
  for (const PlannedCheck &check : harness.checks()) {
    // A check without a `present` predicate is run; one whose predicate returns false is skipped
    // and leaves no record.
    if (check.present && !check.present())
      continue;
    bool passed = true;
    std::string detail;
    const std::function<std::string()> work = check.operation;
    try {
      // An exception from the check surfaces at this co_await and becomes a failed result with its
      // text as the detail, so one failing check does not stop those after it.
      detail = co_await tasks.background(work);
    } catch (const std::exception &error) {
      passed = false;
      detail = error.what();
    }
    // False from record ends the whole run with status 1, whether or not the check itself passed.
    // Otherwise the status comes from the harness after finish.
    if (!harness.record(check, passed, detail))
      co_return 1;
  }
  if (!harness.finish())
    co_return 1;
  co_return harness.exitStatus();
}

} // namespace lv
