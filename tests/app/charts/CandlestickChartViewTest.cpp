// The native candle renderer on our chart layer: mark lists, axis texts, the proxy, the painted
// recorded AAPL chart, the view's states and the empty and loading cards.
#include "app/charts/CandlestickChartCanvas.hpp"
#include "app/charts/CandlestickChartMarks.hpp"
#include "app/charts/CandlestickChartPainter.hpp"
#include "app/charts/CandlestickChartView.hpp"
#include "app/charts/ChartAxis.hpp"
#include "app/charts/ChartMarkPainter.hpp"
#include "app/charts/ChartPlaceholderCards.hpp"
#include "app/charts/ChartProxy.hpp"
#include "app/charts/DataColor.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/Motion.hpp"
#include "app/kit/PremiumButton.hpp"
#include "core/foundation/Clock.hpp"
#include "tests/core/charts/ChartTestSupport.hpp"

#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace lv {
namespace {

// Gives tests that need a clock a fixed now of noon UTC on 15 June 2025, so a range counted back
// from now gives the same result on whatever day the suite runs. The parsed optional is
// dereferenced unchecked, so the literal has to stay valid ISO 8601.
ManualClock midYear() { return ManualClock(*parseIso8601("2025-06-15T12:00:00Z")); }

// A model over the inputs, shown once on the given range and scale.
struct MarkedChart {
  // Range and inputs are set before appear(), so the chart first appears in its final
  // configuration. The inputs come in by value and are moved on, which leaves a caller's own copy
  // free to be edited and handed to the model again.
  MarkedChart(CandlestickChartInputs inputs, ChartScale scale, ChartTimeRange range = ChartTimeRange::all)
      : clock(midYear()), model(clock, scale) {
    model.setRange(range);
    model.setInputs(std::move(inputs));
    model.appear();
  }
  // Builds the list anew on each call and stores nothing, so a test that changes the model sees
  // the change in its next call.
  std::vector<ChartMark> marks() const { return candlestickChartMarks(model); }
  // Filters a fresh list down to one layer and keeps the order of the marks within it. Tests rely
  // on that order when they index the result, for example to read a trend line's start before its
  // end.
  std::vector<ChartMark> layer(ChartMarkLayer wanted) const {
    std::vector<ChartMark> kept;
    for (auto &mark : marks())
      if (mark.layer == wanted)
        kept.push_back(mark);
    return kept;
  }
  // Has to stay above model: members are initialised in declaration order, and the model's
  // constructor takes this clock.
  ManualClock clock;
  CandlestickChartModel model;
};

// Sets the candles and leaves the other inputs at their defaults. The default indicators are not
// empty: tests below find an SMA 20 layer without asking for one, so a test that wants bare
// candles has to clear the set.
CandlestickChartInputs withCandles(std::vector<MarketCandle> candles) {
  CandlestickChartInputs inputs;
  inputs.candles = std::move(candles);
  return inputs;
}

// Switches on every optional layer the table below names and checks their sequence, then the style
// of the first mark in each. The percent scale is needed because linear and log charts leave out
// the relative baseline and the comparison line.
TEST(CandlestickChartMarks, LayersComeInTheirOrderWithTheirStyles) {
  CandlestickChartInputs inputs = withCandles(testing::risingDays(250));
  inputs.indicators = {ChartIndicator::sma20, ChartIndicator::sma50, ChartIndicator::sma200, ChartIndicator::ema20,
                       ChartIndicator::bollinger};
  inputs.supportLevels = {150};
  inputs.fibonacciRetracements = {{"fib-a", "Swing", 120, 300}};
  inputs.trendLines = {{"t1", "Up", testing::chartDayText(10), 110, testing::chartDayText(200), 300}};
  inputs.comparisonSymbol = "SPY";
  inputs.comparisonCandles = testing::risingDays(250);
  const MarkedChart chart(inputs, ChartScale::percent);

  const auto marks = chart.marks();
  std::vector<ChartMarkLayer> order;
  // Collapses each run of equal layers into one entry. A layer whose marks were split by another
  // layer would be listed twice, so the comparison below checks that layers are contiguous as well
  // as ordered.
  for (const auto &mark : marks)
    if (order.empty() || order.back() != mark.layer)
      order.push_back(mark.layer);
  EXPECT_EQ(order, (std::vector<ChartMarkLayer>{
                       ChartMarkLayer::candles, ChartMarkLayer::relativeBaseline, ChartMarkLayer::sma20,
                       ChartMarkLayer::sma50, ChartMarkLayer::sma200, ChartMarkLayer::ema20, ChartMarkLayer::bollinger,
                       ChartMarkLayer::supportLevels, ChartMarkLayer::fibonacciLevels, ChartMarkLayer::trendLines,
                       ChartMarkLayer::comparison}));

  struct Style {
    ChartMarkLayer layer;
    ChartMarkKind kind;
    QColor color;
    double width;
    QVector<qreal> dash;
    QString yName;
  };
  // Multiplies the alpha the colour already has instead of replacing it, so a token that is itself
  // translucent ends up fainter still.
  auto faded = [](QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
  };
  const Style styles[] = {
      {ChartMarkLayer::relativeBaseline, ChartMarkKind::horizontalRule, DataColor::gridline(), 1, {4, 4},
       "Relative Base"},
      {ChartMarkLayer::sma20, ChartMarkKind::line, DataColor::accent(), 1.8, {}, "SMA 20"},
      {ChartMarkLayer::sma50, ChartMarkKind::line, DataColor::baseline(), 1.6, {6, 3}, "SMA 50"},
      {ChartMarkLayer::sma200, ChartMarkKind::line, DataColor::neutral(), 1.4, {2, 5}, "SMA 200"},
      {ChartMarkLayer::ema20, ChartMarkKind::line, DataColor::tertiary(), 1.3, {}, "EMA 20"},
      {ChartMarkLayer::bollinger, ChartMarkKind::area, faded(DataColor::baseline(), 0.08), 0, {}, "Upper"},
      {ChartMarkLayer::supportLevels, ChartMarkKind::horizontalRule, faded(DataColor::tertiary(), 0.55), 1, {5, 5},
       "Support"},
      {ChartMarkLayer::fibonacciLevels, ChartMarkKind::horizontalRule, faded(AppPalette::ember, 0.36), 1, {2, 4},
       "Fibonacci"},
      {ChartMarkLayer::trendLines, ChartMarkKind::line, faded(AppPalette::ocean, 0.82), 1.8, {8, 4}, "Trendline"},
      {ChartMarkLayer::comparison, ChartMarkKind::line, DataColor::baseline(), 2, {6, 4}, "SPY"},
  };
  for (const auto &style : styles) {
    SCOPED_TRACE(static_cast<int>(style.layer));
    // Asserted non-empty before front() is called, since front() on an empty vector is undefined
    // behaviour.
    const auto layer = chart.layer(style.layer);
    ASSERT_FALSE(layer.empty());
    const ChartMark &mark = layer.front();
    EXPECT_EQ(mark.kind, style.kind);
    // rgba() compares eight bits per channel, so tiny rounding differences in a computed alpha do
    // not fail the test.
    EXPECT_EQ(mark.color.rgba(), style.color.rgba());
    EXPECT_DOUBLE_EQ(mark.lineWidth, style.width);
    EXPECT_EQ(mark.dash, style.dash);
    // A horizontal rule has its single value under the low name, while lines and areas are
    // identified by their high name. That is why the Bollinger area is expected to say "Upper".
    EXPECT_EQ(mark.kind == ChartMarkKind::horizontalRule ? mark.yLowName : mark.yHighName, style.yName);
  }
  // An average over 200 closes first exists at the 200th candle, so 250 candles give 250 − 200 + 1
  // = 51 points.
  EXPECT_EQ(chart.layer(ChartMarkLayer::sma200).size(), 51u);
  EXPECT_EQ(chart.layer(ChartMarkLayer::fibonacciLevels).size(), 7u);
  // A trend line becomes two marks, one for each end, joined by a shared series that carries the
  // line's id. The mark ids add a suffix to that id so the ends stay distinct.
  const auto trend = chart.layer(ChartMarkLayer::trendLines);
  ASSERT_EQ(trend.size(), 2u);
  EXPECT_EQ(trend[0].id, "t1-start");
  EXPECT_TRUE(trend[0].roundCaps);
  EXPECT_EQ(trend[0].symbolSize, 5);
  EXPECT_EQ(trend[0].series, "t1");
}

// Checks that prices are rebased on the first candle. That candle is flat at 50, so the second
// one, opening at 50 and closing at 55, has a body from 0 to 10 in percent and from 100 to 110
// when indexed. The comparison is rebased on its own first close: 100 to 104 gives 4 or 104.
TEST(CandlestickChartMarks, RelativeScalesMoveBodiesRuleAndComparison) {
  std::vector<MarketCandle> candles = {{testing::chartDayText(0), 50, 50, 50, 50, 10, std::nullopt},
                                       {testing::chartDayText(1), 50, 56, 49, 55, 10, std::nullopt}};
  CandlestickChartInputs inputs = withCandles(candles);
  inputs.comparisonSymbol = "QQQ";
  inputs.comparisonCandles = testing::dailyCloses({100, 104});
  struct Case {
    ChartScale scale;
    double rule;
    double bodyLow;
    double bodyHigh;
    double comparison;
  };
  const Case cases[] = {{ChartScale::percent, 0, 0, 10, 4}, {ChartScale::indexed, 100, 100, 110, 104}};
  for (const auto &c : cases) {
    SCOPED_TRACE(toRaw(c.scale));
    const MarkedChart chart(inputs, c.scale);
    const auto rule = chart.layer(ChartMarkLayer::relativeBaseline);
    ASSERT_EQ(rule.size(), 1u);
    EXPECT_NEAR(rule[0].yLow, c.rule, 1e-9);
    // candleMarks returns the wick, the body and the volume bar in that order, so index 1 is the
    // body. The candle passed in is the second, because the first sits on the baseline in either
    // scale.
    const auto body = candleMarks(chart.model, chart.model.cachedParsed()[1]).at(1);
    EXPECT_EQ(body.kind, ChartMarkKind::rectangle);
    EXPECT_NEAR(body.yLow, c.bodyLow, 1e-9);
    EXPECT_NEAR(body.yHigh, c.bodyHigh, 1e-9);
    const auto comparison = chart.layer(ChartMarkLayer::comparison);
    ASSERT_EQ(comparison.size(), 2u);
    EXPECT_NEAR(comparison[1].yHigh, c.comparison, 1e-9);
  }
  // The same inputs, comparison symbol included, draw neither layer on an absolute scale, where
  // there is no shared base to measure from.
  for (const ChartScale scale : {ChartScale::linear, ChartScale::log}) {
    SCOPED_TRACE(toRaw(scale));
    const MarkedChart chart(inputs, scale);
    EXPECT_TRUE(chart.layer(ChartMarkLayer::relativeBaseline).empty());
    EXPECT_TRUE(chart.layer(ChartMarkLayer::comparison).empty());
  }
}

// The three candles span 100 to 200, which makes the volume heights easy to follow. The largest
// volume takes 18% of that span above the low bound, so its bar ends at 100 + 0.18 × 100 = 118.
// Other bars are scaled by their share of the largest volume.
TEST(CandlestickChartMarks, CandlesTakeTheirColourFromPricesAndVolumeRisesFromTheLowBound) {
  const std::vector<MarketCandle> candles = {
      {testing::chartDayText(0), 100, 200, 100, 150, 1'000'000, std::nullopt},
      {testing::chartDayText(1), 150, 180, 120, 150, 500'000, std::nullopt},
      {testing::chartDayText(2), 150, 160, 140, 149, 0, std::nullopt},
  };
  const MarkedChart chart(withCandles(candles), ChartScale::linear);
  const auto &parsed = chart.model.cachedParsed();

  const auto largest = candleMarks(chart.model, parsed[0]);
  ASSERT_EQ(largest.size(), 3u);
  EXPECT_EQ(largest[0].kind, ChartMarkKind::rule);
  EXPECT_EQ(largest[0].yLowName, "Low");
  EXPECT_EQ(largest[0].yHighName, "High");
  // rgb() leaves the alpha out, so the hue and the wick's 0.7 opacity are checked separately.
  EXPECT_EQ(largest[0].color.rgb(), DataColor::positive().rgb());
  EXPECT_NEAR(largest[0].color.alphaF(), 0.7, 1e-3);
  EXPECT_EQ(largest[1].fixedWidth, 7);
  EXPECT_EQ(largest[1].yLowName, "Open");
  EXPECT_EQ(largest[2].kind, ChartMarkKind::bar);
  EXPECT_EQ(largest[2].yLowName, "Volume Baseline");
  EXPECT_EQ(largest[2].yHighName, "Volume");
  EXPECT_NEAR(largest[2].yHigh, 118, 1e-9);
  EXPECT_NEAR(largest[2].color.alphaF(), 0.24, 1e-3);

  // Half the largest volume gives half the height: 100 + 0.5 × 18 = 109.
  const auto flat = candleMarks(chart.model, parsed[1]);
  EXPECT_EQ(flat[1].color, DataColor::positive()) << "a close equal to the open rises";
  EXPECT_EQ(flat[1].yLow, flat[1].yHigh) << "zero-height body";
  EXPECT_NEAR(flat[2].yLow, 100, 1e-9);
  EXPECT_NEAR(flat[2].yHigh, 109, 1e-9);

  // The candle opens at 150 and closes at 149. Its body still runs from the smaller value to the
  // larger, so direction shows in the colour and not in swapped ends.
  const auto falling = candleMarks(chart.model, parsed[2]);
  EXPECT_EQ(falling[1].color, DataColor::negative());
  EXPECT_EQ(falling[1].yLow, 149);
  EXPECT_EQ(falling[1].yHigh, 150);
  EXPECT_EQ(falling[2].yLow, falling[2].yHigh) << "zero volume, zero height";

  // One NaN close leaves the whole chart without displayed bounds, so the two intact candles lose
  // their volume bars as well. The spoiled candle keeps its place in the parsed list but yields no
  // marks at all, neither wick nor body.
  std::vector<MarketCandle> spoiled = candles;
  spoiled[0].close = std::nan("");
  const MarkedChart noBounds(withCandles(spoiled), ChartScale::linear);
  for (const auto &mark : noBounds.layer(ChartMarkLayer::candles))
    EXPECT_NE(mark.kind, ChartMarkKind::bar) << "no displayed bounds, no volume bars";
  EXPECT_EQ(candleMarks(noBounds.model, noBounds.model.cachedParsed()[0]).size(), 0u);
}

// Changing which indicators are shown must not repeat the preparation. The count is read before
// the switch and compared afterwards, while the layers prove that the new selection took effect
// from data already prepared.
TEST(CandlestickChartMarks, IndicatorsShowAndHideWithoutPreparing) {
  CandlestickChartInputs inputs = withCandles(testing::risingDays(250));
  MarkedChart chart(inputs, ChartScale::linear);
  const int prepared = chart.model.preparationCount();
  EXPECT_FALSE(chart.layer(ChartMarkLayer::sma20).empty());
  // SMA 20 is on by default and is dropped here. The two longer averages have enough candles to
  // draw, since 250 exceeds both 50 and 200.
  inputs.indicators = {ChartIndicator::sma50, ChartIndicator::sma200};
  chart.model.setInputs(inputs);
  EXPECT_TRUE(chart.layer(ChartMarkLayer::sma20).empty());
  EXPECT_EQ(chart.layer(ChartMarkLayer::sma50).front().dash, (QVector<qreal>{6, 3}));
  EXPECT_EQ(chart.layer(ChartMarkLayer::sma200).front().lineWidth, 1.4);
  EXPECT_EQ(chart.model.preparationCount(), prepared);
}

// Both ends of the window are inclusive, so candles 100 to 109 make ten. The average keeps one
// more point on either side, 10 + 2 = 12, which lets the line run on to the window's edges instead
// of stopping at the first and last point inside.
TEST(CandlestickChartMarks, AWindowKeepsItsCandlesAndOneNeighbourOfEachLine) {
  const MarkedChart chart(withCandles(testing::risingDays(250)), ChartScale::linear);
  const auto &parsed = chart.model.cachedParsed();
  const ChartTimeWindow window{unixSeconds(parsed[100].date), unixSeconds(parsed[109].date)};
  const auto marks = candlestickChartMarks(chart.model, window);
  // A set, because the marks of one candle share its id; counting marks would count a candle's
  // wick, body and volume bar separately.
  std::set<QString> candles;
  std::size_t sma20 = 0;
  for (const auto &mark : marks) {
    if (mark.layer == ChartMarkLayer::candles)
      candles.insert(mark.id);
    if (mark.layer == ChartMarkLayer::sma20)
      ++sma20;
  }
  EXPECT_EQ(candles.size(), 10u);
  EXPECT_EQ(sma20, 12u);
}

// Covers two formatters: the short one for axis ticks and the one for level labels, which takes
// its number of decimals from the caller. The locale is pinned because currency signs and decimal
// separators depend on it.
TEST(CandlestickChartMarks, LabelsAndAxisTextsFollowTheScale) {
  testing::ScopedIcuLocale locale("en_US");
  struct Case {
    double value;
    ChartScale scale;
    const char *text;
  };
  // Small values keep two decimals and larger ones lose some: 8.25 stays $8.25 while 412.6 becomes
  // $413, and 9.5 reads 9.50 while 105.5 keeps one digit. A negative price has its sign before the
  // dollar sign, and a value that is not a number becomes a dash.
  const Case cases[] = {
      {8.25, ChartScale::linear, "$8.25"}, {412.6, ChartScale::linear, "$413"}, {150, ChartScale::log, "$150"},
      {-3, ChartScale::linear, "-$3.00"},  {2.5, ChartScale::percent, "2.50%"}, {-12.5, ChartScale::percent, "-12.5%"},
      {105.5, ChartScale::indexed, "105.5"}, {9.5, ChartScale::indexed, "9.50"},
      {std::nan(""), ChartScale::percent, "\u2014"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formatAxisValue(c.value, c.scale), QString::fromUtf8(c.text));
  }

  CandlestickChartInputs inputs = withCandles(testing::risingDays(100));
  inputs.supportLevels = {150};
  inputs.fibonacciRetracements = {{"fib", "60-bar range", 100, 296.5}};
  const MarkedChart chart(inputs, ChartScale::linear);
  const auto support = chart.layer(ChartMarkLayer::supportLevels).at(0);
  ASSERT_TRUE(support.label);
  EXPECT_EQ(support.label->text, "$150.00");
  EXPECT_EQ(support.label->position, ChartMarkLabelPosition::topTrailing);
  // Index 4 of the seven levels is the 0.618 one, counted down from the high. Its label rounds the
  // ratio to 62%, but the price is computed from the unrounded ratio.
  const auto fib = chart.layer(ChartMarkLayer::fibonacciLevels).at(4);
  ASSERT_TRUE(fib.label);
  EXPECT_EQ(fib.label->text, "60-bar range 62% $175.06") << "296.5 − 0.618 × 196.5 = 175.06";
  EXPECT_EQ(fib.label->position, ChartMarkLabelPosition::trailing);

  struct LevelCase {
    double value;
    ChartScale scale;
    int decimals;
    const char *text;
  };
  // The same 412.6 that an axis rounds to $413 keeps its cents here, because a level label names
  // an exact price. Four decimals turn 0.01254 into $0.0125.
  const LevelCase levels[] = {
      {412.6, ChartScale::linear, 2, "$412.60"}, {0.01254, ChartScale::log, 4, "$0.0125"},
      {-12.5, ChartScale::percent, 2, "-12.50%"}, {105.5, ChartScale::indexed, 2, "105.50"},
  };
  for (const auto &c : levels) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formatLevelValue(c.value, c.scale, c.decimals), QString::fromUtf8(c.text));
  }
  // Overwrites the price fields of generated days so the instrument trades between 0.012 and
  // 0.014. The adjusted close is set with the close, so both name the same price. With two
  // decimals the level at 0.0125 would read $0.01 and be indistinguishable from its neighbours.
  std::vector<MarketCandle> pennies = testing::risingDays(30);
  for (MarketCandle &candle : pennies) {
    candle.open = candle.low = 0.012;
    candle.close = 0.013;
    candle.adjustedClose = candle.close;
    candle.high = 0.014;
  }
  CandlestickChartInputs penny = withCandles(pennies);
  penny.supportLevels = {0.0125};
  const MarkedChart pennyChart(penny, ChartScale::linear);
  EXPECT_EQ(pennyChart.layer(ChartMarkLayer::supportLevels).at(0).label->text, "$0.0125")
      << "a sub-dollar instrument's level at its own precision";
}

