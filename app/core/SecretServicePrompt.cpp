// One prompt of the Secret Service, shown by the desktop's own prompter.
#include "app/core/SecretServicePrompt.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

namespace lv {

namespace {

const QString kService = QLatin1String("org.freedesktop.secrets");
const QString kPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");

} // namespace

SecretServicePrompt::SecretServicePrompt(QString path, std::function<void(PromptOutcome)> done)
    : path_(std::move(path)), done_(std::move(done)) {}

void SecretServicePrompt::show(const QString &promptPath, std::function<void(PromptOutcome)> done,
                               std::chrono::milliseconds limit) {
  auto *prompt = new SecretServicePrompt(promptPath, std::move(done));
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Subscribed before the prompt is asked for, so an answer at once is not missed.
  if (!bus.connect(kService, promptPath, kPromptInterface, QStringLiteral("Completed"), prompt,
                   SLOT(completed(bool, QDBusVariant)))) {
    prompt->finish(PromptOutcome::notShown);
    return;
  }
  // The user may be away, or the prompter's window hidden: the prompt is taken back so it does not
  // pop up long after its question stopped mattering.
  QTimer::singleShot(limit, prompt, [prompt] {
    QDBusConnection::sessionBus().asyncCall(
        QDBusMessage::createMethodCall(kService, prompt->path_, kPromptInterface, QStringLiteral("Dismiss")));
    prompt->finish(PromptOutcome::timedOut);
  });
  QDBusMessage ask = QDBusMessage::createMethodCall(kService, promptPath, kPromptInterface, QStringLiteral("Prompt"));
  ask << QString(); // no parent window id: the prompter places its own dialog
  auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask), prompt);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, prompt, [prompt](QDBusPendingCallWatcher *call) {
    call->deleteLater();
    if (call->isError())
      prompt->finish(PromptOutcome::notShown);
  });
}

void SecretServicePrompt::completed(bool dismissed, const QDBusVariant &) {
  finish(dismissed ? PromptOutcome::dismissed : PromptOutcome::completed);
}

void SecretServicePrompt::finish(PromptOutcome outcome) {
  if (finished_)
    return;
  finished_ = true;
  QDBusConnection::sessionBus().disconnect(kService, path_, kPromptInterface, QStringLiteral("Completed"), this,
                                           SLOT(completed(bool, QDBusVariant)));
  deleteLater();
  // Last: what it runs may end the event loop this object lives in.
  const auto done = std::move(done_);
  done(outcome);
}

} // namespace lv
