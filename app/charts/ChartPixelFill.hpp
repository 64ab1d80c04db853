// Fills axis-aligned chart rectangles of one colour crisply: snapped to whole device pixels, unblurred.
#pragma once

#include <QRect>
#include <QRectF>

#include <optional>
#include <span>

class QColor;
class QPainter;

namespace lv {

struct ChartPixelFill {
  // Fills each rectangle (logical coordinates) over the device pixels whose centres it covers, a
  // centre on an edge belonging to the pixel before: the pixels QPainter fills without antialiasing.
  // `bounds` (logical) only keeps far-off values in range; the painter's clip still applies. Under a
  // rotation or shear the rectangles are drawn as given.
  static void fill(QPainter &painter, std::span<const QRectF> rects, const QColor &color,
                   const std::optional<QRect> &bounds = std::nullopt);
};

} // namespace lv
