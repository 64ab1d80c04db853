// A small line chart of a numeric series with no axes: baseline, area, line and value dots.
#include "app/kit/SparklineView.hpp"

#include "app/kit/AppTokens.hpp"
#include "core/foundation/Fmt.hpp"

#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lv {

namespace {

constexpr qreal kInset = 4;
constexpr double kMinimumRange = 0.0001;

std::vector<double> finiteValues(const std::vector<double> &values) {
  std::vector<double> finite;
  finite.reserve(values.size());
  std::copy_if(values.begin(), values.end(), std::back_inserter(finite), [](double v) { return std::isfinite(v); });
  return finite;
}

bool sameColor(const QColor &a, const QColor &b) { return a.rgba64() == b.rgba64(); }

QString fixed(double value, int decimals) { return QString::fromStdString(Fmt::decimal(value, decimals)); }

} // namespace

bool SparklineData::operator==(const SparklineData &other) const {
  return values == other.values && sameColor(lineColor, other.lineColor) && fill == other.fill &&
         showExtremes == other.showExtremes && showLastPoint == other.showLastPoint && baseline == other.baseline;
}

std::optional<qreal> SparklineLayout::yForValue(double value) const {
  if (points.empty() || !std::isfinite(value))
    return std::nullopt;
  return height - kInset - (value - lo) / range * usable;
}

SparklineLayout computeSparklineLayout(const std::vector<double> &values, QSizeF size, bool showLastPoint) {
  SparklineLayout layout;
  layout.height = size.height();
  const std::vector<double> finite = finiteValues(values);
  if (finite.empty())
    return layout;
  // min_element and max_element return the first of equal values (minmax_element would give the
  // last largest one).
  const auto lowest = std::min_element(finite.begin(), finite.end());
  const auto highest = std::max_element(finite.begin(), finite.end());
  layout.lo = *lowest;
  layout.range = std::max(*highest - *lowest, kMinimumRange);
  layout.usable = std::max<qreal>(size.height() - 2 * kInset, 1);
  const std::size_t n = finite.size();
  const qreal step = size.width() / static_cast<qreal>(std::max<std::size_t>(n - 1, 1));
  layout.points.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    layout.points.emplace_back(step * static_cast<qreal>(i),
                               layout.height - kInset - (finite[i] - layout.lo) / layout.range * layout.usable);
  layout.minPoint = layout.points[static_cast<std::size_t>(lowest - finite.begin())];
  layout.maxPoint = layout.points[static_cast<std::size_t>(highest - finite.begin())];
  if (n > 1 && showLastPoint)
    layout.lastPoint = layout.points.back();
  return layout;
}

QPainterPath sparklineLinePath(const SparklineLayout &layout) {
  QPainterPath path;
  if (layout.points.empty())
    return path;
  path.moveTo(layout.points.front());
  for (std::size_t i = 1; i < layout.points.size(); ++i)
    path.lineTo(layout.points[i]);
  return path;
}

QPainterPath sparklineFillPath(const SparklineLayout &layout, QSizeF size) {
  QPainterPath path;
  if (layout.points.empty())
    return path;
  path.moveTo(layout.points.front().x(), size.height());
  for (const QPointF &point : layout.points)
    path.lineTo(point);
  path.lineTo(layout.points.back().x(), size.height());
  path.closeSubpath();
  return path;
}

QString sparklineAccessibilityLabel(const std::vector<double> &values) {
  const std::vector<double> finite = finiteValues(values);
  if (finite.empty())
    return QCoreApplication::translate("SparklineView", "Sparkline chart, no data");
  const double first = finite.front();
  const double last = finite.back();
  const auto [lowest, highest] = std::minmax_element(finite.begin(), finite.end());
  const QString direction = last - first >= 0 ? QCoreApplication::translate("SparklineView", "up")
                                              : QCoreApplication::translate("SparklineView", "down");
  const double change = first == 0 ? 0 : std::fabs((last - first) / first) * 100;
  return QCoreApplication::translate("SparklineView", "Sparkline, %1 points, trending %2 %3. Range %4 to %5. Latest %6.")
      .arg(QString::number(finite.size()), direction, QString::fromStdString(Fmt::percentValue(change, 1)),
           fixed(*lowest, 2), fixed(*highest, 2), fixed(last, 2));
}

SparklineView::SparklineView(SparklineData data, QWidget *parent) : QWidget(parent), data_(std::move(data)) {
  ensureKitAccessibility();
  setFixedHeight(kSparklineHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  refreshAccessibleName();
}

void SparklineView::setData(SparklineData data) {
  if (data == data_ && data.minimumWidthForOrnaments == data_.minimumWidthForOrnaments)
    return;
  data_ = std::move(data);
  refreshAccessibleName();
  update();
}

void SparklineView::setAccessibilityLabelOverride(std::optional<QString> label) {
  labelOverride_ = std::move(label);
  refreshAccessibleName();
}

void SparklineView::refreshAccessibleName() {
  setAccessibleName(labelOverride_ ? *labelOverride_ : sparklineAccessibilityLabel(data_.values));
}

SparklineLayout SparklineView::computeLayout(QSizeF size) const {
  return computeSparklineLayout(data_.values, size, data_.showLastPoint);
}

bool SparklineView::showsOrnaments() const { return width() >= data_.minimumWidthForOrnaments; }

QSize SparklineView::sizeHint() const { return {120, kSparklineHeight}; }
QSize SparklineView::minimumSizeHint() const { return {0, kSparklineHeight}; }

void SparklineView::paintEvent(QPaintEvent *) {
  const QSizeF size(width(), kSparklineHeight);
  const SparklineLayout layout = computeLayout(size);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);

  if (data_.baseline) {
    if (const std::optional<qreal> y = layout.yForValue(*data_.baseline)) {
      QPen dashed(withOpacity(AppPalette::mutedText, 0.35), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
      dashed.setDashPattern({3, 3});
      painter.setPen(dashed);
      painter.drawLine(QPointF(0, *y), QPointF(size.width(), *y));
    }
  }
  if (data_.fill && layout.points.size() >= 2) {
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, withOpacity(data_.lineColor, 0.32));
    gradient.setColorAt(1, withOpacity(data_.lineColor, 0));
    painter.fillPath(sparklineFillPath(layout, size), gradient);
  }
  painter.setPen(QPen(data_.lineColor, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(sparklineLinePath(layout));

  if (!showsOrnaments())
    return;
  painter.setPen(Qt::NoPen);
  if (data_.showExtremes && layout.minPoint && layout.maxPoint) {
    // The chart colours of losses and gains are the palette's danger and success.
    painter.setBrush(AppPalette::danger);
    painter.drawEllipse(*layout.minPoint, 2.5, 2.5);
    painter.setBrush(AppPalette::success);
    painter.drawEllipse(*layout.maxPoint, 2.5, 2.5);
  }
  if (data_.showLastPoint && layout.lastPoint) {
    painter.setBrush(data_.lineColor);
    painter.drawEllipse(*layout.lastPoint, 3, 3);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(AppPalette::deep, 1.5));
    painter.drawEllipse(*layout.lastPoint, 3, 3);
  }
}

} // namespace lv
