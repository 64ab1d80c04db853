// Paints mark lists and axes of the chart layer with QPainter, through a chart proxy.
#include "app/charts/ChartMarkPainter.hpp"

#include "app/charts/ChartProxy.hpp"
#include "app/charts/ChartRaster.hpp"
#include "app/charts/DataColor.hpp"
#include "app/kit/AppTokens.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QImage>
#include <QPolygonF>
#include <QtMath>

#include <algorithm>
#include <map>
#include <tuple>

namespace lv {

namespace {

constexpr double kAxisTickLength = 4;
// Segments per stroked piece of a wide line: small enough that a folded piece fills fast.
constexpr qsizetype kLinePieceSegments = 32;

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

// A symbol drawn once per colour, size and pixel ratio, then stamped: thousands of trade markers
// would otherwise each pay for an antialiased ellipse.
const QImage &symbolStampFor(const QColor &color, double size, qreal ratio) {
  static thread_local std::map<std::tuple<QRgb, int, int>, QImage> stamps;
  const auto key = std::tuple{color.rgba(), qRound(size * 100), qRound(ratio * 100)};
  auto found = stamps.find(key);
  if (found != stamps.end())
    return found->second;
  const int side = qCeil(size + 2);
  QImage stamp(QSize(side, side) * ratio, QImage::Format_ARGB32_Premultiplied);
  stamp.setDevicePixelRatio(ratio);
  stamp.fill(Qt::transparent);
  QPainter dot(&stamp);
  dot.setRenderHint(QPainter::Antialiasing, true);
  dot.setPen(Qt::NoPen);
  dot.setBrush(color);
  dot.drawEllipse(QPointF(side / 2.0, side / 2.0), size / 2, size / 2);
  dot.end();
  return stamps.emplace(key, std::move(stamp)).first->second;
}

// Stamps queued in paint order and blended together: for 2,000 trade markers and their labels a
// call into the raster engine apiece cost as much as the blending. Flushed before anything else
// paints, so the order holds.
class StampQueue {
public:
  void add(const QImage &image, QPointF at) { stamps_.push_back({&image, at}); }
  void flush(QPainter &painter) {
    if (!stamps_.empty() && !ChartRaster::drawStamps(painter, stamps_))
      for (const auto &stamp : stamps_)
        painter.drawImage(stamp.at, *stamp.image);
    stamps_.clear();
  }

private:
  std::vector<ChartRaster::Stamp> stamps_;
};

bool continuesMarkRun(const ChartMark &first, const ChartMark &next) {
  return next.kind == first.kind && next.layer == first.layer && next.series == first.series;
}

// Qt's stroker costs microseconds a segment on a wide line (a dense series has thousands); the
// chart's own stroker takes wide solid lines and flat-capped dashes.
void strokePolyline(QPainter &painter, const ChartMark &style, const QPolygonF &polyline) {
  QPen pen = markPen(style);
  const bool wide = polyline.size() > 2 && pen.widthF() > 1;
  if (wide && (style.dash.isEmpty() || !style.roundCaps) &&
      ChartRaster::strokeLine(painter, std::span(polyline.constData(), polyline.size()), style.color, pen.widthF(),
                              std::span(style.dash.constData(), style.dash.size())))
    return;
  if (wide && pen.style() == Qt::SolidLine) {
    // A wide polyline is stroked as one path whose fill slows sharply once it folds over itself
    // (a dense, jagged series), and a round cap per segment is two curves flattened each time.
    // Short pieces keep each path small; their ends overlap by a point with round caps.
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::BevelJoin);
    painter.setPen(pen);
    for (qsizetype from = 0; from + 1 < polyline.size(); from += kLinePieceSegments) {
      const qsizetype count = std::min<qsizetype>(kLinePieceSegments + 1, polyline.size() - from);
      painter.drawPolyline(polyline.constData() + from, static_cast<int>(count));
    }
    return;
  }
  painter.setPen(pen);
  painter.drawPolyline(polyline);
}

void paintLineRun(QPainter &painter, const ChartProxy &proxy, std::span<const ChartMark> run, qreal stampRatio,
                  StampQueue &stamps) {
  // A lone point draws no line; trade markers are series of one point, thousands of them, so
  // they skip the polyline and its pen.
  if (run.size() > 1) {
    stamps.flush(painter);
    QPolygonF polyline;
    for (const auto &mark : run)
      if (const auto y = proxy.yPosition(mark.yHigh); y && mark.x)
        polyline << QPointF(proxy.xPosition(*mark.x), *y);
    if (polyline.isEmpty())
      return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    if (polyline.size() > 1)
      strokePolyline(painter, run.front(), polyline);
  } else if (!run.front().x || !proxy.yPosition(run.front().yHigh)) {
    return;
  } else if (!painter.testRenderHint(QPainter::Antialiasing) || painter.brush().style() != Qt::NoBrush) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
  }
  for (const auto &mark : run) {
    if (mark.symbolSize <= 0 || !mark.x)
      continue;
    const auto y = proxy.yPosition(mark.yHigh);
    if (!y)
      continue;
    const QImage &dot = symbolStampFor(mark.symbolColor, mark.symbolSize, stampRatio);
    const double side = dot.width() / dot.devicePixelRatio();
    stamps.add(dot, QPointF(proxy.xPosition(*mark.x) - side / 2, *y - side / 2));
  }
}

