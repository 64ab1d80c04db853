// Entry of the kit gallery; "--screenshot <folder>" writes one picture per theme and density and exits.
#include "app/gallery/GalleryWindow.hpp"

#include "app/kit/AppStyle.hpp"
#include "app/kit/Motion.hpp"

#include <QApplication>
#include <QDir>
#include <QStyleFactory>
#include <QTextStream>

#include <algorithm>

namespace {

QString raw(std::string_view text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

// Two themes by two densities give four pictures, each from a fresh window. The first one that
// cannot be written ends the loop with status 1; those written before it stay.
int writeScreenshots(const QString &folder) {
  lv::setReduceMotion(true);
  QDir().mkpath(folder);
  QTextStream out(stdout);
  for (const lv::AppTheme theme : {lv::AppTheme::glass, lv::AppTheme::flat}) {
    for (const lv::AppDensity density : {lv::AppDensity::comfortable, lv::AppDensity::compact}) {
      lv::gallery::GalleryWindow window(false);
      window.setAppearance(theme, density);
      window.resize(1900, 400);
      window.show();
      // The needed height depends on the width, so the window is first shown at 1900 wide with 400
      // as a provisional height. The size hint serves as the lower bound of the final height.
      const int height = window.hasHeightForWidth() ? window.heightForWidth(1900) : window.sizeHint().height();
      window.resize(1900, std::max(height, window.sizeHint().height()));
      // No event loop runs in this mode, so pending layout and paint events are handled by hand,
      // here and again after the interaction states change, before the grab.
      QApplication::processEvents();
      window.showInteractionStates();
      QApplication::processEvents();
      const QString path = QDir(folder).filePath(QStringLiteral("gallery-%1-%2.png")
                                                     .arg(raw(lv::toRaw(theme)), raw(lv::toRaw(density))));
      if (!window.grab().save(path)) {
        out << "could not write " << path << "\n";
        return 1;
      }
      out << path << "\n";
    }
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Lumbrevault kit gallery"));
  app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  lv::applyAppStyle(app);
  const QStringList arguments = QApplication::arguments();
  // The word after the option is the folder, "/tmp" when nothing follows. This mode returns
  // without entering app.exec().
  const qsizetype shot = arguments.indexOf(QStringLiteral("--screenshot"));
  if (shot >= 0)
    return writeScreenshots(shot + 1 < arguments.size() ? arguments.at(shot + 1) : QStringLiteral("/tmp"));
  if (arguments.contains(QStringLiteral("--reduce-motion")))
    lv::setReduceMotion(true);

  lv::gallery::GalleryWindow window(true);
  window.resize(1800, 900);
  window.show();
  return app.exec();
}
