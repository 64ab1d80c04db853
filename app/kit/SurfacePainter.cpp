// The one painting helper of the kit: rounded fills, outlines and soft shadows of anything tinted or animated.
#include "app/kit/SurfacePainter.hpp"

#include <QCache>
#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <vector>

namespace lv {

namespace {

// How far the straight edge is eaten by a continuous corner, relative to a circular one.
constexpr qreal kContinuousReach = 1.28;
// Control-point distance from the corner, relative to the reach (0.45 would be near circular).
constexpr qreal kContinuousPull = 0.20;

qreal lerp(qreal a, qreal b, qreal t) { return a + (b - a) * t; }

// One horizontal then vertical box-blur pass over the alpha of a premultiplied image.
void boxBlurPass(std::vector<float> &alpha, int width, int height, int reach) {
  if (reach <= 0)
    return;
  std::vector<float> line(static_cast<std::size_t>(std::max(width, height)));
  const float span = static_cast<float>(2 * reach + 1);
  for (int y = 0; y < height; ++y) {
    float *row = alpha.data() + static_cast<std::size_t>(y) * width;
    float sum = 0;
    for (int x = -reach; x <= reach; ++x)
      sum += (x >= 0 && x < width) ? row[x] : 0.0f;
    for (int x = 0; x < width; ++x) {
      line[static_cast<std::size_t>(x)] = sum / span;
      const int out = x - reach;
      const int in = x + reach + 1;
      sum += (in < width ? row[in] : 0.0f) - (out >= 0 ? row[out] : 0.0f);
    }
    std::copy_n(line.begin(), width, row);
  }
  for (int x = 0; x < width; ++x) {
    float sum = 0;
    for (int y = -reach; y <= reach; ++y)
      sum += (y >= 0 && y < height) ? alpha[static_cast<std::size_t>(y) * width + x] : 0.0f;
    for (int y = 0; y < height; ++y) {
      line[static_cast<std::size_t>(y)] = sum / span;
      const int out = y - reach;
      const int in = y + reach + 1;
      sum += (in < height ? alpha[static_cast<std::size_t>(in) * width + x] : 0.0f) -
             (out >= 0 ? alpha[static_cast<std::size_t>(out) * width + x] : 0.0f);
    }
    for (int y = 0; y < height; ++y)
      alpha[static_cast<std::size_t>(y) * width + x] = line[static_cast<std::size_t>(y)];
  }
}

// Half the width of one box pass in device pixels.
int shadowBlurReach(const Elevation &shadow, qreal devicePixelRatio) {
  const qreal sigma = shadow.radius / 2 * devicePixelRatio;
  return static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2));
}

// Where the pixel `index` of a side `length` long takes its value from in a copy of that side
// `shortLength` long: the ends are kept, every pixel between them repeats the middle one.
int stretchedSource(int index, int length, int shortLength) {
  const int middle = shortLength / 2;
  if (index < middle)
    return index;
  const int tail = shortLength - middle - 1;
  if (index >= length - tail)
    return index - (length - shortLength);
  return middle;
}

// Away from the corners the blurred shape does not change along a side, so a large shape's shadow is
// that of a short one with its middle row and column repeated: the blur runs over the short one only.
QImage stretchedShadowImage(QSizeF size, qreal cornerRadius, const Elevation &shadow, qreal devicePixelRatio) {
  // Beyond the curve of a corner and three blur passes from it, rows and columns repeat.
  const qreal spread = 3.0 * (shadowBlurReach(shadow, devicePixelRatio) + 1) / devicePixelRatio;
  const qreal end = std::ceil(cornerRadius * kContinuousReach + spread + 2);
  const QSizeF shortSize(std::min(size.width(), 2 * end), std::min(size.height(), 2 * end));
  QImage small = blurredShadowImage(shortSize, cornerRadius, shadow, devicePixelRatio);
  if (shortSize == size)
    return small;
  const qreal margin = shadowMargin(shadow);
  const QSize pixels((QSizeF(size.width() + 2 * margin, size.height() + 2 * margin) * devicePixelRatio).toSize());
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  const int smallWidth = small.width();
  const int smallHeight = small.height();
  std::vector<QRgb> wide(static_cast<std::size_t>(pixels.width()));
  int builtFrom = -1;
  for (int y = 0; y < pixels.height(); ++y) {
    const int source = stretchedSource(y, pixels.height(), smallHeight);
    if (source != builtFrom) {
      const QRgb *row = reinterpret_cast<const QRgb *>(small.constScanLine(source));
      for (int x = 0; x < pixels.width(); ++x)
        wide[static_cast<std::size_t>(x)] = row[stretchedSource(x, pixels.width(), smallWidth)];
      builtFrom = source;
    }
    std::copy(wide.begin(), wide.end(), reinterpret_cast<QRgb *>(image.scanLine(y)));
  }
  image.setDevicePixelRatio(devicePixelRatio);
  return image;
}

} // namespace

