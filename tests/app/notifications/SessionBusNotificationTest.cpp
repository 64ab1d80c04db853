// Delivery to a stub notification server on a private session bus: what arrives, and every refusal.
#include "app/core/SessionBusNotificationManager.hpp"

#include "core/foundation/Log.hpp"
#include "tests/support/NotificationStub.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace lv {
namespace {

using testing::NotificationStub;
using testing::ReceivedNotification;

// Runs the notification manager against a real session bus and compares the status it returns with
// what a stub server received. A stub serves for as long as its object exists, so a test picks
// between "no service" and "service running" by where it declares one. The shared manager is
// created afresh for each test. Tests that need an unreachable bus or a shorter time limit build a
// manager of their own.
class SessionBusNotifications : public ::testing::Test {
protected:
  void SetUp() override {
    // The variable is looked at first, so without an address no connection is attempted. A fatal
    // failure in SetUp also keeps the test body from running.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !QDBusConnection::sessionBus().isConnected())
      GTEST_FAIL() << "no session bus: run this test under dbus-run-session (CTest does)";
  }
  SessionBusNotificationManager manager;
};

TEST_F(SessionBusNotifications, BodyMarkupIsEscapedOnlyForServersThatRenderIt) {
  const std::string title = "AT&T <b>RSI(14)</b> below 30.0";
  // The byte \xff is not valid UTF-8, so the expected texts carry U+FFFD (ef bf bd) in its place.
  // The space after it matters, since a hex escape takes in every hex digit that follows.
  const std::string body = "Observed <29.5> & falling \xff at 3/2/26";
  struct Case {
    const char *what;
    QStringList capabilities;
    QString expectedBody;
  };
  // The capability "body-markup" decides the escaping: "<29.5> &" arrives unchanged at the plain
  // server and as "&lt;29.5&gt; &amp;" at the other.
  const std::vector<Case> cases = {
      {"plain server", {"body", "actions"}, QString::fromUtf8("Observed <29.5> & falling \xef\xbf\xbd at 3/2/26")},
      {"markup server",
       {"body", "body-markup"},
       QString::fromUtf8("Observed &lt;29.5&gt; &amp; falling \xef\xbf\xbd at 3/2/26")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new stub for each case, so received() holds that case's single notification.
    NotificationStub stub;
    ASSERT_TRUE(stub.isRegistered());
    stub.setCapabilities(c.capabilities);
    EXPECT_EQ(manager.deliverAlert(title, body), kAlertAcceptedStatus);
    const std::vector<ReceivedNotification> received = stub.received();
    ASSERT_EQ(received.size(), 1u);
    const ReceivedNotification &notification = received[0];
    EXPECT_EQ(notification.appName, "Lumbrevault");
    // In the desktop notification protocol a zero here asks for a new notification instead of
    // replacing one on screen.
    EXPECT_EQ(notification.replacesId, 0u);
    EXPECT_EQ(notification.appIcon, "org.lumbrevault.Lumbrevault") << "the icon theme's name of the program's icon";
    EXPECT_EQ(notification.summary, QString::fromStdString(title)) << "the summary is always plain text";
    EXPECT_EQ(notification.body, c.expectedBody);
    EXPECT_TRUE(notification.actions.isEmpty());
    EXPECT_EQ(notification.hints, (QVariantMap{{"desktop-entry", QStringLiteral("org.lumbrevault.Lumbrevault")}}))
        << "the desktop groups it with the program's windows";
    // In the same protocol, -1 leaves the time on screen to the server.
    EXPECT_EQ(notification.expireTimeout, -1);
  }
}

TEST_F(SessionBusNotifications, TwoDeliveriesFromWorkerThreadsAreTwoNotifications) {
  NotificationStub stub;
  ASSERT_TRUE(stub.isRegistered());
  // std::launch::async forces a thread per call; the default policy could run the call lazily
  // inside get(). Both calls send the same text, so merging equal alerts would show up as one
  // notification instead of two.
  auto first = std::async(std::launch::async, [&] { return manager.deliverAlert("AAPL price above $150.00", ""); });
  auto second = std::async(std::launch::async, [&] { return manager.deliverAlert("AAPL price above $150.00", ""); });
  EXPECT_EQ(first.get(), kAlertAcceptedStatus);
  EXPECT_EQ(second.get(), kAlertAcceptedStatus);
  const std::vector<ReceivedNotification> received = stub.received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].replacesId, 0u);
  EXPECT_EQ(received[1].replacesId, 0u);
  EXPECT_EQ(received[1].body, "") << "an empty body goes as it is";
}

