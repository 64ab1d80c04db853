// Paints mark lists and axes of the chart layer with QPainter, through a chart proxy.
#include "app/charts/ChartMarkPainter.hpp"

#include "app/charts/ChartProxy.hpp"
#include "app/charts/DataColor.hpp"
#include "app/kit/AppTokens.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>

namespace lv {

namespace {

constexpr double kAxisTickLength = 4;

QPen markPen(const ChartMark &mark) {
  QPen pen(mark.color, mark.lineWidth > 0 ? mark.lineWidth : 1);
  pen.setCapStyle(mark.roundCaps ? Qt::RoundCap : Qt::FlatCap);
  pen.setJoinStyle(mark.roundCaps ? Qt::RoundJoin : Qt::MiterJoin);
  if (!mark.dash.isEmpty()) {
    // Qt counts dashes in pen widths; the marks give them in points.
    QVector<qreal> pattern;
    for (const qreal length : mark.dash)
      pattern.push_back(length / pen.widthF());
    pen.setDashPattern(pattern);
  }
  return pen;
}

bool continuesMarkRun(const ChartMark &first, const ChartMark &next) {
  return next.kind == first.kind && next.layer == first.layer && next.series == first.series;
}

void paintLineRun(QPainter &painter, const ChartProxy &proxy, std::span<const ChartMark> run) {
  QPolygonF polyline;
  for (const auto &mark : run)
    if (const auto y = proxy.yPosition(mark.yHigh); y && mark.x)
      polyline << QPointF(proxy.xPosition(*mark.x), *y);
  if (polyline.isEmpty())
    return;
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(markPen(run.front()));
  painter.setBrush(Qt::NoBrush);
  painter.drawPolyline(polyline);
  for (const auto &mark : run) {
    if (mark.symbolSize <= 0 || !mark.x)
      continue;
    const auto y = proxy.yPosition(mark.yHigh);
    if (!y)
      continue;
    painter.setPen(Qt::NoPen);
    painter.setBrush(mark.symbolColor);
    painter.drawEllipse(QPointF(proxy.xPosition(*mark.x), *y), mark.symbolSize / 2, mark.symbolSize / 2);
  }
}

void paintAreaRun(QPainter &painter, const ChartProxy &proxy, std::span<const ChartMark> run) {
  QPolygonF band;
  for (const auto &mark : run)
    if (const auto y = proxy.yPosition(mark.yHigh); y && mark.x)
      band << QPointF(proxy.xPosition(*mark.x), *y);
  for (auto it = run.rbegin(); it != run.rend(); ++it)
    if (const auto y = proxy.yPosition(it->yLow); y && it->x)
      band << QPointF(proxy.xPosition(*it->x), *y);
  if (band.size() < 3)
    return;
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  painter.setBrush(run.front().color);
  painter.drawPolygon(band);
}

// The vertical extent of a mark in pixels, top first; nothing when the axis cannot place it.
std::optional<std::pair<double, double>> markPixelSpan(const ChartProxy &proxy, const ChartMark &mark) {
  const auto low = proxy.yPosition(mark.yLow);
  const auto high = proxy.yPosition(mark.yHigh);
  if (!low || !high)
    return std::nullopt;
  return std::pair{std::min(*low, *high), std::max(*low, *high)};
}

void paintRuleLabel(QPainter &painter, const ChartProxy &proxy, const ChartMarkLabel &label, double y) {
  const QFont font = monospacedFont(label.style == ChartMarkLabelStyle::support ? 9 : 8, QFont::Medium);
  const QFontMetricsF metrics(font);
  const double width = metrics.horizontalAdvance(label.text);
  const QRectF frame = proxy.plotFrame();
  QRectF box(frame.right() - width - 2, 0, width, metrics.height());
  if (label.position == ChartMarkLabelPosition::topTrailing)
    box.moveBottom(y - 1);
  else
    box.moveTop(y - metrics.height() / 2);
  painter.setFont(font);
  painter.setPen(label.color);
  painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, label.text);
}

void paintHorizontalRule(QPainter &painter, const ChartProxy &proxy, const ChartMark &mark) {
  const auto y = proxy.yPosition(mark.yLow);
  if (!y)
    return;
  const QRectF frame = proxy.plotFrame();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(markPen(mark));
  painter.drawLine(QPointF(frame.left(), *y), QPointF(frame.right(), *y));
}

// A point symbol's annotation, centred just above the symbol.
void paintSymbolLabel(QPainter &painter, const ChartProxy &proxy, const ChartMark &mark) {
  const auto y = proxy.yPosition(mark.yHigh);
  if (!y || !mark.x)
    return;
  const QFont font = monospacedFont(mark.label->style == ChartMarkLabelStyle::support ? 9 : 8, QFont::Medium);
  const QFontMetricsF metrics(font);
  const double width = metrics.horizontalAdvance(mark.label->text) + 2;
  const double x = proxy.xPosition(*mark.x);
  QRectF box(x - width / 2, 0, width, metrics.height());
  box.moveBottom(*y - mark.symbolSize / 2 - 1);
  painter.setFont(font);
  painter.setPen(mark.label->color);
  painter.drawText(box, Qt::AlignCenter, mark.label->text);
}

bool isBatchedMark(const ChartMark &mark) {
  return mark.kind == ChartMarkKind::rule || mark.kind == ChartMarkKind::rectangle || mark.kind == ChartMarkKind::bar;
}

// A layer's rules, then its bodies, then its bars, each colour in one call: every call into the
// raster engine has a fixed cost, and within one candle the order (wick, body, bar) is kept.
void paintBatchedRun(QPainter &painter, const ChartProxy &proxy, std::span<const ChartMark> run, double barWidth) {
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (const ChartMarkKind kind : {ChartMarkKind::rule, ChartMarkKind::rectangle, ChartMarkKind::bar}) {
    std::vector<std::pair<QRgb, QVector<QLineF>>> lines;
    std::vector<std::pair<QRgb, QVector<QRectF>>> rects;
    const ChartMark *styleOf = nullptr;
    for (const auto &mark : run) {
      if (mark.kind != kind || !mark.x)
        continue;
      const auto span = markPixelSpan(proxy, mark);
      if (!span)
        continue;
      const double x = proxy.xPosition(*mark.x);
      const QRgb key = mark.color.rgba();
      if (kind == ChartMarkKind::rule) {
        auto found = std::find_if(lines.begin(), lines.end(), [&](const auto &entry) { return entry.first == key; });
        if (found == lines.end())
          found = lines.insert(lines.end(), {key, {}});
        found->second.push_back(QLineF(x, span->first, x, span->second));
        styleOf = &mark;
        continue;
      }
      const double width = kind == ChartMarkKind::rectangle ? mark.fixedWidth : barWidth;
      const double height = span->second - span->first;
      if (height <= 0)
        continue;
      auto found = std::find_if(rects.begin(), rects.end(), [&](const auto &entry) { return entry.first == key; });
      if (found == rects.end())
        found = rects.insert(rects.end(), {key, {}});
      found->second.push_back(QRectF(x - width / 2, span->first, width, height));
    }
    for (const auto &[rgba, group] : lines) {
      ChartMark style = *styleOf;
      style.color = QColor::fromRgba(rgba);
      painter.setPen(markPen(style));
      painter.drawLines(group);
    }
    painter.setPen(Qt::NoPen);
    for (const auto &[rgba, group] : rects) {
      painter.setBrush(QColor::fromRgba(rgba));
      painter.drawRects(group);
    }
  }
}

} // namespace

