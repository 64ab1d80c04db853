// Build-time tool: renders the program's SVG icon to square PNGs for the hicolor icon theme.
//   lv_icon_render ICON.svg SIZE OUT.png
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: lv_icon_render ICON.svg SIZE OUT.png\n");
    return 2;
  }
  // No display at build time: the offscreen platform is enough to paint into an image.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int appArgc = 1;
  QGuiApplication app(appArgc, argv);
  QSvgRenderer renderer{QString::fromLocal8Bit(argv[1])};
  bool sized = false;
  const int size = QString::fromLocal8Bit(argv[2]).toInt(&sized);
  if (!renderer.isValid() || !sized || size <= 0) {
    std::fprintf(stderr, "lv_icon_render: cannot render %s at %s px\n", argv[1], argv[2]);
    return 1;
  }
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(0, 0, size, size));
  painter.end();
  if (!image.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
    std::fprintf(stderr, "lv_icon_render: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
