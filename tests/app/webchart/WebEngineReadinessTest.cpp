// The web engine judged before it starts: as root with its sandbox on, or without its helper, the
// interactive chart says why and nothing starts; at the application's end the pages go first.
#include "app/webchart/WebEngineReadiness.hpp"

#include "app/webchart/ChartWebPage.hpp"
#include "app/webchart/InteractiveChartView.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lv {
namespace {

// Checks the web engine's start-up rules in three steps, without needing a root account or a
// broken installation. The refusal is judged from hand-built host values, so a table can cover
// each combination. The host itself is then read back under altered environment variables and
// argument lists, with throwaway files standing in for the helper program. Finally, views and
// pages in different states of ownership are released together and watched through guarded
// pointers.
TEST(WebEngineReadiness, RootWithTheSandboxOnOrAMissingHelperIsRefusedWithItsReason) {
  struct Case {
    const char *description;
    // Filled by position below: running as root, sandbox disabled, the helper paths looked at,
    // helper found. Swapping the two leading flags would still compile and turn the root cases
    // around.
    WebEngineHost host;
    std::optional<std::string> opening; // the refusal's first words; nothing: the engine may start
  };
  const QStringList helper{QStringLiteral("/usr/lib/qt6/libexec/QtWebEngineProcess")};
  const Case cases[] = {
      {"a user with the sandbox", {false, false, helper, true}, std::nullopt},
      {"a user without it", {false, true, helper, true}, std::nullopt},
      {"root without the sandbox", {true, true, helper, true}, std::nullopt},
      {"root with the sandbox on", {true, false, helper, true}, "The interactive chart cannot start as root:"},
      {"no helper", {false, false, helper, false}, "The interactive chart cannot start: the web engine's helper"},
      {"no helper as root: the helper first", {true, false, helper, false},
       "The interactive chart cannot start: the web engine's helper"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    const auto refusal = webEngineRefusal(c.host);
    // Stops the test on a mismatch, because the code below dereferences both optionals; once they
    // agree, the single check of the refusal covers the two.
    ASSERT_EQ(refusal.has_value(), c.opening.has_value()) << refusal.value_or("");
    if (!refusal)
      continue;
    EXPECT_TRUE(refusal->starts_with(*c.opening)) << *refusal;
    // Among the refused cases a found helper leaves root with the sandbox on as the only reason,
    // so this flag picks which advice the text must carry.
    if (c.host.helperFound) {
      // What the user may choose, and never a silent change of the sandbox.
      EXPECT_NE(refusal->find("QTWEBENGINE_DISABLE_SANDBOX=1"), std::string::npos) << *refusal;
      EXPECT_NE(refusal->find("as an ordinary user"), std::string::npos) << *refusal;
    } else {
      EXPECT_NE(refusal->find(helper.first().toStdString()), std::string::npos) << "where it looked: " << *refusal;
    }
  }
}

// Sets environment variables for one case and puts the old values back.
class ScopedEnvironment {
public:
  // A null value means the variable is to be unset. Name each variable once per list: a repeat
  // would save the already changed value and restore that one last.
  ScopedEnvironment(std::initializer_list<std::pair<const char *, const char *>> values) {
    for (const auto &[name, value] : values) {
      // Saved before the change below. An empty optional records a variable that was not set,
      // which differs from one set to an empty text.
      saved_.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
      value ? (void)qputenv(name, value) : (void)qunsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    for (const auto &[name, value] : saved_)
      value ? (void)qputenv(name, *value) : (void)qunsetenv(name);
  }

private:
  // Names are kept as bare pointers, so they must outlive this object; string literals do.
  std::vector<std::pair<const char *, std::optional<QByteArray>>> saved_;
};

TEST(WebEngineReadiness, TheHostIsReadFromTheEnvironmentAndTheLineAsQtWebEngineReadsThem) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString helper = folder.filePath(QStringLiteral("QtWebEngineProcess"));
  const QString plainFile = folder.filePath(QStringLiteral("not-a-program"));
  for (const QString &path : {helper, plainFile}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
  }
  // Both files hold the same bytes; this execute permission is the only thing that tells the
  // helper from the plain file.
  QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // These byte arrays own the text that the table's raw pointers refer to, so they have to stay
  // alive until the last case has run.
  const QByteArray helperPath = helper.toLocal8Bit();
  const QByteArray plainPath = plainFile.toLocal8Bit();
  const QByteArray missingPath = folder.filePath(QStringLiteral("missing")).toLocal8Bit();
  const QStringList plainLine{QStringLiteral("lumbrevault")};

  struct Case {
    const char *description;
    std::vector<std::pair<const char *, const char *>> environment;
    QStringList arguments;
    bool sandboxDisabled;
    bool helperFound;
  };
  // Cases that name no helper path still expect one to be found, so they rely on the helper of the
  // installed Qt. In the fourth, --no-sandbox stands before --webEngineArgs and only --disable-gpu
  // follows it, so the sandbox counts as on.
  const Case cases[] = {
      {"the sandbox variable", {{"QTWEBENGINE_DISABLE_SANDBOX", "1"}, {"QTWEBENGINE_CHROMIUM_FLAGS", nullptr}},
       plainLine, true, true},
      {"--no-sandbox among Chromium's flags",
       {{"QTWEBENGINE_DISABLE_SANDBOX", nullptr}, {"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox"}},
       plainLine, true, true},
      {"--no-sandbox after --webEngineArgs",
       {{"QTWEBENGINE_DISABLE_SANDBOX", nullptr}, {"QTWEBENGINE_CHROMIUM_FLAGS", nullptr}},
       {"lumbrevault", "--webEngineArgs", "--no-sandbox"}, true, true},
      {"--no-sandbox before it is not Chromium's",
       {{"QTWEBENGINE_DISABLE_SANDBOX", nullptr}, {"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu"}},
       {"lumbrevault", "--no-sandbox", "--webEngineArgs", "--disable-gpu"}, false, true},
      {"the helper named by QTWEBENGINEPROCESS_PATH", {{"QTWEBENGINEPROCESS_PATH", helperPath.constData()}}, plainLine,
       false, true},
      {"a named helper that is missing", {{"QTWEBENGINEPROCESS_PATH", missingPath.constData()}}, plainLine, false,
       false},
      {"a named helper that is no program", {{"QTWEBENGINEPROCESS_PATH", plainPath.constData()}}, plainLine, false,
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // Each case starts from none of the three; the old values come back at the end of the case.
    const ScopedEnvironment cleared(
        {{"QTWEBENGINE_DISABLE_SANDBOX", nullptr}, {"QTWEBENGINE_CHROMIUM_FLAGS", nullptr}, {"QTWEBENGINEPROCESS_PATH", nullptr}});
    // Nothing is saved here, because the guard above already holds the old values of the three
    // variables. A case that sets a further variable needs it added to that guard, or it leaks
    // into later tests.
    for (const auto &value : c.environment)
      value.second ? (void)qputenv(value.first, value.second) : (void)qunsetenv(value.first);
    const WebEngineHost host = currentWebEngineHost(c.arguments);
    EXPECT_EQ(host.sandboxDisabled, c.sandboxDisabled);
    EXPECT_EQ(host.helperFound, c.helperFound);
  }
}

TEST(WebEngineReadiness, ThePagesEndBeforeTheirProfileEvenWhenTheirViewWasOnlyScheduledForDeletion) {
  // As a renderer retires its view after the event loop has ended: never deleted by Qt.
  QPointer<InteractiveChartView> retired = new InteractiveChartView();
  // Only posts a deletion event; no event loop runs before the release below, so the view is still
  // alive when that call begins.
  retired->deleteLater();
  QPointer<ChartWebPage> alone = new ChartWebPage();
  auto *holder = new QWidget();
  QPointer<InteractiveChartView> held = new InteractiveChartView(holder);
  releaseChartWebPages();
  EXPECT_TRUE(retired.isNull());
  EXPECT_TRUE(alone.isNull());
  EXPECT_TRUE(held.isNull()) << "a view in a window goes with its page";
  // A destroyed child leaves its parent's list, so deleting the holder afterwards cannot delete
  // the view a second time.
  EXPECT_TRUE(holder->findChildren<InteractiveChartView *>().isEmpty());
  delete holder;
}

} // namespace
} // namespace lv
