// Scripted stand-ins for the desktop's save and open panels and link handler.
#pragma once

#include "app/core/DesktopSeams.hpp"

#include <QString>
#include <QUrl>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace lv::testing {

// Answers each save panel with the next scripted path (nothing: the user cancelled); records the
// suggestions. Open panels take their answers from `openAnswers` the same way.
class ScriptedFileDialogs final : public FileDialogs {
public:
  std::deque<std::optional<QString>> answers;
  std::deque<std::optional<QString>> openAnswers;
  std::vector<QString> openFilters;
  std::vector<QString> suggestedNames;
  std::vector<QString> filters;
  std::vector<QString> folders; // where each panel, of either kind, started

  std::optional<QString> saveFileName(QWidget *, const QString &folder, const QString &suggestedName,
                                      const QString &filter) override {
    folders.push_back(folder);
    suggestedNames.push_back(suggestedName);
    filters.push_back(filter);
    if (answers.empty())
      return std::nullopt;
    std::optional<QString> answer = answers.front();
    answers.pop_front();
    return answer;
  }

  // Non-blocking panels stay open until finishSave() answers the oldest one.
  struct OpenSave {
    QString suggestedName;
    QString extension;
    std::function<void(std::optional<QString>)> done;
  };
  std::deque<OpenSave> openSaves;
  void openSaveFile(QWidget *, const QString &folder, const QString &suggestedName, const QString &extension,
                    std::function<void(std::optional<QString>)> done) override {
    folders.push_back(folder);
    openSaves.push_back({suggestedName, extension, std::move(done)});
  }
  // Answers the oldest open panel (nothing: cancelled); false when none is open.
  bool finishSave(std::optional<QString> answer) {
    if (openSaves.empty())
      return false;
    OpenSave save = std::move(openSaves.front());
    openSaves.pop_front();
    save.done(std::move(answer));
    return true;
  }

  std::optional<QString> openFileName(QWidget *, const QString &folder, const QString &filter) override {
    folders.push_back(folder);
    openFilters.push_back(filter);
    if (openAnswers.empty())
      return std::nullopt;
    std::optional<QString> answer = openAnswers.front();
    openAnswers.pop_front();
    return answer;
  }
};

class RecordingUrlOpener final : public UrlOpener {
public:
  std::vector<QUrl> opened;
  bool openUrl(const QUrl &url) override {
    opened.push_back(url);
    return true;
  }
};

} // namespace lv::testing
