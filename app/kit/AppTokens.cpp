// The design system's constants: palette, surface layers, shadows, type styles and the stage gradient.
#include "app/kit/AppTokens.hpp"

#include <QFontDatabase>
#include <QGuiApplication>

#include <algorithm>

namespace lv {

namespace {

QColor rgb(float red, float green, float blue) { return QColor::fromRgbF(red, green, blue, 1.0f); }

} // namespace

const QColor AppPalette::deep = rgb(0.03f, 0.04f, 0.05f);
const QColor AppPalette::carbon = rgb(0.06f, 0.08f, 0.10f);
const QColor AppPalette::steel = rgb(0.11f, 0.13f, 0.16f);
const QColor AppPalette::ocean = rgb(0.21f, 0.57f, 0.63f);
const QColor AppPalette::ember = rgb(0.84f, 0.58f, 0.24f);
const QColor AppPalette::ice = rgb(0.91f, 0.94f, 0.96f);
const QColor AppPalette::mutedText = rgb(0.68f, 0.73f, 0.78f);
const QColor AppPalette::success = rgb(0.44f, 0.81f, 0.53f);
const QColor AppPalette::danger = rgb(0.88f, 0.38f, 0.33f);
const QColor AppPalette::warning = rgb(0.95f, 0.72f, 0.18f);
const QColor AppPalette::accent = rgb(0.21f, 0.57f, 0.63f);

const QColor AppSurface::s1 = QColor::fromRgbF(1, 1, 1, 0.025f);
const QColor AppSurface::s2 = QColor::fromRgbF(1, 1, 1, 0.05f);
const QColor AppSurface::s3 = QColor::fromRgbF(1, 1, 1, 0.075f);
const QColor AppSurface::border = QColor::fromRgbF(1, 1, 1, 0.08f);
const QColor AppSurface::borderStrong = QColor::fromRgbF(1, 1, 1, 0.14f);

const Elevation AppElevation::e2 = {QColor::fromRgbF(0, 0, 0, 0.18f), 10, 6};
const Elevation AppElevation::e3 = {QColor::fromRgbF(0, 0, 0, 0.24f), 16, 8};

QFont systemFont(int pixelSize, QFont::Weight weight) {
  QFont font = QGuiApplication::font();
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

QFont monospacedFont(int pixelSize, QFont::Weight weight) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

QFont AppType::sectionLabel() { return systemFont(11, QFont::DemiBold); }
QFont AppType::caption() { return systemFont(12, QFont::Normal); }
QFont AppType::dataValue() { return monospacedFont(13, QFont::Medium); }

QColor withOpacity(const QColor &base, qreal opacity) {
  QColor color = base;
  color.setAlphaF(static_cast<float>(std::clamp<qreal>(opacity, 0, 1)));
  return color;
}

QColor white(qreal opacity) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity)); }
QColor black(qreal opacity) { return QColor::fromRgbF(0, 0, 0, static_cast<float>(opacity)); }

QLinearGradient stageBackground() {
  QLinearGradient gradient(0, 0, 1, 1);
  gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
  gradient.setColorAt(0.0, AppPalette::deep);
  gradient.setColorAt(0.5, AppPalette::carbon);
  gradient.setColorAt(1.0, AppPalette::steel);
  return gradient;
}

} // namespace lv
