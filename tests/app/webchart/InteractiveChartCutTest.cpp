// The replay cut: when the host sends it instead of the whole payload, what it carries, and, in the
// engine, a page fed cuts against a second page that draws each state whole (markers reached during
// the replay, line presentations, a series that appears, a relative scale whose baseline moves).
#include "app/webchart/InteractiveChartCut.hpp"

#include "core/charts/ChartIndicatorSeries.hpp"
#include "core/foundation/Base64.hpp"
#include "core/foundation/JsonKit.hpp"
#include "tests/app/webchart/WebChartPageFixture.hpp"
#include "tests/app/webchart/WebChartReference.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>

namespace lv {
namespace {

using testing::evaluate;
using testing::evaluateJson;
using testing::pageDifferences;
using testing::pageShows;
using testing::waitUntil;
using testing::WebChartPage;

// Day 0 is 2024-08-26 at 14:30 UTC and each further day adds 86,400 seconds, weekends included.
// The bar follows from its two arguments alone, so building the same day twice gives equal
// candles, which the comparisons between states below depend on.
MarketCandle cutCandle(int day, double close) {
  return MarketCandle{.date = formatIso8601(dateFromUnixSeconds(1'724'682'600.0 + 86'400.0 * day)), .open = close - 1,
                      .high = close + 2, .low = close - 2, .close = close, .volume = 1000 + day};
}

// The first `count` daily bars with the series that follow them, as a replay shows them.
InteractiveChartInputs replayState(int count) {
  // Nothing in a bar or a point depends on count, so a shorter state is an exact prefix of a
  // longer one. That is what lets replayState(31) pass as a step on from replayState(30); a value
  // that looked at count would turn the steps into changes of earlier data.
  InteractiveChartInputs inputs;
  inputs.symbol = "AAPL";
  inputs.interval = "1d";
  inputs.indicators = {ChartIndicator::sma20, ChartIndicator::rsi};
  inputs.drawings = {ChartDrawing{.id = "D", .label = "zone", .color = "#20b486"}};
  // Both studies start without points and the loop fills them by position, so index 0 must stay
  // the average and index 1 the oscillator. The cases that edit or remove a study rely on the same
  // order.
  inputs.studies = {ChartStudySeries{.id = "sma:5", .title = "SMA 5", .overlay = true},
                    ChartStudySeries{.id = "osc:1", .title = "Osc", .overlay = false}};
  for (int i = 0; i < count; ++i) {
    inputs.candles.push_back(cutCandle(i, 100 + i));
    inputs.comparisonCandles.push_back(cutCandle(i, 50 + i));
    // The series start at different bars so that their lengths differ from the candle count. With
    // 20 candles there are 6 RSI points (days 14 to 19), 16 average points (days 4 to 19) and 20
    // oscillator points, which gives each series its own place to continue from.
    if (i >= 14)
      inputs.rsiPoints.push_back({inputs.candles.back().date, 40.0 + i});
    // The value is the true mean of five closes: on day 4 the closes 100 to 104 average 102, which
    // is 98 + 4.
    if (i >= 4)
      inputs.studies[0].points.push_back({inputs.candles.back().date, 98.0 + i});
    inputs.studies[1].points.push_back({inputs.candles.back().date, static_cast<double>(i % 7)});
  }
  return inputs;
}

// Each case edits a copy of a 30-bar state and compares it with the original, so the cases don't
// affect one another. The bare classification and the message built from it are both checked,
// since they have to agree.
TEST(InteractiveChartCut, TheHostSendsNothingTheCutOrTheWholePayload) {
  using Change = InteractiveChartChange;
  const InteractiveChartInputs shown = replayState(30);
  const struct {
    const char *description;
    std::function<void(InteractiveChartInputs &)> change;
    Change expected;
  } cases[] = {
      {"the same inputs", [](InteractiveChartInputs &) {}, Change::none},
      {"a scroll request and a sync event, which the payload leaves out",
       [](InteractiveChartInputs &in) {
         in.scrollToPresentRequest = 4;
         in.syncEvent = ChartSyncEvent{.id = "x", .source = "pane"};
       },
       Change::none},
      {"a recommendation while markers are off",
       [](InteractiveChartInputs &in) {
         // The same recommendation appears in the last case with markers switched on, where it
         // calls for the whole payload. Here showRecommendationMarkers keeps its default, so
         // nothing the page draws has changed.
         in.recommendation = Recommendation{.action = RecommendationAction::buy, .confidence = 60};
         in.recommendationDecisionDate = "2024-09-02";
       },
       Change::none},
      {"one replay step", [](InteractiveChartInputs &in) { in = replayState(31); }, Change::cut},
      {"two bars a step", [](InteractiveChartInputs &in) { in = replayState(32); }, Change::cut},
      {"a step that adds to the candles alone",
       [](InteractiveChartInputs &in) { in.candles.push_back(cutCandle(30, 130)); }, Change::cut},
      {"a live quote alone", [](InteractiveChartInputs &in) { in.liveQuotePrice = 131; }, Change::cut},
      {"a step and a live quote",
       [](InteractiveChartInputs &in) {
         in = replayState(31);
         in.liveQuotePrice = 131;
       },
       Change::cut},
      {"a step back", [](InteractiveChartInputs &in) { in = replayState(29); }, Change::full},
      {"a rewind", [](InteractiveChartInputs &in) { in = replayState(10); }, Change::full},
      {"the last candle changed", [](InteractiveChartInputs &in) { in.candles.back().close += 1; }, Change::full},
      {"an earlier comparison candle changed",
       [](InteractiveChartInputs &in) {
         in = replayState(31);
         // The state also grows by a bar here, so a check of lengths or of the newest bars would
         // take it for a plain step. The edit sits in the part the page already holds, which a cut
         // cannot replace. The RSI and study cases below do the same for their own series.
         in.comparisonCandles[3].close += 1;
       },
       Change::full},
      {"an earlier RSI point changed",
       [](InteractiveChartInputs &in) {
         in = replayState(31);
         in.rsiPoints[0].value += 1;
       },
       Change::full},
      {"a study's earlier point changed",
       [](InteractiveChartInputs &in) {
         in = replayState(31);
         in.studies[1].points[2].value += 1;
       },
       Change::full},
      {"a new study",
       [](InteractiveChartInputs &in) {
         in = replayState(31);
         // The added study has no points yet, but the list of studies itself differs, and that
         // alone calls for the whole payload even though the candles merely continue.
         in.studies.push_back(ChartStudySeries{.id = "ema:9", .title = "EMA 9", .overlay = true});
       },
       Change::full},
      {"a study removed", [](InteractiveChartInputs &in) { in.studies.pop_back(); }, Change::full},
      {"a study renamed", [](InteractiveChartInputs &in) { in.studies[0].title = "SMA 6"; }, Change::full},
      {"a study moved off the prices", [](InteractiveChartInputs &in) { in.studies[0].overlay = false; }, Change::full},
      {"a drawing changed", [](InteractiveChartInputs &in) { in.drawings[0].label = "other"; }, Change::full},
      {"a drawing added with the step",
       [](InteractiveChartInputs &in) {
         in = replayState(31);
         in.drawings.push_back(ChartDrawing{.id = "E", .color = "#ef5b5b"});
       },
       Change::full},
      {"another scale", [](InteractiveChartInputs &in) { in.scale = ChartScale::percent; }, Change::full},
      {"another presentation", [](InteractiveChartInputs &in) { in.presentation = ChartPresentation::line; },
       Change::full},
      {"another indicator", [](InteractiveChartInputs &in) { in.indicators.insert(ChartIndicator::macd); },
       Change::full},
      {"a support level", [](InteractiveChartInputs &in) { in.supportLevels = {120}; }, Change::full},
      {"a trend line",
       [](InteractiveChartInputs &in) {
         in.trendLines = {ChartTrendLine{.id = "T", .startDate = in.candles[0].date, .startPrice = 100,
                                         .endDate = in.candles[9].date, .endPrice = 110}};
       },
       Change::full},
      {"a retracement",
       [](InteractiveChartInputs &in) {
         in.fibonacciRetracements = {FibonacciRetracement{.id = "F", .label = "", .lowPrice = 100, .highPrice = 120}};
       },
       Change::full},
      {"another symbol", [](InteractiveChartInputs &in) { in.symbol = "MSFT"; }, Change::full},
      {"another interval", [](InteractiveChartInputs &in) { in.interval = "1wk"; }, Change::full},
      {"another comparison symbol", [](InteractiveChartInputs &in) { in.comparisonSymbol = "QQQ"; }, Change::full},
      {"a marker turned on",
       [](InteractiveChartInputs &in) {
         in.showRecommendationMarkers = true;
         in.recommendation = Recommendation{.action = RecommendationAction::buy, .confidence = 60};
         in.recommendationDecisionDate = "2024-09-02";
       },
       Change::full},
  };
  for (const auto &c : cases) {
    InteractiveChartInputs next = shown;
    c.change(next);
    EXPECT_EQ(interactiveChartChange(shown, next), c.expected) << c.description;
    const auto message = interactiveChartMessage(&shown, next);
    ASSERT_TRUE(message.has_value()) << c.description;
    EXPECT_EQ(message->change, c.expected) << c.description;
    // An empty encoding must mean that there is nothing to send, and a cut or a whole payload must
    // never come out empty.
    EXPECT_EQ(message->encoded.empty(), c.expected == Change::none) << c.description;
  }
  const auto first = interactiveChartMessage(nullptr, shown);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->change, Change::full) << "a page that holds nothing gets the whole payload";
  EXPECT_EQ(first->encoded, encodedInteractiveChartPayload(shown));
}

// The cut from 20 to 22 bars is decoded and held against the decoded whole payload of the 22-bar
// state. Each series gives the index it continues from and the entries after it, while single
// values such as the baselines are repeated in full.
TEST(InteractiveChartCut, TheCutCarriesWhatTheStepAddsAndWhatFollowsFromIt) {
  const InteractiveChartInputs shown = replayState(20);
  InteractiveChartInputs next = replayState(22);
  next.liveQuotePrice = 121.5;
  next.scale = ChartScale::indexed;
  // The earlier state needs the same scale as the next one, because a change of scale is not a
  // step and would call for the whole payload.
  InteractiveChartInputs shownIndexed = shown;
  shownIndexed.scale = ChartScale::indexed;
  const auto encoded = encodedInteractiveChartCut(shownIndexed, next);
  ASSERT_TRUE(encoded.has_value());
  const Json cut = parseJson(base64Decode(*encoded).value_or("null"));
  const Json full = parseJson(base64Decode(*encodedInteractiveChartPayload(next)).value_or("null"));

  const struct {
    const char *key;
    int from;
  } parts[] = {{"candles", 20}, {"comparisonCandles", 20}, {"rsi", 6}};
  for (const auto &part : parts) {
    EXPECT_EQ(cut[part.key]["from"], part.from) << part.key;
    // The expected tail is taken from the whole payload instead of being written out by hand. For
    // RSI the earlier state has 6 points and the next has 8, so the tail holds the points at index
    // 6 and 7.
    const Json tail(full[part.key].begin() + part.from, full[part.key].end());
    EXPECT_EQ(cut[part.key]["added"], tail) << part.key << ": the same form as in the whole payload";
  }
  // MACD is not among the indicators, yet its entry is still present, with nothing added from
  // index 0.
  EXPECT_EQ(cut["macd"], Json({{"added", Json::array()}, {"from", 0}}));
  ASSERT_EQ(cut["studies"].size(), 2u);
  EXPECT_EQ(cut["studies"][0]["from"], 16);
  EXPECT_EQ(cut["studies"][1]["from"], 20);
  const Json &points = full["studies"][1]["points"];
  EXPECT_EQ(cut["studies"][1]["added"], Json(points.begin() + 20, points.end()));
  for (const char *key : {"liveQuotePrice", "visibleStartDate", "primaryScaleBaseline", "comparisonScaleBaseline"})
    EXPECT_EQ(cut[key], full[key]) << key;

  InteractiveChartInputs without = next;
  without.liveQuotePrice.reset();
  const Json quiet = parseJson(base64Decode(*encodedInteractiveChartCut(shownIndexed, without)).value_or("null"));
  EXPECT_FALSE(quiet.contains("liveQuotePrice")) << "an absent quote is left out, as in the whole payload";

  InteractiveChartInputs spoiled = next;
  // JSON has no number for infinity, so the encoder reports failure through an empty optional. The
  // message builder passes that on, and the NaN quote below shows the same when the quote is the
  // sole change.
  spoiled.candles.back().high = std::numeric_limits<double>::infinity();
  EXPECT_EQ(encodedInteractiveChartCut(shownIndexed, spoiled), std::nullopt);
  EXPECT_EQ(interactiveChartMessage(&shownIndexed, spoiled), std::nullopt) << "nothing is sent";
  InteractiveChartInputs quote = shown;
  quote.liveQuotePrice = std::nan("");
  EXPECT_EQ(interactiveChartMessage(&shown, quote), std::nullopt);
}

// The page fed each state as the bridge sends it, beside a page that draws each one whole.
class WebChartCutPage : public WebChartPage {
public:
  static void SetUpTestSuite() {
    // The base suite has to run first, because it provides the view whose size the reference page
    // copies. Both pages need equal dimensions for their drawn states to be comparable.
    WebChartPage::SetUpTestSuite();
    reference = new testing::FullRenderPage(view->size());
    ASSERT_TRUE(reference->isReady());
  }
  static void TearDownTestSuite() {
    delete reference;
    reference = nullptr;
    WebChartPage::TearDownTestSuite();
  }
  // Hands the inputs to the view and the reference; returns what the view's page was sent.
  static testing::RenderCounts step(const InteractiveChartInputs &inputs) {
    // The page's counts keep growing across steps and scenarios, so the difference between two
    // readings gives what this one step caused. Counting must have been started on the page with
    // countRenders beforehand.
    const testing::RenderCounts before = testing::renderCounts(view->page());
    render(inputs);
    EXPECT_TRUE(reference->render(inputs));
    const testing::RenderCounts after = testing::renderCounts(view->page());
    return {after.cut - before.cut, after.full - before.full};
  }
  static inline testing::FullRenderPage *reference = nullptr;
};

TEST_F(WebChartCutPage, CutsDrawWhatTheWholePayloadDraws) {
  testing::countRenders(view->page());
  const struct {
    const char *description;
    std::function<void(InteractiveChartInputs &)> setting;
    int start;
    int markers; // after the last step
  } scenarios[] = {
      {"candles, an average, RSI from the 15th bar, studies and the comparison", [](InteractiveChartInputs &) {}, 10,
       0},
      {"a line, and a recommendation on a day the replay reaches",
       [](InteractiveChartInputs &in) {
         in.presentation = ChartPresentation::line;
         in.showRecommendationMarkers = true;
         in.recommendation = Recommendation{.action = RecommendationAction::sell, .confidence = 64};
         // Day 24 is 2024-09-19, and the first ten characters of the timestamp are its date. The
         // scenario starts with 22 bars (days 0 to 21), so the marker's bar arrives with the third
         // step, at 25 bars, and the marker has to appear through a cut.
         in.recommendationDecisionDate = cutCandle(24, 0).date.substr(0, 10);
       },
       22, 1},
      {"bars with a live quote that moves with each step, levels and a trend line",
       [](InteractiveChartInputs &in) {
         in.presentation = ChartPresentation::bars;
         // The setting is applied again for each count, so the quote follows the newest close:
         // 119.5 at 20 bars, 120.5 at 21.
         in.liveQuotePrice = in.candles.back().close + 0.5;
         in.supportLevels = {110};
         in.trendLines = {ChartTrendLine{.id = "T", .startDate = cutCandle(1, 0).date, .startPrice = 101,
                                         .endDate = cutCandle(8, 0).date, .endPrice = 108}};
       },
       20, 0},
      // Past 66 days the window's first bar, and with it the baseline, moves with every step.
      {"an indexed scale whose baseline moves with the window, with the comparison",
       [](InteractiveChartInputs &in) { in.scale = ChartScale::indexed; }, 80, 0},
  };
  for (const auto &scenario : scenarios) {
    SCOPED_TRACE(scenario.description);
    const auto at = [&](int count) {
      InteractiveChartInputs inputs = replayState(count);
      // Each scenario is its own chart, so its first render fits its own window.
      inputs.symbol = scenario.description;
      scenario.setting(inputs);
      return inputs;
    };
    const testing::RenderCounts first = step(at(scenario.start));
    EXPECT_EQ(first.full, 1);
    // Six steps are enough to cross the point each scenario is about. The first goes from 10 to 16
    // bars, so RSI gets its first point at 15 bars, on a series that was empty until then.
    for (int count = scenario.start + 1; count <= scenario.start + 6; ++count) {
      SCOPED_TRACE(count);
      const testing::RenderCounts sent = step(at(count));
      EXPECT_EQ(sent.cut, 1);
      EXPECT_EQ(sent.full, 0);
      // The message dereferences the optional, but it is evaluated only when the assertion fails,
      // which is when an error is present.
      ASSERT_EQ(view->loadError(), std::nullopt) << view->loadError()->toStdString();
      // The pages are compared after each step, not just at the end, so a difference is reported
      // at the step where it first shows.
      const Json expected = pageShows(reference->page());
      const Json shown = pageShows(view->page());
      EXPECT_TRUE(shown == expected) << pageDifferences(expected, shown);
    }
    EXPECT_EQ(evaluateJson(view->page(), QStringLiteral("active.markers.length")), scenario.markers);
  }
}

TEST(InteractiveChartCutPage, ACutThatDoesNotContinueThePageIsAnErrorAndChangesNothing) {
  // This test uses a view of its own because the error leaves the page no longer ready, which
  // would spoil the suite's shared view for other tests.
  InteractiveChartView page;
  page.resize(600, 400);
  page.show();
  ASSERT_TRUE(waitUntil([&] { return page.isReady(); }));
  page.setInputs(replayState(20));
  ASSERT_TRUE(testing::waitForFrames(page.page()));
  // This cut continues from 18 candles while the page holds 20, so its first added bar is one the
  // page already has. It is passed straight to the page's function, since the host compares
  // against what it last sent and would not produce it.
  const auto cut = encodedInteractiveChartCut(replayState(18), replayState(21));
  ASSERT_TRUE(cut.has_value());
  evaluate(page.page(), QStringLiteral("renderChartCut('%1'); true").arg(QString::fromStdString(*cut)));
  ASSERT_TRUE(waitUntil([&] { return page.loadError().has_value(); }));
  EXPECT_EQ(page.loadError(), QStringLiteral("Chart update does not continue the drawn chart"));
  EXPECT_FALSE(page.isReady());
  // The count stays at 20 and the last index at 19, so the mismatch was noticed before any series
  // was extended. A partly applied cut would have moved one of them.
  EXPECT_EQ(evaluateJson(page.page(), QStringLiteral("rendered.payload.candles.length")), 20) << "nothing applied";
  EXPECT_EQ(evaluateJson(page.page(), QStringLiteral("lumbrevaultRendererState().lastIndex")), 19);
}

} // namespace
} // namespace lv
