// Guards QDesktopServices: a model or an imported archive can name any scheme or path.
#include "app/core/LinkOpener.hpp"

#include "app/core/DesktopSeams.hpp"
#include "core/foundation/Files.hpp"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace lv {

namespace {

// The canonical path of an existing local file inside `folder`, else empty.
QString canonicalInside(const QString &path, const QString &folder) {
  // A relative path would depend on the process's working folder, so it is refused.
  if (path.isEmpty() || QDir::isRelativePath(path) || folder.isEmpty())
    return {};
  // Both sides are resolved, so a data folder reached through a link still matches, while a link
  // inside it that points elsewhere does not. Either result is empty when the path does not exist.
  const QString root = QFileInfo(folder).canonicalFilePath();
  const QFileInfo info(path);
  const QString canonical = info.canonicalFilePath();
  if (root.isEmpty() || canonical.isEmpty() || !info.isFile())
    return {};
  // The closing slash keeps "/data/app" from admitting "/data/app-old/x.png".
  const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
  return canonical.startsWith(prefix) ? canonical : QString();
}

} // namespace

std::optional<QUrl> webLinkTarget(const QString &text) {
  const QUrl url(text, QUrl::StrictMode);
  if (text.isEmpty() || !isWebUrl(url))
    return std::nullopt;
  return url;
}

LinkOpener::LinkOpener(QString dataFolder) : dataFolder_(std::move(dataFolder)) {
  if (dataFolder_.isEmpty())
    dataFolder_ = QString::fromStdString(applicationSupportDirectory().string());
}

std::optional<QUrl> LinkOpener::captureTarget(const QString &text) const {
  if (auto web = webLinkTarget(text))
    return web;
  QString path;
  const QUrl url(text, QUrl::StrictMode);
  if (url.isValid() && url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0) {
    if (!url.host().isEmpty())
      return std::nullopt; // a file on another machine
    path = url.toLocalFile();
  } else if (url.scheme().isEmpty() || !url.isValid()) {
    // Text that strict parsing rejects, such as a path with spaces, is tried as a plain path.
    // Another scheme, such as "mailto:", leaves `path` empty and is refused below.
    path = text;
  }
  const QString inside = canonicalInside(path, dataFolder_);
  if (inside.isEmpty())
    return std::nullopt;
  return QUrl::fromLocalFile(inside);
}

bool LinkOpener::open(const QUrl &url) const {
  if (isWebUrl(url))
    return QDesktopServices::openUrl(url);
  if (!url.isLocalFile() || !url.host().isEmpty())
    return false;
  // Checked again at opening, since any URL can be passed in and the file may have changed since
  // captureTarget. The resolved path is what gets opened, not the one given.
  const QString inside = canonicalInside(url.toLocalFile(), dataFolder_);
  return !inside.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(inside));
}

} // namespace lv
