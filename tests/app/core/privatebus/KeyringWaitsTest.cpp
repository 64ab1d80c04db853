// The keyring's waits against a fake Secret Service on the run's own session bus: one that never
// answers, and a locked one whose prompt never completes or is closed by its prompter. No wait holds
// the window's thread, each ends within its limit with a sentence, and one prompt serves every press.
#include "app/core/SecretServiceStore.hpp"
#include "app/core/SettingsStore.hpp"

#include "core/foundation/UserDefaults.hpp"
#include "core/settings/KeychainManager.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lv {
namespace {

using namespace std::chrono_literals;

const QString kName = QStringLiteral("org.freedesktop.secrets");
const QString kRoot = QStringLiteral("/org/freedesktop/secrets");
const QString kCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");
const QString kPromptFolder = QStringLiteral("/org/freedesktop/secrets/prompt/u");

enum class Keyring {
  silent,                  // takes every call and answers none
  promptNeverCompletes,    // locked; its unlock prompt is shown and never answered
  promptClosedByPrompter,  // locked; the prompter closes the prompt at once, as one with no display does
};

// Just enough of the Secret Service for QtKeychain's read and the program's own unlock, answered on
// a thread of its own so a blocked window thread cannot hold it up.
class FakeSecretService final : public QDBusVirtualObject {
public:
  explicit FakeSecretService(Keyring keyring) : keyring(keyring) {}

  QString introspect(const QString &) const override { return {}; }

  bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
    if (keyring == Keyring::silent)
      return true; // taken, never answered
    const QString member = message.member();
    const QString interface = message.interface();
    const QList<QVariant> arguments = message.arguments();
    const auto reply = [&](const QList<QVariant> &values) { connection.send(message.createReply(values)); };
    const auto none = QVariant::fromValue(QList<QDBusObjectPath>{});
    if (interface == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get")) {
      const QString property = arguments.value(1).toString();
      if (property == QLatin1String("Locked"))
        reply({QVariant::fromValue(QDBusVariant(true))});
      else if (property == QLatin1String("Collections"))
        reply({QVariant::fromValue(QDBusVariant(QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kCollection)})))});
      else
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"), property));
      return true;
    }
    if (interface == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("GetAll")) {
      QVariantMap properties;
      if (message.path() == kRoot)
        properties.insert(QStringLiteral("Collections"), QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kCollection)}));
      else
        properties.insert(QStringLiteral("Locked"), true);
      reply({properties});
      return true;
    }
    if (member == QLatin1String("OpenSession")) {
      if (arguments.value(0).toString() != QLatin1String("plain")) {
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NotSupported"), "plain only"));
        return true;
      }
      reply({QVariant::fromValue(QDBusVariant(QString())),
             QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/session/s1")))});
      return true;
    }
    if (member == QLatin1String("SearchItems")) {
      reply({none, none}); // a locked keyring shows no item
      return true;
    }
    if (member == QLatin1String("ReadAlias")) {
      reply({QVariant::fromValue(QDBusObjectPath(kCollection))});
      return true;
    }
    if (member == QLatin1String("Unlock")) {
      // A prompt of its own each time, as the service makes them.
      reply({none, QVariant::fromValue(QDBusObjectPath(kPromptFolder + QString::number(++unlocks)))});
      return true;
    }
    if (member == QLatin1String("Prompt")) {
      ++prompts;
      reply({});
      if (keyring == Keyring::promptClosedByPrompter)
        complete(connection, message.path(), true);
      return true;
    }
    if (member == QLatin1String("Dismiss")) {
      ++dismissals;
      reply({});
      complete(connection, message.path(), true);
      return true;
    }
    if (member == QLatin1String("Close")) {
      reply({});
      return true;
    }
    connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member));
    return true;
  }

  std::atomic<Keyring> keyring;
  std::atomic<int> unlocks{0};
  std::atomic<int> prompts{0};
  std::atomic<int> dismissals{0};

