// The candle chart's plot: paints the prepared model's visible window and scrolls it with the wheel.
#pragma once

#include "app/charts/CandlestickChartLayerCache.hpp"
#include "app/charts/ChartProxy.hpp"

#include <QRegion>
#include <QWidget>

#include <optional>

namespace lv {

class CandlestickChartHover;
class CandlestickChartModel;

class CandlestickChartCanvas : public QWidget {
  Q_OBJECT

public:
  explicit CandlestickChartCanvas(CandlestickChartModel &model, QWidget *parent = nullptr);

  // The frame the next paint draws, for finding where a value lands.
  CandlestickChartFrame currentFrame() const;
  // Moves the window by a fraction of its length (negative: back in time), held inside the data.
  void scrollByFraction(double fraction);
  // Pointer moves, presses and drags snap through it; its crosshair is painted over the marks.
  void setHover(CandlestickChartHover *hover);
  // The model changed: the next pointer move lays the frame out afresh.
  void forgetFrame() { paintedProxy_.reset(); }
  // How many paints drew the candle layer afresh rather than from the kept image.
  int layerRedrawCount() const { return layer_.redrawCount(); }

signals:
  void scrolled();

protected:
  void paintEvent(QPaintEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void leaveEvent(QEvent *event) override;

private:
  void trackPointer(QPointF location);
  void crosshairChanged();
  QRegion crosshairRegion(const ChartProxy &proxy) const;

  CandlestickChartModel &model_;
  CandlestickChartHover *hover_ = nullptr;
  std::optional<ChartProxy> paintedProxy_; // the proxy of the last paint, for snapping without a layout
  CandlestickChartLayerCache layer_;
  QRegion paintedCrosshair_; // where the last painted crosshair lies, repainted when it moves
};

} // namespace lv
