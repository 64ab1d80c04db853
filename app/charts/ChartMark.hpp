// One drawable element of a chart's marks layer: what it is, where it lies in data values and how it looks.
#pragma once

#include <QColor>
#include <QString>
#include <QVector>

#include <optional>

namespace lv {

// The candle chart's layers, in drawing order: later ones lie over earlier ones.
enum class ChartMarkLayer {
  candles,
  relativeBaseline,
  sma20,
  sma50,
  sma200,
  ema20,
  bollinger,
  supportLevels,
  fibonacciLevels,
  trendLines,
  comparison
};

enum class ChartMarkKind {
  rule,           // vertical at x from yLow to yHigh
  horizontalRule, // across the whole plot at yLow
  rectangle,      // at x from yLow to yHigh, `fixedWidth` points wide
  bar,            // at x from yLow to yHigh, as wide as the spacing of the drawn bars allows
  line,           // one point of the polyline named by `series`
  area            // one slice, yLow to yHigh, of the band named by `series`
};

// Where a rule's label sits: above its trailing end, or after it, centred on the rule.
enum class ChartMarkLabelPosition { topTrailing, trailing };
// The two label looks: 9-point and 8-point medium monospaced.
enum class ChartMarkLabelStyle { support, fibonacci };

struct ChartMarkLabel {
  QString text;
  ChartMarkLabelPosition position = ChartMarkLabelPosition::topTrailing;
  ChartMarkLabelStyle style = ChartMarkLabelStyle::support;
  QColor color;

  bool operator==(const ChartMarkLabel &) const = default;
};

// Values are data values: x in Unix seconds, y in plotted values. A name is the value's description.
struct ChartMark {
  ChartMarkLayer layer = ChartMarkLayer::candles;
  ChartMarkKind kind = ChartMarkKind::rule;
  QString id;     // the element's identity: a candle's date text, a level's price, a point's id
  QString series; // lines and areas: the polyline or band this point belongs to
  std::optional<double> x;
  double yLow = 0;
  double yHigh = 0;
  QString xName;
  QString yLowName;
  QString yHighName; // for points of a line: the value's name
  QColor color;                    // with its opacity
  double lineWidth = 0;
  QVector<qreal> dash; // dash and gap lengths in points; empty is solid
  bool roundCaps = false;
  double fixedWidth = 0;
  double symbolSize = 0; // a filled circle at a line point, in points
  QColor symbolColor;
  std::optional<ChartMarkLabel> label;

  bool operator==(const ChartMark &) const = default;
};

} // namespace lv
