// The one chart page the engine tests share, with helpers to render and read it back.
#pragma once

#include "app/webchart/InteractiveChartView.hpp"
#include "tests/app/webchart/WebChartTestSupport.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace lv::testing {

// One page for the whole suite: engine start-ups are what these tests pay for.
class WebChartPage : public ::testing::Test {
public:
  static void SetUpTestSuite() {
    view = new InteractiveChartView();
    view->resize(900, 560);
    view->show();
    ASSERT_TRUE(waitUntil([] { return view->isReady(); })) << "page never became ready";
    aapl = new std::vector<MarketCandle>(fixtureCandles("yfinance-rs__history_chart_AAPL.json", "1d", 180));
    ASSERT_EQ(aapl->size(), 126u);
  }
  static void TearDownTestSuite() {
    delete view;
    view = nullptr;
    delete aapl;
    aapl = nullptr;
  }

  static InteractiveChartInputs aaplInputs() {
    InteractiveChartInputs inputs;
    inputs.symbol = "AAPL";
    inputs.interval = "1d";
    inputs.candles = *aapl;
    inputs.indicators = {ChartIndicator::sma20, ChartIndicator::sma50, ChartIndicator::ema20, ChartIndicator::bollinger};
    return inputs;
  }
  // Hands the inputs over; scripts run in order, so the next evaluation sees the page drawn.
  static void render(const InteractiveChartInputs &inputs) {
    ASSERT_TRUE(view->isReady());
    view->setInputs(inputs);
    evaluate(view->page(), QStringLiteral("true"));
    settle();
  }
  // Lets the page draw what it was handed and its messages of those frames arrive.
  static void settle() { ASSERT_TRUE(waitForFrames(view->page())) << "the page drew no frame"; }
  static Json state() { return evaluateJson(view->page(), QStringLiteral("lumbrevaultRendererState()")); }
  static Json seriesData(const char *role) {
    return evaluateJson(view->page(), QStringLiteral("activeSeries.filter(s => seriesRoles.get(s) === '%1').map(s => s.data())[0] || null")
                                          .arg(QString::fromLatin1(role)));
  }

  static inline InteractiveChartView *view = nullptr;
  static inline std::vector<MarketCandle> *aapl = nullptr;
};


} // namespace lv::testing
