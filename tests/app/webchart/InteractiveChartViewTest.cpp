// The web chart in the real engine: the recorded AAPL and BBRI candles through the bridge, the page's
// series against the native computations, markers, the follow-live window and sync.
#include "app/webchart/InteractiveChartView.hpp"

#include "core/charts/CandlestickChartSeries.hpp"
#include "tests/app/webchart/WebChartPageFixture.hpp"

#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace lv {
namespace {

using testing::evaluate;
using testing::evaluateJson;
using testing::waitUntil;
using testing::WebChartPage;

// The native routines work on candles with a parsed date. A candle whose date does not parse is
// dropped, which would shift the later indices, so callers that compare by index first check that
// the size is unchanged.
std::vector<ParsedChartCandle> parsedCandles(const std::vector<MarketCandle> &candles) {
  std::vector<ParsedChartCandle> parsed;
  for (const auto &candle : candles) {
    if (const auto date = CandlestickChartSeries::parseDate(candle.date))
      parsed.push_back({candle, *date});
  }
  return parsed;
}

// A page series against native values: same count, and point k of the page is native point k + skip.
void expectSeriesMatch(const Json &page, const std::vector<double> &native, std::size_t skip, const char *name) {
  ASSERT_TRUE(page.is_array()) << name;
  // The counts are compared before any element, so native[k + skip] below stays within bounds.
  ASSERT_EQ(page.size() + skip, native.size()) << name;
  for (std::size_t k = 0; k < page.size(); ++k) {
    const double expected = native[k + skip];
    // The tolerance grows with the value: about 2.3e-7 at a price of 230, and a flat 1e-9 for
    // values below 1. An ASSERT leaves this helper but not its caller, so the remaining series are
    // still compared.
    ASSERT_NEAR(page[k]["value"].get<double>(), expected, 1e-9 * std::max(1.0, std::abs(expected))) << name << " " << k;
  }
}

// Pulls one number out of each point, which lets the averages and both edges of the band go
// through the same comparison.
template <typename Points, typename Read> std::vector<double> values(const Points &points, Read read) {
  std::vector<double> out;
  for (const auto &point : points)
    out.push_back(read(point));
  return out;
}

// Renders recorded candles and checks the page's averages and band against the native routines.
void expectIndicatorsMatchNative(const std::vector<MarketCandle> &candles, const std::string &interval) {
  InteractiveChartInputs inputs;
  inputs.symbol = "FIXTURE";
  inputs.interval = interval;
  inputs.candles = candles;
  inputs.indicators = {ChartIndicator::sma20, ChartIndicator::sma50, ChartIndicator::ema20, ChartIndicator::bollinger};
  // A free function has no fixture object, so it goes through the fixture's static members. It
  // works when called from a WebChartPage test, where the shared view is already set up.
  WebChartPage::render(inputs);
  ASSERT_EQ(WebChartPage::view->loadError(), std::nullopt);
  const Json s = WebChartPage::state();
  EXPECT_EQ(s["rendered"], true);
  EXPECT_EQ(s["lastIndex"], static_cast<int>(candles.size()) - 1);

  const auto parsed = parsedCandles(candles);
  // From here on index i means the same bar in both vectors; the time check at the end relies on
  // it.
  ASSERT_EQ(parsed.size(), candles.size());
  using Series = CandlestickChartSeries;
  const auto value = [](const ChartValuePoint &p) { return p.value; };
  expectSeriesMatch(WebChartPage::seriesData("sma20"), values(Series::computeMovingAverage(parsed, 20), value), 0, "sma20");
  // On the 34 hourly bars there is no full window of 50, so this also compares how the two sides
  // treat a series that is too short.
  expectSeriesMatch(WebChartPage::seriesData("sma50"), values(Series::computeMovingAverage(parsed, 50), value), 0, "sma50");
  // The page emits the exponential average from the 20th bar on; the native one from the first.
  expectSeriesMatch(WebChartPage::seriesData("ema20"), values(Series::computeExponentialAverage(parsed, 20), value), 19,
                    "ema20");
  const auto band = Series::computeBollinger(parsed);
  expectSeriesMatch(WebChartPage::seriesData("bollingerUpper"), values(band, [](const BollingerPoint &p) { return p.upper; }),
                    0, "upper");
  expectSeriesMatch(WebChartPage::seriesData("bollingerLower"), values(band, [](const BollingerPoint &p) { return p.lower; }),
                    0, "lower");

  const Json primary = WebChartPage::seriesData("primary");
  ASSERT_EQ(primary.size(), candles.size());
  for (std::size_t i = 0; i < candles.size(); ++i) {
    // Closes are compared exactly: a double written to JSON and read back keeps its value, so any
    // difference would be a real change.
    ASSERT_EQ(primary[i]["close"].get<double>(), candles[i].close) << i;
    ASSERT_EQ(primary[i]["time"].get<double>(), unixSeconds(parsed[i].date)) << i;
  }
}

TEST_F(WebChartPage, AaplRendersThroughTheBridge) {
  render(aaplInputs());
  const Json s = state();
  EXPECT_EQ(s["libraryLoaded"], true);
  EXPECT_EQ(s["rendered"], true);
  EXPECT_EQ(s["seriesCount"], 7); // primary, volume, three averages, two bands
  // Zero-based: the recording has 126 bars.
  EXPECT_EQ(s["lastIndex"], 125);
  EXPECT_EQ(s["followLive"], true);
  EXPECT_EQ(s["scale"], "linear");
  EXPECT_EQ(s["presentation"], "candles");
  // A top margin of 0.82 leaves the volume bars the lowest 18 percent of the pane.
  EXPECT_EQ(s["volumeScaleMargins"], Json({{"bottom", 0}, {"top", 0.82}}));
  // The window ends three empty slots after the last bar: 125 + 3 = 128.
  EXPECT_NEAR(s["visibleTo"].get<double>(), 128, 0.01);
  EXPECT_TRUE(view->isFollowingLive());
  EXPECT_EQ(view->loadError(), std::nullopt);

  // The chart is really painted (a frame or two after the render): both candle colours show in the grab.
  const auto painted = [] {
    // Looks at every second pixel in both directions, which is enough to find filled candle
    // bodies. The mask drops the alpha byte, so the comparison is on the exact red, green and blue
    // of the two candle colours.
    const QImage image = view->grab().toImage();
    bool rising = false;
    bool falling = false;
    for (int y = 0; y < image.height(); y += 2)
      for (int x = 0; x < image.width(); x += 2) {
        const QRgb pixel = image.pixel(x, y) & 0xffffff;
        rising = rising || pixel == 0x20b486;
        falling = falling || pixel == 0xef5b5b;
      }
    return rising && falling;
  };
  // Painting happens after the page has reported its render, so the image is grabbed repeatedly
  // until both colours appear.
  EXPECT_TRUE(waitUntil(painted, 5000));
}

TEST_F(WebChartPage, NonAsciiTextsReachThePageUnchanged) {
  InteractiveChartInputs inputs = aaplInputs();
  // The label mixes Latin, Japanese and an emoji. The emoji takes two UTF-16 units in JavaScript
  // and four bytes in UTF-8, so a step that handles single units or bytes would damage it.
  inputs.drawings = {ChartDrawing{.id = "D", .kind = ChartDrawingKind::text, .start = {(*aapl)[120].date, 230},
                                  .end = {(*aapl)[120].date, 230}, .label = "Zone ü → 東京 📈", .color = "#20b486"}};
  inputs.studies = {ChartStudySeries{.id = "rsi:14", .title = "RSI · 14 – Ä", .overlay = false,
                                     .points = {{(*aapl)[120].date, 55}, {(*aapl)[121].date, 56}}}};
  render(inputs);
  ASSERT_EQ(view->loadError(), std::nullopt);
  EXPECT_EQ(evaluateJson(view->page(), QStringLiteral("annotations[0].label")), "Zone ü → 東京 📈");
  // A study's series is found by its role, "study:" followed by its identifier. The identifier has
  // a colon of its own, which gives 'study:rsi:14'.
  EXPECT_EQ(evaluateJson(view->page(), QStringLiteral("activeSeries.filter(s => seriesRoles.get(s) === 'study:rsi:14')[0].options().title")),
            "RSI · 14 – Ä");
}

TEST_F(WebChartPage, RecordedCandlesMatchTheNativeAveragesAndBand) {
  {
    // The helper's lines are shared by both recordings; the trace tells in a failure which one was
    // being drawn, and the braces end it before the next.
    SCOPED_TRACE("AAPL daily");
    expectIndicatorsMatchNative(*aapl, "1d");
  }
  const auto bbri = testing::fixtureCandles("idx-annas820__chart_bbri_5d_1h.json", "1h", 5);
  // Pins the recording's length, since the short-series comparison depends on having more than 20
  // and fewer than 50 bars.
  ASSERT_EQ(bbri.size(), 34u);
  {
    SCOPED_TRACE("BBRI hourly");
    expectIndicatorsMatchNative(bbri, "1h");
  }
}

TEST_F(WebChartPage, RelativeScalesDivideByTheBaseline) {
  InteractiveChartInputs inputs = aaplInputs();
  inputs.scale = ChartScale::percent;
  render(inputs);
  // The expected baseline comes from the application's own functions: the first usable close from
  // the default visible start on. The page must divide prices and averages by that same number.
  const double base = *relativeScaleBaseline(inputs.candles, defaultVisibleStartDate(inputs.candles));
  const auto parsed = parsedCandles(inputs.candles);
  const auto sma = CandlestickChartSeries::computeMovingAverage(parsed, 20);
  const Json page = seriesData("sma20");
  ASSERT_EQ(page.size(), sma.size());
  // Percent is the distance from the baseline, indexed puts the baseline at 100. With a baseline
  // of 200, a value of 230 reads 15 in percent and 115 when indexed.
  EXPECT_NEAR(page.back()["value"].get<double>(), (sma.back().value / base - 1) * 100, 1e-9);
  EXPECT_NEAR(seriesData("primary").back()["close"].get<double>(), (inputs.candles.back().close / base - 1) * 100, 1e-9);
  EXPECT_EQ(state()["scale"], "percent");

  inputs.scale = ChartScale::indexed;
  // Changes the scale alone; the candles are the same, so the average has to be scaled anew from
  // the raw prices and not from the percent values.
  render(inputs);
  EXPECT_NEAR(seriesData("sma20").back()["value"].get<double>(), sma.back().value / base * 100, 1e-9);
}

TEST_F(WebChartPage, RecommendationMarkerOnTheDecisionDay) {
  InteractiveChartInputs inputs = aaplInputs();
  inputs.indicators = {};
  inputs.showRecommendationMarkers = true;
  const std::string day = (*aapl)[100].date.substr(0, 10);
  // Twenty characters is a full text such as 2025-03-03T14:30:00Z. The bar is therefore not
  // stamped with the bare day, and a marker has to be matched by day, not by equal text.
  ASSERT_EQ((*aapl)[100].date.size(), 20u) << "daily bars carry a time of day";
  // Works on a copy, so each call differs from the base inputs in action, interval and decision
  // date and in nothing a previous call set. It returns the markers as the page holds them after
  // the render.
  const auto marker = [&](RecommendationAction action, std::string interval, std::string decision) {
    InteractiveChartInputs in = inputs;
    in.interval = std::move(interval);
    in.recommendation = Recommendation{.action = action, .confidence = 72};
    in.recommendationDecisionDate = std::move(decision);
    render(in);
    return evaluateJson(view->page(), QStringLiteral("active.markers"));
  };
  // The decision is at 09:15 on the bar's day, and the marker must take over the bar's own time.
  const Json buy = marker(RecommendationAction::buy, "1d", day + "T09:15:00Z");
  ASSERT_EQ(buy.size(), 1u);
  EXPECT_EQ(buy[0]["time"], evaluateJson(view->page(), QStringLiteral("active.bars[100].time")));
  EXPECT_EQ(buy[0]["position"], "belowBar");
  EXPECT_EQ(buy[0]["shape"], "arrowUp");
  EXPECT_EQ(buy[0]["color"], "#20b486");
  EXPECT_EQ(buy[0]["text"], "BUY 72%");

  // Sell and short share one look. The decision is given as a bare day here, which has to work as
  // well as a full time.
  for (const auto action : {RecommendationAction::sell, RecommendationAction::short_}) {
    const Json bearish = marker(action, "1d", day);
    ASSERT_EQ(bearish.size(), 1u) << toRaw(action);
    EXPECT_EQ(bearish[0]["position"], "aboveBar") << toRaw(action);
    EXPECT_EQ(bearish[0]["shape"], "arrowDown") << toRaw(action);
    EXPECT_EQ(bearish[0]["color"], "#ef5b5b") << toRaw(action);
  }
  EXPECT_EQ(marker(RecommendationAction::buy, "1h", day), Json::array()) << "intraday intervals get no marker";
  EXPECT_EQ(marker(RecommendationAction::buy, "5m", day), Json::array());
  EXPECT_EQ(marker(RecommendationAction::buy, "1d", "1999-01-04"), Json::array()) << "no bar on that day";
}

TEST_F(WebChartPage, LiveQuoteAloneMovesOneLine) {
  InteractiveChartInputs inputs = aaplInputs();
  inputs.liveQuotePrice = 230;
  render(inputs);
  EXPECT_EQ(state()["liveQuoteVisible"], true);
  // A mark on the series object itself. A rebuild would create a new series without it, so finding
  // it later proves that the same object is still in use.
  evaluate(view->page(), QStringLiteral("active.primary.__probe = 1"));
  inputs.liveQuotePrice = 231.5;
  render(inputs);
  EXPECT_EQ(evaluate(view->page(), QStringLiteral("active.primary.__probe")).toInt(), 1) << "nothing rebuilt";
  EXPECT_NEAR(evaluate(view->page(), QStringLiteral("active.liveQuoteLine.options().price")).toDouble(), 231.5, 1e-9);
  // A price of zero takes the line away instead of drawing it at the bottom of the chart, and this
  // too must leave the series alone.
  inputs.liveQuotePrice = 0;
  render(inputs);
  EXPECT_EQ(state()["liveQuoteVisible"], false);
  EXPECT_EQ(evaluate(view->page(), QStringLiteral("active.primary.__probe")).toInt(), 1);
}

// One payload after the other: only a change of the live quote alone, also from none to one and
// back, keeps the series; a text that merely spells the live quote's key is part of the chart.
TEST_F(WebChartPage, OnlyTheLiveQuoteSkipsTheRebuild) {
  InteractiveChartInputs inputs = aaplInputs();
  // The first render has no live quote, so the first step below is the change from none to one.
  inputs.liveQuotePrice.reset();
  render(inputs);
  // The title contains the quoted key followed by a number, exactly what a simple text search for
  // the live quote in the payload would stumble over.
  const auto study = [&](const char *title) {
    return ChartStudySeries{.id = "note:1", .title = title, .overlay = false,
                            .points = {{(*aapl)[120].date, 55}, {(*aapl)[121].date, 56}}};
  };
  // The steps build on one another: each changes the inputs the previous one left, and each render
  // is judged against the payload just before it. Moving a step changes what it tests.
  const struct {
    const char *description;
    std::function<void(InteractiveChartInputs &)> change;
    bool rebuilds;
  } steps[] = {
      {"a live quote appears", [](InteractiveChartInputs &in) { in.liveQuotePrice = 230; }, false},
      {"the live quote moves", [](InteractiveChartInputs &in) { in.liveQuotePrice = 231.5; }, false},
      {"the live quote goes", [](InteractiveChartInputs &in) { in.liveQuotePrice.reset(); }, false},
      {"a study titled like the key", [&](InteractiveChartInputs &in) { in.studies = {study("\"liveQuotePrice\":1,")}; }, true},
      {"its title changes after the key", [&](InteractiveChartInputs &in) { in.studies = {study("\"liveQuotePrice\":2,")}; }, true},
      {"a live quote beside that study", [](InteractiveChartInputs &in) { in.liveQuotePrice = 229; }, false},
      {"one candle fewer", [](InteractiveChartInputs &in) { in.candles.pop_back(); }, true},
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(step.description);
    // Planted anew for each step, because a rebuild in the step before has discarded the marked
    // series.
    evaluate(view->page(), QStringLiteral("active.primary.__probe = 1"));
    step.change(inputs);
    render(inputs);
    // The strict comparison yields false when the property is undefined, as it is on a freshly
    // built series.
    EXPECT_EQ(evaluate(view->page(), QStringLiteral("active.primary.__probe === 1")).toBool(), !step.rebuilds);
    EXPECT_EQ(state()["liveQuoteVisible"], inputs.liveQuotePrice.has_value());
  }
  // The title ending in 2 shows that the second study step really reached the page. Had the
  // difference after the key been taken for a new quote, the title would still end in 1.
  EXPECT_EQ(evaluateJson(view->page(), QStringLiteral("activeSeries.filter(s => seriesRoles.get(s) === 'study:note:1')[0].options().title")),
            "\"liveQuotePrice\":2,");
}

TEST_F(WebChartPage, UnencodablePayloadSetsTheErrorAndKeepsTheChart) {
  render(aaplInputs());
  InteractiveChartInputs bad = aaplInputs();
  // The symbol changes as well, so a payload that got through in spite of its bad number would
  // show up in the viewport key.
  bad.symbol = "MSFT";
  bad.liveQuotePrice = std::numeric_limits<double>::infinity();
  render(bad);
  EXPECT_EQ(view->loadError(), QStringLiteral("Interactive chart payload could not be encoded."));
  EXPECT_EQ(evaluate(view->page(), QStringLiteral("rendered.viewportKey")).toString(), QStringLiteral("AAPL:1d"));
  EXPECT_TRUE(view->isReady());
  // A repeated bad payload must leave the error standing; the inputs being unchanged is no reason
  // to clear it.
  render(bad);
  EXPECT_EQ(view->loadError(), QStringLiteral("Interactive chart payload could not be encoded."));
  render(aaplInputs());
  EXPECT_EQ(view->loadError(), std::nullopt) << "a good payload clears the encoding error";
  // Stands for an error from another source, set between two good payloads.
  view->setLoadError(QStringLiteral("Chart page failed"));
  render(aaplInputs());
  EXPECT_EQ(view->loadError(), QStringLiteral("Chart page failed")) << "other errors are not the payload's to clear";
  // The view is shared by the tests of this fixture, so the error set by hand is taken away again.
  view->setLoadError(std::nullopt);
}

TEST_F(WebChartPage, FollowLiveAcrossRefreshesAndScrollRequests) {
  InteractiveChartInputs inputs = aaplInputs();
  // Starts one bar short with 125 bars, so that adding the last one imitates a new candle
  // arriving.
  inputs.candles.pop_back();
  render(inputs);
  const Json before = state();
  const double width = before["visibleTo"].get<double>() - before["visibleFrom"].get<double>();
  inputs.candles = *aapl;
  render(inputs);
  Json s = state();
  EXPECT_NEAR(s["visibleTo"].get<double>(), 128, 0.01) << "a new candle while following live comes into view";
  // Equal width means the window was shifted to the new bar and not stretched to include it.
  EXPECT_NEAR(s["visibleTo"].get<double>() - s["visibleFrom"].get<double>(), width, 0.01);

  evaluate(view->page(), QStringLiteral("chart.timeScale().setVisibleLogicalRange({from: 20, to: 60})"));
  // The pan is reported to the application asynchronously. Refreshing before the flag has changed
  // would test the following state instead.
  ASSERT_TRUE(waitUntil([] { return !view->isFollowingLive(); }, 3000));
  // Back to 125 bars, so the last index is 124 and the present ends at 124 + 3 = 127 from here on.
  inputs.candles.pop_back();
  render(inputs);
  s = state();
  EXPECT_NEAR(s["visibleFrom"].get<double>(), 20, 0.01) << "panned into history: the window stays";
  EXPECT_EQ(s["followLive"], false);

  // This range lies wholly behind the last bar, where there is nothing to see.
  evaluate(view->page(), QStringLiteral("chart.timeScale().setVisibleLogicalRange({from: 200, to: 240})"));
  // The library reports the change a frame later; the page's correction arrives a frame after that.
  EXPECT_TRUE(waitUntil([] { return std::abs(state()["visibleTo"].get<double>() - 127) < 0.01; }, 3000))
      << "the empty future snaps back to 3 slots";
  evaluate(view->page(), QStringLiteral("chart.timeScale().setVisibleLogicalRange({from: 20, to: 60})"));
  ASSERT_TRUE(waitUntil([] { return !view->isFollowingLive(); }, 3000));

  // The request is a counter, not a switch: a value different from the last one asks for one
  // scroll.
  inputs.scrollToPresentRequest += 1;
  render(inputs);
  ASSERT_TRUE(waitUntil([] { return view->isFollowingLive(); }, 3000));
  EXPECT_NEAR(state()["visibleTo"].get<double>(), 127, 0.01);
  // The same counter again asks for nothing.
  evaluate(view->page(), QStringLiteral("chart.timeScale().setVisibleLogicalRange({from: 20, to: 60})"));
  ASSERT_TRUE(waitUntil([] { return !view->isFollowingLive(); }, 3000));
  render(inputs);
  EXPECT_FALSE(view->isFollowingLive());
  // Brings the shared page back to the present for whatever test runs next.
  evaluate(view->page(), QStringLiteral("lumbrevaultScrollToPresent()"));
  settle();
}

TEST_F(WebChartPage, SyncInAndOut) {
  InteractiveChartInputs inputs = aaplInputs();
  render(inputs);
  std::vector<ChartSyncEvent> reported;
  const auto connection = QObject::connect(view, &InteractiveChartView::syncReported,
                                           [&](const ChartSyncEvent &event) { reported.push_back(event); });
  // Sync events carry times in seconds, not bar indices; this turns an index into the time
  // expected for it.
  const auto bar = [&](int i) { return unixSeconds(*CandlestickChartSeries::parseDate((*aapl)[static_cast<std::size_t>(i)].date)); };

  // Two moves inside one 32 ms interval: the first goes at once, the second when the interval ends.
  evaluate(view->page(), QStringLiteral("chart.timeScale().setVisibleLogicalRange({from: 30, to: 70});"
                                        "setTimeout(() => chart.timeScale().setVisibleLogicalRange({from: 40, to: 80}), 5);"));
  // Under load the first move can fall in the interval of an earlier report too; either way the
  // last report must carry the last range, which a dropped trailing report would not.
  ASSERT_TRUE(waitUntil([&] { return !reported.empty() && reported.back().from == bar(40); }, 3000));
  settle();
  EXPECT_EQ(reported.back().source, "renderer");
  // The logical range 40 to 80 has to arrive as the times of exactly those two bars.
  EXPECT_EQ(reported.back().from, bar(40)) << "the trailing report carries the last range";
  EXPECT_EQ(reported.back().to, bar(80));
  EXPECT_EQ(reported.back().crosshair, std::nullopt);

  // An applied event moves the range and is not echoed back, also when a busy page draws the
  // frame that applies it long after the event came in.
  const struct {
    const char *description;
    const char *id;
    int from, to;
    int busyMs;
  } applied[] = {
      {"a frame on time", "other-1", 10, 50, 0},
      {"a frame a quarter second late", "other-2", 15, 55, 250},
  };
  for (const auto &c : applied) {
    SCOPED_TRACE(c.description);
    // Cleared before the event is applied, so any report found afterwards is an echo.
    reported.clear();
    inputs.syncEvent = ChartSyncEvent{.id = c.id, .source = "pane-2", .from = bar(c.from), .to = bar(c.to)};
    // The inputs are set and the spinning script is queued right behind them, with no waiting in
    // between. That keeps the page busy while the frame that applies the event is still due; with
    // 0 ms the loop ends at once and the frame comes on time.
    view->setInputs(inputs);
    evaluate(view->page(), QStringLiteral("(() => { const start = performance.now(); "
                                          "while (performance.now() - start < %1) {} return true; })()")
                               .arg(c.busyMs));
    settle();
    const Json range = evaluateJson(view->page(), QStringLiteral("chart.timeScale().getVisibleRange()"));
    // The range is read back from the chart itself: with nothing reported, a dropped event would
    // otherwise look the same as one applied silently.
    EXPECT_EQ(range["from"].get<double>(), bar(c.from));
    EXPECT_EQ(range["to"].get<double>(), bar(c.to));
    EXPECT_TRUE(reported.empty()) << "the echo of an applied event";
    // The user's own move in the very next frames is no echo and is reported.
    evaluate(view->page(), QStringLiteral("chart.timeScale().setVisibleLogicalRange({from: 60, to: 100})"));
    EXPECT_TRUE(waitUntil([&] { return !reported.empty() && reported.back().from == bar(60); }, 3000));
  }

  // The same identifier again is not applied.
  settle();
  // The event keeps the identifier other-2 but asks for bar 0. The range must stay where the last
  // move put it, at bar 60, because an identifier already seen is not applied again.
  inputs.syncEvent->from = bar(0);
  render(inputs);
  EXPECT_EQ(evaluateJson(view->page(), QStringLiteral("chart.timeScale().getVisibleRange()"))["from"].get<double>(), bar(60));
  // The lambda refers to a local vector, and the shared view outlives this test; left connected,
  // the scroll below could write into it after it is gone.
  QObject::disconnect(connection);
  evaluate(view->page(), QStringLiteral("lumbrevaultScrollToPresent()"));
  settle();
}

} // namespace
} // namespace lv