// Levels a few cents apart draw their labels one under another at the trailing edge, each whole and
// inside the plot, rather than in one pile.
TEST(CandlestickChartMarks, LevelLabelsCloseInPriceStandApart) {
  testing::ScopedIcuLocale locale("en_US");
  struct Case {
    const char *description;
    double low;
    double high;
    // The candles below reach from 180 to 239 + 1.2 = 240.2. Two dollars of that 60.2 range cover
    // less than 16 of the 460 pixels, far too few for seven labels at their true heights. The last
    // case puts its top level exactly on the highest high, where labels cannot be moved upwards.
    std::vector<double> support;
  } cases[] = {
      {"a retracement of two dollars over a wide range", 228, 230, {}},
      {"a support level among the levels", 228, 229, {228.5}},
      {"levels at the top of the plot", 239.6, 240.2, {240.1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    std::vector<MarketCandle> candles = testing::risingDays(60);
    for (std::size_t i = 0; i < candles.size(); ++i) {
      MarketCandle &candle = candles[i];
      // Lows climb by one dollar a day and the other prices hang on them at fixed offsets, so the
      // chart's price range is known exactly.
      candle.low = 180 + static_cast<double>(i);
      candle.open = candle.low + 0.5;
      candle.close = candle.low + 1;
      candle.high = candle.low + 1.2;
      candle.adjustedClose = candle.close;
    }
    CandlestickChartInputs inputs = withCandles(candles);
    inputs.fibonacciRetracements = {{"fib", "Fib", c.low, c.high}};
    inputs.supportLevels = c.support;
    const MarkedChart chart(inputs, ChartScale::linear);
    // The layout needs just a model and a rectangle, so label positions can be checked without
    // showing a widget or painting.
    const CandlestickChartFrame frame = CandlestickChartPainter::layout(chart.model, QRectF(0, 0, 760, 460));
    const auto boxes = ChartMarkPainter::ruleLabelBoxes(frame.proxy, frame.marks);
    // Seven retracement labels plus one for each support level: moving labels apart must not drop
    // any of them.
    ASSERT_EQ(boxes.size(), chart.layer(ChartMarkLayer::fibonacciLevels).size() + c.support.size());
    const QRectF plot = frame.proxy.plotFrame();
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      // A box comes paired with the index of its mark in frame.marks, which is how the label text
      // is found again.
      const auto &[index, box] = boxes[i];
      const ChartMarkLabel &label = *frame.marks[index].label;
      // Anchored at the end of the text, so a label whose price was cut short fails.
      EXPECT_TRUE(label.text.contains(QRegularExpression(QStringLiteral("\\$\\d+\\.\\d\\d$")))) << label.text.toStdString();
      EXPECT_GE(box.top(), plot.top() - 0.5) << label.text.toStdString();
      EXPECT_LE(box.bottom(), plot.bottom() + 0.5) << label.text.toStdString();
      // Starting at i + 1 tests each pair once and never a box against itself. Boxes that merely
      // touch pass, since QRectF counts an intersection only when areas overlap.
      for (std::size_t j = i + 1; j < boxes.size(); ++j)
        EXPECT_FALSE(box.intersects(boxes[j].second))
            << label.text.toStdString() << " over " << frame.marks[boxes[j].first].label->text.toStdString();
    }
  }
}

// Checks the mapping between data and pixels in both directions, then the tick choice. Pixel y
// grows downwards, so the highest value sits at the top: with 90 to 110 over y 10 to 210, the
// value 110 lands on 10 and 100 on 110. Time 1500 is halfway, at 50 + 250 = 300.
TEST(ChartLayer, ProxyAndAxisStepsRoundTrip) {
  const ChartProxy linear(QRectF(50, 10, 500, 200), 1000, 2000, 90, 110, false);
  EXPECT_DOUBLE_EQ(linear.xPosition(1500), 300);
  EXPECT_DOUBLE_EQ(linear.secondsAt(300), 1500);
  EXPECT_DOUBLE_EQ(*linear.yPosition(110), 10);
  EXPECT_DOUBLE_EQ(*linear.yPosition(100), 110);
  EXPECT_NEAR(linear.valueAt(110), 100, 1e-12);
  // On a log axis from 10 to 1000, 100 is one decade of two and lands in the middle. Zero has no
  // logarithm, so callers get an empty optional and must check before dereferencing.
  const ChartProxy log(QRectF(0, 0, 100, 100), 0, 1, 10, 1000, true);
  EXPECT_NEAR(*log.yPosition(100), 50, 1e-9);
  EXPECT_EQ(log.yPosition(0), std::nullopt);
  EXPECT_NEAR(log.valueAt(50), 100, 1e-9);
  const ChartProxy empty(QRectF(0, 0, 100, 100), 5, 5, 3, 3, false);
  EXPECT_TRUE(std::isfinite(empty.xPosition(5))) << "an empty span divides by nothing";

  // Ticks are round values inside the range and not its ends, so 89 to 111 starts at 90. A range
  // without width yields no ticks.
  std::vector<double> values;
  for (const auto &tick : ChartAxis::valueTicks(89, 111))
    values.push_back(tick.value);
  EXPECT_EQ(values, (std::vector<double>{90, 95, 100, 105, 110}));
  EXPECT_TRUE(ChartAxis::valueTicks(1, 1).empty());
  // Month ticks fall on the first of a month, so 10 March to 10 June contains April, May and June.
  const auto months = ChartAxis::dateTicks(unixSeconds(*parseIso8601("2024-03-10T00:00:00Z")),
                                           unixSeconds(*parseIso8601("2024-06-10T00:00:00Z")));
  ASSERT_EQ(months.size(), 3u);
  EXPECT_EQ(months[0].value, unixSeconds(*parseIso8601("2024-04-01T00:00:00Z")));
  // Even forty years must stay within six ticks, so the step has to grow with the span.
  EXPECT_LE(ChartAxis::dateTicks(0, 40 * 365.25 * 86400).size(), 6u);
}

// Day and month labels put day, month and year in the order of the reader's language.
TEST(CandlestickChartView, DateLabelsFollowTheLanguagesOrder) {
  struct Case {
    const char *locale;
    const char *from;
    const char *to;
    const char *first;
  };
  // A span of three weeks is labelled by day and month, one of three months by month and year.
  // Each span appears in both languages, so a difference within a pair comes from the locale
  // alone.
  const Case cases[] = {
      {"en_US", "2025-06-29T00:00:00Z", "2025-07-20T00:00:00Z", "Jun 30"},
      {"de_DE", "2025-06-29T00:00:00Z", "2025-07-20T00:00:00Z", "30. Juni"},
      {"en_US", "2024-03-10T00:00:00Z", "2024-06-10T00:00:00Z", "Apr 2024"},
      {"de_DE", "2024-03-10T00:00:00Z", "2024-06-10T00:00:00Z", "Apr. 2024"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.first);
    testing::ScopedIcuLocale locale{c.locale};
    const auto ticks = ChartAxis::dateTicks(unixSeconds(*parseIso8601(c.from)), unixSeconds(*parseIso8601(c.to)));
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front().label.toStdString(), c.first);
  }
}

