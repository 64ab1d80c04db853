// The study's scatter: one point per paired month, macro change across, asset return in percent up.
#include "app/macro/MacroStudyScatter.hpp"

#include "app/charts/ChartAxis.hpp"
#include "app/charts/ChartMarkPainter.hpp"
#include "app/charts/ChartProxy.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/macro/MacroRenderData.hpp"
#include "core/foundation/Fmt.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace lv {

namespace {

// Plots the study's paired months as loose dots on axes fitted to their spread. setStudy stores
// the pairs and derives the marks from them, and painting works out the scale from the same pairs,
// so the two must change together. Returns are fractions in the pairs and are multiplied by 100
// both for the marks and for the scale; changing one alone would push the dots off their axis.
constexpr int kScatterHeight = 220;
constexpr double kScatterLeading = 48;
constexpr double kScatterBottom = 34;
constexpr double kScatterTop = 8;
constexpr double kScatterTrailing = 8;

std::pair<double, double> scatterSpan(double lo, double hi) {
  double pad = (hi - lo) / 20;
  if (pad <= 0)
    pad = std::max(1.0, std::abs(hi)) / 20;
  return {lo - pad, hi + pad};
}

QString scatterTickLabel(double value) { return QString::fromStdString(Fmt::significant(value, 3)); }

} // namespace

std::vector<ChartMark> macroStudyScatterMarks(const std::vector<MacroAssetPair> &pairs) {
  std::vector<ChartMark> marks;
  marks.reserve(pairs.size());
  for (const MacroAssetPair &pair : pairs) {
    ChartMark point;
    // A line mark with width 0 and a symbol leaves just the dot.
    point.kind = ChartMarkKind::line;
    point.id = QString::fromStdString(pair.month);
    point.series = point.id;   // a series of one: no line joins the points
    point.x = pair.macroChange;
    // Low and high are the same, as a dot has no vertical extent: a return of 0.052 is placed at
    // 5.2.
    point.yLow = point.yHigh = pair.assetReturn * 100;
    point.xName = QStringLiteral("Macro change");
    point.yHighName = MacroStudyScatter::yLabel();
    point.color = AppPalette::ocean;
    point.lineWidth = 0;
    point.symbolSize = 7;
    point.symbolColor = AppPalette::ocean;
    marks.push_back(point);
  }
  return marks;
}

ChartProxy macroStudyScatterProxy(const std::vector<MacroAssetPair> &pairs, QRectF bounds) {
  double xLo = 0, xHi = 0, yLo = 0, yHi = 0;
  if (!pairs.empty()) {
    // Starting from the first pair, not from 0, keeps 0 out of the range unless the data reaches
    // it. Without pairs the zeros stand and the axes run from -0.05 to 0.05.
    xLo = xHi = pairs.front().macroChange;
    yLo = yHi = pairs.front().assetReturn * 100;
    for (const MacroAssetPair &pair : pairs) {
      xLo = std::min(xLo, pair.macroChange);
      xHi = std::max(xHi, pair.macroChange);
      yLo = std::min(yLo, pair.assetReturn * 100);
      yHi = std::max(yHi, pair.assetReturn * 100);
    }
  }
  const auto [x0, x1] = scatterSpan(xLo, xHi);
  const auto [y0, y1] = scatterSpan(yLo, yHi);
  // The wider left and bottom margins hold the tick labels and the axis titles drawn in
  // paintEvent.
  const QRectF frame = bounds.adjusted(kScatterLeading, kScatterTop, -kScatterTrailing, -kScatterBottom);
  return ChartProxy(frame, x0, x1, y0, y1, false);
}

MacroStudyScatter::MacroStudyScatter(QWidget *parent) : QWidget(parent) {
  setFixedHeight(kScatterHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString MacroStudyScatter::yLabel() { return QStringLiteral("Asset raw price return %"); }

void MacroStudyScatter::setStudy(const std::vector<MacroAssetPair> &pairs, const QString &unit) {
  pairs_ = pairs;
  marks_ = macroStudyScatterMarks(pairs_);
  xLabel_ = QStringLiteral("Macro change (") + unit + QStringLiteral(")");
  setAccessibleName(QStringLiteral("%1 against %2, %3 months").arg(yLabel(), xLabel_).arg(pairs_.size()));
  update();
}

void MacroStudyScatter::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const ChartProxy proxy = macroStudyScatterProxy(pairs_, QRectF(rect()));
  // The ticks cover the padded range, and their labels are replaced with three significant digits.
  std::vector<ChartAxisTick> yTicks = ChartAxis::valueTicks(proxy.yLower(), proxy.yUpper(), 5);
  for (ChartAxisTick &tick : yTicks)
    tick.label = scatterTickLabel(tick.value);
  std::vector<ChartAxisTick> xTicks = ChartAxis::valueTicks(proxy.xStart(), proxy.xEnd(), 5);
  for (ChartAxisTick &tick : xTicks)
    tick.label = scatterTickLabel(tick.value);
  ChartMarkPainter::paintAxes(painter, proxy, yTicks, xTicks);
  ChartMarkPainter::paintMarks(painter, proxy, marks_, 0);
  painter.setFont(monospacedFont(9, QFont::Medium));
  painter.setPen(AppPalette::mutedText);
  const QRectF frame = proxy.plotFrame();
  painter.drawText(QRectF(frame.left(), height() - 14, frame.width(), 14), Qt::AlignCenter, xLabel_);
  painter.save();
  // The origin moves to the middle of the left margin's title and the axes turn a quarter
  // counter-clockwise, so the box's width runs along the frame's height and the text reads
  // upwards. The restore below undoes both.
  painter.translate(10, frame.center().y());
  painter.rotate(-90);
  painter.drawText(QRectF(-frame.height() / 2, -8, frame.height(), 14), Qt::AlignCenter, yLabel());
  painter.restore();
}

} // namespace lv
