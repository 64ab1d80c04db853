// The free verification mode through the built program, replaying its recorded set, with a stub notification server.
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/verify/ReplayHttpClient.hpp"
#include "core/verify/VerificationReport.hpp"
#include "tests/core/verify/RecordedSets.hpp"
#include "tests/support/NotificationStub.hpp"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace lv {
namespace {

namespace fs = std::filesystem;

TEST(FreeVerificationProgram, ReplaysTheFreeModeToFiveEntriesEndingBlocked) {
  testing::NotificationStub stub;
  ASSERT_TRUE(stub.isRegistered());
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const fs::path base = scratch.path().toStdString();
  const fs::path set = testing::assembledRecordedSet("free", base);
  const fs::path root = base / "evidence";
  fs::create_directories(root);
  fs::create_directories(base / "home");

  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("LUMBREVAULT_VERIFY_REPLAY", QString::fromStdString(set.string()));
  environment.insert("HOME", QString::fromStdString((base / "home").string()));
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  program.setProcessEnvironment(environment);
  program.start(LV_PROGRAM, {"--verify-free-workflows", QString::fromStdString(root.string())});
  ASSERT_TRUE(program.waitForFinished(300'000)) << "the run did not end";
  const std::string output = program.readAllStandardOutput().toStdString();
  EXPECT_EQ(program.exitCode(), 0) << output << program.readAllStandardError().toStdString();

  std::vector<fs::path> folders(fs::directory_iterator(root), fs::directory_iterator{});
  ASSERT_EQ(folders.size(), 1u) << output;
  const VerificationReport report = decodeJsonText<VerificationReport>(readFile(folders.front() / "report.json"));
  ASSERT_EQ(report.checks.size(), 5u) << output;
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(report.checks[i].status, "PASS") << report.checks[i].name << ": " << report.checks[i].detail;
  const VerificationCheck &last = report.checks.back();
  EXPECT_EQ(last.name, "desktop notification presentation");
  EXPECT_EQ(last.status, "BLOCKED");
  EXPECT_FALSE(last.mandatory);
  EXPECT_TRUE(last.detail.starts_with(
      "API result: accepted by the desktop notification service; visible presentation not verified."))
      << last.detail;
  EXPECT_TRUE(report.transport.starts_with("replay:")) << report.transport;
  EXPECT_EQ(report.transport.find("scripted"), std::string::npos);
  EXPECT_EQ(stub.received().size(), 1u) << "one concentration alert was posted";
  EXPECT_NE(output.find("Native workflow evidence: " + folders.front().string() + "\n"), std::string::npos) << output;
  EXPECT_NE(output.find("PASS: persistent risk alerts: "), std::string::npos) << output;
}

} // namespace
} // namespace lv
