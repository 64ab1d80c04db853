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
#include <QTimer>

#include <memory>
#include <optional>
#include <utility>

#include <qt6keychain/keychain.h>

namespace lv {

namespace {

QString qtText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

const QString kSecretServiceName = QLatin1String("org.freedesktop.secrets");
const QString kSecretServicePath = QLatin1String("/org/freedesktop/secrets");
const QString kSecretServiceInterface = QLatin1String("org.freedesktop.Secret.Service");

using Answered = std::function<void(const QDBusMessage &reply)>;

// Calls a method without waiting; `answered` runs once, from the event loop, with the reply or the
// error, at the latest once `limit` has passed.
void callAsync(const QString &service, const QString &path, const QString &interface, const QString &method,
               const QList<QVariant> &arguments, std::chrono::milliseconds limit, Answered answered) {
  QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
  call.setArguments(arguments);
  auto *watcher =
      new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, static_cast<int>(limit.count())));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [answered = std::move(answered)](QDBusPendingCallWatcher *finished) {
                     finished->deleteLater();
                     answered(finished->reply());
                   });
}

void callSecretService(const QString &method, const QList<QVariant> &arguments, std::chrono::milliseconds limit,
                       Answered answered) {
  callAsync(kSecretServiceName, kSecretServicePath, kSecretServiceInterface, method, arguments, limit,
            std::move(answered));
}

void callBus(const QString &method, const QList<QVariant> &arguments, std::chrono::milliseconds limit, Answered answered) {
  callAsync(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), method, arguments, limit, std::move(answered));
}

bool isAnswer(const QDBusMessage &reply, qsizetype arguments) {
  return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == arguments;
}

// The call got no answer in time, as opposed to an answer that is an error.
bool isSilence(const QDBusMessage &reply) {
  if (reply.type() != QDBusMessage::ErrorMessage)
    return false;
  const QDBusError::ErrorType type = QDBusError(reply).type();
  return type == QDBusError::NoReply || type == QDBusError::Timeout || type == QDBusError::TimedOut;
}

