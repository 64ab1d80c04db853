// The candle chart's kept layer: a repaint of the same frame blits it, and any change of window,
// scale, data, size, pixel ratio or theme paints it afresh, never showing the pixels of before.
#include "app/charts/CandlestickChartCanvas.hpp"
#include "app/charts/CandlestickChartLayerCache.hpp"
#include "app/charts/CandlestickChartPainter.hpp"
#include "app/charts/CandlestickChartView.hpp"
#include "app/kit/ThemeScope.hpp"
#include "core/foundation/Clock.hpp"
#include "tests/core/charts/ChartTestSupport.hpp"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

namespace lv {
namespace {

// Compares what the canvas shows from its kept layer with the same content painted from nothing,
// and counts how often the layer was redrawn. The first test changes a live view and then holds
// its canvas against a new one on the same model. The second drives a single cache directly
// through a row of paints, each of which depends on what the one before left in it. Counter and
// pixels are checked separately, since a needless redraw shows only in the counter and a stale
// layer only in the pixels.
CandlestickChartInputs inputsOf(std::vector<MarketCandle> candles) {
  CandlestickChartInputs inputs;
  inputs.candles = std::move(candles);
  return inputs;
}

// The canvas's own pixels, without the background of what lies under it.
QImage picture(QWidget &canvas) {
  QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined contents, so without the fill two equal pictures could compare as
  // different.
  image.fill(Qt::transparent);
  // DrawChildren alone leaves out DrawWindowBackground, which render() would otherwise include.
  canvas.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// What the canvas shows painted without any kept layer.
QImage freshPicture(const CandlestickChartView &view) {
  // The new canvas shares the view's model, and with it the range, scale, scroll position and
  // data, but starts with no layer. The cast is needed because the canvas takes a mutable model
  // from a view that hands out a const one.
  CandlestickChartCanvas fresh(const_cast<CandlestickChartModel &>(view.model()));
  // Images of different sizes never compare equal, so the size has to match the view's canvas.
  fresh.resize(view.canvas()->size());
  return picture(fresh);
}

TEST(CandlestickChartLayerCache, AChangeUnderTheCanvasPaintsItAfresh) {
  struct Case {
    const char *description;
    std::function<void(CandlestickChartView &)> change;
    bool redraws;
    bool changesPixels;
  };
  // The two flags part ways in the theme case: the layer has to be redrawn, yet the pixels come
  // out the same, so only the counter can tell.
  const Case cases[] = {
      {"a repaint of the same window", [](CandlestickChartView &) {}, false, false},
      {"a scroll back in time", [](CandlestickChartView &view) { view.canvas()->scrollByFraction(-0.5); }, true, true},
      {"another range", [](CandlestickChartView &view) { view.setRange(ChartTimeRange::m6); }, true, true},
      {"the log scale", [](CandlestickChartView &view) { view.chooseScale(ChartScale::log); }, true, true},
      {"other candles",
       [](CandlestickChartView &view) {
         // The number of candles and their dates stay as they were and only the closes shrink by a
         // fifth, so a layer kept by count or date range alone would be caught.
         auto candles = testing::risingDays(400);
         for (auto &candle : candles)
           candle.close *= 0.8;
         view.setInputs(inputsOf(std::move(candles)));
       },
       true, true},
      {"an indicator switched off",
       [](CandlestickChartView &view) {
         auto inputs = view.model().inputs();
         inputs.indicators = {};
         view.setInputs(std::move(inputs));
       },
       true, true},
      {"a narrower window", [](CandlestickChartView &view) { view.resize(640, 500); }, true, true},
      {"the other theme", [](CandlestickChartView &view) { setAppTheme(&view, AppTheme::flat); }, true, false},
  };
  for (const auto &testCase : cases) {
    SCOPED_TRACE(testCase.description);
    const ManualClock clock(*parseIso8601("2025-06-15T12:00:00Z"));
    CandlestickChartView view(clock);
    view.setInputs(inputsOf(testing::risingDays(400)));
    view.setRange(ChartTimeRange::y1);
    view.resize(800, 500);
    view.show();
    const QImage before = picture(*view.canvas());
    // Read after the first picture, which paints the layer; read earlier, that first paint would
    // count as a redraw in every case.
    const int redraws = view.canvas()->layerRedrawCount();
    testCase.change(view);
    const QImage after = picture(*view.canvas());
    // Asks only whether the count grew, as one change may cause more than one redraw.
    EXPECT_EQ(view.canvas()->layerRedrawCount() > redraws, testCase.redraws);
    EXPECT_EQ(after != before, testCase.changesPixels);
    EXPECT_TRUE(after == freshPicture(view)) << "the canvas shows a stale layer";
  }
}

TEST(CandlestickChartLayerCache, KeepsTheImageOnlyForItsFrameSizeAndPixelRatio) {
  const ManualClock clock(*parseIso8601("2025-06-15T12:00:00Z"));
  CandlestickChartModel model(clock);
  model.setRange(ChartTimeRange::y1);
  model.setInputs(inputsOf(testing::risingDays(400)));
  model.appear();
  const auto frame = CandlestickChartPainter::layout(model, QRectF(0, 0, 600, 300));
  struct Case {
    const char *description;
    QSize size;
    qreal pixelRatio;
    bool redraws;
  };
  // The order matters, because each case meets the layer the previous one left behind. The third
  // changes only the pixel ratio, from 2 to 1, and the last only the height, from 300 to 340,
  // while the frame stays the same throughout.
  const Case cases[] = {
      {"the first paint", {600, 300}, 2, true},
      {"the same frame again", {600, 300}, 2, false},
      {"pixel ratio 1", {600, 300}, 1, true},
      {"the same at pixel ratio 1", {600, 300}, 1, false},
      {"a taller image", {600, 340}, 1, true},
  };
  CandlestickChartLayerCache cache;
  for (const auto &testCase : cases) {
    SCOPED_TRACE(testCase.description);
    // For example, 600 x 300 at ratio 2 is an image of 1200 x 600 pixels, on which the painter
    // still works in the units of 600 x 300.
    const QSize pixels = testCase.size * testCase.pixelRatio;
    QImage kept(pixels, QImage::Format_ARGB32_Premultiplied);
    kept.setDevicePixelRatio(testCase.pixelRatio);
    kept.fill(Qt::transparent);
    // Copied before anything is painted, so both images start with the same size, ratio and blank
    // pixels.
    QImage direct = kept;
    const int redraws = cache.redrawCount();
    {
      // The painter lives in its own block so that it has finished with the image before the
      // comparison.
      QPainter painter(&kept);
      cache.paint(painter, frame, testCase.size, testCase.pixelRatio, AppTheme::glass);
    }
    {
      QPainter painter(&direct);
      CandlestickChartPainter::paint(painter, frame);
    }
    EXPECT_EQ(cache.redrawCount() > redraws, testCase.redraws);
    EXPECT_TRUE(kept == direct) << "the blit differs from painting the frame";
  }
}

} // namespace
} // namespace lv