// A replay of one or two daily bars spans a day or so: its axis marks days, never hours of a bar
// that has none; bars an hour apart keep their hours.
TEST(CandlestickChartView, DailyBarsMarkDaysHoweverShortTheSpan) {
  struct Case {
    const char *description;
    std::vector<MarketCandle> candles;
    bool hours;
  };
  const auto bar = [](const char *stamp, double close) { return testing::closeCandle(stamp, close); };
  const Case cases[] = {
      {"one daily bar", {bar("2025-08-04T13:30:00Z", 200)}, false},
      {"two daily bars", {bar("2025-08-04T13:30:00Z", 200), bar("2025-08-05T13:30:00Z", 201)}, false},
      {"hourly bars", {bar("2025-08-04T13:30:00Z", 200), bar("2025-08-04T14:30:00Z", 201), bar("2025-08-04T15:30:00Z", 202)},
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // Pinned because the check below recognises an hour by its colon, which is how US English
    // writes times.
    testing::ScopedIcuLocale locale("en_US");
    MarkedChart chart(withCandles(c.candles), ChartScale::linear);
    const CandlestickChartFrame frame = CandlestickChartPainter::layout(chart.model, QRectF(0, 0, 600, 300));
    ASSERT_FALSE(frame.dateTicks.empty());
    // One label with an hour is enough to set this, so the daily cases require that no tick shows
    // one.
    bool anyHour = false;
    for (const ChartAxisTick &tick : frame.dateTicks)
      anyHour = anyHour || tick.label.contains(QLatin1Char(':'));
    EXPECT_EQ(anyHour, c.hours) << frame.dateTicks.front().label.toStdString();
  }
}

// The painted chart: the body centre of every tall enough recorded candle shows its colour.
TEST(CandlestickChartView, PaintsTheRecordedAaplCandlesWhereTheProxyPutsThem) {
  const auto candles = testing::recordedAaplDailyCandles();
  ASSERT_GT(candles.size(), 100u);
  const ManualClock clock = midYear();
  CandlestickChartView view(clock);
  CandlestickChartInputs inputs = withCandles(candles);
  // Clears the default indicators, whose lines could cross a candle's body and change the colour
  // sampled at its centre.
  inputs.indicators = {};
  view.setInputs(inputs);
  view.setRange(ChartTimeRange::all);
  view.resize(1100, 460);
  view.show();
  ASSERT_TRUE(view.model().hasPreparedCache());
  EXPECT_EQ(view.chartArea()->objectName(), "native_candlestick_chart");

  // Grabs the canvas and not the whole view, so the picture shares its origin with the frame's
  // coordinates.
  const QImage picture = view.canvas()->grab().toImage();
  const auto frame = view.canvas()->currentFrame();
  const auto bounds = *view.model().cachedDisplayedBounds();
  // Volume bars take at most 18% of the displayed range, the same share that ends the largest bar
  // at 118 for bounds of 100 to 200.
  const double volumeTop = *frame.proxy.yPosition(bounds.low + 0.18 * (bounds.high - bounds.low)); // above every bar
  int checked = 0;
  for (const auto &mark : frame.marks) {
    if (mark.kind != ChartMarkKind::rectangle)
      continue;
    const double top = *frame.proxy.yPosition(mark.yHigh);
    const double bottom = *frame.proxy.yPosition(mark.yLow);
    // Bodies under four pixels are skipped because their centre may be blended with an edge. Since
    // y grows downwards, a bottom greater than volumeTop means the body reaches into the band
    // where translucent volume bars could tint it.
    if (bottom - top < 4 || bottom > volumeTop)
      continue;
    const QPoint centre(static_cast<int>(frame.proxy.xPosition(*mark.x)), static_cast<int>((top + bottom) / 2));
    const QColor shown = picture.pixelColor(centre);
    SCOPED_TRACE(mark.id.toStdString());
    EXPECT_NEAR(shown.red(), mark.color.red(), 3);
    EXPECT_NEAR(shown.green(), mark.color.green(), 3);
    EXPECT_NEAR(shown.blue(), mark.color.blue(), 3);
    ++checked;
  }
  // Keeps the test from passing with nothing compared, should the filters above skip nearly every
  // body.
  EXPECT_GT(checked, 20);
}

// Follows the chart area from its preparing state to the drawn chart. The area is fetched anew for
// each check because its object name differs between the two states. With 150 candles the 200-day
// average cannot be drawn, and the first and last day lie 149 days apart, which explains both
// numbers in the notes.
TEST(CandlestickChartView, ShowsWarningsNotesAndItsSummary) {
  const ManualClock clock = midYear();
  CandlestickChartView view(clock);
  EXPECT_EQ(view.chartArea()->objectName(), "native_chart_preparing");
  EXPECT_EQ(view.chartArea()->accessibleName(), "Preparing chart");
  view.setInputs(withCandles(testing::risingDays(150)));
  view.resize(800, 500);
  view.show();
  EXPECT_EQ(view.chartArea()->objectName(), "native_candlestick_chart");
  EXPECT_TRUE(view.chartArea()->accessibleName().startsWith("Price chart: 150 candles"));
  std::vector<QString> shown;
  // Hidden and empty labels are left out, so a note counts only if the reader could see it.
  for (const auto *label : view.findChildren<QLabel *>())
    if (label->isVisible() && !label->text().isEmpty())
      shown.push_back(label->text());
  EXPECT_NE(std::find(shown.begin(), shown.end(), "SMA 200 needs 200 candles to render; only 150 loaded."),
            shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(),
                      QString::fromUtf8("YTD/1Y/5Y hidden \u2014 only 149 days of history loaded")),
            shown.end());
  // The view is 500 high, but the chart area keeps its own height and leaves the rest to the
  // controls and notes.
  EXPECT_EQ(view.chartArea()->height(), 340);
}

