// Horizontal bars on a category y axis: one row per distinct name in first-use order, bars from zero.
#pragma once

#include "app/charts/ChartAxis.hpp"
#include "app/charts/ChartCategoryScale.hpp"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace lv {

struct HorizontalBarMark {
  QString id;
  QString category; // the row's name
  double value = 0; // drawn from zero; a negative value extends to the left
  QColor color;
  std::optional<QString> annotation; // shown after the bar's trailing end
  QString valueName;
  QString categoryName;

  bool operator==(const HorizontalBarMark &) const = default;
};

struct HorizontalBarChart {
  std::vector<HorizontalBarMark> bars;
  ChartCategoryScale rows;
  bool valueLabels = false; // grid lines only, or grid lines with their value labels

  void add(HorizontalBarMark bar);
};

// Paints a bar chart; the value span (zero always inside) and its ticks are fixed when it is made.
// A bar whose value is not finite is not drawn, but its annotation is, at zero.
class HorizontalBarChartCanvas : public QWidget {
public:
  HorizontalBarChartCanvas(HorizontalBarChart chart, int height, QWidget *parent = nullptr);

  const HorizontalBarChart &chart() const { return chart_; }
  const std::vector<ChartAxisTick> &valueTicks() const { return ticks_; }
  double lowerValue() const { return lower_; }
  double upperValue() const { return upper_; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  HorizontalBarChart chart_;
  std::vector<ChartAxisTick> ticks_;
  double lower_ = 0;
  double upper_ = 1;
};

} // namespace lv
