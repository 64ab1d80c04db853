// The desktop implementations: Qt's own file panels, started where the user keeps each kind of file,
// and QDesktopServices for links.
#include "app/core/DesktopSeams.hpp"

#include "app/core/AppDependencies.hpp"
#include "app/core/FilePanels.hpp"
#include "core/foundation/UserDefaults.hpp"

#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace lv {

namespace {

// "JSON (*.json)" for "json".
QString extensionFilter(const QString &extension) {
  return extension.toUpper() + QStringLiteral(" (*.") + extension + QLatin1Char(')');
}

// open(), not exec(): the event loop keeps running while the panel is up. `done` gets the chosen
// path, or nothing when the panel was cancelled or closed without a choice.
void openWithAnswer(QFileDialog *dialog, std::function<void(std::optional<QString>)> done) {
  // `finished` fires for acceptance and cancellation alike, so one handler covers both. The dialog
  // is its own context object, so the callback and whatever `done` captured go away with the
  // panel.
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
    const QStringList chosen = dialog->selectedFiles();
    // The result is tested as well as the list because QFileDialog can report a current path even
    // when the user cancelled.
    if (result != QDialog::Accepted || chosen.isEmpty() || chosen.front().isEmpty()) {
      done(std::nullopt);
      return;
    }
    done(chosen.front());
  });
  dialog->open();
}

// Qt's own panel, as the modal panels use: the same on every desktop and drivable offscreen.
QFileDialog *openPanel(QWidget *parent, const char *name, const QString &folder) {
  auto *dialog = new QFileDialog(parent);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setObjectName(QString::fromLatin1(name));
  // No caller keeps the pointer once open() has returned, so the panel has to free itself on
  // closing. The modal panels live on the stack and need no such flag.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setDirectory(folder);
  return dialog;
}

class DesktopFileDialogs final : public FileDialogs {
public:
  std::optional<QString> saveFileName(QWidget *parent, const QString &folder, const QString &suggestedName,
                                      const QString &filter) override {
    return runSavePanel(parent, folder, suggestedName, filter);
  }

  // Builds the panel on the heap and returns while it is up; openWithAnswer delivers the answer.
  // This replaces the base class version, which would block in saveFileName.
  void openSaveFile(QWidget *parent, const QString &folder, const QString &suggestedName, const QString &extension,
                    std::function<void(std::optional<QString>)> done) override {
    QFileDialog *dialog = openPanel(parent, kSavePanelName, folder);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!extension.isEmpty()) {
      dialog->setNameFilter(extensionFilter(extension));
      // A name typed without an extension gets this one: "report" comes back as "report.json" for
      // "json".
      dialog->setDefaultSuffix(extension);
    }
    dialog->selectFile(suggestedName);
    openWithAnswer(dialog, std::move(done));
  }

  void openExistingFile(QWidget *parent, const QString &folder, const QString &extension,
                        std::function<void(std::optional<QString>)> done) override {
    QFileDialog *dialog = openPanel(parent, kOpenPanelName, folder);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // With no extension the panel keeps Qt's default filter, which shows all files.
    if (!extension.isEmpty())
      dialog->setNameFilter(extensionFilter(extension));
    openWithAnswer(dialog, std::move(done));
  }

  std::optional<QString> openFileName(QWidget *parent, const QString &folder, const QString &filter) override {
    return runOpenPanel(parent, folder, filter);
  }
};

class DesktopUrlOpener final : public UrlOpener {
public:
  // The && stops before the desktop is asked, so a URL that isWebUrl rejects returns false just as
  // one the desktop refused does.
  bool openUrl(const QUrl &url) override { return isWebUrl(url) && QDesktopServices::openUrl(url); }
};

// Part of the stored preference keys: changing it makes every kept folder unreachable, and panels
// start in the documents folder again.
constexpr const char *kLastFolderKeyPrefix = "fileDialogLastFolder.";

std::string lastFolderKey(const QString &kind) { return kLastFolderKeyPrefix + kind.toStdString(); }

// The extension a filter names first: "json" for "JSON (*.json)", "csv" for "*.csv"; a bare
// extension as it is.
QString filterExtension(const QString &filter) {
  // For "JSON (*.json)" star is 6, end runs from 8 to the bracket at 12, and mid(8, 4) gives
  // "json".
  const qsizetype star = filter.indexOf(QStringLiteral("*."));
  // Without "*." a space marks a label such as "All files", which names no extension; "json" has
  // none and is returned unchanged.
  if (star < 0)
    return filter.contains(QLatin1Char(' ')) ? QString() : filter;
  qsizetype end = star + 2;
  // Stops at the first character that is not a letter or digit, so "*.tar.gz" gives "tar" and
  // "*.*" gives an empty string.
  while (end < filter.size() && filter.at(end).isLetterOrNumber())
    ++end;
  return filter.mid(star + 2, end - star - 2);
}

} // namespace

// For implementations that supply only the modal calls. Here `done` runs before the function
// returns, so callers must not count on code after the call running first.
void FileDialogs::openSaveFile(QWidget *parent, const QString &folder, const QString &suggestedName,
                               const QString &extension, std::function<void(std::optional<QString>)> done) {
  const QString filter = extension.isEmpty() ? QString() : QStringLiteral("*.") + extension;
  done(saveFileName(parent, folder, suggestedName, filter));
}

void FileDialogs::openExistingFile(QWidget *parent, const QString &folder, const QString &extension,
                                   std::function<void(std::optional<QString>)> done) {
  const QString filter = extension.isEmpty() ? QString() : extensionFilter(extension);
  done(openFileName(parent, folder, filter));
}

