// Paints one backtest chart's marks on category slots, its value axis and the hover rule.
#pragma once

#include "app/backtest/BacktestChartMarks.hpp"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace lv {

class ChartProxy;

class BacktestChartCanvas : public QWidget {
  Q_OBJECT

public:
  using ValueLabel = std::function<QString(double)>;
  BacktestChartCanvas(int height, int valueTickCount, ValueLabel valueLabel, QWidget *parent = nullptr);

  void setMarks(BacktestChartMarks marks);
  void setHoverDate(std::optional<QString> date);
  const BacktestChartMarks &marks() const { return marks_; }
  // The plot area in widget coordinates; nothing while the chart has no slots.
  std::optional<QRectF> plotFrame() const;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  ChartProxy proxy() const;

  int valueTickCount_;
  ValueLabel valueLabel_;
  BacktestChartMarks marks_;
  std::optional<QString> hoverDate_;
  double yLower_ = 0;
  double yUpper_ = 1;
};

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
