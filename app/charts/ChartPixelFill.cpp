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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lv {

namespace {

// Far past any device, so a value far off the plot still converts to a pixel index.
constexpr double kFarEdge = 1 << 24;

int pixelEdge(double edge) { return static_cast<int>(std::floor(std::clamp(edge, -kFarEdge, kFarEdge) + 0.5)); }

// Rows per fill of a translucent rectangle handed to QPainter. Qt's raster engine splits a translucent
// fill of 96 rows or more across its thread pool and waits for it, which costs far more than filling a
// candle's wick or volume bar; a taller one goes in bands.
constexpr int kTranslucentFillRows = 64;
constexpr int kMaxBandedRows = 16384;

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

#if defined(__SSE2__)
// scaledBytes of four pixels at once, then the source added: the same arithmetic lane by lane.
__m128i blendFour(__m128i pixels, __m128i source, __m128i keep) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi16(0x80);
  __m128i low = _mm_mullo_epi16(_mm_unpacklo_epi8(pixels, zero), keep);
  __m128i high = _mm_mullo_epi16(_mm_unpackhi_epi8(pixels, zero), keep);
  low = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(low, _mm_srli_epi16(low, 8)), half), 8);
  high = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(high, _mm_srli_epi16(high, 8)), half), 8);
  return _mm_add_epi8(_mm_packus_epi16(low, high), source);
}
#endif

// Lays `source` over `width` pixels from `pixel`, with `room` pixels of the row there in all.
void blendSpan(quint32 *pixel, int width, int room, quint32 source, quint32 keep) {
#if defined(__SSE2__)
  const __m128i sources = _mm_set1_epi32(static_cast<int>(source));
  const __m128i keeps = _mm_set1_epi16(static_cast<short>(keep));
  for (; width >= 4; width -= 4, room -= 4, pixel += 4) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixel));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(pixel), blendFour(pixels, sources, keeps));
  }
  if (width > 0 && room >= 4) {
    // A narrow bar's row in one step: four pixels blended, those past its edge put back as they were.
    alignas(16) static constexpr quint32 lanes[4][4] = {
        {0, 0, 0, 0}, {~0u, 0, 0, 0}, {~0u, ~0u, 0, 0}, {~0u, ~0u, ~0u, 0}};
    const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i *>(lanes[width]));
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixel));
    const __m128i blended = blendFour(pixels, sources, keeps);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(pixel),
                     _mm_or_si128(_mm_and_si128(mask, blended), _mm_andnot_si128(mask, pixels)));
    return;
  }
#endif
  for (; width > 0; --width, ++pixel)
    *pixel = source + scaledBytes(*pixel, keep);
}

void blendOnto(const DirectTarget &target, const std::vector<QRect> &rects, const QColor &color) {
  // The colour as the engine premultiplies it, from its 16-bit channels.
  const quint32 source = qPremultiply(color.rgba64()).toArgb32();
  const quint32 keep = 255 - qAlpha(source);
  uchar *bits = target.image->bits();
  const qsizetype stride = target.image->bytesPerLine();
  const int rowWidth = target.image->width();
  for (const QRect &rect : rects) {
    const QRect shown = rect & target.clip;
    for (int y = shown.top(); y <= shown.bottom(); ++y) {
      auto *row = reinterpret_cast<quint32 *>(bits + y * stride);
      if (keep == 0)
        std::fill(row + shown.left(), row + shown.left() + shown.width(), source);
      else
        blendSpan(row + shown.left(), shown.width(), rowWidth - shown.left(), source, keep);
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
    if (!std::isfinite(device.left()) || !std::isfinite(device.top()) || !std::isfinite(device.right()) ||
        !std::isfinite(device.bottom()))
      continue;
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
    // A whole-pixel rectangle is a plain span fill; drawRects would scan-convert each one. One taller
    // than any screen reaches far off the device and goes whole.
    const bool banded = translucent && rect.height() <= kMaxBandedRows;
    const int band = banded ? kTranslucentFillRows : rect.height();
    for (int y = rect.top(), rows = 0; y <= rect.bottom(); y += rows) {
      rows = std::min(band, rect.bottom() + 1 - y);
      painter.fillRect(toLogical.mapRect(QRectF(rect.left(), y, rect.width(), rows)), color);
    }
  }
  painter.restore();
}

} // namespace lv
