// The desktop's save and open panels and default URL handler behind two small interfaces, so screens can be scripted in tests.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace lv {

struct AppDependencies;

class FileDialogs {
public:
  virtual ~FileDialogs() = default;
  // Runs a modal save panel that offers `suggestedName`; the chosen path, or nothing when the user
  // cancels. An empty `filter` allows any file type.
  virtual std::optional<QString> saveFileName(QWidget *parent, const QString &suggestedName,
                                              const QString &filter) = 0;
  // Opens a save panel without blocking and returns at once; `done` runs later on the GUI thread with
  // the chosen path, or nothing when the user cancelled. A non-empty `extension` (without the dot)
  // restricts the panel to that file type. The default answers through saveFileName at once.
  virtual void openSaveFile(QWidget *parent, const QString &suggestedName, const QString &extension,
                            std::function<void(std::optional<QString>)> done);
  // Runs a modal open panel for one existing file matching `filter`; the chosen path, or nothing
  // when the user cancels.
  virtual std::optional<QString> openFileName(QWidget *parent, const QString &filter) = 0;
  // Opens an open panel for one existing file without blocking and returns at once; `done` runs later
  // on the GUI thread with the chosen path, or nothing when the user cancelled. A non-empty
  // `extension` (without the dot) restricts the panel to that file type. The default answers through
  // openFileName at once.
  virtual void openExistingFile(QWidget *parent, const QString &extension,
                                std::function<void(std::optional<QString>)> done);
};

class UrlOpener {
public:
  virtual ~UrlOpener() = default;
  // Hands the URL to the desktop's default handler; false when it was refused.
  virtual bool openUrl(const QUrl &url) = 0;
};

// True for an absolute http or https URL with a host: the only links the program opens.
bool isWebUrl(const QUrl &url);

// The dependencies' seams, or the desktop's own when a field is empty.
FileDialogs &fileDialogsOf(const AppDependencies &dependencies);
UrlOpener &urlOpenerOf(const AppDependencies &dependencies);

} // namespace lv