TEST_F(SessionBusNotifications, AuthorisationAsksTheServer) {
  // The same manager is asked before and after a server appears, so an answer remembered from the
  // first call would fail the second check.
  EXPECT_EQ(manager.requestAuthorization(),
            (DiagnosticStatus{DiagnosticSeverity::warning,
                              "Notifications unavailable: no desktop notification service is running."}));
  NotificationStub stub;
  ASSERT_TRUE(stub.isRegistered());
  EXPECT_EQ(manager.requestAuthorization(), (DiagnosticStatus{DiagnosticSeverity::success, "Notifications authorized"}));
}

TEST_F(SessionBusNotifications, RefusalsAndFailuresAreStatusTexts) {
  std::vector<std::string> logged;
  // The filter on category and level keeps unrelated log lines out of the exact comparison at the
  // end.
  const LogSink previous = setLogSink([&](const std::string &category, LogLevel level, const std::string &message) {
    if (category == "NotificationManager" && level == LogLevel::error)
      logged.push_back(message);
  });

  EXPECT_EQ(manager.deliverAlert("t", "b"), "not delivered: no desktop notification service is running");
  {
    NotificationStub stub;
    ASSERT_TRUE(stub.isRegistered());
    // The server's own error text is expected to come through in the status, after "not delivered:
    // ".
    stub.failNotifyWith("Too many notifications");
    EXPECT_EQ(manager.deliverAlert("t", "b"), "not delivered: Too many notifications");
    EXPECT_TRUE(stub.received().empty());
  }
  // Supplies its own way of connecting, to a socket path that does not exist, so this manager has
  // no bus although the test process does.
  SessionBusNotificationManager detached([] {
    return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/lv-no-bus"), QStringLiteral("lv-no-bus"));
  });
  EXPECT_EQ(detached.deliverAlert("t", "b"), "not delivered: notifications need a desktop session bus");
  const DiagnosticStatus unavailable = detached.requestAuthorization();
  EXPECT_EQ(unavailable.severity, DiagnosticSeverity::warning);
  // rfind with position 0 can match only at the start, which makes this a prefix test; the rest of
  // the text is left open.
  EXPECT_EQ(unavailable.message.rfind("Notifications unavailable: ", 0), 0u) << unavailable.message;

  // The sink refers to the local `logged`, so the previous one has to be back before this function
  // returns.
  setLogSink(previous);
  EXPECT_EQ(logged, (std::vector<std::string>{"Failed to deliver alert: Too many notifications"}))
      << "only a failed post is logged";
}

// A notification server that takes every call and answers none, on a thread of its own.
class SilentServer final : public QDBusVirtualObject {
public:
  QString introspect(const QString &) const override { return {}; }
  // Returning true tells Qt the message was handled, so Qt sends no error reply of its own and the
  // caller is left waiting.
  bool handleMessage(const QDBusMessage &, const QDBusConnection &) override { return true; }
};

TEST_F(SessionBusNotifications, AServerThatNeverAnswersIsToldWithinTheLimit) {
  const QString name = QStringLiteral("lv-silent-notifications");
  QThread thread;
  SilentServer server;
  thread.start();
  // The test's thread blocks inside the manager's calls, so the server needs another thread to
  // take them in.
  server.moveToThread(&thread);
  {
    // The object is just a handle: the named connection stays open past this block until
    // disconnectFromBus().
    QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    EXPECT_TRUE(connection.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &server));
    EXPECT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.Notifications")));
  }
  SessionBusNotificationManager impatient({}, std::chrono::milliseconds(300));
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(impatient.requestAuthorization(),
            (DiagnosticStatus{DiagnosticSeverity::warning,
                              "Notifications unavailable: the desktop notification service did not answer in time."}));
  EXPECT_EQ(impatient.deliverAlert("t", "b"), "not delivered: the desktop notification service did not answer in time");
  // The two calls wait 300 ms each, about 600 ms together, which leaves room for a slow machine
  // under the 1500 ms bound.
  EXPECT_LT(clock.elapsed(), 1500) << "each silent call waits its limit once, and a delivery asks once";
  // The connection closes before the thread stops, so no call is still being routed to the server.
  // The thread must have finished before its QThread object is destroyed.
  QDBusConnection::disconnectFromBus(name);
  thread.quit();
  thread.wait();
}

} // namespace
} // namespace lv
