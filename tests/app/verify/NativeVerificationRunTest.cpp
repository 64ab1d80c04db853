// The native verification mode as the program runs it: checks off the GUI thread, the Keychain check
// against a gnome-keyring of the private session bus, answers replayed from the recorded set.
#include "app/core/Async.hpp"
#include "app/core/TimerSource.hpp"
#include "app/core/VerificationRun.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/verify/ReplayHttpClient.hpp"
#include "core/verify/VerificationReport.hpp"
#include "tests/core/verify/RecordedSets.hpp"
#include "tests/core/research/ScriptedModelRuntime.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lv {
namespace {

namespace fs = std::filesystem;

// An unlocked keyring serving the Secret Service on this test's own session bus; a keyring of an
// outer session (found through its control folder or its keyring files) must not take the request instead.
bool startKeyring(const QString &controlFolder) {
  // With --unlock the daemon reads the keyring password from its standard input. The started
  // process then ends while the service goes on in the background, so a finished process with exit
  // code 0 is the sign of success here, not of a daemon that died.
  QProcess daemon;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove("GNOME_KEYRING_CONTROL");
  environment.insert("XDG_DATA_HOME", controlFolder);
  daemon.setProcessEnvironment(environment);
  // Only the secrets component is asked for, so the daemon doesn't also take on its other
  // services.
  daemon.start("gnome-keyring-daemon", {"--unlock", "--components=secrets", "--control-directory=" + controlFolder});
  if (!daemon.waitForStarted(10'000))
    return false;
  daemon.write("verification-test");
  // Closing the channel marks the end of the password. Without it the daemon would go on reading
  // and the wait below would run out.
  daemon.closeWriteChannel();
  return daemon.waitForFinished(20'000) && daemon.exitCode() == 0;
}

// The status and the loop are taken by reference, so the caller must keep both alive until the
// loop has ended. The desktop is taken by value and moved on into the run.
Async<void> runInto(TaskScope &tasks, VerificationDesktop desktop, std::optional<int> &status, QEventLoop &loop) {
  VerificationBuildInfo build{.os = "Test OS"};
  status = co_await runVerificationChecks(tasks, build, std::move(desktop));
  // Quitting comes last, so the status is set by the time exec returns. A quit has no effect on a
  // loop that isn't running yet, so the run must not end before exec is entered.
  loop.quit();
}

TEST(NativeVerificationRun, ReplayedNativeModePassesWithTheSecretServiceKeychain) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  ASSERT_TRUE(QDir(scratch.path()).mkdir("keyring"));
  // The keyring has to be up before the run starts, because its second check saves, reads and
  // deletes an item there.
  ASSERT_TRUE(startKeyring(scratch.filePath("keyring"))) << "gnome-keyring-daemon did not start on the private bus";
  const fs::path base = scratch.path().toStdString();
  const fs::path set = testing::assembledRecordedSet("native", base);
  const fs::path root = base / "evidence";
  fs::create_directories(root);
  fs::create_directories(base / "home");
  ::setenv("LUMBREVAULT_VERIFY_REPLAY", set.c_str(), 1);

  test::ScriptedModelRuntime model;
  // Eight scripted replies in all: this summary first, then seven identical hypotheses that cite
  // the fact F_0.
  model.state.replies = {R"({"summary":"Closes moved.","observations":["Closes were observed."],"limitations":["Prices only."]})"};
  for (int role = 0; role < 7; ++role)
    model.state.replies.push_back(
        R"({"text":"The filings bound a cautious hypothesis.","factIDs":["F_0"],"figures":[],"stance":"uncertain"})");
  std::vector<std::string> lines;
  VerificationDesktop desktop;
  desktop.arguments = {"--verify-native-workflows", root.string()};
  desktop.notify = [](const std::string &, const std::string &) { return std::string("not delivered: test"); };
  // Only the address is handed over, so the model must outlive the run.
  desktop.modelRuntime = &model;
  desktop.scriptedModel = true;
  desktop.modelCache = base / "models";
  desktop.home = base / "home";
  desktop.console = [&lines](const std::string &line) { lines.push_back(line); };

  // The scope is built on the context and the timers, so they are declared first and destroyed
  // after it.
  QObject context;
  QtTimerSource timers(context);
  TaskScope tasks(context, timers);
  QEventLoop loop;
  std::optional<int> status;
  tasks.spawn(runInto(tasks, desktop, status, loop));
  loop.exec();
  ::unsetenv("LUMBREVAULT_VERIFY_REPLAY");

  ASSERT_TRUE(status);
  std::vector<fs::path> folders(fs::directory_iterator(root), fs::directory_iterator{});
  ASSERT_EQ(folders.size(), 1u);
  const VerificationReport report = decodeJsonText<VerificationReport>(readFile(folders.front() / "report.json"));
  ASSERT_EQ(report.checks.size(), 6u);
  for (const auto &check : report.checks)
    EXPECT_EQ(check.status, "PASS") << check.name << ": " << check.detail;
  EXPECT_EQ(*status, 0);
  // The Keychain check is the second entry, hence index 1 here and, after one leading console
  // line, index 2 below.
  EXPECT_EQ(report.checks[1].detail, "Isolated item saved, updated, read and deleted");
  EXPECT_TRUE(report.transport.starts_with("replay:")) << report.transport;
  EXPECT_TRUE(report.transport.ends_with("; scripted model")) << report.transport;
  // One opening line and one for each of the six checks.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[2], "PASS: Keychain round trip: Isolated item saved, updated, read and deleted");
}

} // namespace
} // namespace lv
