// Two research runs' equity curves on one chart under their returns and the gap between their alphas.
#pragma once

#include "app/backtest/BacktestChartMarks.hpp"
#include "core/backtest/BacktestComponents.hpp"

#include <QString>
#include <QWidget>

#include <vector>

namespace lv {

class BacktestChartCanvas;
struct BacktestSummary;
struct RunDetail;

// "Left Return", "Right Return" and "Alpha Gap" (right alpha minus left), each "%+.2f%%" unlocalised.
struct RunComparisonTile {
  QString label;
  QString value;

  bool operator==(const RunComparisonTile &) const = default;
};
std::vector<RunComparisonTile> runComparisonTiles(const BacktestSummary &left, const BacktestSummary &right);

// The left curve thinned (solid, ember, round caps) and the right curve on its dates (dashed 6/4,
// ocean, butt caps and mitre joins), date texts as category slots.
BacktestChartMarks runComparisonChartMarks(const std::vector<BacktestPoint> &left,
                                           const std::vector<BacktestPoint> &right);

// Reads only the two runs' backtests; holds no state and offers no controls.
class RunComparisonChartView : public QWidget {
  Q_OBJECT

public:
  RunComparisonChartView(const RunDetail &leftRun, const RunDetail &rightRun, QWidget *parent = nullptr);

  BacktestChartCanvas *chartCanvas() const { return canvas_; }

private:
  BacktestChartCanvas *canvas_ = nullptr;
};

} // namespace lv
