// Paints mark lists and axes of the chart layer with QPainter, through a chart proxy.
#include "app/charts/ChartMarkPainter.hpp"

#include "app/charts/ChartProxy.hpp"
#include "app/charts/DataColor.hpp"
#include "app/kit/AppTokens.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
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
const QPixmap &symbolPixmapFor(QPainter &painter, const QColor &color, double size) {
  static thread_local std::map<std::tuple<QRgb, int, int>, QPixmap> stamps;
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
  const auto key = std::tuple{color.rgba(), qRound(size * 100), qRound(ratio * 100)};
  auto found = stamps.find(key);
  if (found != stamps.end())
    return found->second;
  const int side = qCeil(size + 2);
  QPixmap stamp(QSize(side, side) * ratio);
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
  QPen pen = markPen(run.front());
  painter.setBrush(Qt::NoBrush);
  if (pen.style() == Qt::SolidLine && polyline.size() > 2 && pen.widthF() > 1) {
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
  } else {
    painter.setPen(pen);
    painter.drawPolyline(polyline);
  }
  for (const auto &mark : run) {
    if (mark.symbolSize <= 0 || !mark.x)
      continue;
    const auto y = proxy.yPosition(mark.yHigh);
    if (!y)
      continue;
    const QPixmap &dot = symbolPixmapFor(painter, mark.symbolColor, mark.symbolSize);
    const double side = dot.width() / dot.devicePixelRatio();
    painter.drawPixmap(QPointF(proxy.xPosition(*mark.x) - side / 2, *y - side / 2), dot);
  }
}

void paintAreaRun(QPainter &painter, const ChartProxy &proxy, std::span<const ChartMark> run) {
  // Only points whose two values the axis can place are filled; a value left out breaks the band.
  QPolygonF upper;
  QPolygonF lower;
  const auto flush = [&] {
    if (upper.size() >= 2) {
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
void paintSymbolLabel(QPainter &painter, const ChartProxy &proxy, const ChartMark &mark) {
  const auto y = proxy.yPosition(mark.yHigh);
  if (!y || !mark.x)
    return;
  // Text shaping is dear: each distinct label is laid out once and then stamped.
  static thread_local std::map<std::tuple<QString, QRgb, int, int>, QPixmap> stamps;
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
  const int pixelSize = mark.label->style == ChartMarkLabelStyle::support ? 9 : 8;
  const auto key = std::tuple{mark.label->text, mark.label->color.rgba(), pixelSize, qRound(ratio * 100)};
  auto found = stamps.find(key);
  if (found == stamps.end()) {
    const QFont font = monospacedFont(pixelSize, QFont::Medium);
    const QFontMetricsF metrics(font);
    const QSizeF box(metrics.horizontalAdvance(mark.label->text) + 2, metrics.height());
    QPixmap stamp(QSize(qCeil(box.width()), qCeil(box.height())) * ratio);
    stamp.setDevicePixelRatio(ratio);
    stamp.fill(Qt::transparent);
    QPainter text(&stamp);
    text.setFont(font);
    text.setPen(mark.label->color);
    text.drawText(QRectF(QPointF(0, 0), box), Qt::AlignCenter, mark.label->text);
    text.end();
    found = stamps.emplace(key, std::move(stamp)).first;
  }
  const QPixmap &stamp = found->second;
  const QSizeF size = stamp.deviceIndependentSize();
  painter.drawPixmap(QPointF(proxy.xPosition(*mark.x) - size.width() / 2, *y - mark.symbolSize / 2 - 1 - size.height()),
                     stamp);
}

bool isBatchedMark(const ChartMark &mark) {
  return mark.kind == ChartMarkKind::rule || mark.kind == ChartMarkKind::rectangle || mark.kind == ChartMarkKind::bar;
}

// A solid rule with flat ends covers exactly a rectangle its pen wide, so it is filled as one.
bool isRectangularRule(const ChartMark &mark) { return mark.dash.isEmpty() && !mark.roundCaps; }

// The first device pixel whose centre lies past `edge`, a centre on the edge itself belonging to the
// pixel before: the pixels the aliased rasterizer fills.
int pixelEdge(double edge) { return static_cast<int>(std::floor(edge + 0.5)); }

// Rows per fill of a translucent rectangle. Qt's raster engine hands a translucent fill of 96 rows or
// more to its thread pool and waits for it, which costs far more than filling a candle's wick or
// volume bar; a taller one is filled in bands. An opaque fill is a plain memory fill and stays whole.
constexpr int kTranslucentFillRows = 64;

// Fills axis-aligned rectangles of one colour without antialiasing, each snapped to the device pixels
// whose centres it covers, `clip` (logical) bounding what is drawn. Under a rotation or shear they are
// filled as given.
void fillPixelRects(QPainter &painter, const QVector<QRectF> &rects, const QColor &color,
                    const std::optional<QRect> &clip) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  const QTransform toDevice = painter.deviceTransform();
  if (toDevice.type() > QTransform::TxScale || !toDevice.isInvertible()) {
    painter.drawRects(rects);
    return;
  }
  const QTransform toLogical = toDevice.inverted();
  // A pixel wider than the clip, which Qt applies exactly; this only keeps far-off values in range.
  const QRectF bounds = clip ? toDevice.mapRect(QRectF(*clip)).adjusted(-1, -1, 1, 1) : QRectF();
  const int band = color.alpha() < 255 || painter.opacity() < 1 ? kTranslucentFillRows : INT_MAX;
  QVector<QRectF> pieces;
  pieces.reserve(rects.size());
  for (const QRectF &rect : rects) {
    const QRectF device = clip ? toDevice.mapRect(rect).intersected(bounds) : toDevice.mapRect(rect);
    const int left = pixelEdge(device.left());
    const int right = pixelEdge(device.right());
    const int top = pixelEdge(device.top());
    const int bottom = pixelEdge(device.bottom());
    if (right <= left || bottom <= top)
      continue;
    for (int y = top; y < bottom; y += std::min(band, bottom - y)) {
      const int rows = std::min(band, bottom - y);
      pieces.push_back(toLogical.mapRect(QRectF(left, y, right - left, rows)));
    }
  }
  painter.drawRects(pieces);
}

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
      fillPixelRects(painter, group, QColor::fromRgba(rgba), clip);
  }
}

