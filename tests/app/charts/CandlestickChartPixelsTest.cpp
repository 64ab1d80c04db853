// The candle chart's pixels against a plain painter that draws every mark with its own QPainter call:
// the batched, pixel-snapped fills, the grid and the kept axis labels must show what it shows.
#include "app/charts/CandlestickChartLayerCache.hpp"
#include "app/charts/CandlestickChartPainter.hpp"
#include "app/charts/DataColor.hpp"
#include "app/kit/AppTokens.hpp"
#include "core/charts/CandlestickChartModel.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Dates.hpp"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace lv {
namespace {

// `count` daily candles from 2019 on a seeded random walk with a wide spread of volumes.
std::vector<MarketCandle> walkCandles(int count) {
  std::vector<MarketCandle> candles;
  double close = 40;
  // The seed is fixed, so every run and every window gets the same candles.
  unsigned seed = 2024;
  for (int i = 0; i < count; ++i) {
    // Unsigned overflow wraps by definition, which makes this step repeatable.
    seed = seed * 1103515245u + 12345u;
    // The upper bits are used because the low ones of such a generator repeat quickly. The
    // remainder is 0 to 2000, shifted to -1000 to 1000, so a step is at most 5% either way: a
    // remainder of 1500 gives 500 / 20,000 = 2.5%.
    const double step = (static_cast<double>((seed >> 16) % 2001) - 1000) / 20'000.0;
    const double open = close;
    // The floor of 2 keeps prices above zero, which the windows on the log scale need.
    close = std::max(2.0, close * (1 + step));
    // Each candle opens at the previous close and lies one day after it, weekends included. High
    // and low reach 1.2% beyond the body, so there is a wick at both ends even when open and close
    // are equal.
    candles.push_back({formatIso8601(dateFromUnixSeconds(1546300800.0 + 86400.0 * i)), open,
                       std::max(open, close) * 1.012, std::min(open, close) * 0.988, close,
                       200'000 + static_cast<std::int64_t>(seed % 900'000), std::nullopt});
  }
  return candles;
}

// Every mark drawn on its own: each layer's wicks, then its bodies, then its volume bars, each colour
// in the order it first appears (the order the chart has always drawn them in), without antialiasing;
// grid lines as one-point lines and labels as aligned text, as the axes were first written.
void paintPlainly(QPainter &painter, const CandlestickChartFrame &frame) {
  const ChartProxy &proxy = frame.proxy;
  const QRectF plot = proxy.plotFrame();
  painter.save();
  // Without antialiasing each pixel is either filled or not, which lets the test ask for equality
  // rather than closeness.
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QFont font = monospacedFont(9, QFont::Medium);
  const QFontMetricsF metrics(font);
  painter.setFont(font);
  const QPen grid(DataColor::gridline(), 1);
  for (const auto &tick : frame.valueTicks) {
    const auto y = proxy.yPosition(tick.value);
    // A value may have no position at all. The half pixel of tolerance keeps a tick that rounding
    // has pushed just past the plot's edge.
    if (!y || *y < plot.top() - 0.5 || *y > plot.bottom() + 0.5)
      continue;
    painter.setPen(grid);
    // The line starts 4 left of the plot and so doubles as the tick mark; the date lines do the
    // same below the plot.
    painter.drawLine(QPointF(plot.left() - 4, *y), QPointF(plot.right(), *y));
    // A tick without a label still has its grid line, which is drawn by now.
    if (tick.label.isEmpty())
      continue;
    painter.setPen(AppPalette::mutedText);
    painter.drawText(QRectF(0, *y - metrics.height() / 2, plot.left() - 7, metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, tick.label);
  }
  for (const auto &tick : frame.dateTicks) {
    const double x = proxy.xPosition(tick.value);
    if (x < plot.left() - 0.5 || x > plot.right() + 0.5)
      continue;
    painter.setPen(grid);
    painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom() + 4));
    painter.setPen(AppPalette::mutedText);
    const double width = metrics.horizontalAdvance(tick.label) + 2;
    painter.drawText(QRectF(x - width / 2, plot.bottom() + 5, width, metrics.height()), Qt::AlignCenter, tick.label);
  }
  // The clip comes after the axes, because their labels and tick marks lie outside the plot and
  // would be cut off. toAlignedRect rounds outwards to whole units.
  painter.setClipRect(plot.toAlignedRect());
  for (const ChartMarkKind kind : {ChartMarkKind::rule, ChartMarkKind::rectangle, ChartMarkKind::bar}) {
    // A vector with a search keeps the colours in the order they first appear. A sorted set would
    // change which colour ends up on top where marks overlap.
    std::vector<QRgb> colours;
    for (const auto &mark : frame.marks)
      if (mark.layer == ChartMarkLayer::candles && mark.kind == kind &&
          std::find(colours.begin(), colours.end(), mark.color.rgba()) == colours.end())
        colours.push_back(mark.color.rgba());
    for (const QRgb colour : colours) {
      for (const auto &mark : frame.marks) {
        if (mark.layer != ChartMarkLayer::candles || mark.kind != kind || mark.color.rgba() != colour || !mark.x)
          continue;
        const auto low = proxy.yPosition(mark.yLow);
        const auto high = proxy.yPosition(mark.yHigh);
        if (!low || !high)
          continue;
        const double x = proxy.xPosition(*mark.x);
        if (kind == ChartMarkKind::rule) {
          painter.setPen(QPen(mark.color, mark.lineWidth, Qt::SolidLine, Qt::FlatCap));
          painter.drawLine(QLineF(x, *high, x, *low));
          continue;
        }
        // Bodies bring their own width, while volume bars share the one the layout worked out for
        // the frame.
        const double width = kind == ChartMarkKind::rectangle ? mark.fixedWidth : frame.barWidth;
        // Pixel y grows downwards, so the low end has the larger y. A body with equal open and
        // close has no height and is left to its wick.
        if (*low - *high <= 0)
          continue;
        painter.setPen(Qt::NoPen);
        painter.setBrush(mark.color);
        painter.drawRect(QRectF(x - width / 2, *high, width, *low - *high));
      }
    }
  }
  painter.restore();
}