private:
  static void complete(const QDBusConnection &connection, const QString &prompt, bool dismissed) {
    QDBusMessage signal = QDBusMessage::createSignal(prompt, QStringLiteral("org.freedesktop.Secret.Prompt"),
                                                     QStringLiteral("Completed"));
    signal << dismissed << QVariant::fromValue(QDBusVariant(QString()));
    QDBusConnection(connection).send(signal);
  }
};

// The fake, owning the service's name on the run's session bus from construction to destruction.
class FakeKeyring {
public:
  explicit FakeKeyring(Keyring keyring)
      : name_(QStringLiteral("fake-keyring-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
        service(keyring), connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name_)) {
    thread_.start();
    service.moveToThread(&thread_);
    // Registered from the fake's own thread, where QtDBus keeps what it makes for the object.
    QMetaObject::invokeMethod(
        &service,
        [this] {
          registered = connection_.registerVirtualObject(kRoot, &service, QDBusConnection::SubPath) &&
                       connection_.registerService(kName);
        },
        Qt::BlockingQueuedConnection);
  }
  ~FakeKeyring() {
    QMetaObject::invokeMethod(
        &service,
        [this] {
          connection_.unregisterService(kName);
          connection_.unregisterObject(kRoot, QDBusConnection::UnregisterTree);
        },
        Qt::BlockingQueuedConnection);
    QDBusConnection::disconnectFromBus(name_);
    thread_.quit();
    thread_.wait();
  }

private:
  QString name_;
  QThread thread_;

public:
  FakeSecretService service;
  bool registered = false;

private:
  QDBusConnection connection_;
};

// Ticks on the window's thread; the longest time between two ticks is how long it was held.
class Heartbeat {
public:
  Heartbeat() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      longest_ = std::max(longest_, since_.restart());
    });
    since_.start();
    timer_.start();
  }
  qint64 longestGapMs() const { return std::max(longest_, since_.elapsed()); }

private:
  QTimer timer_;
  QElapsedTimer since_;
  qint64 longest_ = 0;
};

// Runs the event loop until `answered` holds or `limit` has passed; true when it held.
bool waitFor(const std::function<bool()> &answered, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  while (!answered() && clock.elapsed() < limit.count())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return answered();
}

std::optional<KeychainError::Kind> kindOf(const std::exception_ptr &failure) {
  if (!failure)
    return std::nullopt;
  try {
    std::rethrow_exception(failure);
  } catch (const KeychainError &error) {
    return error.kind;
  } catch (...) {
    return KeychainError::Kind::unexpectedStatus;
  }
}

std::string textOf(const std::exception_ptr &failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception &error) {
    return error.what();
  }
}

// The settings store over the real Secret Service store, with short limits.
struct Keys {
  explicit Keys(KeyringLimits limits) : store(limits) {}
  SecretServiceStore store;
  KeychainManager keychain{store};
  UserDefaults defaults;
  SettingsStore settings{defaults, keychain};
};

// What the window asks of the keyring; `done` gets the failure's kind. The call must return at once.
using Outcome = std::optional<KeychainError::Kind>;
struct Press {
  const char *description;
  std::function<void(SettingsStore &, std::function<void(Outcome)>)> start;
};

const Press kPresses[] = {
    {"loading the keys",
     [](SettingsStore &settings, std::function<void(Outcome)> done) {
       settings.loadSecrets([&settings, done] { done(settings.loadFailure()); });
     }},
    {"Save API Keys",
     [](SettingsStore &settings, std::function<void(Outcome)> done) {
       settings.saveSecrets([done](std::exception_ptr failure) { done(kindOf(failure)); });
     }},
    {"Unlock Keyring",
     [](SettingsStore &settings, std::function<void(Outcome)> done) {
       settings.unlockAndReload([done](std::exception_ptr failure) { done(kindOf(failure)); });
     }},
};

