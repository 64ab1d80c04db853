// The series chart of the Macro panels and flat details: valued points at even category steps, smoothed.
#pragma once

#include "core/records/MacroRecords.hpp"

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <cstddef>
#include <vector>

namespace lv {

// A Catmull-Rom curve through every point at parameter `alpha` (0.5: centripetal), as cubic segments.
QPainterPath catmullRomPath(const std::vector<QPointF> &points, double alpha);

// A panel: 120 tall, area at 0.12, value labels on the trailing edge, no grid and no date axis.
// A detail: 200 tall, area fading from 0.18, grid lines and labels for values (leading) and dates.
enum class MacroChartStyle { panel, detail };

// Draws `points` (absent values at 0) evenly spaced in list order, the line in `tint`, smoothed.
class MacroSeriesChart final : public QWidget {
public:
  MacroSeriesChart(std::vector<MacroSeriesPoint> points, QColor tint, MacroChartStyle style, QWidget *parent = nullptr);

  // The plot frame and the points in widget coordinates for the current size.
  QRectF plotFrame() const;
  std::vector<QPointF> plotPoints() const;
  // The value marks, at round steps inside the points' range; and the dates labelled below a detail.
  std::vector<double> valueMarks() const;
  std::vector<std::size_t> dateMarks() const;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  std::vector<MacroSeriesPoint> points_;
  QColor tint_;
  MacroChartStyle style_;
};

} // namespace lv