void ChartMarkPainter::paintMarks(QPainter &painter, const ChartProxy &proxy, std::span<const ChartMark> marks,
                                  double barWidth) {
  painter.save();
  painter.setClipRect(proxy.plotFrame().toAlignedRect());
  std::size_t index = 0;
  while (index < marks.size()) {
    const ChartMark &mark = marks[index];
    std::size_t end = index + 1;
    if (isBatchedMark(mark)) {
      while (end < marks.size() && isBatchedMark(marks[end]) && marks[end].layer == mark.layer)
        ++end;
      paintBatchedRun(painter, proxy, marks.subspan(index, end - index), barWidth);
      index = end;
      continue;
    }
    if (mark.kind == ChartMarkKind::horizontalRule) {
      paintHorizontalRule(painter, proxy, mark);
      ++index;
      continue;
    }
    while (end < marks.size() && continuesMarkRun(mark, marks[end]))
      ++end;
    const auto run = marks.subspan(index, end - index);
    if (mark.kind == ChartMarkKind::line)
      paintLineRun(painter, proxy, run);
    else
      paintAreaRun(painter, proxy, run);
    index = end;
  }
  painter.setClipping(false);
  for (const auto &mark : marks) {
    if (!mark.label)
      continue;
    if (mark.kind == ChartMarkKind::line && mark.symbolSize > 0) {
      paintSymbolLabel(painter, proxy, mark);
      continue;
    }
    if (mark.kind == ChartMarkKind::horizontalRule)
      if (const auto y = proxy.yPosition(mark.yLow))
        paintRuleLabel(painter, proxy, *mark.label, *y);
  }
  painter.restore();
}

void ChartMarkPainter::paintAxes(QPainter &painter, const ChartProxy &proxy, std::span<const ChartAxisTick> valueTicks,
                                 std::span<const ChartAxisTick> dateTicks) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QRectF frame = proxy.plotFrame();
  const QFont font = monospacedFont(9, QFont::Medium);
  const QFontMetricsF metrics(font);
  painter.setFont(font);
  const QPen grid(DataColor::gridline(), 1);
  for (const auto &tick : valueTicks) {
    const auto y = proxy.yPosition(tick.value);
    if (!y || *y < frame.top() - 0.5 || *y > frame.bottom() + 0.5)
      continue;
    painter.setPen(grid);
    painter.drawLine(QPointF(frame.left() - kAxisTickLength, *y), QPointF(frame.right(), *y));
    if (tick.label.isEmpty())
      continue;
    painter.setPen(AppPalette::mutedText);
    const QRectF box(0, *y - metrics.height() / 2, frame.left() - kAxisTickLength - 3, metrics.height());
    painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, tick.label);
  }
  for (const auto &tick : dateTicks) {
    const double x = proxy.xPosition(tick.value);
    if (x < frame.left() - 0.5 || x > frame.right() + 0.5)
      continue;
    painter.setPen(grid);
    painter.drawLine(QPointF(x, frame.top()), QPointF(x, frame.bottom() + kAxisTickLength));
    painter.setPen(AppPalette::mutedText);
    const double width = metrics.horizontalAdvance(tick.label) + 2;
    painter.drawText(QRectF(x - width / 2, frame.bottom() + kAxisTickLength + 1, width, metrics.height()),
                     Qt::AlignCenter, tick.label);
  }
  painter.restore();
}

} // namespace lv
