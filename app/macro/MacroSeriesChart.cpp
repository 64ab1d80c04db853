// The series chart of the Macro panels and flat details: valued points at even category steps, smoothed.
#include "app/macro/MacroSeriesChart.hpp"

#include "app/charts/ChartAxis.hpp"
#include "app/charts/DataColor.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/macro/MacroRenderData.hpp"
#include "core/foundation/Fmt.hpp"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace lv {

namespace {

// Draws one series as a smoothed line over a filled area, with value labels beside it and, in the
// detail style, dates below. plotFrame sets the drawing area from the widget's current size,
// plotPoints maps the series into it, and catmullRomPath joins the mapped points. The range is
// worked out afresh by seriesChartRange wherever it is needed, so points, grid lines and labels
// agree only as long as they all go through that one function. Nothing is cached, so a resize
// needs no extra step.
double splineKnot(QPointF a, QPointF b, double alpha) { return std::pow(std::hypot(b.x() - a.x(), b.y() - a.y()), alpha); }

// The Bezier control point leaving `p1` towards `p2`, from the knot spacings of the four points.
QPointF splineControl(QPointF p0, QPointF p1, QPointF p2, double d1, double d2) {
  // Coinciding points give a spacing of 0, which would make the divisor below 0, so the plain
  // uniform formula is used instead. For equal spacings both formulas agree: d1 = d2 = 1 gives (p2
  // - p0 + 6 * p1) / 6.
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
    // The first and last segments lack an outer neighbour, so one is mirrored: p1 = (0, 0) and p2
    // = (10, 5) give p0 = (-10, -5).
    const QPointF p0 = i == 0 ? p1 - (p2 - p1) : points[i - 1];
    const QPointF p3 = i + 2 < n ? points[i + 2] : p2 + (p2 - p1);
    const double d1 = splineKnot(p0, p1, alpha);
    const double d2 = splineKnot(p1, p2, alpha);
    const double d3 = splineKnot(p2, p3, alpha);
    const QPointF c1 = splineControl(p0, p1, p2, d1, d2);
    // The same helper serves the far end with the points and spacings in reverse order, giving the
    // control point that arrives at p2.
    const QPointF c2 = splineControl(p3, p2, p1, d3, d2);
    path.cubicTo(c1, c2, p2);
  }
  return path;
}

MacroSeriesChart::MacroSeriesChart(std::vector<MacroSeriesPoint> points, QColor tint, MacroChartStyle style,
                                   QWidget *parent)
    : QWidget(parent), points_(std::move(points)), tint_(tint), style_(style) {
  setFixedHeight(style_ == MacroChartStyle::panel ? 120 : 200);
}

namespace {

std::pair<double, double> seriesChartRange(const std::vector<MacroSeriesPoint> &points) {
  double low = points.empty() ? 0 : points.front().value.value_or(0);
  double high = low;
  for (const MacroSeriesPoint &point : points) {
    low = std::min(low, point.value.value_or(0));
    high = std::max(high, point.value.value_or(0));
  }
  // A flat series would make the divisor high - low 0. Values all at 5 get the range 5 to 6 and
  // lie on the bottom edge.
  if (high == low)
    high = low + 1;
  return {low, high};
}

QString seriesChartLabel(double value) { return QString::fromStdString(Fmt::significant(value, 4)); }

} // namespace

QRectF MacroSeriesChart::plotFrame() const {
  // The lower bound of 1 keeps the frame from turning inside out when the widget is narrower than
  // its margins.
  if (style_ == MacroChartStyle::panel)
    return QRectF(4, 6, std::max(1, width() - 48), std::max(1, height() - 12));   // labels trail
  return QRectF(48, 6, std::max(1, width() - 56), std::max(1, height() - 26));    // labels lead, dates below
}

