// The colours every chart draws with, taken from the kit's palette and surface tokens.
#pragma once

#include <QColor>

namespace lv {

// Each colour is made once, on first use, safely from any thread.
struct DataColor {
  static const QColor &positive();  // rising values: the palette's success
  static const QColor &negative();  // falling values: danger
  static const QColor &neutral();   // overlay lines and values without direction: muted text
  static const QColor &accent();    // overlay lines: ember
  static const QColor &baseline();  // overlay lines: ocean
  static const QColor &tertiary();  // overlay lines: ice at 0.65
  static const QColor &gridline();  // axis grid: the surface border
  static const QColor &crosshair(); // hover rules: ice at 0.45
};

} // namespace lv