// An axis label laid out once per text and font: shaping costs far more than drawing, and a chart
// shows the same few labels frame after frame. Drawn as QPainter::drawText draws one line of text.
// Forgotten wholesale past a few thousand texts.
struct AxisLabel {
  QTextLayout layout;
  double advance = 0;
  double height = 0;
};

// `font` is the painter's, resolved for its device as QPainter resolves it, so hinting and metrics
// follow the device's pixel ratio.
const AxisLabel &axisLabel(const QString &text, const QFont &font) {
  static thread_local std::map<std::tuple<QString, int, QString>, std::unique_ptr<AxisLabel>> labels;
  if (labels.size() > 4096)
    labels.clear();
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
  const QFont &deviceFont = painter.font();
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
    const AxisLabel &label = axisLabel(tick.label, deviceFont);
    const QRectF box(0, *y - metrics.height() / 2, frame.left() - kAxisTickLength - 3, metrics.height());
    labels.push_back({QPointF(box.right() - label.advance, box.top() + (box.height() - label.height) / 2), &label});
  }
  for (const auto &tick : dateTicks) {
    const double x = proxy.xPosition(tick.value);
    if (x < frame.left() - 0.5 || x > frame.right() + 0.5)
      continue;
    grid.push_back(QRectF(x - 0.5, frame.top() - 0.5, 1, frame.height() + kAxisTickLength + 1));
    const AxisLabel &label = axisLabel(tick.label, deviceFont);
    const double width = metrics.horizontalAdvance(tick.label) + 2;
    const QRectF box(x - width / 2, frame.bottom() + kAxisTickLength + 1, width, metrics.height());
    labels.push_back({QPointF(box.left() + (box.width() - label.advance) / 2,
                              box.top() + (box.height() - label.height) / 2),
                      &label});
  }
  // Labels lie beside the grid, never over it, so all lines go first in one fill.
  fillPixelRects(painter, grid, DataColor::gridline(), std::nullopt);
  painter.setPen(AppPalette::mutedText);
  for (const auto &[topLeft, label] : labels)
    label->layout.lineAt(0).draw(&painter, topLeft);
  painter.restore();
}

} // namespace lv
