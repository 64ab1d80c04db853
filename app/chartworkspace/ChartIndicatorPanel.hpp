// A lower study panel of the Charts screen (RSI, MACD): a titled line over the values in order,
// on a category axis of their labels.
#pragma once

#include "app/charts/ChartMark.hpp"

#include <QWidget>

#include <utility>
#include <vector>

namespace lv {

class ChartCategoryScale;

using IndicatorValues = std::vector<std::pair<QString, double>>;

// One line point per value, x the label's category slot (the label is not read as a date), in
// `tint` and 2 points wide.
std::vector<ChartMark> indicatorPanelMarks(const QString &title, const IndicatorValues &values, const QColor &tint,
                                           ChartCategoryScale &scale);

// The chart is one accessible element (see indicatorPanelAccessibleLabel); 140 points high, the
// axes automatic, no guide lines.
class ChartIndicatorChart final : public QWidget {
  Q_OBJECT
public:
  ChartIndicatorChart(const QString &title, const QColor &tint, QWidget *parent = nullptr);
  void setValues(IndicatorValues values);
  const IndicatorValues &values() const { return values_; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QString title_;
  QColor tint_;
  IndicatorValues values_;
};

// The glass panel: a section title (subtitle "Lower study") over the chart.
class ChartIndicatorPanel final : public QWidget {
  Q_OBJECT
public:
  ChartIndicatorPanel(const QString &title, const QColor &tint, QWidget *parent = nullptr);
  void setValues(IndicatorValues values);
  ChartIndicatorChart *chart() const { return chart_; }

private:
  ChartIndicatorChart *chart_;
};

} // namespace lv