void paintAreaRun(QPainter &painter, const ChartProxy &proxy, std::span<const ChartMark> run) {
  // Only points whose two values the axis can place are filled; a value left out breaks the band.
  QPolygonF upper;
  QPolygonF lower;
  const auto flush = [&] {
    if (upper.size() >= 2 &&
        !ChartRaster::fillBand(painter, std::span(upper.constData(), upper.size()),
                               std::span(lower.constData(), lower.size()), run.front().color)) {
      QPolygonF band = upper;
      for (auto it = lower.rbegin(); it != lower.rend(); ++it)
        band << *it;
      painter.drawPolygon(band);
    }
    upper.clear();
    lower.clear();
  };
  painter.setPen(Qt::NoPen);
  painter.setBrush(run.front().color);
  // Without antialiasing: a long outline fills several times faster, and the band's edge lies
  // under its line or is too faint to show steps.
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (const auto &mark : run) {
    const auto high = proxy.yPosition(mark.yHigh);
    const auto low = proxy.yPosition(mark.yLow);
    if (!high || !low || !mark.x) {
      flush();
      continue;
    }
    const double x = proxy.xPosition(*mark.x);
    upper << QPointF(x, *high);
    lower << QPointF(x, *low);
  }
  flush();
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
void paintSymbolLabel(const ChartProxy &proxy, const ChartMark &mark, qreal ratio, StampQueue &queue) {
  const auto y = proxy.yPosition(mark.yHigh);
  if (!y || !mark.x)
    return;
  // Text shaping is dear: each distinct label is laid out once and then stamped.
  static thread_local std::map<std::tuple<QString, QRgb, int, int>, QImage> stamps;
  const int pixelSize = mark.label->style == ChartMarkLabelStyle::support ? 9 : 8;
  const auto key = std::tuple{mark.label->text, mark.label->color.rgba(), pixelSize, qRound(ratio * 100)};
  auto found = stamps.find(key);
  if (found == stamps.end()) {
    const QFont font = monospacedFont(pixelSize, QFont::Medium);
    const QFontMetricsF metrics(font);
    const QSizeF box(metrics.horizontalAdvance(mark.label->text) + 2, metrics.height());
    QImage stamp(QSize(qCeil(box.width()), qCeil(box.height())) * ratio, QImage::Format_ARGB32_Premultiplied);
    stamp.setDevicePixelRatio(ratio);
    stamp.fill(Qt::transparent);
    QPainter text(&stamp);
    text.setFont(font);
    text.setPen(mark.label->color);
    text.drawText(QRectF(QPointF(0, 0), box), Qt::AlignCenter, mark.label->text);
    text.end();
    found = stamps.emplace(key, std::move(stamp)).first;
  }
  const QImage &stamp = found->second;
  const QSizeF size = stamp.deviceIndependentSize();
  queue.add(stamp, QPointF(proxy.xPosition(*mark.x) - size.width() / 2, *y - mark.symbolSize / 2 - 1 - size.height()));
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
      // Qt hands a fill of many rows to its thread pool and waits; a bar series is thousands.
      if (ChartRaster::fillRects(painter, std::span(group.constData(), group.size()), QColor::fromRgba(rgba)))
        continue;
      painter.setBrush(QColor::fromRgba(rgba));
      painter.drawRects(group);
    }
  }
}

} // namespace

