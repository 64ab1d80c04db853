// Lays out wide chart lines, bands and rectangles in device pixels itself and blends them through
// the painter: Qt's stroker costs microseconds a segment, and its fills of many rows go to other
// threads and back.
#pragma once

#include <QPointF>
#include <QtGlobal>

#include <span>

class QColor;
class QImage;
class QPainter;
class QRectF;

namespace lv {

// Each paints nothing and returns false when the painter maps by more than a uniform scale and a
// translation or a coordinate is not finite; the line and the band also when the painter has no
// clip. What they paint is laid
// out in strips of device columns and blended through the painter, so its clip, opacity and
// composition mode hold.
struct ChartRaster {
  // Strokes `points` (logical coordinates) `width` wide and antialiased, with round joins: a solid
  // line ends round, each dash of `dash` (dash and gap lengths, logical, from the first point on)
  // flat. False also for fewer than two points.
  static bool strokeLine(QPainter &painter, std::span<const QPointF> points, const QColor &color, double width,
                         std::span<const qreal> dash);
  // Fills, without antialiasing, the band between `upper` and `lower`, two chains over the same
  // strictly increasing x: the pixels whose centres lie between them, from the first x up to the
  // last. False also when x does not increase or the chains differ in length or x.
  static bool fillBand(QPainter &painter, std::span<const QPointF> upper, std::span<const QPointF> lower,
                       const QColor &color);

  // A premultiplied image to blend with its top-left at `at` (logical), one image pixel a device
  // pixel: its pixel ratio is the painter's scale.
  struct Stamp {
    const QImage *image = nullptr;
    QPointF at;
  };
  // Blends `stamps` in order, each over the ones before, at the device pixels Qt would place each
  // at. Needs no clip, but refuses stamps spanning more than 16,384 device pixels without one, and
  // an image whose pixel ratio is not the painter's scale or that is not premultiplied ARGB.
  static bool drawStamps(QPainter &painter, std::span<const Stamp> stamps);
};

} // namespace lv
