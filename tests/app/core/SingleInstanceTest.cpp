// One program per data folder, across real processes: the second launch hands over and a dead
// holder's lock is taken over.
#include "app/core/SingleInstance.hpp"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <memory>

namespace lv {
namespace {

constexpr const char *kRoleVariable = "LV_TEST_INSTANCE_ROLE";
constexpr const char *kFolderVariable = "LV_TEST_INSTANCE_FOLDER";

// This test program run again as the other process, with only the role test selected; its exit code,
// or -1 when it was killed.
int runOtherProcess(const QString &role, const QString &folder) {
  QProcess other;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kRoleVariable, role);
  environment.insert(kFolderVariable, folder);
  other.setProcessEnvironment(environment);
  other.setProcessChannelMode(QProcess::ForwardedChannels);
  other.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SingleInstanceRole.*"});
  EXPECT_TRUE(other.waitForStarted(10000));
  // The running side answers from its event loop, so turn it while the other process works.
  QSignalSpy finished(&other, &QProcess::finished);
  EXPECT_TRUE(finished.wait(30000));
  if (other.exitStatus() == QProcess::CrashExit)
    return -1;
  return other.exitCode();
}

// The other process's side, selected by the environment; skipped in an ordinary run.
TEST(SingleInstanceRole, ActsAsTheOtherLaunch) {
  const QByteArray role = qgetenv(kRoleVariable);
  if (role.isEmpty())
    GTEST_SKIP() << "only run as the second process of SingleInstance tests";
  const std::filesystem::path folder = qgetenv(kFolderVariable).toStdString();
  SingleInstance instance(folder);
  if (role == "second") {
    ASSERT_FALSE(instance.isPrimary());
    ASSERT_TRUE(instance.handOver());
    return;
  }
  if (role == "holder-dies") {
    ASSERT_TRUE(instance.isPrimary());
    std::raise(SIGKILL);
  }
  FAIL() << "unknown role " << role.toStdString();
}

TEST(SingleInstance, ASecondLaunchOnTheFolderHandsOverToTheRunningOne) {
  if (!qgetenv(kRoleVariable).isEmpty())
    GTEST_SKIP();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  SingleInstance running(folder.path().toStdString());
  ASSERT_TRUE(running.isPrimary());
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder.path().toStdString()) / kInstanceLockFileName));
  QSignalSpy activated(&running, &SingleInstance::activationRequested);
  EXPECT_EQ(runOtherProcess("second", folder.path()), 0);
  EXPECT_EQ(activated.count(), 1);

  // Another folder is another program's: no hand-over there.
  QTemporaryDir otherFolder;
  SingleInstance elsewhere(otherFolder.path().toStdString());
  EXPECT_TRUE(elsewhere.isPrimary());
  EXPECT_NE(SingleInstance::serverPath(folder.path().toStdString()),
            SingleInstance::serverPath(otherFolder.path().toStdString()));
}

TEST(SingleInstance, TheLockOfAProcessThatDiedIsTakenOver) {
  if (!qgetenv(kRoleVariable).isEmpty())
    GTEST_SKIP();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  EXPECT_EQ(runOtherProcess("holder-dies", folder.path()), -1);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder.path().toStdString()) / kInstanceLockFileName));
  SingleInstance next(folder.path().toStdString());
  EXPECT_TRUE(next.isPrimary());
}

// A full disk, played by a file-size limit of zero: the lock file cannot be written, and still only
// one launch on the folder runs.
TEST(SingleInstance, WithoutRoomForTheLockFileTheFolderStillHasOneInstance) {
  if (!qgetenv(kRoleVariable).isEmpty())
    GTEST_SKIP();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::filesystem::path root = folder.path().toStdString();
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit full = before;
  full.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
  auto first = std::make_unique<SingleInstance>(root);
  auto second = std::make_unique<SingleInstance>(root);
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_FALSE(std::filesystem::exists(root / kInstanceLockFileName) &&
               std::filesystem::file_size(root / kInstanceLockFileName) > 0)
      << "the lock file was written, so the disk was not full";
  EXPECT_TRUE(first->isPrimary());
  EXPECT_FALSE(second->isPrimary()) << "two launches run on one data folder";
  first.reset();
  second.reset();
  EXPECT_TRUE(SingleInstance(root).isPrimary()) << "the folder's lock goes with its holder";
}

} // namespace
} // namespace lv
