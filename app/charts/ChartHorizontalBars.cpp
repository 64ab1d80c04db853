// Horizontal bars on a category y axis: one row per distinct name in first-use order, bars from zero.
#include "app/charts/ChartHorizontalBars.hpp"

#include "app/charts/DataColor.hpp"
#include "app/kit/AppTokens.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lv {

namespace {

// Draws named values as horizontal bars that start at a shared zero line. HorizontalBarChart::add
// registers each bar's category as a row, the canvas constructor derives the value span and ticks
// once from the finite values, and paintEvent maps both onto the current widget size. Bars must
// come in through add, because painting looks up each bar's row without checking that it exists.
// Bars of one category share a row and are painted over each other in list order, not stacked.
constexpr double kBarRowFill = 0.6;
constexpr double kBarAnnotationGap = 4;
constexpr double kBarLabelGap = 8;

} // namespace

void HorizontalBarChart::add(HorizontalBarMark bar) {
  // Registered before the move below, which may leave bar.category empty.
  rows.add(bar.category);
  bars.push_back(std::move(bar));
}

HorizontalBarChartCanvas::HorizontalBarChartCanvas(HorizontalBarChart chart, int height, QWidget *parent)
    : QWidget(parent), chart_(std::move(chart)) {
  setFixedHeight(height);
  // Both ends start at 0, so zero stays inside the span even when all values have one sign.
  double lower = 0;
  double upper = 0;
  for (const auto &bar : chart_.bars)
    if (std::isfinite(bar.value)) {
      lower = std::min(lower, bar.value);
      upper = std::max(upper, bar.value);
    }
  // With only zeros or non-finite values the span would be empty and xOf would divide by zero; it
  // becomes 0 to 1 here.
  if (upper - lower <= 0)
    upper = lower + 1;
  const double pad = (upper - lower) * 0.05;
  // Only a side that has bars is padded: values -2 and 10 give -2.6 to 10.6, while 0 and 10 give 0
  // to 10.5, keeping zero on the plot's left edge.
  lower_ = lower < 0 ? lower - pad : lower;
  upper_ = upper > 0 ? upper + pad : upper;
  ticks_ = ChartAxis::valueTicks(lower_, upper_, 5);
  if (chart_.valueLabels)
    ChartAxis::labelValueTicks(ticks_);
}

void HorizontalBarChartCanvas::paintEvent(QPaintEvent *) {
  const int rowCount = chart_.rows.size();
  // Also keeps rowHeight from dividing by zero.
  if (rowCount == 0)
    return;
  QPainter painter(this);
  const QFont font = monospacedFont(10, QFont::Medium);
  const QFontMetricsF metrics(font);
  painter.setFont(font);
  double labelWidth = 0;
  for (const QString &row : chart_.rows.categories())
    labelWidth = std::max(labelWidth, metrics.horizontalAdvance(row));
  double annotationWidth = 0;
  for (const auto &bar : chart_.bars)
    if (bar.annotation)
      annotationWidth = std::max(annotationWidth, metrics.horizontalAdvance(*bar.annotation) + kBarAnnotationGap);
  const double bottomAxis = chart_.valueLabels ? metrics.height() + 4 : 0;
  // The widest annotation is reserved beside the whole plot, so even a bar reaching the right edge
  // has room for its text. The minimum of 1 keeps the plot from turning negative in a tiny widget.
  const QRectF plot(labelWidth + kBarLabelGap, 2, std::max(1.0, width() - labelWidth - kBarLabelGap - annotationWidth - 2),
                    std::max(1.0, height() - 4 - bottomAxis));
  const auto xOf = [&](double value) { return plot.left() + (value - lower_) / (upper_ - lower_) * plot.width(); };
  const double rowHeight = plot.height() / rowCount;

  painter.setPen(QPen(DataColor::gridline(), 1));
  for (const auto &tick : ticks_) {
    const double x = xOf(tick.value);
    painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
  }
  if (chart_.valueLabels) {
    painter.setPen(AppPalette::mutedText);
    for (const auto &tick : ticks_) {
      const double x = xOf(tick.value);
      const double w = metrics.horizontalAdvance(tick.label) + 2;
      painter.drawText(QRectF(x - w / 2, plot.bottom() + 4, w, metrics.height()), Qt::AlignCenter, tick.label);
    }
  }
  painter.setPen(AppPalette::mutedText);
  for (int row = 0; row < rowCount; ++row)
    painter.drawText(QRectF(0, plot.top() + row * rowHeight, labelWidth, rowHeight), Qt::AlignRight | Qt::AlignVCenter,
                     chart_.rows.categories()[row]);

  painter.setRenderHint(QPainter::Antialiasing, true);
  const double zero = xOf(0);
  for (const auto &bar : chart_.bars) {
    const int row = *chart_.rows.slotOf(bar.category);
    const double centre = plot.top() + (row + 0.5) * rowHeight;
    // With 4 rows in a plot 100 high, each row takes 25 and its bar 15, leaving 5 free above and
    // below.
    const double thickness = rowHeight * kBarRowFill;
    double end = zero;
    if (std::isfinite(bar.value)) {
      end = xOf(bar.value);
      // Reset for each bar, since drawing an annotation leaves a text pen that would outline the
      // next bar.
      painter.setPen(Qt::NoPen);
      painter.setBrush(bar.color);
      painter.drawRect(QRectF(QPointF(std::min(zero, end), centre - thickness / 2),
                              QPointF(std::max(zero, end), centre + thickness / 2)));
    }
    if (!bar.annotation)
      continue;
    // For a negative bar the larger x is zero, so its text starts right of the zero line and not
    // at the bar's tip.
    const double from = std::max(zero, end) + kBarAnnotationGap;
    painter.setPen(AppPalette::mutedText);
    painter.drawText(QRectF(from, centre - metrics.height() / 2, metrics.horizontalAdvance(*bar.annotation) + 2,
                            metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, *bar.annotation);
  }
}

} // namespace lv
