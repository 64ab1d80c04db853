// The colours every chart draws with, taken from the kit's palette and surface tokens.
#include "app/charts/DataColor.hpp"

#include "app/kit/AppTokens.hpp"

namespace lv {

// Function statics rather than globals: the kit's tokens are globals of another file, so a global
// copy could be made before they exist.
const QColor &DataColor::positive() {
  static const QColor color = AppPalette::success;
  return color;
}

const QColor &DataColor::negative() {
  static const QColor color = AppPalette::danger;
  return color;
}

const QColor &DataColor::neutral() {
  static const QColor color = AppPalette::mutedText;
  return color;
}

const QColor &DataColor::accent() {
  static const QColor color = AppPalette::ember;
  return color;
}

const QColor &DataColor::baseline() {
  static const QColor color = AppPalette::ocean;
  return color;
}

const QColor &DataColor::tertiary() {
  static const QColor color = withOpacity(AppPalette::ice, 0.65);
  return color;
}

const QColor &DataColor::gridline() {
  static const QColor color = AppSurface::border;
  return color;
}

const QColor &DataColor::crosshair() {
  static const QColor color = withOpacity(AppPalette::ice, 0.45);
  return color;
}

} // namespace lv