// One setup to compare. The defaults are the common case, so a row of the table names only the
// fields up to the last one that differs.
struct Window {
  const char *description;
  ChartTimeRange range = ChartTimeRange::m3;
  ChartScale scale = ChartScale::linear;
  double scrollBackDays = 0;
  std::set<ChartIndicator> indicators;
  QSize size{900, 420};
  qreal pixelRatio = 2;
  AppTheme theme = AppTheme::glass;
};

// The rows are filled by position: {"1Y", ChartTimeRange::y1} is linear, not scrolled, without
// indicators, 900 x 420 at ratio 2 in the glass theme. Reordering the fields of Window would shift
// these values.
const Window kWindows[] = {
    {"3M at the end", ChartTimeRange::m3},
    {"3M scrolled back a year", ChartTimeRange::m3, ChartScale::linear, 365},
    {"3M scrolled back one bar", ChartTimeRange::m3, ChartScale::linear, 1},
    {"1Y", ChartTimeRange::y1},
    {"All, aggregated", ChartTimeRange::all},
    {"All on the log scale", ChartTimeRange::all, ChartScale::log},
    {"1Y on the log scale, scrolled", ChartTimeRange::y1, ChartScale::log, 200},
    {"1Y with averages and the band", ChartTimeRange::y1, ChartScale::linear, 0,
     {ChartIndicator::sma20, ChartIndicator::sma50, ChartIndicator::ema20, ChartIndicator::bollinger}},
    {"a narrow, short canvas", ChartTimeRange::y1, ChartScale::linear, 0, {}, {430, 260}},
    {"a wide canvas", ChartTimeRange::m6, ChartScale::linear, 0, {}, {1500, 600}},
    {"pixel ratio 1", ChartTimeRange::y1, ChartScale::linear, 0, {}, {900, 420}, 1},
    {"pixel ratio 1, All", ChartTimeRange::all, ChartScale::linear, 0, {}, {900, 420}, 1},
    {"pixel ratio 1.5", ChartTimeRange::m3, ChartScale::linear, 30, {}, {900, 420}, 1.5},
    {"the flat theme", ChartTimeRange::y1, ChartScale::linear, 0, {}, {900, 420}, 2, AppTheme::flat},
};

