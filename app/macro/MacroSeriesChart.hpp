// The series chart of the Macro panels and flat details: valued points at even category steps, smoothed.
#pragma once

#include "core/records/MacroRecords.hpp"

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QWidget>

#include <vector>

namespace lv {

// A Catmull-Rom curve through every point at parameter `alpha` (0.5: centripetal), as cubic segments.
QPainterPath catmullRomPath(const std::vector<QPointF> &points, double alpha);

// Draws `points` (absent values at 0) evenly spaced in list order, the line in `tint` and the area under
// it at `areaOpacity`.
class MacroSeriesChart final : public QWidget {
public:
  MacroSeriesChart(std::vector<MacroSeriesPoint> points, QColor tint, double lineWidth, double areaOpacity,
                   int height, QWidget *parent = nullptr);

  // The points in widget coordinates for the current size.
  std::vector<QPointF> plotPoints() const;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  std::vector<MacroSeriesPoint> points_;
  QColor tint_;
  double lineWidth_;
  double areaOpacity_;
};

} // namespace lv
