// A small line chart of a numeric series with no axes: baseline, area, line and value dots.
#pragma once

#include "app/kit/KitAccessible.hpp"

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <optional>
#include <vector>

namespace lv {

// What a sparkline shows. Equality ignores `minimumWidthForOrnaments`, so callers can skip
// redrawing a sparkline whose data did not change.
struct SparklineData {
  std::vector<double> values; // oldest first
  QColor lineColor;
  bool fill = false;
  bool showExtremes = false;
  bool showLastPoint = false;
  std::optional<double> baseline;
  qreal minimumWidthForOrnaments = 80;

  bool operator==(const SparklineData &other) const;
};

// The points of one drawing pass. Non-finite values are left out: the points, the extremes and
// the last point belong to the finite values only, in their order.
struct SparklineLayout {
  std::vector<QPointF> points;
  std::optional<QPointF> minPoint;
  std::optional<QPointF> maxPoint;
  std::optional<QPointF> lastPoint; // only with more than one point and showLastPoint on

  // The vertical position of any value on the points' scale, unclamped (a value outside the
  // series' range falls outside the inset band); nothing for an empty series or a non-finite value.
  std::optional<qreal> yForValue(double value) const;

  double lo = 0;
  double range = 1;
  qreal usable = 1;
  qreal height = 0;
};

// Pure: x = w·i / max(n−1, 1); y = h − 4 − (h − 8, at least 1)·(v − lo) / (hi − lo, at least 0.0001).
SparklineLayout computeSparklineLayout(const std::vector<double> &values, QSizeF size, bool showLastPoint);
// Move to the first point, then straight lines; empty without points.
QPainterPath sparklineLinePath(const SparklineLayout &layout);
// The line closed down to the bottom edge of `size`; empty without points.
QPainterPath sparklineFillPath(const SparklineLayout &layout, QSizeF size);
// "Sparkline chart, no data", or the points, trend, range and latest value of the finite values.
QString sparklineAccessibilityLabel(const std::vector<double> &values);

inline constexpr int kSparklineHeight = 40;

// Always 40 tall, as wide as offered. One accessible element with the composed label, which a
// caller may replace.
class SparklineView : public QWidget, public AccessibleElement {
  Q_OBJECT
public:
  explicit SparklineView(SparklineData data, QWidget *parent = nullptr);

  const SparklineData &data() const { return data_; }
  // Redraws only when the data differs; a new minimum width for ornaments always applies.
  void setData(SparklineData data);
  // A caller's own spoken label in place of the composed one; nothing restores the composed one.
  void setAccessibilityLabelOverride(std::optional<QString> label);

  SparklineLayout computeLayout(QSizeF size) const;
  // Whether dots are drawn at the current width.
  bool showsOrnaments() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  QAccessible::Role accessibleRole() const override { return QAccessible::Chart; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  void refreshAccessibleName();

  SparklineData data_;
  std::optional<QString> labelOverride_;
};

} // namespace lv
