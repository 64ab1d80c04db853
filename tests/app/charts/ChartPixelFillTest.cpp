// The chart layer's own drawing helpers: crisp rectangle fills against QPainter's aliased fills, kept
// axis label layouts against aligned text, and the segments and dash pieces a polyline is stroked as.
#include "app/charts/ChartMarkPainter.hpp"
#include "app/charts/ChartPixelFill.hpp"
#include "app/charts/ChartProxy.hpp"
#include "app/charts/DataColor.hpp"
#include "app/kit/AppTokens.hpp"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace lv {
namespace {

struct FillCase {
  const char *description;
  QColor color;
  qreal pixelRatio = 2;
  std::optional<QRect> clip;
  qreal opacity = 1;
  QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
};

// Rectangles at fractional places and sizes (eighths, so an edge on a pixel centre lies exactly on
// it), tall ones, overlapping ones and some past the edges.
std::vector<QRectF> fillRects() {
  std::vector<QRectF> rects;
  for (int i = 0; i < 40; ++i)
    rects.push_back(QRectF(3.25 + i * 7.375, 2.625 + (i % 7) * 9.125, 0.625 + (i % 5) * 1.5, 4 + i * 3.75));
  rects.push_back(QRectF(-20, 40.25, 400, 1));
  rects.push_back(QRectF(50.5, 10.5, 30, 30));
  rects.push_back(QRectF(60.25, 20.75, 30, 30));
  rects.push_back(QRectF(250, -40, 12.5, 500));
  // Narrow ones against the right edge, where four pixels from their left would pass the row's end.
  rects.push_back(QRectF(297.25, 20, 2.75, 30));
  rects.push_back(QRectF(298.5, 60, 1.5, 30));
  // Far off the image, as a value far outside the axis lands.
  rects.push_back(QRectF(10, -1e12, 5, 2e12 + 30));
  return rects;
}

QImage backdrop(qreal pixelRatio) {
  QImage image(QSize(300, 220) * pixelRatio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(pixelRatio);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  // Something under the fills, so blending over colour and over nothing both show.
  painter.fillRect(QRectF(0, 100, 300, 60), QColor(40, 90, 200, 180));
  painter.fillRect(QRectF(120, 0, 50, 220), QColor(230, 230, 230));
  return image;
}

// Each rectangle as QPainter fills it on its own, without antialiasing.
void fillPlainly(QPainter &painter, const std::vector<QRectF> &rects, const QColor &color) {
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  for (const QRectF &rect : rects)
    painter.drawRect(rect);
}

TEST(ChartPixelFill, FillsThePixelsQPainterFillsWithoutAntialiasing) {
  const FillCase cases[] = {
      {"translucent", QColor(52, 199, 89, 61)},
      {"opaque", QColor(255, 69, 58)},
      {"translucent at pixel ratio 1", QColor(52, 199, 89, 179), 1},
      {"translucent at pixel ratio 1.5", QColor(10, 132, 255, 100), 1.5},
      {"under a clip", QColor(52, 199, 89, 61), 2, QRect(20, 15, 200, 150)},
      {"under a clip at pixel ratio 1.5", QColor(52, 199, 89, 61), 1.5, QRect(20, 15, 201, 151)},
      {"with the painter's opacity", QColor(52, 199, 89, 200), 2, std::nullopt, 0.4},
      {"replacing what lies under it", QColor(255, 214, 10, 90), 2, std::nullopt, 1, QPainter::CompositionMode_Source},
      {"fully transparent", QColor(0, 0, 0, 0)},
  };
  const auto rects = fillRects();
  for (const auto &testCase : cases) {
    SCOPED_TRACE(testCase.description);
    QImage crisp = backdrop(testCase.pixelRatio);
    QImage plain = crisp;
    for (QImage *image : {&crisp, &plain}) {
      QPainter painter(image);
      painter.setOpacity(testCase.opacity);
      painter.setCompositionMode(testCase.mode);
      if (testCase.clip)
        painter.setClipRect(*testCase.clip);
      if (image == &crisp)
        ChartPixelFill::fill(painter, rects, testCase.color, testCase.clip);
      else
        fillPlainly(painter, rects, testCase.color);
    }
    int differing = 0;
    for (int y = 0; y < crisp.height(); ++y)
      for (int x = 0; x < crisp.width(); ++x)
        differing += crisp.pixel(x, y) != plain.pixel(x, y);
    EXPECT_EQ(differing, 0);
  }
}

TEST(ChartPixelFill, FillsAPixmapAndARotatedPainterAsQPainterDoes) {
  const auto rects = fillRects();
  const QColor color(52, 199, 89, 61);
  for (const bool rotated : {false, true}) {
    SCOPED_TRACE(rotated ? "rotated" : "on a pixmap");
    QPixmap crisp(300, 220);
    crisp.fill(Qt::transparent);
    QPixmap plain = crisp.copy();
    for (QPixmap *pixmap : {&crisp, &plain}) {
      QPainter painter(pixmap);
      if (rotated)
        painter.rotate(10);
      if (pixmap == &crisp)
        ChartPixelFill::fill(painter, rects, color);
      else
        fillPlainly(painter, rects, color);
    }
    EXPECT_TRUE(crisp.toImage() == plain.toImage());
  }
}

// Value labels as aligned text, each shaped where it is drawn.
void paintValueLabelsPlainly(QPainter &painter, const ChartProxy &proxy, const std::vector<ChartAxisTick> &ticks) {
  const QFont font = monospacedFont(9, QFont::Medium);
  const QFontMetricsF metrics(font);
  const QRectF frame = proxy.plotFrame();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setFont(font);
  for (const auto &tick : ticks) {
    const double y = *proxy.yPosition(tick.value);
    painter.setPen(QPen(DataColor::gridline(), 1));
    painter.drawLine(QPointF(frame.left() - 4, y), QPointF(frame.right(), y));
    painter.setPen(AppPalette::mutedText);
    painter.drawText(QRectF(0, y - metrics.height() / 2, frame.left() - 7, metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, tick.label);
  }
}

TEST(ChartMarkPainter, AxisLabelsStayRightWhileTheKeptLayoutsAreForgotten) {
  // Thousands of texts never seen before, more than the kept layouts hold, so they are forgotten
  // between some of these paints and fill up again during them.
  const ChartProxy proxy(QRectF(80, 10, 400, 300), 0, 1, 0, 3000, false);
  for (int paint = 0; paint < 16; ++paint) {
    SCOPED_TRACE(paint);
    std::vector<ChartAxisTick> ticks;
    for (int i = 0; i < 400; ++i)
      ticks.push_back({i * 7.5, QStringLiteral("%1·%2").arg(paint).arg(i)});
    QImage kept(QSize(500, 330) * 2, QImage::Format_ARGB32_Premultiplied);
    kept.setDevicePixelRatio(2);
    kept.fill(Qt::transparent);
    QImage plain = kept;
    {
      QPainter painter(&kept);
      ChartMarkPainter::paintAxes(painter, proxy, ticks, {});
    }
    {
      QPainter painter(&plain);
      paintValueLabelsPlainly(painter, proxy, ticks);
    }
    EXPECT_TRUE(kept == plain);
  }
}

TEST(ChartMarkPainter, LineSegmentsFollowThePolylineAndItsDashes) {
  struct Case {
    const char *description;
    QPolygonF polyline;
    QVector<qreal> pattern;
    QVector<QLineF> segments;
  };
  const Case cases[] = {
      {"solid: one segment per pair of points", QPolygonF{{0, 0}, {10, 0}, {10, 5}}, {},
       {QLineF(0, 0, 10, 0), QLineF(10, 0, 10, 5)}},
      {"a repeated point draws nothing", QPolygonF{{0, 0}, {0, 0}, {4, 0}}, {}, {QLineF(0, 0, 4, 0)}},
      {"one point draws nothing", QPolygonF{{3, 3}}, {}, {}},
      {"dashes along one segment, the last cut at its end", QPolygonF{{0, 0}, {20, 0}}, {6, 3},
       {QLineF(0, 0, 6, 0), QLineF(9, 0, 15, 0), QLineF(18, 0, 20, 0)}},
      {"a dash runs on round a corner", QPolygonF{{0, 0}, {4, 0}, {4, 10}}, {6, 3},
       {QLineF(0, 0, 4, 0), QLineF(4, 0, 4, 2), QLineF(4, 5, 4, 10)}},
      {"a gap runs on round a corner", QPolygonF{{0, 0}, {7, 0}, {7, 9}}, {6, 3},
       {QLineF(0, 0, 6, 0), QLineF(7, 2, 7, 8)}},
      {"a pattern of nothing is solid", QPolygonF{{0, 0}, {5, 0}}, {0, 0}, {QLineF(0, 0, 5, 0)}},
  };
  for (const auto &testCase : cases) {
    SCOPED_TRACE(testCase.description);
    const auto segments = ChartMarkPainter::lineSegments(testCase.polyline, testCase.pattern);
    ASSERT_EQ(segments.size(), testCase.segments.size());
    for (qsizetype i = 0; i < segments.size(); ++i) {
      EXPECT_NEAR(segments[i].x1(), testCase.segments[i].x1(), 1e-9) << i;
      EXPECT_NEAR(segments[i].y1(), testCase.segments[i].y1(), 1e-9) << i;
      EXPECT_NEAR(segments[i].x2(), testCase.segments[i].x2(), 1e-9) << i;
      EXPECT_NEAR(segments[i].y2(), testCase.segments[i].y2(), 1e-9) << i;
    }
  }
}

TEST(ChartMarkPainter, AStretchThousandsOfDashesLongIsDrawnPlainAndKeepsThePhase) {
  // 1e9 is 111,111,111 periods of 9 and 1 more: the next segment starts 1 into a dash of 6.
  const QPolygonF polyline{{0, 0}, {1e9, 0}, {1e9, 10}};
  const QVector<QLineF> expected = {QLineF(0, 0, 999'999'999, 0), QLineF(999'999'999, 0, 1e9, 0),
                                    QLineF(1e9, 0, 1e9, 5), QLineF(1e9, 8, 1e9, 10)};
  const auto segments = ChartMarkPainter::lineSegments(polyline, {6, 3});
  ASSERT_EQ(segments.size(), expected.size());
  for (qsizetype i = 0; i < segments.size(); ++i) {
    EXPECT_NEAR(segments[i].x1(), expected[i].x1(), 1e-3) << i;
    EXPECT_NEAR(segments[i].y1(), expected[i].y1(), 1e-3) << i;
    EXPECT_NEAR(segments[i].x2(), expected[i].x2(), 1e-3) << i;
    EXPECT_NEAR(segments[i].y2(), expected[i].y2(), 1e-3) << i;
  }
}

} // namespace
} // namespace lv
