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
#include <optional>
#include <set>
#include <vector>

namespace lv {
namespace {

// `count` daily candles from 2019 on a seeded random walk with a wide spread of volumes.
std::vector<MarketCandle> walkCandles(int count) {
  std::vector<MarketCandle> candles;
  double close = 40;
  unsigned seed = 2024;
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    const double step = (static_cast<double>((seed >> 16) % 2001) - 1000) / 20'000.0;
    const double open = close;
    close = std::max(2.0, close * (1 + step));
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
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QFont font = monospacedFont(9, QFont::Medium);
  const QFontMetricsF metrics(font);
  painter.setFont(font);
  const QPen grid(DataColor::gridline(), 1);
  for (const auto &tick : frame.valueTicks) {
    const auto y = proxy.yPosition(tick.value);
    if (!y || *y < plot.top() - 0.5 || *y > plot.bottom() + 0.5)
      continue;
    painter.setPen(grid);
    painter.drawLine(QPointF(plot.left() - 4, *y), QPointF(plot.right(), *y));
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
  painter.setClipRect(plot.toAlignedRect());
  for (const ChartMarkKind kind : {ChartMarkKind::rule, ChartMarkKind::rectangle, ChartMarkKind::bar}) {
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
        const double width = kind == ChartMarkKind::rectangle ? mark.fixedWidth : frame.barWidth;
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
  explicit PreparedChart(const Window &window) : model(clock) {
    CandlestickChartInputs inputs;
    inputs.candles = walkCandles(1'500);
    inputs.indicators = window.indicators;
    model.setRange(window.range);
    model.setInputs(std::move(inputs));
    model.setSelectedScale(window.scale);
    model.appear();
    model.setScrollPosition(dateFromUnixSeconds(unixSeconds(model.scrollPosition()) - window.scrollBackDays * 86400));
  }
  const ManualClock clock{*parseIso8601("2023-02-15T12:00:00Z")};
  CandlestickChartModel model;
};

QImage blankImage(const Window &window) {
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
  for (int y = 0; y < a.height(); ++y) {
    const auto *rowA = reinterpret_cast<const QRgb *>(a.constScanLine(y));
    const auto *rowB = reinterpret_cast<const QRgb *>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      if (rowA[x] == rowB[x])
        continue;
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
    std::erase_if(frame.marks, [](const ChartMark &mark) { return mark.layer != ChartMarkLayer::candles; });
    ASSERT_GT(frame.marks.size(), 60u);
    ASSERT_FALSE(frame.dateTicks.empty());

    QImage layered = blankImage(window);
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

} // namespace
} // namespace lv