void askCollectionLock(std::chrono::milliseconds limit, KeyringState state, const std::function<void(KeyringState)> &done) {
  callAsync(kSecretServiceName, QStringLiteral("/org/freedesktop/secrets/aliases/default"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
            {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")}, limit,
            [state, done](const QDBusMessage &answer) mutable {
              if (isSilence(answer))
                state.serviceAnswered = false;
              else if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
                state.defaultCollectionExists = false;
              else
                state.defaultCollectionLocked = answer.arguments().constFirst().value<QDBusVariant>().variant().toBool();
              done(state);
            });
}

// Runs `expired` when the job has not finished within `limit`, else `finished` with the job; one of
// them, once, from the event loop. The job deletes itself once it has reported (a job past its limit
// when the service answers at last) and never keeps a plaintext copy.
template <class Job, class Finished>
void startJob(Job *job, std::string_view account, std::chrono::milliseconds limit, Finished finished,
              std::function<void()> expired) {
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  job->setKey(qtText(account));
  auto settled = std::make_shared<bool>(false);
  QObject::connect(job, &QKeychain::Job::finished, job, [job, settled, finished = std::move(finished)] {
    if (std::exchange(*settled, true))
      return;
    finished(*job);
  });
  QTimer::singleShot(limit, job, [settled, expired = std::move(expired)] {
    if (std::exchange(*settled, true))
      return;
    expired();
  });
  job->start();
}

// A job's failure as keyringFailure names it, with the keyring as it is after the failure.
void reportFailure(const QKeychain::Job &job, std::chrono::milliseconds limit, std::function<void(std::exception_ptr)> done) {
  const int code = static_cast<int>(job.error());
  std::string detail = job.errorString().toStdString();
  startKeyringState(limit, [code, detail = std::move(detail), done = std::move(done)](const KeyringState &state) {
    done(std::make_exception_ptr(keyringFailure(code, detail, state)));
  });
}

// The outcome of a read job; `before` is the keyring as it was when the read started.
void reportRead(const QKeychain::ReadPasswordJob &job, const KeyringState &before, std::chrono::milliseconds limit,
                const SecretReadDone &done) {
  if (job.error() == QKeychain::EntryNotFound) {
    // A locked keyring whose unlock prompt was dismissed hides its items: not found is not known then.
    if (before.defaultCollectionLocked)
      done(std::nullopt, std::make_exception_ptr(KeychainError::locked()));
    else
      done(std::nullopt, nullptr);
    return;
  }
  if (job.error() != QKeychain::NoError) {
    reportFailure(job, limit, [done](std::exception_ptr failure) { done(std::nullopt, std::move(failure)); });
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

void startKeyringState(std::chrono::milliseconds limit, std::function<void(KeyringState)> done) {
  KeyringState state;
  if (!QDBusConnection::sessionBus().isConnected()) {
    state.serviceAvailable = false;
    done(state);
    return;
  }
  callBus(QStringLiteral("NameHasOwner"), {kSecretServiceName}, limit, [limit, state, done](const QDBusMessage &owned) mutable {
    if (isAnswer(owned, 1) && owned.arguments().constFirst().toBool()) {
      askCollectionLock(limit, state, done);
      return;
    }
    // Not running: the bus may start it on the first call.
    callBus(QStringLiteral("ListActivatableNames"), {}, limit, [limit, state, done](const QDBusMessage &names) mutable {
      state.serviceAvailable = isAnswer(names, 1) && names.arguments().constFirst().toStringList().contains(kSecretServiceName);
      if (!state.serviceAvailable) {
        done(state);
        return;
      }
      askCollectionLock(limit, state, done);
    });
  });
}

KeyringState sessionKeyringState() {
  QEventLoop loop;
  std::optional<KeyringState> state;
  startKeyringState(KeyringLimits{}.answer, [&](KeyringState answer) {
    state = answer;
    loop.quit();
  });
  if (!state)
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  return *state;
}

KeychainError keyringFailure(int code, const std::string &detail, const KeyringState &state) {
  if (!state.serviceAvailable || code == QKeychain::NoBackendAvailable)
    return KeychainError::unavailable();
  if (!state.serviceAnswered)
    return KeychainError::timedOut();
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

SecretServiceStore::SecretServiceStore() : SecretServiceStore(KeyringLimits{}) {}

SecretServiceStore::SecretServiceStore(KeyringLimits limits)
    : SecretServiceStore(
          [limit = limits.prompt](const QString &path, std::function<void(PromptOutcome)> done) {
            SecretServicePrompt::show(path, std::move(done), limit);
          },
          limits) {}

SecretServiceStore::SecretServiceStore(SecretPromptHandler prompt, KeyringLimits limits)
    : prompt_(std::move(prompt)), limits_(limits) {}

void SecretServiceStore::startUnlock(SecretChangeDone done) {
  // One prompt at a time: a second ask waits for the first one's answer.
  const bool underWay = !unlock_->waiting.empty();
  unlock_->waiting.push_back(std::move(done));
  if (underWay)
    return;
  const auto finish = [pending = unlock_](std::exception_ptr failure) {
    const std::vector<SecretChangeDone> waiting = std::exchange(pending->waiting, {});
    for (const SecretChangeDone &each : waiting)
      each(failure);
  };
  const auto silentOr = [](const QDBusMessage &reply, KeychainError otherwise) {
    return std::make_exception_ptr(isSilence(reply) ? KeychainError::timedOut() : std::move(otherwise));
  };
  const KeyringLimits limits = limits_;
  startKeyringState(limits.answer, [prompt = prompt_, limits, finish, silentOr](const KeyringState &state) {
    if (!state.serviceAvailable) {
      finish(std::make_exception_ptr(KeychainError::unavailable()));
      return;
    }
    if (!state.serviceAnswered) {
      finish(std::make_exception_ptr(KeychainError::timedOut()));
      return;
    }
    callSecretService(QStringLiteral("ReadAlias"), {QStringLiteral("default")}, limits.answer,
                      [prompt, limits, finish, silentOr](const QDBusMessage &alias) {
      if (!isAnswer(alias, 1)) {
        finish(silentOr(alias, KeychainError::locked()));
        return;
      }
      const QDBusObjectPath collection = alias.arguments().constFirst().value<QDBusObjectPath>();
      // No default collection yet: there is nothing to unlock, and the next write makes one.
      if (collection.path() == QLatin1String("/")) {
        finish(nullptr);
        return;
      }
      const QList<QDBusObjectPath> objects{collection};
      callSecretService(QStringLiteral("Unlock"), {QVariant::fromValue(objects)}, limits.answer,
                        [prompt, finish, silentOr](const QDBusMessage &unlock) {
                          if (!isAnswer(unlock, 2)) {
                            finish(silentOr(unlock, KeychainError::locked()));
                            return;
                          }
                          const QString promptPath = unlock.arguments().at(1).value<QDBusObjectPath>().path();
                          // "/": unlocked without asking anyone.
                          if (promptPath == QLatin1String("/")) {
                            finish(nullptr);
                            return;
                          }
                          prompt(promptPath, [finish](PromptOutcome outcome) {
                            switch (outcome) {
                            case PromptOutcome::completed:
                              finish(nullptr);
                              return;
                            // Closed by the user, or by a prompter with nowhere to show it: either may be so.
                            case PromptOutcome::dismissed:
                            case PromptOutcome::notShown:
                              finish(std::make_exception_ptr(KeychainError::cancelled()));
                              return;
                            case PromptOutcome::timedOut:
                              finish(std::make_exception_ptr(KeychainError::promptExpired()));
                              return;
                            }
                          });
                        });
    });
  });
}

// Each item call first asks whether the service answers at all, so a silent one is told within the
// answer limit; the job itself may carry a prompt of the keyring's own and has the prompt limit too.
void SecretServiceStore::startRead(std::string service, std::string account, SecretReadDone done) {
  const KeyringLimits limits = limits_;
  startKeyringState(limits.answer, [limits, service = std::move(service), account = std::move(account),
                                    done = std::move(done)](const KeyringState &before) {
    if (!before.serviceAvailable || !before.serviceAnswered) {
      done(std::nullopt, std::make_exception_ptr(keyringFailure(QKeychain::OtherError, {}, before)));
      return;
    }
    startJob(
        new QKeychain::ReadPasswordJob(qtText(service)), account, limits.answer + limits.prompt,
        [before, limits, done](const QKeychain::ReadPasswordJob &job) { reportRead(job, before, limits.answer, done); },
        [done] { done(std::nullopt, std::make_exception_ptr(KeychainError::timedOut())); });
  });
}

void SecretServiceStore::startWrite(std::string service, std::string account, std::string bytes, SecretChangeDone done) {
  const KeyringLimits limits = limits_;
  startKeyringState(limits.answer, [limits, service = std::move(service), account = std::move(account),
                                    bytes = std::move(bytes), done = std::move(done)](const KeyringState &before) {
    if (!before.serviceAvailable || !before.serviceAnswered) {
      done(std::make_exception_ptr(keyringFailure(QKeychain::OtherError, {}, before)));
      return;
    }
    auto *job = new QKeychain::WritePasswordJob(qtText(service));
    // Text stays readable as text in the keyring; other bytes go through QtKeychain's binary form unchanged.
    if (isValidUtf8(bytes))
      job->setTextData(qtText(bytes));
    else
      job->setBinaryData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    startJob(
        job, account, limits.answer + limits.prompt,
        [limits, done](const QKeychain::WritePasswordJob &finished) {
          if (finished.error() == QKeychain::NoError)
            done(nullptr);
          else
            reportFailure(finished, limits.answer, done);
        },
        [done] { done(std::make_exception_ptr(KeychainError::timedOut())); });
  });
}

void SecretServiceStore::startRemove(std::string service, std::string account, SecretChangeDone done) {
  const KeyringLimits limits = limits_;
  startKeyringState(limits.answer, [limits, service = std::move(service), account = std::move(account),
                                    done = std::move(done)](const KeyringState &before) {
    if (!before.serviceAvailable || !before.serviceAnswered) {
      done(std::make_exception_ptr(keyringFailure(QKeychain::OtherError, {}, before)));
      return;
    }
    startJob(
        new QKeychain::DeletePasswordJob(qtText(service)), account, limits.answer + limits.prompt,
        [limits, done](const QKeychain::DeletePasswordJob &job) {
          if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound)
            done(nullptr);
          else
            reportFailure(job, limits.answer, done);
        },
        [done] { done(std::make_exception_ptr(KeychainError::timedOut())); });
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

void SecretServiceStore::startLockState(std::function<void(std::optional<bool>)> done) {
  startKeyringState(limits_.answer, [done = std::move(done)](const KeyringState &state) {
    // A keyring that is not there or did not answer says nothing about a lock.
    if (!state.serviceAvailable || !state.serviceAnswered || !state.defaultCollectionExists) {
      done(std::nullopt);
      return;
    }
    done(state.defaultCollectionLocked);
  });
}

} // namespace lv
