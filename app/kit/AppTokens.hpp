// The design system's constants: palette, surface layers, shadows, type styles and the stage gradient.
#pragma once

#include <QColor>
#include <QFont>
#include <QLinearGradient>

namespace lv {

// Opaque sRGB colours of the dark palette.
struct AppPalette {
  static const QColor deep;
  static const QColor carbon;
  static const QColor steel;
  static const QColor ocean;
  static const QColor ember;
  static const QColor ice;
  static const QColor mutedText;
  static const QColor success;
  static const QColor danger;
  static const QColor warning;
  static const QColor accent; // the same colour as ocean
};

// Pure white at low opacities, laid over the dark background.
struct AppSurface {
  static const QColor s1;
  static const QColor s2;
  static const QColor s3;
  static const QColor border;
  static const QColor borderStrong;
};

// A drop shadow with no horizontal offset.
struct Elevation {
  QColor color;
  qreal radius = 0;
  qreal y = 0;
  bool operator==(const Elevation &) const = default;
};

struct AppElevation {
  static const Elevation e2;
  static const Elevation e3;
};

// System fonts sized in logical pixels (one point of the design is one logical pixel).
struct AppType {
  static QFont sectionLabel(); // 11, semibold
  static QFont caption();      // 12, regular
  static QFont dataValue();    // 13, medium, monospaced
};

// The system font at a pixel size and weight; the monospaced variant uses the fixed-pitch system font.
QFont systemFont(int pixelSize, QFont::Weight weight);
QFont monospacedFont(int pixelSize, QFont::Weight weight);

// `base` at opacity `opacity` (0 to 1), keeping its hue.
QColor withOpacity(const QColor &base, qreal opacity);
// Pure white or pure black at an opacity.
QColor white(qreal opacity);
QColor black(qreal opacity);

// deep, carbon, steel evenly spaced from the top-leading to the bottom-trailing corner of
// whatever it fills (object-bounding coordinates, like a unit-square gradient).
QLinearGradient stageBackground();

} // namespace lv
