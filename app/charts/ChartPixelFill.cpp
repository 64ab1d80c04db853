// Fills axis-aligned chart rectangles of one colour crisply: snapped to whole device pixels, unblurred.
#include "app/charts/ChartPixelFill.hpp"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QRgba64>

#include <algorithm>
#include <cmath>
#include <vector>

namespace lv {

namespace {

int pixelEdge(double edge) { return static_cast<int>(std::floor(edge + 0.5)); }

// Rows per fill of a translucent rectangle handed to QPainter. Qt's raster engine splits a translucent
// fill of 96 rows or more across its thread pool and waits for it, which costs far more than filling a
// candle's wick or volume bar; a taller one goes in bands.
constexpr int kTranslucentFillRows = 64;

// x·a/255 for each byte of x, rounded as Qt's raster engine rounds it.
quint32 scaledBytes(quint32 x, quint32 a) {
  quint32 even = (x & 0x00ff00ffu) * a;
  even = ((even + ((even >> 8) & 0x00ff00ffu) + 0x00800080u) >> 8) & 0x00ff00ffu;
  quint32 odd = ((x >> 8) & 0x00ff00ffu) * a;
  odd = (odd + ((odd >> 8) & 0x00ff00ffu) + 0x00800080u) & 0xff00ff00u;
  return even | odd;
}

// The premultiplied image the painter draws on, and its clip in device pixels, when a solid colour can
// be laid over it directly: plain source-over at full opacity under a clip of whole pixels. Qt blends
// a span at a time with a fixed cost per span, which for a bar a few pixels wide is most of the work.
struct DirectTarget {
  QImage *image = nullptr;
  QRect clip;
};

std::optional<DirectTarget> directTarget(QPainter &painter, const QTransform &toDevice) {
  QPaintDevice *device = painter.device();
  if (!device || device->devType() != QInternal::Image)
    return std::nullopt;
  auto *image = static_cast<QImage *>(device);
  if (image->format() != QImage::Format_ARGB32_Premultiplied || painter.opacity() != 1 ||
      painter.compositionMode() != QPainter::CompositionMode_SourceOver)
    return std::nullopt;
  QRect clip = image->rect();
  if (painter.hasClipping()) {
    const QRegion region = painter.clipRegion();
    if (region.rectCount() > 1)
      return std::nullopt;
    const QRectF mapped = toDevice.mapRect(QRectF(region.boundingRect()));
    const QRect whole = mapped.toRect();
    if (QRectF(whole) != mapped)
      return std::nullopt; // a clip edge inside a pixel: the engine decides what it covers
    clip &= whole;
  }
  return DirectTarget{image, clip};
}

// Row by row, so each pass walks the image in memory order rather than down one narrow bar after
// another. Laying one colour over a pixel twice gives the same result in either order.
void blendOnto(const DirectTarget &target, std::vector<QRect> &rects, const QColor &color) {
  // The colour as the engine premultiplies it, from its 16-bit channels.
  const quint32 source = qPremultiply(color.rgba64()).toArgb32();
  const quint32 keep = 255 - qAlpha(source);
  for (QRect &rect : rects)
    rect &= target.clip;
  std::erase_if(rects, [](const QRect &rect) { return rect.isEmpty(); });
  if (rects.empty())
    return;
  std::sort(rects.begin(), rects.end(), [](const QRect &a, const QRect &b) { return a.top() < b.top(); });
  uchar *bits = target.image->bits();
  const qsizetype stride = target.image->bytesPerLine();
  std::vector<QRect> active;
  std::size_t next = 0;
  for (int y = rects.front().top(); next < rects.size() || !active.empty(); ++y) {
    while (next < rects.size() && rects[next].top() == y)
      active.push_back(rects[next++]);
    std::erase_if(active, [y](const QRect &rect) { return rect.bottom() < y; });
    auto *row = reinterpret_cast<quint32 *>(bits + y * stride);
    for (const QRect &rect : active) {
      quint32 *pixel = row + rect.left();
      quint32 *const end = pixel + rect.width();
      if (keep == 0) {
        std::fill(pixel, end, source);
        continue;
      }
      for (; pixel != end; ++pixel)
        *pixel = source + scaledBytes(*pixel, keep);
    }
  }
}

} // namespace

void ChartPixelFill::fill(QPainter &painter, std::span<const QRectF> rects, const QColor &color,
                          const std::optional<QRect> &bounds) {
  if (rects.empty())
    return;
  const QTransform toDevice = painter.deviceTransform();
  if (toDevice.type() > QTransform::TxScale || !toDevice.isInvertible()) {
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRects(rects.data(), static_cast<int>(rects.size()));
    painter.restore();
    return;
  }
  // A pixel wider than the bounds, so the clip, not the rounding here, cuts at their edge.
  const QRectF limit = bounds ? toDevice.mapRect(QRectF(*bounds)).adjusted(-1, -1, 1, 1) : QRectF();
  std::vector<QRect> pixels;
  pixels.reserve(rects.size());
  for (const QRectF &rect : rects) {
    const QRectF device = bounds ? toDevice.mapRect(rect).intersected(limit) : toDevice.mapRect(rect);
    const int left = pixelEdge(device.left());
    const int right = pixelEdge(device.right());
    const int top = pixelEdge(device.top());
    const int bottom = pixelEdge(device.bottom());
    if (right > left && bottom > top)
      pixels.push_back(QRect(left, top, right - left, bottom - top));
  }
  if (const auto target = directTarget(painter, toDevice)) {
    blendOnto(*target, pixels, color);
    return;
  }
  const QTransform toLogical = toDevice.inverted();
  const bool translucent = color.alpha() < 255 || painter.opacity() < 1;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (const QRect &rect : pixels) {
    // A whole-pixel rectangle is a plain span fill; drawRects would scan-convert each one.
    const int band = translucent ? kTranslucentFillRows : rect.height();
    for (int y = rect.top(), rows = 0; y <= rect.bottom(); y += rows) {
      rows = std::min(band, rect.bottom() + 1 - y);
      painter.fillRect(toLogical.mapRect(QRectF(rect.left(), y, rect.width(), rows)), color);
    }
  }
  painter.restore();
}

} // namespace lv
