// The desktop's save and open panels and default URL handler behind two small interfaces, so screens can be scripted in tests.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace lv {

struct AppDependencies;
class UserDefaults;

// The desktop's panels. Each starts in `folder`, which the caller picks (see RememberingFileDialogs).
class FileDialogs {
public:
  virtual ~FileDialogs() = default;
  // Runs a modal save panel that offers `suggestedName`; the chosen path, or nothing when the user
  // cancels. An empty `filter` allows any file type.
  virtual std::optional<QString> saveFileName(QWidget *parent, const QString &folder, const QString &suggestedName,
                                              const QString &filter) = 0;
  // Opens a save panel without blocking and returns at once; `done` runs later on the GUI thread with
  // the chosen path, or nothing when the user cancelled. A non-empty `extension` (without the dot)
  // restricts the panel to that file type. The default answers through saveFileName at once.
  virtual void openSaveFile(QWidget *parent, const QString &folder, const QString &suggestedName,
                            const QString &extension, std::function<void(std::optional<QString>)> done);
  // Runs a modal open panel for one existing file matching `filter`; the chosen path, or nothing
  // when the user cancels.
  virtual std::optional<QString> openFileName(QWidget *parent, const QString &folder, const QString &filter) = 0;
  // Opens an open panel for one existing file without blocking and returns at once; `done` runs later
  // on the GUI thread with the chosen path, or nothing when the user cancelled. A non-empty
  // `extension` (without the dot) restricts the panel to that file type. The default answers through
  // openFileName at once.
  virtual void openExistingFile(QWidget *parent, const QString &folder, const QString &extension,
                                std::function<void(std::optional<QString>)> done);
};

// What screens open panels through: each panel starts in the folder the user last chose a file of
// the same kind in (its extension: "csv", "json", ...), else in the documents folder, else at home.
// A chosen file's folder is kept in `defaults` for its kind, once per panel; with no defaults
// nothing is kept.
class RememberingFileDialogs {
public:
  RememberingFileDialogs(FileDialogs &panels, std::shared_ptr<UserDefaults> defaults);

  std::optional<QString> saveFileName(QWidget *parent, const QString &suggestedName, const QString &filter);
  void openSaveFile(QWidget *parent, const QString &suggestedName, const QString &extension,
                    std::function<void(std::optional<QString>)> done);
  std::optional<QString> openFileName(QWidget *parent, const QString &filter);
  void openExistingFile(QWidget *parent, const QString &extension, std::function<void(std::optional<QString>)> done);

  // The folder a panel for files of `kind` starts in.
  QString startFolder(const QString &kind) const;

private:
  FileDialogs *panels_;
  std::shared_ptr<UserDefaults> defaults_;
};

// The kind of file a panel is for: the suggested name's extension, else the filter's first
// ("JSON (*.json)", "*.csv") or the bare extension, lower-cased; "file" when there is none.
QString fileKindOf(const QString &suggestedName, const QString &filterOrExtension);

class UrlOpener {
public:
  virtual ~UrlOpener() = default;
  // Hands the URL to the desktop's default handler; false when it was refused.
  virtual bool openUrl(const QUrl &url) = 0;
};

// True for an absolute http or https URL with a host: the only links the program opens.
bool isWebUrl(const QUrl &url);

// The dependencies' seams, or the desktop's own when a field is empty; panels remember their
// folders in the dependencies' defaults.
RememberingFileDialogs fileDialogsOf(const AppDependencies &dependencies);
UrlOpener &urlOpenerOf(const AppDependencies &dependencies);

} // namespace lv
