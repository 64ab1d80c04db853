// Paints one backtest chart's marks on category slots, its value axis and the hover rule.
#pragma once

#include "app/backtest/BacktestChartMarks.hpp"
#include "app/backtest/BacktestChartTexts.hpp"
#include "app/charts/ChartAxis.hpp"

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPainter;

namespace lv {

class ChartProxy;

class BacktestChartCanvas : public QWidget {
  Q_OBJECT

public:
  using ValueLabel = std::function<QString(double)>;
  BacktestChartCanvas(int height, int valueTickCount, ValueLabel valueLabel, QWidget *parent = nullptr);

  // Works out the value span and both axes' ticks once per new marks, not while painting.
  void setMarks(BacktestChartMarks marks);
  void setHoverDate(std::optional<QString> date);
  // Hidden axes give the whole widget to the plot and paint no grid, ticks or labels.
  void setAxesHidden(bool hidden);
  // On screen the marks and axes are kept as a picture at the widget's size and pixel ratio, redrawn
  // only for new marks or a new size; a canvas rendered into an export paints them afresh.
  void setKeepsPicture(bool keeps);
  const BacktestChartMarks &marks() const { return marks_; }
  const std::optional<QString> &hoverDate() const { return hoverDate_; }
  // The value ticks with their labels, and about five date ticks at slot positions, labelled with
  // the short date of their slot's text.
  const std::vector<ChartAxisTick> &valueTicks() const { return valueTicks_; }
  const std::vector<ChartAxisTick> &dateTicks() const { return dateTicks_; }
  // The plot area in widget coordinates; nothing while the chart has no slots.
  std::optional<QRectF> plotFrame() const;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  ChartProxy proxy() const;
  void paintMarksAndAxes(QPainter &painter, const QRectF &frame) const;

  int valueTickCount_;
  ValueLabel valueLabel_;
  BacktestChartMarks marks_;
  std::optional<QString> hoverDate_;
  std::vector<ChartAxisTick> valueTicks_;
  std::vector<ChartAxisTick> dateTicks_;
  bool axesHidden_ = false;
  bool keepsPicture_ = true;
  QPixmap picture_;
  double yLower_ = 0;
  double yUpper_ = 1;
};

// The chart of a kind with its height (200, 130, 130), tick count and value labels (dollars with no
// decimals for the performance chart, else percent with one), in the process locale.
BacktestChartCanvas *makeBacktestChartCanvas(BacktestChartKind kind, QWidget *parent = nullptr);

// The three charts as the PNG export lays them out: 1,100 points wide, inset by 24, on the deep colour.
class BacktestChartsPicture : public QWidget {
public:
  BacktestChartsPicture(BacktestChartMarks performance, BacktestChartMarks drawdown, BacktestChartMarks volatility,
                        QWidget *parent = nullptr);

protected:
  void paintEvent(QPaintEvent *event) override;
};

// Renders the three charts of the caches at display scale 2 onto the clipboard; the outcome line.
QString copyBacktestChartsPNG(const BacktestChartCaches &caches, ChartScale scale);

} // namespace lv
