// The candle chart's axes and marks kept as one image, so a repaint of the same frame blits it.
#include "app/charts/CandlestickChartLayerCache.hpp"

#include <QPainter>

#include <cmath>

namespace lv {

// Paints the axes and marks into an offscreen image when the frame, theme, pixel size or ratio
// differs from the stored one, then draws that image, so an unchanged frame costs one blit.
void CandlestickChartLayerCache::paint(QPainter &painter, const CandlestickChartFrame &frame, QSize size,
                                       qreal pixelRatio, AppTheme theme) {
  const QSize pixels(static_cast<int>(std::ceil(size.width() * pixelRatio)),
                     static_cast<int>(std::ceil(size.height() * pixelRatio)));
  const bool kept = frame_ && *frame_ == frame && theme_ == theme && image_.size() == pixels &&
                    image_.devicePixelRatio() == pixelRatio;
  if (!kept) {
    if (image_.size() != pixels)
      image_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(pixelRatio);
    // A new QImage is uninitialised and a reused one still holds the previous frame, so both need
    // clearing.
    image_.fill(Qt::transparent);
    QPainter layer(&image_);
    CandlestickChartPainter::paint(layer, frame);
    layer.end();
    frame_ = frame;
    theme_ = theme;
    ++redraws_;
  }
  painter.drawImage(QPointF(0, 0), image_);
}

// An empty `frame_` forces the next paint to redraw; the redraw count is kept.
void CandlestickChartLayerCache::clear() {
  frame_.reset();
  image_ = QImage();
}

} // namespace lv
