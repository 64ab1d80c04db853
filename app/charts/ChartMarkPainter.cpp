// Paints mark lists and axes of the chart layer with QPainter, through a chart proxy.
#include "app/charts/ChartMarkPainter.hpp"

#include "app/charts/ChartPixelFill.hpp"
#include "app/charts/ChartProxy.hpp"
#include "app/charts/ChartRaster.hpp"
#include "app/charts/DataColor.hpp"
#include "app/kit/AppTokens.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QImage>
#include <QPolygonF>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

namespace lv {

namespace {

constexpr double kAxisTickLength = 4;
// Past this many dash periods a segment lies far off the plot and is not cut into dashes.
constexpr double kMaxDashesPerSegment = 4096;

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

// A wide polyline stroked as one outline is filled with every fold and join it has, by far the
// dearest part of a chart's paint; its segments (or dash pieces) as separate lines are each
// scan-converted directly. An opaque solid line gets square ends, which cover each join as the mitre
// does (a sliver more at turns near 45 degrees), and its two ends are pulled in by half the width so
// it still stops at its first and last point. A dashed or translucent one keeps flat ends: square ones
// would lengthen the dashes or lay the colour twice where segments meet; its joins show a hairline notch.
void paintLineSegments(QPainter &painter, QPen pen, const QPolygonF &polyline) {
  QVector<qreal> pattern;
  if (pen.style() != Qt::SolidLine)
    for (const qreal length : pen.dashPattern())
      pattern.push_back(length * pen.widthF());
  QVector<QLineF> segments = ChartMarkPainter::lineSegments(polyline, pattern);
  if (segments.isEmpty())
    return;
  pen.setStyle(Qt::SolidLine);
  if (pattern.isEmpty() && pen.color().alpha() == 255 && painter.opacity() == 1) {
    pen.setCapStyle(Qt::SquareCap);
    const double half = pen.widthF() / 2;
    const auto pulledIn = [half](QPointF end, QPointF toward) {
      const QLineF line(end, toward);
      return line.length() > 2 * half ? line.pointAt(half / line.length()) : end;
    };
    segments.front().setP1(pulledIn(segments.front().p1(), segments.front().p2()));
    segments.back().setP2(pulledIn(segments.back().p2(), segments.back().p1()));
  }
  painter.setPen(pen);
  painter.drawLines(segments);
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
  const double deviceWidth = pen.widthF() * std::abs(painter.deviceTransform().m11());
  if (pen.capStyle() == Qt::FlatCap && deviceWidth > 1) {
    paintLineSegments(painter, pen, polyline);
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

QFont ruleLabelFont(const ChartMarkLabel &label) {
  return monospacedFont(label.style == ChartMarkLabelStyle::support ? 9 : 8, QFont::Medium);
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

// A solid rule with flat ends covers exactly a rectangle its pen wide, so it is filled as one.
bool isRectangularRule(const ChartMark &mark) { return mark.dash.isEmpty() && !mark.roundCaps; }

// A layer's rules, then its bodies, then its bars, each colour in one call: every call into the
// raster engine has a fixed cost, and within one candle the order (wick, body, bar) is kept.
void paintBatchedRun(QPainter &painter, const ChartProxy &proxy, std::span<const ChartMark> run, double barWidth) {
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QRect clip = proxy.plotFrame().toAlignedRect();
  for (const ChartMarkKind kind : {ChartMarkKind::rule, ChartMarkKind::rectangle, ChartMarkKind::bar}) {
    std::vector<std::pair<QRgb, QVector<QLineF>>> lines;
    std::vector<std::pair<QRgb, QVector<QRectF>>> rects;
    const ChartMark *styleOf = nullptr;
    const auto groupOf = [](auto &groups, QRgb key) -> auto & {
      auto found = std::find_if(groups.begin(), groups.end(), [&](const auto &entry) { return entry.first == key; });
      if (found == groups.end())
        found = groups.insert(groups.end(), {key, {}});
      return found->second;
    };
    for (const auto &mark : run) {
      if (mark.kind != kind || !mark.x)
        continue;
      const auto span = markPixelSpan(proxy, mark);
      if (!span)
        continue;
      const double x = proxy.xPosition(*mark.x);
      const QRgb key = mark.color.rgba();
      const double height = span->second - span->first;
      if (kind == ChartMarkKind::rule && !isRectangularRule(mark)) {
        groupOf(lines, key).push_back(QLineF(x, span->first, x, span->second));
        styleOf = &mark;
        continue;
      }
      if (height <= 0)
        continue;
      double width = barWidth;
      if (kind == ChartMarkKind::rule)
        width = mark.lineWidth > 0 ? mark.lineWidth : 1;
      else if (kind == ChartMarkKind::rectangle)
        width = mark.fixedWidth;
      groupOf(rects, key).push_back(QRectF(x - width / 2, span->first, width, height));
    }
    for (const auto &[rgba, group] : lines) {
      ChartMark style = *styleOf;
      style.color = QColor::fromRgba(rgba);
      painter.setPen(markPen(style));
      painter.drawLines(group);
    }
    for (const auto &[rgba, group] : rects)
      ChartPixelFill::fill(painter, group, QColor::fromRgba(rgba), clip);
  }
}

// An axis label laid out once per text and font: shaping costs far more than drawing, and a chart
// shows the same few labels frame after frame. Drawn as QPainter::drawText draws one line of text.
struct AxisLabel {
  QTextLayout layout;
  double advance = 0;
  double height = 0;
};

using AxisLabels = std::map<std::tuple<QString, int, QString>, std::unique_ptr<AxisLabel>>;

// The kept labels, forgotten wholesale past a few thousand texts; only between paints, while no
// label of the cache is held.
AxisLabels &keptAxisLabels() {
  static thread_local AxisLabels labels;
  if (labels.size() > 4096)
    labels.clear();
  return labels;
}

// `font` is the painter's, resolved for its device as QPainter resolves it, so hinting and metrics
// follow the device's pixel ratio.
const AxisLabel &axisLabel(AxisLabels &labels, const QString &text, const QFont &font) {
  auto key = std::tuple{font.key(), qRound(font.pointSizeF() * 100), text};
  auto found = labels.find(key);
  if (found != labels.end())
    return *found->second;
  auto label = std::make_unique<AxisLabel>();
  label->layout.setText(text);
  label->layout.setFont(font);
  label->layout.setCacheEnabled(true);
  label->layout.beginLayout();
  QTextLine line = label->layout.createLine();
  line.setPosition(QPointF(0, 0));
  label->layout.endLayout();
  label->advance = line.horizontalAdvance();
  // QTextLine::height() rounds up to whole pixels; aligned text centres the unrounded height.
  label->height = line.ascent() + line.descent();
  return *labels.emplace(std::move(key), std::move(label)).first->second;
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
  for (const auto &mark : marks)
    if (mark.label && mark.kind == ChartMarkKind::line && mark.symbolSize > 0)
      paintSymbolLabel(proxy, mark, stampRatio, stamps);
  stamps.flush(painter);
  for (const auto &[index, box] : ruleLabelBoxes(proxy, marks)) {
    const ChartMarkLabel &label = *marks[index].label;
    painter.setFont(ruleLabelFont(label));
    painter.setPen(label.color);
    painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, label.text);
  }
  painter.restore();
}

std::vector<std::pair<std::size_t, QRectF>> ChartMarkPainter::ruleLabelBoxes(const ChartProxy &proxy,
                                                                             std::span<const ChartMark> marks) {
  constexpr double kLabelGap = 1;
  const QRectF frame = proxy.plotFrame();
  std::vector<std::pair<std::size_t, QRectF>> boxes;
  for (std::size_t index = 0; index < marks.size(); ++index) {
    const ChartMark &mark = marks[index];
    if (!mark.label || mark.kind != ChartMarkKind::horizontalRule)
      continue;
    // A line off the plot is clipped away, and its label goes with it.
    const auto y = proxy.yPosition(mark.yLow);
    if (!y || *y < frame.top() || *y > frame.bottom())
      continue;
    const QFontMetricsF metrics(ruleLabelFont(*mark.label));
    // One more point than the text's advance, or drawText may cut its last glyph.
    const double width = std::ceil(metrics.horizontalAdvance(mark.label->text)) + 1;
    QRectF box(frame.right() - width - 2, 0, width, std::ceil(metrics.height()));
    if (mark.label->position == ChartMarkLabelPosition::topTrailing)
      box.moveBottom(*y - 1);
    else
      box.moveTop(*y - box.height() / 2);
    boxes.emplace_back(index, box);
  }
  // All sit at the trailing edge: levels close in price would stack their texts, so each label is
  // moved down just clear of the one above it, and the column back up where it runs past the plot.
  std::stable_sort(boxes.begin(), boxes.end(), [](const auto &a, const auto &b) { return a.second.top() < b.second.top(); });
  for (std::size_t i = 1; i < boxes.size(); ++i) {
    const double floor = boxes[i - 1].second.bottom() + kLabelGap;
    if (boxes[i].second.top() < floor)
      boxes[i].second.moveTop(floor);
  }
  double ceiling = frame.bottom();
  for (std::size_t i = boxes.size(); i-- > 0;) {
    QRectF &box = boxes[i].second;
    if (box.bottom() > ceiling)
      box.moveBottom(ceiling);
    ceiling = box.top() - kLabelGap;
  }
  return boxes;
}

QVector<QLineF> ChartMarkPainter::lineSegments(const QPolygonF &polyline, const QVector<qreal> &pattern) {
  QVector<QLineF> segments;
  if (polyline.size() < 2)
    return segments;
  double period = 0;
  for (const qreal length : pattern)
    period += std::max<qreal>(length, 0);
  qsizetype entry = 0;
  bool drawing = true;
  double left = period > 0 ? std::max<qreal>(pattern[0], 0) : 0; // of the current dash or gap
  for (qsizetype i = 0; i + 1 < polyline.size(); ++i) {
    const QLineF segment(polyline[i], polyline[i + 1]);
    const double length = segment.length();
    if (!std::isfinite(length) || length <= 0)
      continue;
    if (period <= 0) {
      segments.push_back(segment);
      continue;
    }
    // A stretch thousands of dashes long lies far off the plot: drawn plain, whole periods skipped.
    double at = 0;
    if (length / period > kMaxDashesPerSegment) {
      at = length - std::fmod(length, period);
      segments.push_back(QLineF(segment.p1(), segment.pointAt(at / length)));
    }
    while (at < length) {
      const double step = std::min(left, length - at);
      if (drawing && step > 0)
        segments.push_back(QLineF(segment.pointAt(at / length), segment.pointAt((at + step) / length)));
      at += step;
      left -= step;
      if (left <= 0) {
        entry = (entry + 1) % pattern.size();
        drawing = !drawing;
        left = std::max<qreal>(pattern[entry], 0);
      }
    }
  }
  return segments;
}

void ChartMarkPainter::paintAxes(QPainter &painter, const ChartProxy &proxy, std::span<const ChartAxisTick> valueTicks,
                                 std::span<const ChartAxisTick> dateTicks) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QRectF frame = proxy.plotFrame();
  const QFont font = monospacedFont(9, QFont::Medium);
  const QFontMetricsF metrics(font);
  painter.setFont(font);
  const QFont &deviceFont = painter.font();
  AxisLabels &kept = keptAxisLabels();
  // A grid line is a one-point pen with square ends: the rectangle it covers, half a point past each end.
  QVector<QRectF> grid;
  // Each label where aligned text in its box begins: value labels right-aligned left of the tick and
  // centred on the line, date labels centred under theirs.
  std::vector<std::pair<QPointF, const AxisLabel *>> labels;
  for (const auto &tick : valueTicks) {
    const auto y = proxy.yPosition(tick.value);
    if (!y || *y < frame.top() - 0.5 || *y > frame.bottom() + 0.5)
      continue;
    grid.push_back(QRectF(frame.left() - kAxisTickLength - 0.5, *y - 0.5, frame.width() + kAxisTickLength + 1, 1));
    if (tick.label.isEmpty())
      continue;
    const AxisLabel &label = axisLabel(kept, tick.label, deviceFont);
    const QRectF box(0, *y - metrics.height() / 2, frame.left() - kAxisTickLength - 3, metrics.height());
    labels.push_back({QPointF(box.right() - label.advance, box.top() + (box.height() - label.height) / 2), &label});
  }
  QVector<std::pair<QRectF, const ChartAxisTick *>> dateLabels;
  for (const auto &tick : dateTicks) {
    const double x = proxy.xPosition(tick.value);
    if (x < frame.left() - 0.5 || x > frame.right() + 0.5)
      continue;
    grid.push_back(QRectF(x - 0.5, frame.top() - 0.5, 1, frame.height() + kAxisTickLength + 1));
    const AxisLabel &label = axisLabel(kept, tick.label, deviceFont);
    const double width = metrics.horizontalAdvance(tick.label) + 2;
    const QRectF box(x - width / 2, frame.bottom() + kAxisTickLength + 1, width, metrics.height());
    labels.push_back({QPointF(box.left() + (box.width() - label.advance) / 2,
                              box.top() + (box.height() - label.height) / 2),
                      &label});
  }
  // Labels lie beside the grid, never over it, so all lines go first in one fill.
  ChartPixelFill::fill(painter, grid, DataColor::gridline());
  painter.setPen(AppPalette::mutedText);
  for (const auto &[topLeft, label] : labels)
    label->layout.lineAt(0).draw(&painter, topLeft);
  painter.restore();
}

} // namespace lv