// With a scale given at construction the host takes part: a choice in the view is announced by a
// signal, and setHostScale brings the host's value back in. Without one the view keeps the choice
// to itself and emits nothing.
TEST(CandlestickChartView, AHostScaleIsATwoWayLink) {
  const ManualClock clock = midYear();
  CandlestickChartView view(clock, ChartScale::indexed);
  view.setInputs(withCandles(testing::risingDays(60)));
  // Called directly because this view is never shown.
  view.prepareIfNeeded();
  EXPECT_EQ(view.model().selectedScale(), ChartScale::indexed);
  EXPECT_EQ(view.model().inputs().equatableScale, ChartScale::indexed);
  // Attached after the set-up, so the count covers the choice made below and not the initial
  // scale.
  QSignalSpy written(&view, &CandlestickChartView::hostScaleChosen);
  view.chooseScale(ChartScale::log);
  ASSERT_EQ(written.count(), 1);
  EXPECT_EQ(written.at(0).at(0).value<ChartScale>(), ChartScale::log);
  const int prepared = view.model().preparationCount();
  // First the host echoes the view's own choice, then it moves to percent by itself. Neither step
  // may raise the preparation count.
  view.setHostScale(ChartScale::log);
  view.setHostScale(ChartScale::percent);
  EXPECT_EQ(view.model().effectiveScale(), ChartScale::percent);
  EXPECT_EQ(view.model().preparationCount(), prepared) << "a scale re-bounds, never prepares";

  CandlestickChartView local(clock);
  QSignalSpy none(&local, &CandlestickChartView::hostScaleChosen);
  local.chooseScale(ChartScale::log);
  EXPECT_EQ(none.count(), 0);
  EXPECT_EQ(local.model().selectedScale(), ChartScale::log);
}