struct PreparedChart {
  // The model takes the clock, so the clock has to stay declared before it.
  explicit PreparedChart(const Window &window) : model(clock) {
    CandlestickChartInputs inputs;
    inputs.candles = walkCandles(1'500);
    inputs.indicators = window.indicators;
    model.setRange(window.range);
    model.setInputs(std::move(inputs));
    model.setSelectedScale(window.scale);
    model.appear();
    // The scroll comes last because it is counted back from the position the model has once it has
    // appeared. With 365 days the window moves 31,536,000 seconds into the past.
    model.setScrollPosition(dateFromUnixSeconds(unixSeconds(model.scrollPosition()) - window.scrollBackDays * 86400));
  }
  // 1,500 daily candles from 1 January 2019 end on 8 February 2023, so this instant lies a week
  // after the last one.
  const ManualClock clock{*parseIso8601("2023-02-15T12:00:00Z")};
  CandlestickChartModel model;
};

QImage blankImage(const Window &window) {
  // At ratio 1.5, 900 x 420 becomes 1350 x 630 pixels. The ratio set on the image lets painters
  // keep using the logical size.
  QImage image(window.size * window.pixelRatio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(window.pixelRatio);
  image.fill(Qt::transparent);
  return image;
}

// How many pixels differ, and where the first one lies.
struct PixelDifference {
  int count = 0;
  QPoint first;
};

PixelDifference differenceOf(const QImage &a, const QImage &b) {
  PixelDifference difference;
  // Both images must have the same size, as the loops follow a and read b at the same places. They
  // must also hold 32 bits a pixel for the cast to QRgb, which blankImage's format does.
  for (int y = 0; y < a.height(); ++y) {
    const auto *rowA = reinterpret_cast<const QRgb *>(a.constScanLine(y));
    const auto *rowB = reinterpret_cast<const QRgb *>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      if (rowA[x] == rowB[x])
        continue;
      // The count is still 0 only at the first difference, so the point kept is the topmost one,
      // and the leftmost in its row.
      if (difference.count++ == 0)
        difference.first = QPoint(x, y);
    }
  }
  return difference;
}

TEST(CandlestickChartPixels, CandlesAndAxesShowWhatThePlainPainterShows) {
  for (const auto &window : kWindows) {
    SCOPED_TRACE(window.description);
    PreparedChart chart(window);
    CandlestickChartFrame frame = CandlestickChartPainter::layout(chart.model, QRectF(QPointF(0, 0), window.size));
    // The plain painter draws only the candles layer, so the averages and the band have to go from
    // the frame before either side paints it.
    std::erase_if(frame.marks, [](const ChartMark &mark) { return mark.layer != ChartMarkLayer::candles; });
    // Two empty pictures would be equal too, so the frame has to hold enough marks and some date
    // ticks for the comparison to mean something.
    ASSERT_GT(frame.marks.size(), 60u);
    ASSERT_FALSE(frame.dateTicks.empty());

    QImage layered = blankImage(window);
    // A new cache for each window makes the layer paint this frame and rules out pixels kept from
    // the window before.
    CandlestickChartLayerCache layer;
    {
      QPainter painter(&layered);
      layer.paint(painter, frame, window.size, window.pixelRatio, window.theme);
    }
    QImage plain = blankImage(window);
    {
      QPainter painter(&plain);
      paintPlainly(painter, frame);
    }
    const PixelDifference difference = differenceOf(layered, plain);
    EXPECT_EQ(difference.count, 0) << "first at " << difference.first.x() << ", " << difference.first.y();
  }
}

// The pen a line mark asks for, solid: its width and colour, flat ends and mitred joins.
QPen solidLinePen(const ChartMark &mark) {
  return QPen(mark.color, mark.lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
}

// The share of a dash pattern (lengths) that is drawn.
double drawnShare(const QVector<qreal> &pattern) {
  double drawn = 0;
  double all = 0;
  // Even entries are dashes and odd ones gaps, so {4, 2} gives 4 / 6, about 0.67. An empty pattern
  // would divide zero by zero; the caller asks only for lines that have dashes.
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    all += pattern[i];
    drawn += i % 2 == 0 ? pattern[i] : 0;
  }
  return drawn / all;
}

// Each average drawn alone against the same points stroked as one polyline by QPainter. A solid line
// differs only at its joins (a mitre against square ends or a notch) and by antialiasing levels
// elsewhere; a dashed one lies inside the solid line and covers the pattern's share of it.
TEST(CandlestickChartPixels, IndicatorLinesStayWithinAntialiasingNoiseOfOneStroke) {
  const ChartMarkLayer layers[] = {ChartMarkLayer::sma20, ChartMarkLayer::sma50, ChartMarkLayer::sma200,
                                   ChartMarkLayer::ema20};
  // Taken by value, because the table is const and each window gets all four averages here.
  for (auto window : kWindows) {
    window.indicators = {ChartIndicator::sma20, ChartIndicator::sma50, ChartIndicator::sma200, ChartIndicator::ema20};
    PreparedChart chart(window);
    const CandlestickChartFrame frame =
        CandlestickChartPainter::layout(chart.model, QRectF(QPointF(0, 0), window.size));
    for (const ChartMarkLayer layer : layers) {
      SCOPED_TRACE(::testing::Message() << window.description << ", layer " << static_cast<int>(layer));
      // The copy is stripped of ticks and of all other layers, so every pixel painted belongs to
      // the one line being measured.
      CandlestickChartFrame one = frame;
      one.valueTicks.clear();
      one.dateTicks.clear();
      std::erase_if(one.marks, [layer](const ChartMark &mark) { return mark.layer != layer; });
      ASSERT_GT(one.marks.size(), 10u);
      // The line's value is read from yHigh. Both its position and the mark's x are dereferenced
      // unchecked, so each mark of an average needs both.
      std::vector<QPointF> points;
      for (const auto &mark : one.marks)
        points.push_back(QPointF(frame.proxy.xPosition(*mark.x), *frame.proxy.yPosition(mark.yHigh)));
      const ChartMark &style = one.marks.front();

      QImage painted = blankImage(window);
      {
        QPainter painter(&painted);
        CandlestickChartPainter::paint(painter, one);
      }
      QImage plain = blankImage(window);
      {
        QPainter painter(&plain);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setClipRect(frame.proxy.plotFrame().toAlignedRect());
        painter.setPen(solidLinePen(style));
        painter.drawPolyline(points.data(), static_cast<int>(points.size()));
      }

      // How far from a point a difference still counts as part of the joint: half the line's width
      // plus one, in image pixels. A line of width 2 at ratio 2 would give (1 + 1) * 2 = 4.
      const double reach = (style.lineWidth / 2 + 1) * window.pixelRatio;
      double plainInk = 0;
      double paintedInk = 0;
      double difference = 0;
      int offJoints = 0; // solid: pixels a quarter off away from every joint
      int outside = 0;   // dashed: pixels drawn where the solid line has none
      for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
          // One line has one colour on a transparent ground, so alpha alone tells how much of a
          // pixel it covers.
          const int a = qAlpha(plain.pixel(x, y));
          const int b = qAlpha(painted.pixel(x, y));
          plainInk += a;
          paintedInk += b;
          difference += std::abs(a - b);
          if (!style.dash.isEmpty()) {
            // Alpha runs to 255, so 64 is about a quarter; fainter traces beside the solid line
            // pass as antialiasing.
            outside += a == 0 && b > 64 ? 1 : 0;
            continue;
          }
          if (std::abs(a - b) <= 64)
            continue;
          // The middle of the pixel, taken back to the logical units the points are in.
          const QPointF at((x + 0.5) / window.pixelRatio, (y + 0.5) / window.pixelRatio);
          // none_of yields 1 when no point of the line lies within reach, and 0 when the pixel
          // belongs to a joint.
          offJoints += std::none_of(points.begin(), points.end(), [&](const QPointF &point) {
            return QLineF(at, point).length() * window.pixelRatio <= reach;
          });
        }
      }
      // Leaving here also keeps the ratios below from dividing by zero.
      if (plainInk == 0) { // the whole line lies off the plot
        EXPECT_EQ(paintedInk, 0);
        continue;
      }
      if (style.dash.isEmpty()) {
        EXPECT_LE(difference / plainInk, 0.1);
        EXPECT_EQ(offJoints, 0);
        continue;
      }
      EXPECT_EQ(outside, 0);
      // With {4, 2} the dashed line should hold about 0.67 of the solid line's ink, give or take
      // 0.08.
      EXPECT_NEAR(paintedInk / plainInk, drawnShare(style.dash), 0.08);
      // As many dashes along the line as its length inside the plot holds periods of the pattern.
      const QRectF inside = frame.proxy.plotFrame().adjusted(2, 2, -2, -2);
      double period = 0;
      for (const qreal length : style.dash)
        period += length;
      double length = 0;
      int dashes = 0;
      bool wasOn = false;
      // Written as i + 1 < size, since size - 1 would wrap round for an empty list.
      for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const QLineF segment(points[i], points[i + 1]);
        // Walks the line in quarter steps. A segment of no length never enters the loop, so the
        // division by its length is never by zero.
        for (double at = 0; at < segment.length(); at += 0.25) {
          const QPointF point = segment.pointAt(at / segment.length());
          // Only the part inside the inset plot counts. Forgetting the last state means a dash met
          // on coming back in is counted as a new one.
          if (!inside.contains(point)) {
            wasOn = false;
            continue;
          }
          length += 0.25;
          const QPoint pixel(static_cast<int>(std::floor(point.x() * window.pixelRatio)),
                             static_cast<int>(std::floor(point.y() * window.pixelRatio)));
          const bool on = qAlpha(painted.pixel(pixel)) > 64;
          // A dash is counted where the line turns from off to on, so on, on, off, on makes two.
          // The state carries over from one segment to the next, so a dash that runs across a
          // joint counts once.
          dashes += on && !wasOn ? 1 : 0;
          wasOn = on;
        }
      }
      // On a short line the cut dashes at the ends weigh too much. From 20 periods on, one dash
      // more or less shifts the ratio by at most 5%, well inside the 15% allowed.
      if (length > 20 * period) {
        EXPECT_NEAR(dashes / (length / period), 1, 0.15) << dashes << " dashes over " << length;
      }
    }
  }
}

} // namespace
} // namespace lv
