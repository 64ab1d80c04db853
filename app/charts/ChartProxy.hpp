// Maps a chart's data values to pixels and back: the plot frame, the x of a date, the date at an x,
// and the y of a value under a linear or logarithmic axis.
#pragma once

#include <QRectF>

#include <optional>

namespace lv {

class ChartProxy {
public:
  // `xStart`/`xEnd` in Unix seconds and `yLower`/`yUpper` in plotted values span the plot frame. An
  // empty span is widened to one unit so no position divides by zero; a log axis needs yLower > 0
  // and is linear otherwise.
  ChartProxy(QRectF plotFrame, double xStart, double xEnd, double yLower, double yUpper, bool logarithmic);

  const QRectF &plotFrame() const { return plotFrame_; }
  double xStart() const { return xStart_; }
  double xEnd() const { return xEnd_; }
  double yLower() const { return yLower_; }
  double yUpper() const { return yUpper_; }
  bool isLogarithmic() const { return logarithmic_; }

  // Positions are in the coordinates the frame is given in; they may lie outside the frame.
  double xPosition(double seconds) const;
  double secondsAt(double x) const;
  // Nothing for a value a log axis cannot place (at or below zero, not finite).
  std::optional<double> yPosition(double value) const;
  double valueAt(double y) const;

  bool operator==(const ChartProxy &) const = default;

private:
  double yFraction(double value) const;

  QRectF plotFrame_;
  double xStart_;
  double xEnd_;
  double yLower_;
  double yUpper_;
  bool logarithmic_;
};

} // namespace lv