QString fileKindOf(const QString &suggestedName, const QString &filterOrExtension) {
  // The name wins over the filter: "trades.csv" with "*.json" is kind "csv". Only the part after
  // the last dot counts, so "a.tar.gz" is "gz".
  QString kind = QFileInfo(suggestedName).suffix();
  if (kind.isEmpty())
    kind = filterExtension(filterOrExtension);
  // Lower-casing lets "CSV" and "csv" share one folder, and the "file" fallback keeps the key from
  // ending at its prefix.
  return kind.isEmpty() ? QStringLiteral("file") : kind.toLower();
}

// `panels` is kept as a plain pointer and not owned, so it must outlive this object and its
// copies. `defaults` may be null.
RememberingFileDialogs::RememberingFileDialogs(FileDialogs &panels, std::shared_ptr<UserDefaults> defaults)
    : panels_(&panels), defaults_(std::move(defaults)) {}

// A kept folder that has since been deleted or unmounted fails the isDir test and is passed over,
// but its entry stays, so it is used again once the folder is back.
QString RememberingFileDialogs::startFolder(const QString &kind) const {
  if (defaults_)
    if (const std::optional<std::string> kept = defaults_->textValue(lastFolderKey(kind));
        kept && QFileInfo(QString::fromStdString(*kept)).isDir())
      return QString::fromStdString(*kept);
  // Qt may return an empty string or a folder that does not exist, hence both tests before the
  // home folder is used.
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QFileInfo(documents).isDir())
    return documents;
  return QDir::homePath();
}

namespace {

// Keeps the chosen file's folder for its kind: one write, behind the GUI thread, per panel answered.
void keepFolder(UserDefaults *defaults, const QString &kind, const std::optional<QString> &chosen) {
  // A cancelled panel leaves the folder kept earlier untouched.
  if (!chosen || !defaults)
    return;
  // Only the path text is used, so a file about to be saved need not exist: "/home/me/out/a.csv"
  // keeps "/home/me/out".
  const std::string folder = QFileInfo(*chosen).absolutePath().toStdString();
  // Choosing from the same folder again costs a read but no write.
  if (defaults->textValue(lastFolderKey(kind)) != folder)
    defaults->set(lastFolderKey(kind), folder);
}

std::function<void(std::optional<QString>)> keepingFolder(std::shared_ptr<UserDefaults> defaults, QString kind,
                                                          std::function<void(std::optional<QString>)> done) {
  // The callback owns a share of the defaults and a copy of the kind, not a RememberingFileDialogs
  // pointer, because fileDialogsOf returns a value that may be gone when the panel closes. The
  // folder is kept before `done` runs, so a panel of the same kind opened from `done` already
  // starts there.
  return [defaults = std::move(defaults), kind = std::move(kind), done = std::move(done)](std::optional<QString> chosen) {
    keepFolder(defaults.get(), kind, chosen);
    done(std::move(chosen));
  };
}

} // namespace

std::optional<QString> RememberingFileDialogs::saveFileName(QWidget *parent, const QString &suggestedName,
                                                            const QString &filter) {
  // One kind serves both the lookup and the write below, so the next panel of this kind finds the
  // folder kept here.
  const QString kind = fileKindOf(suggestedName, filter);
  std::optional<QString> chosen = panels_->saveFileName(parent, startFolder(kind), suggestedName, filter);
  keepFolder(defaults_.get(), kind, chosen);
  return chosen;
}

void RememberingFileDialogs::openSaveFile(QWidget *parent, const QString &suggestedName, const QString &extension,
                                          std::function<void(std::optional<QString>)> done) {
  const QString kind = fileKindOf(suggestedName, extension);
  panels_->openSaveFile(parent, startFolder(kind), suggestedName, extension,
                        keepingFolder(defaults_, kind, std::move(done)));
}

std::optional<QString> RememberingFileDialogs::openFileName(QWidget *parent, const QString &filter) {
  // There is no suggested name, so the filter alone decides: "CSV (*.csv)" gives "csv", the same
  // folder a save panel for "trades.csv" uses.
  const QString kind = fileKindOf(QString(), filter);
  std::optional<QString> chosen = panels_->openFileName(parent, startFolder(kind), filter);
  keepFolder(defaults_.get(), kind, chosen);
  return chosen;
}

void RememberingFileDialogs::openExistingFile(QWidget *parent, const QString &extension,
                                              std::function<void(std::optional<QString>)> done) {
  const QString kind = fileKindOf(QString(), extension);
  panels_->openExistingFile(parent, startFolder(kind), extension, keepingFolder(defaults_, kind, std::move(done)));
}

bool isWebUrl(const QUrl &url) {
  if (!url.isValid() || url.isRelative() || url.host().isEmpty())
    return false;
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

RememberingFileDialogs fileDialogsOf(const AppDependencies &dependencies) {
  // The returned value holds a pointer to the panels, so the fallback has to be static; a local
  // one would dangle. Panels supplied by the dependencies must likewise outlive the returned
  // value.
  static DesktopFileDialogs desktop;
  return {dependencies.fileDialogs ? *dependencies.fileDialogs : desktop, dependencies.defaults};
}

UrlOpener &urlOpenerOf(const AppDependencies &dependencies) {
  // Static because a reference to it is returned; callers share this one opener.
  static DesktopUrlOpener desktop;
  return dependencies.urlOpener ? *dependencies.urlOpener : desktop;
}

} // namespace lv
