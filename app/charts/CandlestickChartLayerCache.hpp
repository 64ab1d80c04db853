// The candle chart's axes and marks kept as one image, so a repaint of the same frame blits it.
#pragma once

#include "app/charts/CandlestickChartPainter.hpp"
#include "app/kit/AppAppearance.hpp"

#include <QImage>

#include <optional>

class QPainter;

namespace lv {

class CandlestickChartLayerCache {
public:
  // Draws the frame's axes and marks at the painter's origin over `size` logical pixels. The kept
  // image is drawn again only while the frame (window, marks, ticks, proxy), the size, the pixel
  // ratio and the theme all equal those it was made for; anything else paints it afresh.
  void paint(QPainter &painter, const CandlestickChartFrame &frame, QSize size, qreal pixelRatio, AppTheme theme);
  // How many times the layer was painted afresh, for checking what a repaint cost.
  int redrawCount() const { return redraws_; }
  void clear();

private:
  std::optional<CandlestickChartFrame> frame_;
  AppTheme theme_ = kDefaultAppTheme;
  QImage image_;
  int redraws_ = 0;
};

} // namespace lv
