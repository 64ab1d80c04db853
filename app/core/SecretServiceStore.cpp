// The secret store of the desktop session: items in the Secret Service, reached through QtKeychain.
#include "app/core/SecretServiceStore.hpp"

#include "core/foundation/Text.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <QEventLoop>
#include <QString>

#include <qt6keychain/keychain.h>

namespace lv {

namespace {

QString qtText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

const QString kSecretServiceName = QLatin1String("org.freedesktop.secrets");
const QString kSecretServicePath = QLatin1String("/org/freedesktop/secrets");
const QString kSecretServiceInterface = QLatin1String("org.freedesktop.Secret.Service");

// Calls a method of the Secret Service without waiting; `answered` runs once with the reply or the error.
void callSecretService(const QString &method, const QList<QVariant> &arguments,
                       std::function<void(const QDBusMessage &reply)> answered) {
  QDBusMessage call = QDBusMessage::createMethodCall(kSecretServiceName, kSecretServicePath, kSecretServiceInterface, method);
  call.setArguments(arguments);
  auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [answered = std::move(answered)](QDBusPendingCallWatcher *finished) {
                     finished->deleteLater();
                     answered(finished->reply());
                   });
}

bool isAnswer(const QDBusMessage &reply, qsizetype arguments) {
  return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == arguments;
}

std::exception_ptr failureOf(const QKeychain::Job &job) {
  return std::make_exception_ptr(
      keyringFailure(static_cast<int>(job.error()), job.errorString().toStdString(), sessionKeyringState()));
}

// Starts a job that deletes itself once it has reported; `finished` runs with the job once, from the
// event loop. The job never keeps a plaintext copy.
template <class Job, class Finished> void startJob(Job *job, std::string_view account, Finished finished) {
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  job->setKey(qtText(account));
  QObject::connect(job, &QKeychain::Job::finished, job, [job, finished = std::move(finished)] { finished(*job); });
  job->start();
}

// The outcome of a read job, as the blocking and the asynchronous form report it.
void reportRead(const QKeychain::ReadPasswordJob &job, const SecretReadDone &done) {
  if (job.error() == QKeychain::EntryNotFound) {
    // A locked keyring whose unlock prompt was dismissed hides its items: not found is not known then.
    if (sessionKeyringState().defaultCollectionLocked)
      done(std::nullopt, std::make_exception_ptr(KeychainError::locked()));
    else
      done(std::nullopt, nullptr);
    return;
  }
  if (job.error() != QKeychain::NoError) {
    done(std::nullopt, failureOf(job));
    return;
  }
  const QByteArray bytes = job.binaryData();
  done(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())), nullptr);
}

// The blocking forms: the answer of an asynchronous call, waited for in a local event loop.
class AnswerWait {
public:
  void finish(std::exception_ptr error) {
    failure_ = std::move(error);
    finished_ = true;
    loop_.quit();
  }
  // Returns once finish() ran; rethrows what it was given.
  void wait() {
    if (!finished_)
      loop_.exec(QEventLoop::ExcludeUserInputEvents);
    if (failure_)
      std::rethrow_exception(failure_);
  }

private:
  QEventLoop loop_;
  bool finished_ = false;
  std::exception_ptr failure_;
};

} // namespace

KeyringState sessionKeyringState() {
  KeyringState state;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr) {
    state.serviceAvailable = false;
    return state;
  }
  const QDBusReply<bool> running = bus.interface()->isServiceRegistered(kSecretServiceName);
  if (!running.isValid() || !running.value()) {
    const QDBusReply<QStringList> startable = bus.interface()->activatableServiceNames();
    state.serviceAvailable = startable.isValid() && startable.value().contains(kSecretServiceName);
    if (!state.serviceAvailable)
      return state;
  }
  QDBusMessage ask = QDBusMessage::createMethodCall(kSecretServiceName, QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                                                    QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  ask << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
  const QDBusMessage answer = bus.call(ask, QDBus::Block, 2000);
  if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) {
    state.defaultCollectionExists = false;
    return state;
  }
  state.defaultCollectionLocked = answer.arguments().constFirst().value<QDBusVariant>().variant().toBool();
  return state;
}

KeychainError keyringFailure(int code, const std::string &detail, const KeyringState &state) {
  if (!state.serviceAvailable || code == QKeychain::NoBackendAvailable)
    return KeychainError::unavailable();
  if (code == QKeychain::AccessDenied)
    return KeychainError::locked();
  if (code == QKeychain::AccessDeniedByUser)
    return KeychainError::refused();
  if (code == QKeychain::OtherError) {
    const QString text = QString::fromStdString(detail);
    if (!state.defaultCollectionExists || text.contains(QStringLiteral("cancel"), Qt::CaseInsensitive) ||
        text.contains(QStringLiteral("dismiss"), Qt::CaseInsensitive))
      return KeychainError::cancelled();
  }
  return KeychainError::unexpectedStatus(static_cast<std::int32_t>(code), detail);
}

