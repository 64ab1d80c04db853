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
#include <filesystem>
#include <string>

namespace lv {
namespace {

constexpr const char *kSignalVariable = "LV_TEST_QUIT_SIGNAL";
constexpr const char *kSenderVariable = "LV_TEST_QUIT_SENDER";
constexpr const char *kFolderVariable = "LV_TEST_QUIT_FOLDER";
constexpr const char *kChangedLine = "lv-quit-test: changed";

// The other process: the program's entry as far as the signals go, one settings change, then the
// signal at once, from itself or from the test that waits for the line it prints.
TEST(TerminationSignalsRole, ChangesASettingAndIsSignalled) {
  const QByteArray signalName = qgetenv(kSignalVariable);
  if (signalName.isEmpty())
    GTEST_SKIP() << "only run as the signalled process of TerminationSignals tests";
  const std::filesystem::path folder = qgetenv(kFolderVariable).toStdString();
  // The test's own private folders stand in the environment; the settings go where the test looks.
  ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  SingleInstance instance(folder);
  ASSERT_TRUE(instance.isPrimary());
  quitOnTerminationSignals(*QCoreApplication::instance());
  // A loop that never quits ends here rather than hanging the test.
  QTimer::singleShot(60'000, [] { QCoreApplication::exit(3); });
  UserDefaults::suite()->set("chart.renderer", std::string("interactive-") + signalName.toStdString());
  if (qgetenv(kSenderVariable) == "self") {
    ASSERT_EQ(::kill(::getpid(), signalName.toInt()), 0);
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
    int signal;
    const char *sender;
  };
  const Case cases[] = {
      {"the session ends (SIGTERM) within a microsecond of the change", SIGTERM, "self"},
      {"Ctrl+C in the terminal (SIGINT)", SIGINT, "self"},
      {"the terminal closes (SIGHUP)", SIGHUP, "self"},
      {"a plain kill from another process as soon as the change is made", SIGTERM, "test"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::filesystem::path root = folder.path().toStdString();
    QProcess other;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kSignalVariable, QString::number(c.signal));
    environment.insert(kSenderVariable, c.sender);
    environment.insert(kFolderVariable, folder.path());
    other.setProcessEnvironment(environment);
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=TerminationSignalsRole.*"});
    ASSERT_TRUE(other.waitForStarted(30'000));
    QByteArray output;
    if (std::string(c.sender) == "test") {
      while (!output.contains(kChangedLine) && other.state() == QProcess::Running)
        if (other.waitForReadyRead(60'000))
          output += other.readAllStandardOutput();
      ASSERT_TRUE(output.contains(kChangedLine)) << output.toStdString();
      ASSERT_EQ(::kill(static_cast<pid_t>(other.processId()), c.signal), 0);
    }
    ASSERT_TRUE(other.waitForFinished(60'000));
    output += other.readAllStandardOutput();
    EXPECT_EQ(other.exitStatus(), QProcess::NormalExit) << "ended by the signal itself\n" << output.toStdString();
    EXPECT_EQ(other.exitCode(), 0) << output.toStdString();
    const std::string saved = readFileIfExists(UserDefaults::suiteFile(root / "config" / "Lumbrevault")).value_or("(no file)");
    EXPECT_NE(saved.find("interactive-" + std::to_string(c.signal)), std::string::npos) << "the change is lost: " << saved;
    EXPECT_FALSE(std::filesystem::exists(root / kInstanceLockFileName)) << "the instance lock is left behind";
  }
}

} // namespace
} // namespace lv
