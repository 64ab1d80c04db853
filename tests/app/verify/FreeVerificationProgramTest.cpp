// The free verification mode through the built program, replaying its recorded set, with a stub notification server.
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/verify/ReplayHttpClient.hpp"
#include "core/verify/VerificationReport.hpp"
#include "core/verify/VerificationSeams.hpp"
#include "tests/core/verify/RecordedSets.hpp"
#include "tests/support/NotificationStub.hpp"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lv {
namespace {

namespace fs = std::filesystem;

// One run of the built program in the free mode over the recorded set, with HOME and the evidence
// root in a folder of its own and the stub notification server on the session bus.
struct FreeModeRun {
  testing::NotificationStub stub;
  QTemporaryDir scratch;
  fs::path base = scratch.path().toStdString();
  fs::path root = base / "evidence";
  int exitCode = -1;
  std::string output;
  std::string errors;
  std::vector<fs::path> folders;            // the evidence folders the run made
  std::optional<VerificationReport> report; // the report of the only one

  // False when the program did not end.
  bool run(const QProcessEnvironment &extra = {}) {
    const fs::path set = testing::assembledRecordedSet("free", base);
    fs::create_directories(root);
    fs::create_directories(base / "home");
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LUMBREVAULT_VERIFY_REPLAY", QString::fromStdString(set.string()));
    environment.insert("HOME", QString::fromStdString((base / "home").string()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert(extra);
    program.setProcessEnvironment(environment);
    program.start(LV_PROGRAM, {"--verify-free-workflows", QString::fromStdString(root.string())});
    if (!program.waitForFinished(300'000))
      return false;
    exitCode = program.exitCode();
    output = program.readAllStandardOutput().toStdString();
    errors = program.readAllStandardError().toStdString();
    folders.assign(fs::directory_iterator(root), fs::directory_iterator{});
    if (folders.size() == 1)
      report = decodeJsonText<VerificationReport>(readFile(folders.front() / "report.json"));
    return true;
  }
};

TEST(FreeVerificationProgram, ReplaysTheFreeModeToFiveEntriesEndingBlocked) {
  FreeModeRun free;
  ASSERT_TRUE(free.stub.isRegistered());
  ASSERT_TRUE(free.scratch.isValid());
  ASSERT_TRUE(free.run()) << "the run did not end";
  const std::string &output = free.output;
  EXPECT_EQ(free.exitCode, 0) << output << free.errors;
  ASSERT_TRUE(free.report) << output;
  const VerificationReport &report = *free.report;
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
  EXPECT_EQ(free.stub.received().size(), 1u) << "one concentration alert was posted";
  EXPECT_NE(output.find("Native workflow evidence: " + free.folders.front().string() + "\n"), std::string::npos) << output;
  EXPECT_NE(output.find("PASS: persistent risk alerts: "), std::string::npos) << output;
}

// The run's own settings folder is a scratch one; the issuer page is still the user's setting.
TEST(FreeVerificationProgram, TakesTheIssuerPageFromTheUserSettings) {
  FreeModeRun free;
  ASSERT_TRUE(free.stub.isRegistered());
  ASSERT_TRUE(free.scratch.isValid());
  const fs::path config = free.base / "config";
  UserDefaults(UserDefaults::suiteFile(config / "Lumbrevault")).set(kIssuerDividendPageDefaultsKey, "no address");
  QProcessEnvironment extra;
  extra.insert("XDG_CONFIG_HOME", QString::fromStdString(config.string()));
  ASSERT_TRUE(free.run(extra)) << "the run did not end";
  EXPECT_EQ(free.exitCode, 1) << free.output << free.errors;
  ASSERT_TRUE(free.report) << free.output;
  ASSERT_GE(free.report->checks.size(), 3u) << free.output;
  const VerificationCheck &dividend = free.report->checks[2];
  EXPECT_EQ(dividend.name, "issuer dividend reconciliation");
  EXPECT_EQ(dividend.status, "FAIL");
  EXPECT_EQ(dividend.detail, "Invalid issuer URL");
}

} // namespace
} // namespace lv
