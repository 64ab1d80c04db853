// One prompt of the Secret Service (org.freedesktop.Secret.Prompt): shown by the desktop's own
// prompter, answered by its Completed signal.
#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QString>

#include <functional>

namespace lv {

// How a prompt ended: done as asked, dismissed by the user, or never shown (no prompter answered).
enum class PromptOutcome { completed, dismissed, notShown };

// Runs on the GUI thread and deletes itself once it has reported. `done` runs once with the outcome.
class SecretServicePrompt final : public QObject {
  Q_OBJECT

public:
  // Listens for the prompt's Completed signal, then asks for the prompt; a prompt that never answers
  // keeps waiting, as the user may.
  static void show(const QString &promptPath, std::function<void(PromptOutcome)> done);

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
