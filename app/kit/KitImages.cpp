// Symbols and illustrations compiled into the app: tinted symbol pixmaps and SVG artwork.
#include "app/kit/KitImages.hpp"

#include "app/kit/SymbolTable.hpp"

#include <QCache>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>

#include <algorithm>
#include <memory>

// Resource registration must be outside any namespace.
static void registerKitResources() { Q_INIT_RESOURCE(kit_resources); }

namespace lv {

namespace {

QString strokeWidthFor(SymbolWeight weight) {
  switch (weight) {
  case SymbolWeight::light:
    return QStringLiteral("1.25");
  case SymbolWeight::regular:
    return QStringLiteral("1.75");
  case SymbolWeight::semibold:
    return QStringLiteral("2.25");
  }
  return QStringLiteral("2");
}

QSvgRenderer *illustrationRenderer(const QString &name) {
  static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
  auto found = renderers.find(name);
  if (found == renderers.end()) {
    ensureKitResources();
    auto renderer = std::make_shared<QSvgRenderer>(illustrationResourcePath(name));
    if (!renderer->isValid()) {
      qWarning("Illustration '%s' is not among the app's resources", qPrintable(name));
      renderer.reset();
    }
    found = renderers.insert(name, renderer);
  }
  return found.value().get();
}

// The picture drawn at `placed` into a transparent layer of `size`, both in logical pixels. A hero
// repaints on every change of what it holds; the picture only changes with its size, so it is kept.
QImage illustrationLayer(QSvgRenderer &renderer, const QString &name, const QRectF &placed, const QSizeF &size,
                         qreal dpr) {
  // Cost in kilobytes: a handful of window-wide heroes at pixel ratio 2.
  static QCache<QString, QImage> layers(32 * 1024);
  const QString key = QStringLiteral("%1|%2,%3 %4x%5|%6x%7@%8")
                          .arg(name)
                          .arg(placed.x(), 0, 'g', 12)
                          .arg(placed.y(), 0, 'g', 12)
                          .arg(placed.width(), 0, 'g', 12)
                          .arg(placed.height(), 0, 'g', 12)
                          .arg(size.width(), 0, 'g', 12)
                          .arg(size.height(), 0, 'g', 12)
                          .arg(dpr);
  if (const QImage *hit = layers.object(key))
    return *hit;
  QImage layer((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  if (layer.isNull())
    return layer;
  layer.fill(Qt::transparent);
  {
    QPainter layerPainter(&layer);
    layerPainter.setRenderHint(QPainter::Antialiasing);
    layerPainter.scale(dpr, dpr);
    renderer.render(&layerPainter, placed);
  }
  layer.setDevicePixelRatio(dpr);
  layers.insert(key, new QImage(layer), std::max<qsizetype>(1, layer.sizeInBytes() / 1024));
  return layer;
}

} // namespace

void ensureKitResources() {
  static const bool registered = (registerKitResources(), true);
  (void)registered;
}

QString symbolResourcePath(const QString &systemName) {
  const auto file = iconFileForSymbol(systemName.toStdString());
  if (!file)
    return {};
  return QStringLiteral(":/icons/%1.svg").arg(QString::fromUtf8(file->data(), static_cast<qsizetype>(file->size())));
}

QPixmap symbolPixmap(const QString &systemName, int pixelSize, const QColor &color, SymbolWeight weight,
                     qreal devicePixelRatio) {
  static QCache<QString, QPixmap> cache(256);
  const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                          .arg(systemName)
                          .arg(pixelSize)
                          .arg(color.rgba(), 0, 16)
                          .arg(static_cast<int>(weight))
                          .arg(devicePixelRatio);
  if (const QPixmap *hit = cache.object(key))
    return *hit;

  ensureKitResources();
  const QString path = symbolResourcePath(systemName);
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
    static QSet<QString> warned;
    if (!warned.contains(systemName)) {
      warned.insert(systemName);
      qWarning("Symbol '%s' has no icon in the symbol table", qPrintable(systemName));
    }
    return {};
  }
  QString svg = QString::fromUtf8(file.readAll());
  svg.replace(QStringLiteral("stroke-width=\"2\""), QStringLiteral("stroke-width=\"%1\"").arg(strokeWidthFor(weight)));
  svg.replace(QStringLiteral("currentColor"), color.name(QColor::HexRgb));
  QSvgRenderer renderer(svg.toUtf8());

  const int side = qRound(pixelSize * devicePixelRatio);
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  {
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(color.alphaF());
    renderer.render(&painter, QRectF(0, 0, side, side));
  }
  pixmap.setDevicePixelRatio(devicePixelRatio);
  cache.insert(key, new QPixmap(pixmap));
  return pixmap;
}

QString illustrationResourcePath(const QString &name) { return QStringLiteral(":/Illustrations/%1.svg").arg(name); }

bool hasIllustration(const QString &name) { return illustrationRenderer(name) != nullptr; }

void paintIllustration(QPainter &painter, const QString &name, const QRectF &target, IllustrationScaling scaling,
                       qreal opacity) {
  QSvgRenderer *renderer = illustrationRenderer(name);
  if (!renderer || target.isEmpty())
    return;
  const QSizeF natural = renderer->viewBoxF().size();
  QSizeF size = natural;
  size.scale(target.size(), scaling == IllustrationScaling::fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
  const QRectF placed(target.center() - QPointF(size.width() / 2, size.height() / 2), size);
  if (opacity >= 1) {
    renderer->render(&painter, placed);
    return;
  }
  // Faded as one flattened picture, so overlapping shapes do not add up.
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QRectF visible = placed.intersected(target);
  const QImage layer = illustrationLayer(*renderer, name, placed.translated(-visible.topLeft()), visible.size(), dpr);
  if (layer.isNull())
    return;
  painter.save();
  painter.setOpacity(painter.opacity() * opacity);
  painter.drawImage(visible.topLeft(), layer);
  painter.restore();
}

SymbolView::SymbolView(const QString &systemName, int pixelSize, const QColor &color, SymbolWeight weight,
                       QWidget *parent)
    : QWidget(parent), systemName_(systemName), pixelSize_(pixelSize), color_(color), weight_(weight) {
  setFixedSize(pixelSize, pixelSize);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setColor(const QColor &color) {
  if (color == color_)
    return;
  color_ = color;
  update();
}

void SymbolView::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QPixmap pixmap = symbolPixmap(systemName_, pixelSize_, color_, weight_, devicePixelRatioF());
  if (!pixmap.isNull())
    painter.drawPixmap(QPointF((width() - pixelSize_) / 2.0, (height() - pixelSize_) / 2.0), pixmap);
}

IllustrationView::IllustrationView(const QString &name, QSize frame, QWidget *parent) : QWidget(parent), name_(name) {
  setFixedSize(frame);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IllustrationView::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintIllustration(painter, name_, rect(), IllustrationScaling::fit);
}

} // namespace lv