QColor blendColors(const QColor &a, const QColor &b, qreal t) {
  if (t <= 0)
    return a;
  if (t >= 1)
    return b;
  const QColor from = a.toRgb();
  const QColor to = b.toRgb();
  // A fully clear end keeps the other end's hue, so fading in does not pass through black.
  const QColor hueFrom = from.alpha() == 0 ? withOpacity(to, 0) : from;
  const QColor hueTo = to.alpha() == 0 ? withOpacity(from, 0) : to;
  return QColor::fromRgbF(static_cast<float>(lerp(hueFrom.redF(), hueTo.redF(), t)),
                          static_cast<float>(lerp(hueFrom.greenF(), hueTo.greenF(), t)),
                          static_cast<float>(lerp(hueFrom.blueF(), hueTo.blueF(), t)),
                          static_cast<float>(lerp(from.alphaF(), to.alphaF(), t)));
}

SurfaceLook blendLooks(const SurfaceLook &a, const SurfaceLook &b, qreal t) {
  if (t <= 0)
    return a;
  if (t >= 1)
    return b;
  SurfaceLook look;
  look.fill = blendColors(a.fill, b.fill, t);
  look.stroke = blendColors(a.stroke, b.stroke, t);
  look.strokeWidth = lerp(a.strokeWidth, b.strokeWidth, t);
  look.cornerRadius = lerp(a.cornerRadius, b.cornerRadius, t);
  look.shadow.color = blendColors(a.shadow.color, b.shadow.color, t);
  look.shadow.radius = lerp(a.shadow.radius, b.shadow.radius, t);
  look.shadow.y = lerp(a.shadow.y, b.shadow.y, t);
  look.scale = lerp(a.scale, b.scale, t);
  look.glyph = blendColors(a.glyph, b.glyph, t);
  return look;
}

QPainterPath continuousRoundedRect(const QRectF &rect, qreal radius) {
  QPainterPath path;
  const qreal half = std::min(rect.width(), rect.height()) / 2;
  if (radius <= 0) {
    path.addRect(rect);
    return path;
  }
  if (radius >= half) {
    path.addRoundedRect(rect, half, half);
    return path;
  }
  const qreal reach = std::min(radius * kContinuousReach, half);
  const qreal pull = reach * kContinuousPull;
  const qreal l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
  path.moveTo(l + reach, t);
  path.lineTo(r - reach, t);
  path.cubicTo(r - pull, t, r, t + pull, r, t + reach);
  path.lineTo(r, b - reach);
  path.cubicTo(r, b - pull, r - pull, b, r - reach, b);
  path.lineTo(l + reach, b);
  path.cubicTo(l + pull, b, l, b - pull, l, b - reach);
  path.lineTo(l, t + reach);
  path.cubicTo(l, t + pull, l + pull, t, l + reach, t);
  path.closeSubpath();
  return path;
}

void paintSurface(QPainter &painter, const QRectF &rect, const SurfaceLook &look) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (look.scale != 1) {
    const QPointF centre = rect.center();
    painter.translate(centre);
    painter.scale(look.scale, look.scale);
    painter.translate(-centre);
  }
  if (look.fill.alpha() > 0)
    painter.fillPath(continuousRoundedRect(rect, look.cornerRadius), look.fill);
  if (look.stroke.alpha() > 0 && look.strokeWidth > 0) {
    const qreal inset = look.strokeWidth / 2;
    QPen pen(look.stroke, look.strokeWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(
        continuousRoundedRect(rect.adjusted(inset, inset, -inset, -inset), std::max<qreal>(0, look.cornerRadius - inset)));
  }
  painter.restore();
}

qreal shadowMargin(const Elevation &shadow) { return std::ceil(shadow.radius * 1.5) + 1; }

QImage blurredShadowImage(QSizeF size, qreal cornerRadius, const Elevation &shadow, qreal devicePixelRatio) {
  const qreal margin = shadowMargin(shadow);
  const QSize pixels((QSizeF(size.width() + 2 * margin, size.height() + 2 * margin) * devicePixelRatio).toSize());
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(devicePixelRatio, devicePixelRatio);
    painter.fillPath(continuousRoundedRect(QRectF(QPointF(margin, margin), size), cornerRadius), Qt::black);
  }
  // Three box passes approximate a Gaussian whose sigma is half the blur radius.
  const int width = image.width();
  const int height = image.height();
  std::vector<float> alpha(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    for (int x = 0; x < width; ++x)
      alpha[static_cast<std::size_t>(y) * width + x] = static_cast<float>(qAlpha(row[x])) / 255.0f;
  }
  const int reach = shadowBlurReach(shadow, devicePixelRatio);
  for (int pass = 0; pass < 3; ++pass)
    boxBlurPass(alpha, width, height, reach);
  const QColor color = shadow.color.toRgb();
  for (int y = 0; y < height; ++y) {
    QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const float a = alpha[static_cast<std::size_t>(y) * width + x] * static_cast<float>(color.alphaF());
      const int a8 = std::clamp(static_cast<int>(std::lround(a * 255.0f)), 0, 255);
      row[x] = qRgba(color.red() * a8 / 255, color.green() * a8 / 255, color.blue() * a8 / 255, a8);
    }
  }
  image.setDevicePixelRatio(devicePixelRatio);
  return image;
}

