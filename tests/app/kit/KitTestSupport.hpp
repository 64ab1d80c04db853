// Shared helpers of the kit's widget tests: motion switched off, colour comparison, pictures.
#pragma once

#include "app/kit/Motion.hpp"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace lv::test {

// Transitions jump to their end, so a state change shows at once.
class KitTest : public ::testing::Test {
protected:
  void SetUp() override { setReduceMotion(true); }
  void TearDown() override { setReduceMotion(false); }
};

inline std::string describe(const QColor &color) {
  const QColor c = color.toRgb();
  return "rgba(" + std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue()) + "," +
         std::to_string(c.alpha()) + ")";
}

// Channels (alpha included) within `tolerance` of each other, out of 255.
inline bool nearColor(const QColor &a, const QColor &b, int tolerance = 2) {
  const QColor x = a.toRgb();
  const QColor y = b.toRgb();
  return std::abs(x.red() - y.red()) <= tolerance && std::abs(x.green() - y.green()) <= tolerance &&
         std::abs(x.blue() - y.blue()) <= tolerance && std::abs(x.alpha() - y.alpha()) <= tolerance;
}

// The WCAG contrast ratio of two opaque colours, 1 to 21.
inline double contrastRatio(const QColor &a, const QColor &b) {
  const auto channel = [](double value) {
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
  };
  const auto luminance = [&channel](const QColor &color) {
    const QColor c = color.toRgb();
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double high = std::max(luminance(a), luminance(b));
  const double low = std::min(luminance(a), luminance(b));
  return (high + 0.05) / (low + 0.05);
}

// Shows the widget at a size, lets layouts settle and returns its picture at one pixel per
// point, over a clear background (no window fill), so translucent fills read as they are.
inline QImage picture(QWidget &widget, QSize size) {
  widget.setAttribute(Qt::WA_TranslucentBackground);
  widget.resize(size);
  widget.show();
  QApplication::processEvents();
  QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  image.setDevicePixelRatio(1);
  return image;
}

} // namespace lv::test
