// The desktop implementations: QFileDialog for the save and open panels, QDesktopServices for links.
#include "app/core/DesktopSeams.hpp"

#include "app/core/AppDependencies.hpp"

#include <QDesktopServices>
#include <QFileDialog>

namespace lv {

namespace {

class DesktopFileDialogs final : public FileDialogs {
public:
  std::optional<QString> saveFileName(QWidget *parent, const QString &suggestedName, const QString &filter) override {
    const QString chosen = QFileDialog::getSaveFileName(parent, QString(), suggestedName, filter);
    if (chosen.isEmpty())
      return std::nullopt;
    return chosen;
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