void ChartMarkPainter::paintMarks(QPainter &painter, const ChartProxy &proxy, std::span<const ChartMark> marks,
                                  double barWidth) {
  painter.save();
  // Stamps are made at the device's pixel ratio; asking a widget for it looks up its screen, so
  // it is asked once rather than per marker.
  const qreal stampRatio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
  painter.setClipRect(proxy.plotFrame().toAlignedRect());
  StampQueue stamps;
  std::size_t index = 0;
  while (index < marks.size()) {
    const ChartMark &mark = marks[index];
    std::size_t end = index + 1;
    if (isBatchedMark(mark)) {
      while (end < marks.size() && isBatchedMark(marks[end]) && marks[end].layer == mark.layer)
        ++end;
      stamps.flush(painter);
      paintBatchedRun(painter, proxy, marks.subspan(index, end - index), barWidth);
      index = end;
      continue;
    }
    if (mark.kind == ChartMarkKind::horizontalRule) {
      stamps.flush(painter);
      paintHorizontalRule(painter, proxy, mark);
      ++index;
      continue;
    }
    while (end < marks.size() && continuesMarkRun(mark, marks[end]))
      ++end;
    const auto run = marks.subspan(index, end - index);
    if (mark.kind == ChartMarkKind::line) {
      paintLineRun(painter, proxy, run, stampRatio, stamps);
    } else {
      stamps.flush(painter);
      paintAreaRun(painter, proxy, run);
    }
    index = end;
  }
  stamps.flush(painter);
  painter.setClipping(false);
  for (const auto &mark : marks) {
    if (!mark.label)
      continue;
    if (mark.kind == ChartMarkKind::line && mark.symbolSize > 0) {
      paintSymbolLabel(proxy, mark, stampRatio, stamps);
      continue;
    }
    if (mark.kind == ChartMarkKind::horizontalRule)
      if (const auto y = proxy.yPosition(mark.yLow)) {
        stamps.flush(painter);
        paintRuleLabel(painter, proxy, *mark.label, *y);
      }
  }
  stamps.flush(painter);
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
  // Grid lines first, then the labels: no label reaches a line.
  QVector<QLineF> gridLines;
  QVector<std::pair<QRectF, const ChartAxisTick *>> valueLabels;
  for (const auto &tick : valueTicks) {
    const auto y = proxy.yPosition(tick.value);
    if (!y || *y < frame.top() - 0.5 || *y > frame.bottom() + 0.5)
      continue;
    gridLines.push_back(QLineF(frame.left() - kAxisTickLength, *y, frame.right(), *y));
    if (!tick.label.isEmpty())
      valueLabels.push_back(
          {QRectF(0, *y - metrics.height() / 2, frame.left() - kAxisTickLength - 3, metrics.height()), &tick});
  }
  QVector<std::pair<QRectF, const ChartAxisTick *>> dateLabels;
  for (const auto &tick : dateTicks) {
    const double x = proxy.xPosition(tick.value);
    if (x < frame.left() - 0.5 || x > frame.right() + 0.5)
      continue;
    gridLines.push_back(QLineF(x, frame.top(), x, frame.bottom() + kAxisTickLength));
    const double width = metrics.horizontalAdvance(tick.label) + 2;
    dateLabels.push_back({QRectF(x - width / 2, frame.bottom() + kAxisTickLength + 1, width, metrics.height()), &tick});
  }
  // A one-point grid pen with square caps covers each line's rectangle grown by half a point; as
  // rectangles they skip the thread hand-off Qt makes for a line many rows tall.
  QVector<QRectF> gridRects;
  for (const QLineF &line : gridLines)
    gridRects.push_back(QRectF(QPointF(std::min(line.x1(), line.x2()) - 0.5, std::min(line.y1(), line.y2()) - 0.5),
                               QPointF(std::max(line.x1(), line.x2()) + 0.5, std::max(line.y1(), line.y2()) + 0.5)));
  if (!ChartRaster::fillRects(painter, std::span(gridRects.constData(), gridRects.size()), DataColor::gridline())) {
    painter.setPen(QPen(DataColor::gridline(), 1));
    for (const QLineF &line : gridLines)
      painter.drawLine(line);
  }
  painter.setPen(AppPalette::mutedText);
  for (const auto &[box, tick] : valueLabels)
    painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, tick->label);
  for (const auto &[box, tick] : dateLabels)
    painter.drawText(box, Qt::AlignCenter, tick->label);
  painter.restore();
}

} // namespace lv
