// The candle chart's plot: paints the prepared model's visible window and scrolls it with the wheel.
#pragma once

#include <QWidget>

namespace lv {

class CandlestickChartModel;
struct CandlestickChartFrame;

class CandlestickChartCanvas : public QWidget {
  Q_OBJECT

public:
  explicit CandlestickChartCanvas(CandlestickChartModel &model, QWidget *parent = nullptr);

  // The frame the next paint draws, for finding where a value lands.
  CandlestickChartFrame currentFrame() const;
  // Moves the window by a fraction of its length (negative: back in time), held inside the data.
  void scrollByFraction(double fraction);

signals:
  void scrolled();

protected:
  void paintEvent(QPaintEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;

private:
  CandlestickChartModel &model_;
};

} // namespace lv