TEST(KeyringWaits, AKeyringThatNeverAnswersHoldsNoWindowAndIsToldInTime) {
  FakeKeyring fake(Keyring::silent);
  ASSERT_TRUE(fake.registered);
  Keys keys({.answer = 300ms, .prompt = 1000ms});
  for (const Press &press : kPresses) {
    SCOPED_TRACE(press.description);
    const Heartbeat heartbeat;
    std::optional<Outcome> answer;
    QElapsedTimer call;
    call.start();
    press.start(keys.settings, [&](Outcome outcome) { answer = outcome; });
    EXPECT_LT(call.elapsed(), 500) << "the press waited for the keyring on the window's thread";
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }, 3s)) << "no answer within three seconds";
    EXPECT_LT(heartbeat.longestGapMs(), 1000) << "the window's thread was held";
    EXPECT_EQ(*answer, KeychainError::Kind::timedOut);
  }
  EXPECT_EQ(keys.settings.loadFailure(), KeychainError::Kind::timedOut);
  EXPECT_EQ(keys.settings.keychainStatus().message,
            "Keychain load failed: The keyring service did not answer in time; restart it, for example GNOME Keyring, "
            "and try again.");
}

TEST(KeyringWaits, ALockedKeyringShowsOnePromptForEveryPressAndItEndsInTime) {
  struct Case {
    const char *description;
    Keyring keyring;
    KeychainError::Kind failure;
    std::string sentence;
    int dismissals; // prompts this program took back at the service
  };
  const Case cases[] = {
      {"a prompt nobody answers is taken back at its limit", Keyring::promptNeverCompletes,
       KeychainError::Kind::promptExpired, "prompt had no answer in time", 1},
      {"a prompt its prompter closes may not be the user's doing", Keyring::promptClosedByPrompter,
       KeychainError::Kind::cancelled, "prompt was closed or could not be shown", 0},
  };
  // One fake for every case: the owner of the service's name stays the same for QtKeychain's library,
  // which keeps its connection to the service for the life of the process.
  FakeKeyring fake(Keyring::promptNeverCompletes);
  ASSERT_TRUE(fake.registered);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    fake.service.keyring = c.keyring;
    fake.service.prompts = 0;
    fake.service.dismissals = 0;
    Keys keys({.answer = 1000ms, .prompt = 500ms});
    bool loaded = false;
    keys.settings.loadSecrets([&] { loaded = true; });
    ASSERT_TRUE(waitFor([&] { return loaded; }, 3s));
    ASSERT_EQ(keys.settings.loadFailure(), KeychainError::Kind::locked) << keys.settings.keychainStatus().message;

    // Save pressed three times while the first prompt is up.
    const Heartbeat heartbeat;
    std::vector<std::exception_ptr> answers;
    for (int press = 0; press < 3; ++press)
      keys.settings.saveSecrets([&](std::exception_ptr failure) { answers.push_back(failure); });
    ASSERT_TRUE(waitFor([&] { return answers.size() == 3; }, 3s)) << answers.size() << " of 3 presses answered";
    EXPECT_LT(heartbeat.longestGapMs(), 1000) << "the window's thread was held";
    EXPECT_EQ(fake.service.prompts.load(), 1) << "one prompt for every press";
    // The withdrawal goes out as the presses are answered; it reaches the fake's thread a moment later.
    waitFor([&] { return fake.service.dismissals.load() >= c.dismissals; }, 1s);
    EXPECT_EQ(fake.service.dismissals.load(), c.dismissals);
    for (const std::exception_ptr &answer : answers) {
      EXPECT_EQ(kindOf(answer), c.failure);
      const std::string text = answer ? textOf(answer) : std::string();
      EXPECT_NE(text.find(c.sentence), std::string::npos) << text;
      EXPECT_NE(text.find("Unlock the keyring in its own manager"), std::string::npos) << text;
    }
    // The prompt is over: the next press asks again, once.
    std::optional<std::exception_ptr> again;
    keys.settings.saveSecrets([&](std::exception_ptr failure) { again = failure; });
    ASSERT_TRUE(waitFor([&] { return again.has_value(); }, 3s));
    EXPECT_EQ(fake.service.prompts.load(), 2);
    waitFor([&] { return fake.service.dismissals.load() >= 2 * c.dismissals; }, 1s);
    EXPECT_EQ(fake.service.dismissals.load(), 2 * c.dismissals) << "the second prompt is withdrawn as the first";
  }
}

} // namespace
} // namespace lv
