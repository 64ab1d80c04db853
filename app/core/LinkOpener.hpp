// The one way screens open links that outside text names: web pages, or files kept in the app's
// own data folder, each handed to the desktop's default handler.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace lv {

// The target of `text` when it is an absolute http or https URL with a host; nothing otherwise.
std::optional<QUrl> webLinkTarget(const QString &text);

class LinkOpener {
public:
  // `dataFolder` empty: the application support directory.
  explicit LinkOpener(QString dataFolder = {});

  const QString &dataFolder() const { return dataFolder_; }
  // A web link, or a local file (a path or a file URL) whose canonical path, symlinks resolved,
  // lies inside the data folder; nothing for anything else.
  std::optional<QUrl> captureTarget(const QString &text) const;
  // Opens a web link, or a local file the capture rule admits; false for anything else or when the
  // desktop refused it.
  bool open(const QUrl &url) const;

private:
  QString dataFolder_;
};

} // namespace lv