SecretServiceStore::SecretServiceStore() : SecretServiceStore(&SecretServicePrompt::show) {}

SecretServiceStore::SecretServiceStore(SecretPromptHandler prompt) : prompt_(std::move(prompt)) {}

void SecretServiceStore::startUnlock(SecretChangeDone done) {
  if (!sessionKeyringState().serviceAvailable) {
    done(std::make_exception_ptr(KeychainError::unavailable()));
    return;
  }
  const auto locked = [] { return std::make_exception_ptr(KeychainError::locked()); };
  callSecretService(QStringLiteral("ReadAlias"), {QStringLiteral("default")},
                    [prompt = prompt_, done, locked](const QDBusMessage &alias) {
    if (!isAnswer(alias, 1)) {
      done(locked());
      return;
    }
    const QDBusObjectPath collection = alias.arguments().constFirst().value<QDBusObjectPath>();
    // No default collection yet: there is nothing to unlock, and the next write makes one.
    if (collection.path() == QLatin1String("/")) {
      done(nullptr);
      return;
    }
    const QList<QDBusObjectPath> objects{collection};
    callSecretService(QStringLiteral("Unlock"), {QVariant::fromValue(objects)},
                      [prompt, done, locked](const QDBusMessage &unlock) {
                        if (!isAnswer(unlock, 2)) {
                          done(locked());
                          return;
                        }
                        const QString promptPath = unlock.arguments().at(1).value<QDBusObjectPath>().path();
                        // "/": unlocked without asking anyone.
                        if (promptPath == QLatin1String("/")) {
                          done(nullptr);
                          return;
                        }
                        prompt(promptPath, [done, locked](PromptOutcome outcome) {
                          switch (outcome) {
                          case PromptOutcome::completed:
                            done(nullptr);
                            return;
                          case PromptOutcome::dismissed:
                            done(std::make_exception_ptr(KeychainError::cancelled()));
                            return;
                          case PromptOutcome::notShown:
                            done(locked());
                            return;
                          }
                        });
                      });
  });
}

void SecretServiceStore::startRead(std::string service, std::string account, SecretReadDone done) {
  startJob(new QKeychain::ReadPasswordJob(qtText(service)), account,
           [done = std::move(done)](const QKeychain::ReadPasswordJob &job) { reportRead(job, done); });
}

void SecretServiceStore::startWrite(std::string service, std::string account, std::string bytes, SecretChangeDone done) {
  auto *job = new QKeychain::WritePasswordJob(qtText(service));
  // Text stays readable as text in the keyring; other bytes go through QtKeychain's binary form unchanged.
  if (isValidUtf8(bytes))
    job->setTextData(qtText(bytes));
  else
    job->setBinaryData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  startJob(job, account, [done = std::move(done)](const QKeychain::WritePasswordJob &finished) {
    done(finished.error() == QKeychain::NoError ? nullptr : failureOf(finished));
  });
}

void SecretServiceStore::startRemove(std::string service, std::string account, SecretChangeDone done) {
  startJob(new QKeychain::DeletePasswordJob(qtText(service)), account,
           [done = std::move(done)](const QKeychain::DeletePasswordJob &job) {
             const bool removed = job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
             done(removed ? nullptr : failureOf(job));
           });
}

std::optional<std::string> SecretServiceStore::read(std::string_view service, std::string_view account) {
  AnswerWait answer;
  std::optional<std::string> bytes;
  startRead(std::string(service), std::string(account), [&](std::optional<std::string> value, std::exception_ptr failure) {
    bytes = std::move(value);
    answer.finish(std::move(failure));
  });
  answer.wait();
  return bytes;
}

void SecretServiceStore::write(std::string_view service, std::string_view account, std::string_view bytes) {
  AnswerWait answer;
  startWrite(std::string(service), std::string(account), std::string(bytes),
             [&](std::exception_ptr failure) { answer.finish(std::move(failure)); });
  answer.wait();
}

void SecretServiceStore::remove(std::string_view service, std::string_view account) {
  AnswerWait answer;
  startRemove(std::string(service), std::string(account), [&](std::exception_ptr failure) { answer.finish(std::move(failure)); });
  answer.wait();
}

} // namespace lv
