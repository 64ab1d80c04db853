// The series chart of the Macro panels and flat details: valued points at even category steps, smoothed.
#include "app/macro/MacroSeriesChart.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace lv {

namespace {

double splineKnot(QPointF a, QPointF b, double alpha) { return std::pow(std::hypot(b.x() - a.x(), b.y() - a.y()), alpha); }

// The Bezier control point leaving `p1` towards `p2`, from the knot spacings of the four points.
QPointF splineControl(QPointF p0, QPointF p1, QPointF p2, double d1, double d2) {
  if (d1 <= 0 || d2 <= 0)
    return p1 + (p2 - p0) / 6.0;
  const QPointF numerator = d1 * d1 * p2 - d2 * d2 * p0 + (2 * d1 * d1 + 3 * d1 * d2 + d2 * d2) * p1;
  return numerator / (3 * d1 * (d1 + d2));
}

} // namespace

QPainterPath catmullRomPath(const std::vector<QPointF> &points, double alpha) {
  QPainterPath path;
  if (points.empty())
    return path;
  path.moveTo(points.front());
  const std::size_t n = points.size();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const QPointF p1 = points[i];
    const QPointF p2 = points[i + 1];
    const QPointF p0 = i == 0 ? p1 - (p2 - p1) : points[i - 1];
    const QPointF p3 = i + 2 < n ? points[i + 2] : p2 + (p2 - p1);
    const double d1 = splineKnot(p0, p1, alpha);
    const double d2 = splineKnot(p1, p2, alpha);
    const double d3 = splineKnot(p2, p3, alpha);
    const QPointF c1 = splineControl(p0, p1, p2, d1, d2);
    const QPointF c2 = splineControl(p3, p2, p1, d3, d2);
    path.cubicTo(c1, c2, p2);
  }
  return path;
}

MacroSeriesChart::MacroSeriesChart(std::vector<MacroSeriesPoint> points, QColor tint, double lineWidth,
                                   double areaOpacity, int height, QWidget *parent)
    : QWidget(parent), points_(std::move(points)), tint_(tint), lineWidth_(lineWidth), areaOpacity_(areaOpacity) {
  setFixedHeight(height);
}

std::vector<QPointF> MacroSeriesChart::plotPoints() const {
  std::vector<QPointF> plotted;
  if (points_.empty())
    return plotted;
  double low = points_.front().value.value_or(0);
  double high = low;
  for (const MacroSeriesPoint &point : points_) {
    low = std::min(low, point.value.value_or(0));
    high = std::max(high, point.value.value_or(0));
  }
  if (high == low)
    high = low + 1;
  // The value labels sit on the trailing edge.
  const QRectF frame(4, 6, std::max(1, width() - 48), std::max(1, height() - 12));
  const double step = points_.size() > 1 ? frame.width() / static_cast<double>(points_.size() - 1) : 0;
  for (std::size_t i = 0; i < points_.size(); ++i) {
    const double fraction = (points_[i].value.value_or(0) - low) / (high - low);
    plotted.emplace_back(frame.left() + step * static_cast<double>(i), frame.bottom() - fraction * frame.height());
  }
  return plotted;
}

void MacroSeriesChart::paintEvent(QPaintEvent *) {
  const std::vector<QPointF> plotted = plotPoints();
  if (plotted.empty())
    return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPainterPath line = catmullRomPath(plotted, 0.5);
  QPainterPath area = line;
  area.lineTo(plotted.back().x(), height() - 6);
  area.lineTo(plotted.front().x(), height() - 6);
  area.closeSubpath();
  QColor fill = tint_;
  fill.setAlphaF(static_cast<float>(areaOpacity_));
  painter.fillPath(area, fill);
  painter.setPen(QPen(tint_, lineWidth_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPath(line);
}

} // namespace lv