std::vector<QPointF> MacroSeriesChart::plotPoints() const {
  std::vector<QPointF> plotted;
  if (points_.empty())
    return plotted;
  const auto [low, high] = seriesChartRange(points_);
  const QRectF frame = plotFrame();
  // n points span n - 1 steps; a lone point has no step and sits at the left edge.
  const double step = points_.size() > 1 ? frame.width() / static_cast<double>(points_.size() - 1) : 0;
  plotted.reserve(points_.size());
  for (std::size_t i = 0; i < points_.size(); ++i) {
    const double fraction = (points_[i].value.value_or(0) - low) / (high - low);
    plotted.emplace_back(frame.left() + step * static_cast<double>(i), frame.bottom() - fraction * frame.height());
  }
  return plotted;
}

std::vector<double> MacroSeriesChart::valueMarks() const {
  std::vector<double> marks;
  if (points_.empty())
    return marks;
  const auto [low, high] = seriesChartRange(points_);
  for (const ChartAxisTick &tick : ChartAxis::valueTicks(low, high, style_ == MacroChartStyle::panel ? 3 : 5))
    marks.push_back(tick.value);
  return marks;
}

std::vector<std::size_t> MacroSeriesChart::dateMarks() const {
  std::vector<std::size_t> marks;
  if (style_ == MacroChartStyle::panel || points_.empty())
    return marks;
  const std::size_t count = std::min<std::size_t>(5, points_.size());
  // Integer division spreads the marks and always includes both ends: 10 points give the indexes
  // 0, 2, 4, 6 and 9. A single point is handled apart, as count - 1 would be 0.
  for (std::size_t i = 0; i < count; ++i)
    marks.push_back(count == 1 ? 0 : i * (points_.size() - 1) / (count - 1));
  return marks;
}

void MacroSeriesChart::paintEvent(QPaintEvent *) {
  const std::vector<QPointF> plotted = plotPoints();
  if (plotted.empty())
    return;
  QPainter painter(this);
  const QRectF frame = plotFrame();
  const auto [low, high] = seriesChartRange(points_);
  const QFont font = monospacedFont(9, QFont::Medium);
  painter.setFont(font);
  const bool detail = style_ == MacroChartStyle::detail;
  for (double value : valueMarks()) {
    const double y = frame.bottom() - (value - low) / (high - low) * frame.height();
    if (detail) {
      painter.setPen(QPen(DataColor::gridline(), 1));
      painter.drawLine(QPointF(frame.left(), y), QPointF(frame.right(), y));
    }
    painter.setPen(AppPalette::mutedText);
    const QRectF box = detail ? QRectF(0, y - 7, frame.left() - 4, 14) : QRectF(frame.right() + 4, y - 7, 44, 14);
    painter.drawText(box, (detail ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, seriesChartLabel(value));
  }
  for (std::size_t index : dateMarks()) {
    const double x = plotted[index].x();
    painter.setPen(QPen(DataColor::gridline(), 1));
    painter.drawLine(QPointF(x, frame.top()), QPointF(x, frame.bottom()));
    painter.setPen(AppPalette::mutedText);
    painter.drawText(QRectF(x - 40, frame.bottom() + 4, 80, 14), Qt::AlignCenter,
                     QString::fromStdString(points_[index].date));
  }
  // Switched on only now, so the grid lines above are drawn without smoothing, and the area and
  // curve cover them.
  painter.setRenderHint(QPainter::Antialiasing);
  const QPainterPath line = catmullRomPath(plotted, 0.5);
  // The area is a copy closed along the bottom edge; the open path is kept for the stroke, which
  // would otherwise also outline the sides and base.
  QPainterPath area = line;
  area.lineTo(plotted.back().x(), frame.bottom());
  area.lineTo(plotted.front().x(), frame.bottom());
  area.closeSubpath();
  if (detail) {
    QLinearGradient fade(0, frame.top(), 0, frame.bottom());
    fade.setColorAt(0, withOpacity(tint_, 0.18));
    fade.setColorAt(1, withOpacity(tint_, 0));
    painter.fillPath(area, fade);
  } else {
    painter.fillPath(area, withOpacity(tint_, 0.12));
  }
  painter.setPen(QPen(tint_, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPath(line);
}

} // namespace lv
