// One prompt of the Secret Service (org.freedesktop.Secret.Prompt): shown by the desktop's own
// prompter, answered by its Completed signal.
#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

namespace lv {

// How a prompt ended: done as asked, dismissed (by the user, or by a prompter that could not show it),
// never shown (the service refused to show it), or withdrawn once its time limit passed.
enum class PromptOutcome { completed, dismissed, notShown, timedOut };

// Runs on the GUI thread and deletes itself once it has reported. `done` runs once with the outcome.
class SecretServicePrompt final : public QObject {
  Q_OBJECT

public:
  // Listens for the prompt's Completed signal, then asks for the prompt. A prompt with no answer
  // within `limit` is dismissed at the service and reported as timedOut; a later answer is ignored.
  static void show(const QString &promptPath, std::function<void(PromptOutcome)> done, std::chrono::milliseconds limit);

private slots:
  void completed(bool dismissed, const QDBusVariant &result);

private:
  SecretServicePrompt(QString path, std::function<void(PromptOutcome)> done);
  void finish(PromptOutcome outcome);

  QString path_;
  std::function<void(PromptOutcome)> done_;
  bool finished_ = false;
};

} // namespace lv
