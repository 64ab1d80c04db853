// The three charts painted offscreen and copied as a PNG of the export's width.
#include "app/backtest/BacktestChartCaches.hpp"
#include "app/backtest/BacktestChartCanvas.hpp"
#include "app/charts/ChartExports.hpp"

#include "core/foundation/Clock.hpp"
#include "tests/app/backtest/BacktestFixtures.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

namespace lv {
namespace {

// The picture is rendered at twice its logical size, so 2'296 pixels stand for a width of 1'148
// and the height doubles the same way. The outcome text is asserted first, because the clipboard
// is shared by the whole application and could otherwise still hold an earlier copy.
TEST(BacktestChartsPictureTest, CopiesA2296PixelWidePNG) {
  ManualClock clock;
  BacktestChartCaches caches;
  caches.recompute(backtest_test::handMadeSummary(), nullptr, ChartTimeRange::all, clock);
  ASSERT_EQ(copyBacktestChartsPNG(caches, ChartScale::log), "Backtest charts copied as PNG");
  const QMimeData *data = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(data);
  const QImage image = QImage::fromData(data->data("image/png"), "PNG");
  EXPECT_EQ(image.width(), 2'296);
  EXPECT_EQ(image.height(), 2 * (48 + 32 + 460));
}

TEST(BacktestChartsPictureTest, PaintsEveryPixelItself) {
  // The picture skips the window background it would otherwise get first, so its own paint must
  // cover all of it: nothing of what lay beneath may show through.
  ManualClock clock;
  BacktestChartCaches caches;
  caches.recompute(backtest_test::handMadeSummary(), nullptr, ChartTimeRange::all, clock);
  BacktestChartsPicture picture(performanceChartMarks(caches, ChartScale::linear), drawdownChartMarks(caches),
                                volatilityChartMarks(caches));
  // The buffer has twice the widget's size and a device pixel ratio of 2, set before rendering, so
  // the picture fills all of it at export density.
  QImage image(picture.size() * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(Qt::magenta);
  picture.render(&image);
  int shown = 0;
  // A pixel counts as uncovered if it still has the fill colour or is not fully opaque; each such
  // result adds 1 to the sum.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      shown += image.pixel(x, y) == QColor(Qt::magenta).rgba() || qAlpha(image.pixel(x, y)) != 255;
  EXPECT_EQ(shown, 0);
}

// The canvas has no plot frame until it has a size and marks. Three renderings are then compared
// pixel by pixel: without a hover, with a date that has no slot, and with one that has. The
// foreign date must change nothing at all.
TEST(BacktestChartCanvasTest, HoverRuleOnlyForASlotDate) {
  ManualClock clock;
  BacktestChartCaches caches;
  caches.recompute(backtest_test::handMadeSummary(), nullptr, ChartTimeRange::all, clock);
  BacktestChartCanvas canvas(130, 4, {});
  EXPECT_FALSE(canvas.plotFrame());
  canvas.resize(400, 130);
  canvas.setMarks(drawdownChartMarks(caches));
  ASSERT_TRUE(canvas.plotFrame());
  QImage before(canvas.size(), QImage::Format_ARGB32);
  // A new QImage holds uninitialised memory. Without the same fill in all three images, pixels the
  // canvas leaves alone could differ by chance.
  before.fill(Qt::black);
  canvas.render(&before);
  canvas.setHoverDate(QString("1999-01-01"));
  QImage foreign(canvas.size(), QImage::Format_ARGB32);
  foreign.fill(Qt::black);
  canvas.render(&foreign);
  EXPECT_EQ(before, foreign);
  canvas.setHoverDate(QString("2024-01-06"));
  QImage hovered(canvas.size(), QImage::Format_ARGB32);
  hovered.fill(Qt::black);
  canvas.render(&hovered);
  EXPECT_NE(before, hovered);
}

} // namespace
} // namespace lv
