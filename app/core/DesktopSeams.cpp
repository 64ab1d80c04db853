// The desktop implementations: QFileDialog for the save and open panels, QDesktopServices for links.
#include "app/core/DesktopSeams.hpp"

#include "app/core/AppDependencies.hpp"
#include "app/core/FilePanels.hpp"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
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
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
    const QStringList chosen = dialog->selectedFiles();
    if (result != QDialog::Accepted || chosen.isEmpty() || chosen.front().isEmpty()) {
      done(std::nullopt);
      return;
    }
    done(chosen.front());
  });
  dialog->open();
}

class DesktopFileDialogs final : public FileDialogs {
public:
  std::optional<QString> saveFileName(QWidget *parent, const QString &suggestedName, const QString &filter) override {
    const QString chosen = QFileDialog::getSaveFileName(parent, QString(), suggestedName, filter);
    if (chosen.isEmpty())
      return std::nullopt;
    return chosen;
  }

  void openSaveFile(QWidget *parent, const QString &suggestedName, const QString &extension,
                    std::function<void(std::optional<QString>)> done) override {
    auto *dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!extension.isEmpty()) {
      dialog->setNameFilter(extensionFilter(extension));
      dialog->setDefaultSuffix(extension);
    }
    dialog->selectFile(suggestedName);
    openWithAnswer(dialog, std::move(done));
  }

  void openExistingFile(QWidget *parent, const QString &extension,
                        std::function<void(std::optional<QString>)> done) override {
    auto *dialog = new QFileDialog(parent);
    // Qt's own panel, as the modal open panel uses: the same on every desktop and drivable offscreen.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setObjectName(QString::fromLatin1(kOpenPanelName));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (!extension.isEmpty())
      dialog->setNameFilter(extensionFilter(extension));
    openWithAnswer(dialog, std::move(done));
  }

  std::optional<QString> openFileName(QWidget *parent, const QString &filter) override {
    const QString chosen = QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
    if (chosen.isEmpty())
      return std::nullopt;
    return chosen;
  }
};

class DesktopUrlOpener final : public UrlOpener {
public:
  bool openUrl(const QUrl &url) override { return isWebUrl(url) && QDesktopServices::openUrl(url); }
};

} // namespace

void FileDialogs::openSaveFile(QWidget *parent, const QString &suggestedName, const QString &extension,
                               std::function<void(std::optional<QString>)> done) {
  const QString filter = extension.isEmpty() ? QString() : QStringLiteral("*.") + extension;
  done(saveFileName(parent, suggestedName, filter));
}

void FileDialogs::openExistingFile(QWidget *parent, const QString &extension,
                                   std::function<void(std::optional<QString>)> done) {
  const QString filter = extension.isEmpty() ? QString() : extensionFilter(extension);
  done(openFileName(parent, filter));
}

bool isWebUrl(const QUrl &url) {
  if (!url.isValid() || url.isRelative() || url.host().isEmpty())
    return false;
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

FileDialogs &fileDialogsOf(const AppDependencies &dependencies) {
  static DesktopFileDialogs desktop;
  return dependencies.fileDialogs ? *dependencies.fileDialogs : desktop;
}

UrlOpener &urlOpenerOf(const AppDependencies &dependencies) {
  static DesktopUrlOpener desktop;
  return dependencies.urlOpener ? *dependencies.urlOpener : desktop;
}

} // namespace lv
