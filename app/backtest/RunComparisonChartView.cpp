// Two research runs' equity curves on one chart under their returns and the gap between their alphas.
#include "app/backtest/RunComparisonChartView.hpp"

#include "app/backtest/BacktestChartCanvas.hpp"
#include "app/backtest/BacktestResultTexts.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/LabeledMetric.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/research/ResearchRunRecords.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace lv {

namespace {

// Everything is built once, in the constructor: the two summaries become three text tiles, their
// points become line marks on one shared date scale, and both go into a panel that fills the
// widget. The marks hold converted copies of the points' texts and numbers, so a later change to a
// run does not reach the chart. The left curve is added before the right one, whose points are
// chosen to fit the left curve's thinned dates.
constexpr int kRunComparisonChartHeight = 170;

QString signedPercentText(double value) { return QString::fromStdString(Fmt::signedPercent(value, 2)); }

void addComparisonCurve(BacktestChartMarks &chart, const std::vector<BacktestPoint> &points, const QString &series,
                        const QColor &color, bool solid) {
  for (const auto &point : points) {
    const QString date = QString::fromStdString(point.date);
    // The date has to be in the scale before slotOf looks it up, because the result is
    // dereferenced without a test.
    chart.xSlots.add(date);
    ChartMark mark;
    mark.kind = ChartMarkKind::line;
    mark.id = QString::fromStdString(point.id);
    mark.series = series;
    mark.x = *chart.xSlots.slotOf(date);
    mark.xName = QStringLiteral("Date");
    // A line mark has no vertical extent, so both ends carry the same equity.
    mark.yLow = point.equity;
    mark.yHigh = point.equity;
    mark.yHighName = series;
    mark.color = color;
    mark.lineWidth = 2.2;
    mark.roundCaps = solid;
    // A solid curve leaves the mark's dash at its default.
    if (!solid)
      mark.dash = {6, 4};
    chart.marks.push_back(std::move(mark));
  }
}

} // namespace

std::vector<RunComparisonTile> runComparisonTiles(const BacktestSummary &left, const BacktestSummary &right) {
  return {{QStringLiteral("Left Return"), signedPercentText(left.totalReturn)},
          {QStringLiteral("Right Return"), signedPercentText(right.totalReturn)},
          {QStringLiteral("Alpha Gap"), signedPercentText(right.alpha - left.alpha)}};
}

BacktestChartMarks runComparisonChartMarks(const std::vector<BacktestPoint> &left,
                                           const std::vector<BacktestPoint> &right) {
  BacktestChartMarks chart;
  // This 400 has to equal kComparisonCurveTarget in BacktestResultTexts.cpp, with which
  // comparisonRightCurve repeats the thinning; that is also why the call below gets the full left
  // curve.
  addComparisonCurve(chart, downsampleComparisonCurve(left, 400), QStringLiteral("Left Equity"), AppPalette::ember,
                     true);
  addComparisonCurve(chart, comparisonRightCurve(left, right), QStringLiteral("Right Equity"), AppPalette::ocean,
                     false);
  return chart;
}

RunComparisonChartView::RunComparisonChartView(const RunDetail &leftRun, const RunDetail &rightRun, QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("run_comparison_chart"));
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // Created without a parent: glassPanel takes it at the end, and adding the panel to the outer
  // layout brings it under this widget.
  auto *content = new QWidget();
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(
      new StageSectionTitle(QStringLiteral("Curve Compare"), QStringLiteral("Run vs run equity overlay"), content));
  auto *tiles = new QHBoxLayout();
  tiles->setSpacing(12);
  for (const auto &tile : runComparisonTiles(leftRun.backtest, rightRun.backtest)) {
    auto *metric = new LabeledMetric(tile.label, tile.value, false, content);
    // The name is derived from the label, so "Alpha Gap" gives run_comparison_alpha_gap, and
    // rewording a label also renames its widget.
    metric->setObjectName(QStringLiteral("run_comparison_") + tile.label.toLower().replace(' ', '_'));
    tiles->addWidget(metric, 0, Qt::AlignVCenter);
  }
  // The stretch takes the spare width, keeping the tiles together at the leading edge.
  tiles->addStretch(1);
  column->addLayout(tiles);
  canvas_ = new BacktestChartCanvas(kRunComparisonChartHeight, 2, {}, content);
  canvas_->setObjectName(QStringLiteral("run_comparison_curves"));
  canvas_->setAxesHidden(true);
  canvas_->setMarks(runComparisonChartMarks(leftRun.backtest.points, rightRun.backtest.points));
  column->addWidget(canvas_);
  outer->addWidget(glassPanel(content));
}

} // namespace lv
