// Lays out and paints one frame of the candle chart canvas: the visible window, the proxy, axes and marks.
#include "app/charts/CandlestickChartPainter.hpp"

#include "app/charts/ChartMarkPainter.hpp"
#include "app/kit/AppTokens.hpp"
#include "core/charts/CandlestickChartModel.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lv {

namespace {

// Turns the model into a self-contained frame and paints it. Layout runs in a fixed order: the
// time window, the marks inside it, the value range (which may come from those marks), the ticks,
// then the plot rectangle, whose left edge depends on the widest tick label. The proxy ties both
// ranges to that rectangle. Painting reads only the frame, axes first and marks over them, and
// nothing is kept between calls.
constexpr int kDesiredAxisMarks = 6;
constexpr double kCanvasTopInset = 8;
constexpr double kCanvasTrailingInset = 8;
constexpr double kAxisLabelGap = 8;
// Room on either side of the window so the candles at its ends are drawn whole.
constexpr double kWindowEdgeFraction = 0.015;

} // namespace

ChartTimeWindow CandlestickChartPainter::visibleWindow(const CandlestickChartModel &model) {
  const double visible = model.visibleDomainSeconds();
  const auto &parsed = model.cachedParsed();
  double end = unixSeconds(model.scrollPosition());
  if (!parsed.empty()) {
    const double first = unixSeconds(parsed.front().date);
    const double last = unixSeconds(parsed.back().date);
    // The scroll position is the window's right end. With data from 0 to 100 and 30 visible, a
    // position of 10 becomes 30, showing 0 to 30. The inner min keeps the lower limit from passing
    // the upper, which std::clamp requires: with 150 visible both are 100.
    end = std::clamp(end, std::min(first + visible, last), last);
  }
  return {end - visible, end};
}

// Prefers the model's log bounds, then its linear domain, and measures the marks only when it has
// neither.
ChartValueDomain CandlestickChartPainter::yDomain(const CandlestickChartModel &model,
                                                  const std::vector<ChartMark> &marks) {
  if (const auto log = model.yDomainBounds())
    return *log;
  if (const auto linear = model.linearYDomain())
    return *linear;
  double lower = INFINITY;
  double upper = -INFINITY;
  for (const auto &mark : marks) {
    lower = std::min({lower, mark.yLow, mark.yHigh});
    upper = std::max({upper, mark.yLow, mark.yHigh});
  }
  // With no marks the limits are still infinite, so a unit range stands in.
  if (!std::isfinite(lower) || !std::isfinite(upper))
    return {0, 1};
  // A flat range is widened by half a unit each way to give the axis some height.
  if (lower == upper)
    return {lower - 0.5, upper + 0.5};
  return {lower, upper};
}

CandlestickChartFrame CandlestickChartPainter::layout(const CandlestickChartModel &model, const QRectF &area) {
  const ChartTimeWindow window = visibleWindow(model);
  auto marks = candlestickChartMarks(model, window);
  const ChartValueDomain domain = yDomain(model, marks);
  const ChartScale scale = model.effectiveScale();
  // A log scale without bounds is laid out linearly.
  const bool logarithmic = scale == ChartScale::log && model.yDomainBounds().has_value();

  auto valueTicks = ChartAxis::valueTicks(domain.lower, domain.upper, kDesiredAxisMarks);
  const QFontMetricsF metrics(monospacedFont(9, QFont::Medium));
  double labelWidth = 0;
  for (auto &tick : valueTicks) {
    if (!std::isfinite(tick.value) || (logarithmic && tick.value <= 0))
      continue;
    tick.label = formatAxisValue(tick.value, scale);
    labelWidth = std::max(labelWidth, metrics.horizontalAdvance(tick.label));
  }
  // Only the proxy is widened; marks and date ticks use the plain window. A 100-day window gets
  // 1.5 days on each side.
  const double pad = (window.end - window.start) * kWindowEdgeFraction;
  // Must follow the label loop, which measures the left margin. Width and height stay at least 1
  // in a tiny widget.
  const QRectF plot(area.left() + labelWidth + kAxisLabelGap + 4, area.top() + kCanvasTopInset,
                    std::max(1.0, area.width() - labelWidth - kAxisLabelGap - 4 - kCanvasTrailingInset),
                    std::max(1.0, area.height() - kCanvasTopInset - metrics.height() - 8));
  ChartProxy proxy(plot, window.start - pad, window.end + pad, domain.lower, domain.upper, logarithmic);

  std::size_t candles = 0;
  // Counts bodies only, since the wick and volume bar share the candle layer.
  for (const auto &mark : marks)
    candles += mark.layer == ChartMarkLayer::candles && mark.kind == ChartMarkKind::rectangle ? 1 : 0;
  // 600 wide with 100 candles gives 4.2; with 20 candles, 21 is capped at 9. The inner max avoids
  // dividing by zero.
  const double barWidth = std::clamp(plot.width() / static_cast<double>(std::max<std::size_t>(candles, 1)) * 0.7, 1.0, 9.0);
  auto dateTicks = ChartAxis::dateTicks(window.start, window.end, kDesiredAxisMarks, model.barsSpanWholeDays());
  return {window, std::move(marks), std::move(valueTicks), std::move(dateTicks), proxy, barWidth};
}

void CandlestickChartPainter::paint(QPainter &painter, const CandlestickChartFrame &frame) {
  ChartMarkPainter::paintAxes(painter, frame.proxy, frame.valueTicks, frame.dateTicks);
  ChartMarkPainter::paintMarks(painter, frame.proxy, frame.marks, frame.barWidth);
}

} // namespace lv