QImage shadowImage(QSizeF size, qreal cornerRadius, const Elevation &shadow, qreal devicePixelRatio) {
  // Cost in kilopixels: a few large panels must not hold hundreds of megabytes.
  static QCache<QString, QImage> cache(16 * 1024);
  const QString key = QStringLiteral("%1x%2 r%3 %4 b%5 @%6")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(cornerRadius)
                          .arg(shadow.color.rgba(), 0, 16)
                          .arg(shadow.radius)
                          .arg(devicePixelRatio);
  if (const QImage *hit = cache.object(key))
    return *hit;
  QImage image = stretchedShadowImage(size, cornerRadius, shadow, devicePixelRatio);
  cache.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 4096));
  return image;
}

namespace {

// One per parent that has shadowed children: lets the parent paint itself, then paints the
// children's shadows over that, before the children are drawn.
class ShadowHost : public QObject {
public:
  explicit ShadowHost(QWidget *parent) : QObject(parent) {
    setObjectName(QStringLiteral("lvShadowHost"));
    parent->installEventFilter(this);
  }

  static void ensure(QWidget *parent) {
    if (!parent->findChild<ShadowHost *>(QStringLiteral("lvShadowHost"), Qt::FindDirectChildrenOnly))
      new ShadowHost(parent);
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::Paint || watched != parent())
      return false;
    auto *host = static_cast<QWidget *>(watched);
    // The parent's own painting comes first, so the shadows lie on top of its background. The
    // event goes through the parent's other filters too (a scroll area paints its viewport
    // from one), then this filter takes its place in front again.
    host->removeEventFilter(this);
    QCoreApplication::sendEvent(host, event);
    host->installEventFilter(this);
    QPainter painter(host);
    const QRegion &region = static_cast<QPaintEvent *>(event)->region();
    painter.setClipRegion(region);
    for (QObject *child : host->children()) {
      auto *widget = qobject_cast<QWidget *>(child);
      if (!widget || !widget->isVisible() || widget->isWindow())
        continue;
      auto *shadow = widget->findChild<SurfaceShadow *>(QString(), Qt::FindDirectChildrenOnly);
      // A small repaint (a label's new text) skips the shadows it does not reach: a shadow that
      // is not in the cache is blurred afresh, which costs far more than the repaint itself.
      if (shadow && (shadow->look().scale > 1 || region.intersects(shadow->shadowRect())))
        shadow->paintInto(painter);
    }
    return true;
  }
};

} // namespace

SurfaceShadow::SurfaceShadow(QWidget *caster) : QObject(caster), caster_(caster) {
  caster_->installEventFilter(this);
  attachToParent();
}

void SurfaceShadow::setLook(const SurfaceLook &look) {
  if (look == look_)
    return;
  const QRect previous = shadowRect();
  look_ = look;
  refreshParent(previous);
}

QRect SurfaceShadow::shadowRect() const {
  if (look_.shadow.color.alpha() == 0 || !parent_)
    return {};
  const qreal margin = shadowMargin(look_.shadow);
  const QRectF shape = caster_->geometry();
  return shape.translated(0, look_.shadow.y).adjusted(-margin, -margin, margin, margin).toAlignedRect();
}

void SurfaceShadow::paintInto(QPainter &painter) const {
  if (look_.shadow.color.alpha() == 0)
    return;
  QRectF shape = caster_->geometry();
  if (look_.scale != 1) {
    const QSizeF scaled = shape.size() * look_.scale;
    shape = QRectF(shape.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
  }
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QImage image = shadowImage(shape.size(), look_.cornerRadius * look_.scale, look_.shadow, dpr);
  const qreal margin = shadowMargin(look_.shadow);
  painter.drawImage(shape.topLeft() + QPointF(-margin, look_.shadow.y - margin), image);
}

bool SurfaceShadow::eventFilter(QObject *watched, QEvent *event) {
  if (watched != caster_)
    return false;
  const QEvent::Type type = event->type();
  if (type == QEvent::ParentChange)
    attachToParent();
  else if (parent_ && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show || type == QEvent::Hide))
    parent_->update();
  return false;
}

void SurfaceShadow::attachToParent() {
  QWidget *parent = caster_->isWindow() ? nullptr : caster_->parentWidget();
  if (parent == parent_)
    return;
  if (parent_)
    parent_->update();
  parent_ = parent;
  if (parent_) {
    ShadowHost::ensure(parent_);
    parent_->update();
  }
}

void SurfaceShadow::refreshParent(const QRect &previous) {
  if (!parent_)
    return;
  parent_->update(previous.united(shadowRect()));
}

} // namespace lv
