// A signal that ends the session quits the program the ordinary way: the change made just before it is
// on disk and the instance lock is let go, across real processes.
#include "app/core/SingleInstance.hpp"
#include "app/core/TerminationSignals.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/UserDefaults.hpp"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace lv {
namespace {

constexpr const char *kSignalVariable = "LV_TEST_QUIT_SIGNAL";
constexpr const char *kSenderVariable = "LV_TEST_QUIT_SENDER";
constexpr const char *kFolderVariable = "LV_TEST_QUIT_FOLDER";
constexpr const char *kStuckVariable = "LV_TEST_QUIT_STUCK";
constexpr const char *kChangedLine = "lv-quit-test: changed";
constexpr std::chrono::milliseconds kStuckGrace{300};

// "15,1" as the signals it lists, in order.
std::vector<int> signalList(const QByteArray &text) {
  std::vector<int> numbers;
  for (const QByteArray &part : text.split(','))
    numbers.push_back(part.toInt());
  return numbers;
}

// Starts this test program again as the signalled process, in `folder`.
void startSignalled(QProcess &other, const QString &folder, const char *sequence, const char *sender, bool stuck) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kSignalVariable, sequence);
  environment.insert(kSenderVariable, sender);
  environment.insert(kFolderVariable, folder);
  if (stuck)
    environment.insert(kStuckVariable, "1");
  other.setProcessEnvironment(environment);
  other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  other.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=TerminationSignalsRole.*"});
}

// What the signalled process printed up to the line that says its change is made.
QByteArray outputUpToTheChange(QProcess &other) {
  QByteArray output;
  while (!output.contains(kChangedLine) && other.state() == QProcess::Running)
    if (other.waitForReadyRead(60'000))
      output += other.readAllStandardOutput();
  return output;
}

// The other process: the program's entry as far as the signals go, one settings change, then the
// signals at once, from itself or from the test that waits for the line it prints. A stuck one never
// lets its event loop turn again once the first signal is in.
TEST(TerminationSignalsRole, ChangesASettingAndIsSignalled) {
  const QByteArray signalName = qgetenv(kSignalVariable);
  if (signalName.isEmpty())
    GTEST_SKIP() << "only run as the signalled process of TerminationSignals tests";
  const std::filesystem::path folder = qgetenv(kFolderVariable).toStdString();
  // The test's own private folders stand in the environment; the settings go where the test looks.
  ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  SingleInstance instance(folder);
  ASSERT_TRUE(instance.isPrimary());
  const bool stuck = !qgetenv(kStuckVariable).isEmpty();
  quitOnTerminationSignals(*QCoreApplication::instance(), stuck ? kStuckGrace : kQuitSignalGrace);
  // A loop that never quits ends here rather than hanging the test.
  QTimer::singleShot(60'000, [] { QCoreApplication::exit(3); });
  UserDefaults::suite()->set("chart.renderer", std::string("interactive-") + signalName.toStdString());
  if (stuck)
    QTimer::singleShot(0, [] {
      for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    });
  if (qgetenv(kSenderVariable) == "self") {
    for (const int number : signalList(signalName))
      ASSERT_EQ(::kill(::getpid(), number), 0);
  } else {
    std::printf("%s\n", kChangedLine);
    std::fflush(stdout);
  }
  EXPECT_EQ(QCoreApplication::exec(), 0);
}

TEST(TerminationSignals, ASignalRightAfterAChangeQuitsWithTheChangeOnDiskAndTheLockFree) {
  if (!qgetenv(kSignalVariable).isEmpty())
    GTEST_SKIP();
  struct Case {
    const char *description;
    const char *sequence;
    const char *sender;
  };
  const Case cases[] = {
      {"the session ends (SIGTERM) within a microsecond of the change", "15", "self"},
      {"Ctrl+C in the terminal (SIGINT)", "2", "self"},
      {"the terminal closes (SIGHUP)", "1", "self"},
      {"a plain kill from another process as soon as the change is made", "15", "test"},
      {"a service stop that sends SIGTERM then SIGHUP", "15,1", "test"},
      {"a session manager's SIGTERM twice, then a script's", "15,15,15", "test"},
      {"Ctrl+C, then a kill", "2,15", "test"},
      {"SIGTERM then SIGHUP before the loop has turned", "15,1", "self"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::filesystem::path root = folder.path().toStdString();
    QProcess other;
    startSignalled(other, folder.path(), c.sequence, c.sender, false);
    ASSERT_TRUE(other.waitForStarted(30'000));
    QByteArray output;
    if (std::string(c.sender) == "test") {
      output = outputUpToTheChange(other);
      ASSERT_TRUE(output.contains(kChangedLine)) << output.toStdString();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      for (const int number : signalList(c.sequence))
        ASSERT_EQ(::kill(static_cast<pid_t>(other.processId()), number), 0);
    }
    ASSERT_TRUE(other.waitForFinished(60'000));
    output += other.readAllStandardOutput();
    EXPECT_EQ(other.exitStatus(), QProcess::NormalExit) << "ended by the signal itself\n" << output.toStdString();
    EXPECT_EQ(other.exitCode(), 0) << output.toStdString();
    const std::string saved = readFileIfExists(UserDefaults::suiteFile(root / "config" / "Lumbrevault")).value_or("(no file)");
    EXPECT_NE(saved.find(std::string("interactive-") + c.sequence), std::string::npos) << "the change is lost: " << saved;
    EXPECT_FALSE(std::filesystem::exists(root / kInstanceLockFileName)) << "the instance lock is left behind";
  }
}

// A program whose loop no longer turns is still ended by the signal once the grace time is over, as a
// service manager expects; a second signal no longer does it.
TEST(TerminationSignals, AQuitThatDoesNotFinishEndsByTheSignalAfterTheGraceTime) {
  if (!qgetenv(kSignalVariable).isEmpty())
    GTEST_SKIP();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QProcess other;
  startSignalled(other, folder.path(), "15", "test", true);
  ASSERT_TRUE(other.waitForStarted(30'000));
  const QByteArray output = outputUpToTheChange(other);
  ASSERT_TRUE(output.contains(kChangedLine)) << output.toStdString();
  ASSERT_EQ(::kill(static_cast<pid_t>(other.processId()), SIGTERM), 0);
  const bool ended = other.waitForFinished(10'000);
  if (!ended)
    other.kill();
  ASSERT_TRUE(ended) << "a quit that never finishes keeps the program running";
  EXPECT_EQ(other.exitStatus(), QProcess::CrashExit) << "a stuck quit is ended by its signal";
}

} // namespace
} // namespace lv