// A fraction of −1 moves the window back by its own length, here 22 days or 22 × 86,400 =
// 1,900,800 seconds. Scrolling far beyond either end stops at the first or last candle, so the
// window keeps its length and never shows time without data.
TEST(CandlestickChartView, TheWheelScrollsAWindowHeldInsideTheData) {
  const ManualClock clock = midYear();
  CandlestickChartView view(clock);
  view.setInputs(withCandles(testing::risingDays(400)));
  view.setRange(ChartTimeRange::m1);
  view.resize(800, 500);
  view.show();
  const auto &parsed = view.model().cachedParsed();
  const double last = unixSeconds(parsed.back().date);
  EXPECT_EQ(CandlestickChartPainter::visibleWindow(view.model()).end, last);
  view.canvas()->scrollByFraction(-1);
  EXPECT_NEAR(CandlestickChartPainter::visibleWindow(view.model()).end, last - 1'900'800, 1);
  view.canvas()->scrollByFraction(-100);
  EXPECT_NEAR(CandlestickChartPainter::visibleWindow(view.model()).start, unixSeconds(parsed.front().date), 1);
  view.canvas()->scrollByFraction(100);
  EXPECT_EQ(CandlestickChartPainter::visibleWindow(view.model()).end, last);
  // Counts bodies, one per candle. A window of 22 days with both ends included holds 23 daily
  // candles.
  std::size_t candles = 0;
  for (const auto &mark : view.canvas()->currentFrame().marks)
    candles += mark.kind == ChartMarkKind::rectangle ? 1 : 0;
  EXPECT_EQ(candles, 23u) << "only the window's candles are painted";
}

