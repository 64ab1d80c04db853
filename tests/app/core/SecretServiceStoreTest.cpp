// Against the session's real Secret Service: items written, replaced, read back and removed, never in plaintext.
//
// Runs under the test script's private session bus and throw-away keyring. Set LV_NO_SECRET_SERVICE=1
// to skip it where no Secret Service can run; anywhere else an unreachable service fails the test.
#include "app/core/SecretServiceStore.hpp"

#include "core/foundation/Ids.hpp"
#include "core/settings/KeychainManager.hpp"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QMap>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lv {
namespace {

using Attributes = QMap<QString, QString>;

// How many items the Secret Service itself holds for the service and account (unlocked or locked).
int itemsInSecretService(const std::string &service, const std::string &account) {
  qDBusRegisterMetaType<Attributes>();
  QDBusInterface secrets("org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                         QDBusConnection::sessionBus());
  const Attributes attributes{{"server", QString::fromStdString(service)}, {"user", QString::fromStdString(account)}};
  const QDBusMessage reply = secrets.call("SearchItems", QVariant::fromValue(attributes));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
    ADD_FAILURE() << "SearchItems failed: " << reply.errorMessage().toStdString();
    return -1;
  }
  int count = 0;
  for (const QVariant &argument : reply.arguments())
    count += static_cast<int>(qdbus_cast<QList<QDBusObjectPath>>(argument.value<QDBusArgument>()).size());
  return count;
}

// A call to the session's Secret Service, waited for.
QDBusMessage callSecrets(const QString &path, const QString &interface, const QString &method, const QList<QVariant> &arguments) {
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.secrets", path, interface, method);
  call.setArguments(arguments);
  return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
}

QString defaultCollection() {
  const QDBusMessage alias = callSecrets("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
                                         {QStringLiteral("default")});
  return alias.type() == QDBusMessage::ReplyMessage ? alias.arguments().value(0).value<QDBusObjectPath>().path()
                                                    : QString();
}

// Locks the default collection as a user's "Lock" in a keyring manager does; true when it is locked now.
bool lockDefaultCollection() {
  const QList<QDBusObjectPath> objects{QDBusObjectPath(defaultCollection())};
  callSecrets("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock", {QVariant::fromValue(objects)});
  return sessionKeyringState().defaultCollectionLocked;
}

// What a user typing the password into the desktop's prompt achieves, through GNOME Keyring's own
// interface for it: the test script's keyring opens with "pass". True when it is unlocked now.
bool unlockWithPassword() {
  const QDBusMessage session = callSecrets("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
                                           {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
  if (session.type() != QDBusMessage::ReplyMessage || session.arguments().size() != 2)
    return false;
  QDBusArgument secret;
  secret.beginStructure();
  secret << session.arguments().at(1).value<QDBusObjectPath>() << QByteArray() << QByteArray("pass")
         << QStringLiteral("text/plain");
  secret.endStructure();
  callSecrets("/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
              "UnlockWithMasterPassword", {QVariant::fromValue(QDBusObjectPath(defaultCollection())), QVariant::fromValue(secret)});
  return !sessionKeyringState().defaultCollectionLocked;
}

// What the session's keyring said, as the user is told it; the codes are QtKeychain's.
TEST(KeyringFailure, NamesTheCauseTheUserCanMend) {
  struct Case {
    const char *description;
    int code;
    std::string detail;
    KeyringState state;
    KeychainError::Kind kind;
  };
  const KeyringState running{};
  const KeyringState absent{.serviceAvailable = false};
  const KeyringState silent{.serviceAnswered = false};
  const KeyringState noKeyring{.defaultCollectionExists = false};
  const KeyringState locked{.defaultCollectionLocked = true};
  const Case cases[] = {
      {"no Secret Service on the bus", 7, "The name org.freedesktop.secrets was not provided", absent,
       KeychainError::Kind::unavailable},
      {"a service that did not answer", 7, "Did not receive a reply", silent, KeychainError::Kind::timedOut},
      {"no backend at all", 5, "", running, KeychainError::Kind::unavailable},
      {"the unlock prompt cancelled", 4, "Cannot create an item in a locked collection", locked,
       KeychainError::Kind::locked},
      {"refused by the user", 3, "", running, KeychainError::Kind::refused},
      {"the prompt for a new keyring cancelled", 7, "", noKeyring, KeychainError::Kind::cancelled},
      {"a prompt dismissed, as the text says", 7, "The prompt was dismissed", running, KeychainError::Kind::cancelled},
      {"anything else keeps its status", 7, "Something else", running, KeychainError::Kind::unexpectedStatus},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const KeychainError error = keyringFailure(c.code, c.detail, c.state);
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_EQ(std::string(error.what()).find(c.detail.empty() ? "\x01" : c.detail), std::string::npos)
        << "the keyring's own text stays out of the sentence";
  }
}

class SecretServiceStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (qgetenv("LV_NO_SECRET_SERVICE") == "1")
      GTEST_SKIP() << "LV_NO_SECRET_SERVICE=1: the real Secret Service is not tried.";
    // A service of its own, so a run on a desktop never touches the program's real items.
    service = "Lumbrevault-test-" + uuidLower();
  }

  void TearDown() override {
    for (const auto &account : accounts) {
      try {
        store.remove(service, account);
      } catch (const KeychainError &) {
      }
    }
  }

  // Fails the test loudly when the service cannot be reached or its keyring does not take items.
  void expectReachable() {
    try {
      store.write(service, "probe", "probe");
      store.remove(service, "probe");
    } catch (const KeychainError &error) {
      FAIL() << "The Secret Service is not reachable (QtKeychain error " << error.status << ": " << error.detail
             << "). Run the tests under dbus-run-session with an unlocked keyring (scripts/run-tests.sh), "
                "or set LV_NO_SECRET_SERVICE=1 to skip this test.";
    }
  }

  SecretServiceStore store;
  KeychainManager keychain{store};
  std::string service;
  std::vector<std::string> accounts{"probe", "OpenAI", "FRED", "Broken"};
};

TEST_F(SecretServiceStoreTest, KeepsItemsInTheSecretService) {
  expectReachable();
  if (HasFatalFailure())
    return;
  const std::string first = "sk-" + uuidLower();
  const std::string second = "sk-" + uuidLower();

  struct Step {
    const char *description;
    std::function<void()> act;
    std::optional<std::string> openAI; // what a load then returns
    int itemsHeld;                     // items the Secret Service holds for the account
  };
  const Step steps[] = {
      {"nothing stored yet", [] {}, std::nullopt, 0},
      {"first save creates the item", [&] { keychain.save(first, service, "OpenAI"); }, first, 1},
      {"second save replaces it in place", [&] { keychain.save(second, service, "OpenAI"); }, second, 1},
      {"a blank key is a key", [&] { keychain.save(" ", service, "OpenAI"); }, " ", 1},
      {"delete removes it", [&] { keychain.remove(service, "OpenAI"); }, std::nullopt, 0},
      {"deleting a missing item succeeds", [&] { keychain.remove(service, "OpenAI"); }, std::nullopt, 0},
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(step.description);
    ASSERT_NO_THROW(step.act());
    EXPECT_EQ(keychain.load(service, "OpenAI"), step.openAI);
    EXPECT_EQ(itemsInSecretService(service, "OpenAI"), step.itemsHeld);
  }
  // Accounts are separate items of one service.
  keychain.save("fred-" + uuidLower(), service, "FRED");
  EXPECT_EQ(keychain.load(service, "OpenAI"), std::nullopt);
  EXPECT_EQ(itemsInSecretService(service, "FRED"), 1);
}

TEST_F(SecretServiceStoreTest, BytesThatAreNotTextFailTheLoad) {
  expectReachable();
  if (HasFatalFailure())
    return;
  const std::string bytes("\xff\x00\xfe", 3);
  store.write(service, "Broken", bytes);
  EXPECT_EQ(store.read(service, "Broken"), bytes);
  try {
    keychain.load(service, "Broken");
    ADD_FAILURE() << "bytes that are not UTF-8 loaded as a key";
  } catch (const KeychainError &error) {
    EXPECT_EQ(error.kind, KeychainError::Kind::invalidData);
  }
}

TEST_F(SecretServiceStoreTest, AsynchronousCallsAnswerThroughTheEventLoop) {
  expectReachable();
  if (HasFatalFailure())
    return;
  const std::string key = "sk-" + uuidLower();
  // Each call returns before its answer; the answer comes from the event loop, once.
  const auto answered = [](int &count) {
    QElapsedTimer clock;
    clock.start();
    while (count == 0 && clock.elapsed() < 20000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return count == 1;
  };
  int writes = 0;
  std::exception_ptr writeFailure;
  store.startWrite(service, "OpenAI", key, [&](std::exception_ptr failure) {
    ++writes;
    writeFailure = failure;
  });
  EXPECT_EQ(writes, 0);
  ASSERT_TRUE(answered(writes));
  EXPECT_FALSE(writeFailure);

  int reads = 0;
  std::optional<std::string> read;
  keychain.startLoad(service, "OpenAI", [&](std::optional<std::string> bytes, std::exception_ptr failure) {
    ++reads;
    read = failure ? std::optional<std::string>("failed") : bytes;
  });
  EXPECT_EQ(reads, 0);
  ASSERT_TRUE(answered(reads));
  EXPECT_EQ(read, key);

  int removes = 0;
  store.startRemove(service, "OpenAI", [&](std::exception_ptr failure) { removes += failure ? 10 : 1; });
  ASSERT_TRUE(answered(removes));
  EXPECT_EQ(itemsInSecretService(service, "OpenAI"), 0);
}

TEST_F(SecretServiceStoreTest, ALockedKeyringIsAskedToUnlockAndItsPromptDecides) {
  expectReachable();
  if (HasFatalFailure())
    return;
  const std::string key = "sk-" + uuidLower();
  store.write(service, "OpenAI", key);
  struct Case {
    const char *description;
    PromptOutcome outcome; // how the user answers the prompt
    std::optional<KeychainError::Kind> failure;
    bool lockedAfter;
  };
  const Case cases[] = {
      {"the password given in the prompt", PromptOutcome::completed, std::nullopt, false},
      {"the prompt dismissed", PromptOutcome::dismissed, KeychainError::Kind::cancelled, true},
      {"no prompter to show it", PromptOutcome::notShown, KeychainError::Kind::cancelled, true},
      {"no answer in time", PromptOutcome::timedOut, KeychainError::Kind::promptExpired, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    ASSERT_TRUE(lockDefaultCollection()) << "the test keyring could not be locked";
    QStringList prompts;
    // Stands in for the desktop's prompter, which no headless session has; the prompt is the service's own.
    SecretServiceStore asked([&](const QString &path, std::function<void(PromptOutcome)> done) {
      prompts.append(path);
      if (c.outcome == PromptOutcome::completed)
        unlockWithPassword();
      done(c.outcome);
    });
    int answers = 0;
    std::optional<KeychainError::Kind> failure;
    asked.startUnlock([&](std::exception_ptr error) {
      ++answers;
      if (!error)
        return;
      try {
        std::rethrow_exception(error);
      } catch (const KeychainError &keychainError) {
        failure = keychainError.kind;
      }
    });
    QElapsedTimer clock;
    clock.start();
    while (answers == 0 && clock.elapsed() < 20000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(answers, 1);
    ASSERT_EQ(prompts.size(), 1) << "a locked keyring asks through a prompt of the service";
    EXPECT_TRUE(prompts.first().startsWith("/org/freedesktop/secrets/prompt/")) << prompts.first().toStdString();
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(sessionKeyringState().defaultCollectionLocked, c.lockedAfter);
    if (c.lockedAfter) {
      ASSERT_TRUE(unlockWithPassword()) << "the test keyring stays locked";
    }
    EXPECT_EQ(store.read(service, "OpenAI"), key) << "the item is there once unlocked";
  }
  // An unlocked keyring needs no prompt.
  int answers = 0;
  SecretServiceStore unprompted([&](const QString &, std::function<void(PromptOutcome)>) { ADD_FAILURE() << "prompted"; });
  unprompted.startUnlock([&](std::exception_ptr error) { answers += error ? 10 : 1; });
  QElapsedTimer clock;
  clock.start();
  while (answers == 0 && clock.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(answers, 1);
}

} // namespace
} // namespace lv
