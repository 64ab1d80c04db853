// The web chart in the real engine: the recorded AAPL and BBRI candles through the bridge, the page's
// series against the native computations, markers, the follow-live window and sync.
#include "app/webchart/InteractiveChartView.hpp"

#include "core/charts/CandlestickChartSeries.hpp"
#include "tests/app/webchart/WebChartPageFixture.hpp"

#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace lv {
namespace {

using testing::evaluate;
using testing::evaluateJson;
using testing::waitUntil;
using testing::WebChartPage;

TEST_F(WebChartPage, AaplRendersThroughTheBridge) {
  render(aaplInputs());
  const Json s = state();
  EXPECT_EQ(s["libraryLoaded"], true);
  EXPECT_EQ(s["rendered"], true);
  EXPECT_EQ(s["seriesCount"], 7); // primary, volume, three averages, two bands
  EXPECT_EQ(s["lastIndex"], 125);
  EXPECT_EQ(s["followLive"], true);
  EXPECT_EQ(s["scale"], "linear");
  EXPECT_EQ(s["presentation"], "candles");
  EXPECT_EQ(s["volumeScaleMargins"], Json({{"bottom", 0}, {"top", 0.82}}));
  EXPECT_NEAR(s["visibleTo"].get<double>(), 128, 0.01);
  EXPECT_TRUE(view->isFollowingLive());
  EXPECT_EQ(view->loadError(), std::nullopt);
}

} // namespace
} // namespace lv