// A button without an action would do nothing and an action without a label would have no text to
// show, so either one alone yields no button. A null actionButton() is therefore a normal result
// that callers have to expect.
TEST(ChartPlaceholderCards, EmptyStateOffersItsButtonOnlyWithLabelAndAction) {
  int pressed = 0;
  const auto action = [&] { ++pressed; };
  ChartEmptyState both("chart.line.uptrend.xyaxis", "No candles", "Pick a ticker.", QString("Retry"), action, 220);
  ChartEmptyState labelOnly("chart.line.uptrend.xyaxis", "No candles", "Pick a ticker.", QString("Retry"), {}, 220);
  ChartEmptyState actionOnly("chart.line.uptrend.xyaxis", "No candles", "Pick a ticker.", std::nullopt, action, 220);
  ASSERT_NE(both.actionButton(), nullptr);
  EXPECT_TRUE(both.actionButton()->isGhost());
  both.actionButton()->click();
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(labelOnly.actionButton(), nullptr);
  EXPECT_EQ(actionOnly.actionButton(), nullptr);
  EXPECT_EQ(both.accessibleName(), "No candles. Pick a ticker.");
  EXPECT_EQ(both.height(), 220);
}

// Checks the geometry through static functions that need no widget, then the animation state of
// real cards. For 400 by 130 the axes run from x 16 to 392 and from y 8 to 114, and the grid lines
// sit at quarters of 114: 28.5, 57 and 85.5.
TEST(ChartPlaceholderCards, LoadingCardDrawsItsFrameAndObeysReduceMotion) {
  const auto lines = ChartLoadingPlaceholder::axisFrameLines(QSizeF(400, 130));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], QLineF(16, 8, 16, 114));
  EXPECT_EQ(lines[1], QLineF(16, 114, 392, 114));
  EXPECT_EQ(lines[2], QLineF(16, 28.5, 392, 28.5));
  EXPECT_EQ(lines[3], QLineF(16, 57, 392, 57));
  EXPECT_EQ(lines[4], QLineF(16, 85.5, 392, 85.5));
  // The inner area is 400 − 32 = 368 wide and the band half of that, 184. The phase shifts it by
  // multiples of 368, so −0.5 puts its right edge on the area's left edge, and 1.5 starts it at
  // 568, past the card. The sweep thus begins and ends out of sight.
  EXPECT_EQ(ChartLoadingPlaceholder::shimmerBand(QSizeF(400, 130), -0.5), QRectF(16 - 184, 16, 184, 98));
  EXPECT_EQ(ChartLoadingPlaceholder::shimmerBand(QSizeF(400, 130), 1.5), QRectF(16 + 552, 16, 184, 98));

  ChartLoadingPlaceholder moving(130, "Loading AAPL");
  EXPECT_EQ(moving.accessibleName(), "Chart loading: Loading AAPL");
  // Resized taller than asked for, to show that the chart frame keeps the height given to the
  // constructor.
  moving.resize(400, 170);
  moving.show();
  EXPECT_TRUE(moving.isShimmering());
  EXPECT_EQ(moving.chartFrame()->height(), 130);

  // The setting is shared beyond this test, so it is switched back at the end; otherwise later
  // tests in the same process would run without motion. It is set before the second card is
  // created, which then stays at phase −0.5, where the band is outside the inner area.
  setReduceMotion(true);
  ChartLoadingPlaceholder still(130, "");
  still.show();
  EXPECT_FALSE(still.isShimmering());
  EXPECT_EQ(still.shimmerPhase(), -0.5);
  EXPECT_EQ(still.accessibleName(), "Chart loading: ");
  setReduceMotion(false);
}

} // namespace
} // namespace lv
