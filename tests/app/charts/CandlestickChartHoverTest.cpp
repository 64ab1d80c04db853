// The candle chart's hover layer: snapping, the throttle on a hand-driven timer, tooltip place,
// rows and volume texts, the tooltip card, and hovering the painted chart.
#include "app/charts/CandlestickChartCanvas.hpp"
#include "app/charts/CandlestickChartHover.hpp"
#include "app/charts/CandlestickChartPainter.hpp"
#include "app/charts/CandlestickChartView.hpp"
#include "app/charts/ChartProxy.hpp"
#include "app/charts/ChartTooltipView.hpp"
#include "app/charts/DataColor.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/KitTimer.hpp"
#include "app/kit/Motion.hpp"
#include "core/foundation/Clock.hpp"
#include "tests/core/charts/ChartTestSupport.hpp"

#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

namespace lv {
namespace {

using namespace std::chrono_literals;

// Checks the hover code at three levels: static helpers called with literal inputs, a hover object
// fed pointer positions through a hand-made proxy, and a whole view that receives mouse and leave
// events. The hover tests take time from a ManualClock and run the throttle on a ManualKitTimer,
// so a test moves time forward itself instead of waiting. A model gets its inputs, then its range,
// then appear(), before rows or parsed candles are read from it. Tests of localised texts hold a
// ScopedIcuLocale for as long as they compare.
std::vector<ParsedChartCandle> parsedDays(int count) {
  std::vector<ParsedChartCandle> parsed;
  // The parsed date is dereferenced unchecked, so every date that risingDays yields has to parse.
  for (const auto &candle : testing::risingDays(count))
    parsed.push_back({candle, *CandlestickChartSeries::parseDate(candle.date)});
  return parsed;
}

TEST(CandlestickChartHover, SnapsToTheNearestCandleAndTiesGoEarlier) {
  const auto parsed = parsedDays(5);
  const double first = unixSeconds(parsed[0].date);
  struct Case {
    const char *description;
    double seconds;
    std::size_t index;
  };
  // Candle i lies i * 86400 seconds after the first. At 1.5 days both neighbours are 43200 seconds
  // away and the earlier one, 1, wins; one second later candle 2 is 43199 away and candle 1 is
  // 43201. Times outside the data clamp to the first or last index.
  const Case cases[] = {
      {"exactly between days 1 and 2", first + 1.5 * 86400, 1},
      {"just past the middle", first + 1.5 * 86400 + 1, 2},
      {"on a candle", first + 3 * 86400, 3},
      {"before the first", first - 10 * 86400, 0},
      {"after the last", first + 40 * 86400, 4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(CandlestickChartHover::nearestCandleIndex(parsed, c.seconds), c.index);
  }
  // Without candles there is no index to give, so the answer is empty and not 0.
  EXPECT_EQ(CandlestickChartHover::nearestCandleIndex({}, first), std::nullopt);
}

// A model of ten daily candles and a proxy of one pixel per hour across them.
struct HoverRig {
  HoverRig() : model(clock), timer(clock), hover(model, timer) {
    CandlestickChartInputs inputs;
    inputs.candles = testing::risingDays(10);
    model.setInputs(inputs);
    model.setRange(ChartTimeRange::all);
    model.appear();
    // front() needs at least one parsed candle, so the start is read only after the model has its
    // inputs. The proxy's time axis hangs on this value.
    start = unixSeconds(model.cachedParsed().front().date);
  }
  // Nine days are 216 hours, and the plot is 216 wide from x = 40, so a day takes 24 pixels: day 0
  // lies at 40 and day 9 at 256, the right edge.
  ChartProxy proxy() const { return ChartProxy(QRectF(40, 0, 216, 100), start, start + 9 * 86400, 0, 200, false); }
  // For example, day 2 gives x = 40 + 48 = 88. The y of 50 is half the plot's height, well inside
  // it.
  QPointF atDay(int day) const { return {40 + day * 24.0, 50}; }
  // Reduces the crosshair to its date, so a test can compare it with day() or with nullopt in one
  // expression.
  std::optional<Date> hovered() const {
    return hover.crosshair() ? std::optional<Date>(hover.crosshair()->date) : std::nullopt;
  }
  // The index is not checked: it has to be 0 to 9, as the rig holds ten candles.
  Date day(int index) const { return model.cachedParsed()[static_cast<std::size_t>(index)].date; }

  // Members are built in the order they are declared. The clock comes first because the model and
  // the timer take it, and the hover comes last because it takes both of those; moving one of them
  // would hand out an object that is not yet built.
  ManualClock clock{*parseIso8601("2025-06-15T12:00:00Z")};
  CandlestickChartModel model;
  ManualKitTimer timer;
  CandlestickChartHover hover;
  double start = 0;
};

TEST(CandlestickChartHover, ThrottlesToOneUpdatePer33MsWithATrailingOne) {
  HoverRig rig;
  rig.hover.updateCrosshair(rig.atDay(2), rig.proxy());
  EXPECT_EQ(rig.hovered(), rig.day(2)) << "the first move applies at once";
  EXPECT_DOUBLE_EQ(rig.hover.crosshair()->plotX, 40 + 2 * 24.0);

  // The second move comes 10 ms after the first update, so it has to wait. After 23 ms more, 33 in
  // all, day 2 still stands; the next millisecond, the 34th, brings day 3. The two checks pin the
  // delay from both sides.
  rig.timer.advance(10ms);
  rig.hover.updateCrosshair(rig.atDay(3), rig.proxy());
  EXPECT_EQ(rig.hovered(), rig.day(2));
  rig.timer.advance(23ms);
  EXPECT_EQ(rig.hovered(), rig.day(2));
  rig.timer.advance(1ms);
  EXPECT_EQ(rig.hovered(), rig.day(3)) << "applied 24 ms after the move";

  // More than 33 ms have now passed since day 3 was applied, so this move needs no timer.
  rig.timer.advance(40ms);
  rig.hover.updateCrosshair(rig.atDay(5), rig.proxy());
  EXPECT_EQ(rig.hovered(), rig.day(5)) << "40 ms after the last update applies at once";

  // Two moves fall within one throttle period, 5 and 10 ms after the last update. The later one
  // has to replace the waiting one, and 50 ms are enough for the trailing update to run.
  rig.timer.advance(5ms);
  rig.hover.updateCrosshair(rig.atDay(6), rig.proxy());
  rig.timer.advance(5ms);
  rig.hover.updateCrosshair(rig.atDay(7), rig.proxy());
  rig.timer.advance(50ms);
  EXPECT_EQ(rig.hovered(), rig.day(7)) << "the last move of a burst wins";

  rig.timer.advance(10ms);
  rig.hover.updateCrosshair(rig.atDay(8), rig.proxy());
  rig.hover.leave();
  EXPECT_EQ(rig.hovered(), std::nullopt) << "leaving clears at once";
  rig.timer.advance(100ms);
  EXPECT_EQ(rig.hovered(), std::nullopt) << "and the pending update stays dropped";

  rig.timer.advance(100ms);
  rig.hover.updateCrosshair(rig.atDay(4), rig.proxy());
  // The plot begins at x = 40, so x = 20 is over the value axis. Such a move neither clears the
  // crosshair nor queues an update, which is why time runs on for another 100 ms before the check.
  rig.hover.updateCrosshair(QPointF(20, 50), rig.proxy());
  rig.timer.advance(100ms);
  EXPECT_EQ(rig.hovered(), rig.day(4)) << "a move over the axis changes nothing";
}

// The offset is the crosshair's x plus 14, so 100 gives 114. It is held at least 200 short of the
// area's width: 590 + 14 = 604 becomes 600 - 200 = 400. The left margin of 8 wins over that limit:
// in an area 150 wide the limit would be -50, and the result is 8.
TEST(CandlestickChartHover, TooltipSitsRightOfTheCrosshairInsideTheArea) {
  EXPECT_EQ(CandlestickChartHover::tooltipXOffset(590, 600), 400);
  EXPECT_EQ(CandlestickChartHover::tooltipXOffset(100, 600), 114);
  EXPECT_EQ(CandlestickChartHover::tooltipXOffset(100, 150), 8);
  EXPECT_EQ(CandlestickChartHover::tooltipXOffset(-50, 600), 8);
}

TEST(CandlestickChartHover, RowsFollowTheScale) {
  testing::ScopedIcuLocale locale("en_US");
  struct Case {
    ChartScale scale;
    std::vector<double> firstCloses; // sets the baseline
    MarketCandle candle;
    std::vector<std::pair<QString, QString>> rows;
  };
  const MarketCandle up{"2024-01-03", 100, 106, 99, 105, 15'300, std::nullopt};
  // Change compares the candle's close with its own open, while From base and Indexed compare it
  // with the first close: 55 against 50 gives 110.00. Only the percent and indexed scales have
  // that extra row, so they show seven rows and the others six. The last case opens at 0, where a
  // change cannot be divided out, and expects +0.00%.
  const Case cases[] = {
      {ChartScale::percent, {100}, up,
       {{"Open", "$100.00"}, {"High", "$106.00"}, {"Low", "$99.00"}, {"Close", "$105.00"}, {"From base", "+5.00%"},
        {"Change", "+5.00%"}, {"Volume", "15.3K"}}},
      {ChartScale::indexed, {50}, {"2024-01-03", 50, 56, 49, 55, 999, std::nullopt},
       {{"Open", "$50.00"}, {"High", "$56.00"}, {"Low", "$49.00"}, {"Close", "$55.00"}, {"Indexed", "110.00"},
        {"Change", "+10.00%"}, {"Volume", "999"}}},
      {ChartScale::log, {100}, up,
       {{"Open", "$100.00"}, {"High", "$106.00"}, {"Low", "$99.00"}, {"Close", "$105.00"}, {"Change", "+5.00%"},
        {"Volume", "15.3K"}}},
      {ChartScale::linear, {100}, {"2024-01-03", 0, 2, 0, 1, 1'234'567, std::nullopt},
       {{"Open", "$0.00"}, {"High", "$2.00"}, {"Low", "$0.00"}, {"Close", "$1.00"}, {"Change", "+0.00%"},
        {"Volume", "1.23M"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(toRaw(c.scale));
    const ManualClock clock(*parseIso8601("2025-06-15T12:00:00Z"));
    CandlestickChartModel model(clock, c.scale);
    CandlestickChartInputs inputs;
    // The baseline close goes in first and the candle under test after it, because the first close
    // of the range is what the percent and indexed rows are measured from.
    inputs.candles = testing::dailyCloses(c.firstCloses);
    inputs.candles.push_back(c.candle);
    model.setInputs(inputs);
    model.setRange(ChartTimeRange::all);
    model.appear();
    const auto rows = CandlestickChartHover::tooltipRows(model, c.candle);
    // The loop indexes the expected rows by the actual count, so a wrong count has to end the test
    // here.
    ASSERT_EQ(rows.size(), c.rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].label(), c.rows[i].first);
      EXPECT_EQ(rows[i].value(), c.rows[i].second);
    }
  }

  // A second model checks colours, symbols and the subtitle. On the percent scale the rows are
  // Open, High, Low, Close, From base, Change and Volume, so index 3 is the close, 4 the base row,
  // 5 the change and 6 the volume.
  const ManualClock clock(*parseIso8601("2025-06-15T12:00:00Z"));
  CandlestickChartModel model(clock, ChartScale::percent);
  CandlestickChartInputs inputs;
  inputs.candles = {{"2024-01-02", 100, 100, 100, 100, 1, std::nullopt}, up};
  inputs.symbol = "AAPL";
  model.setInputs(inputs);
  model.setRange(ChartTimeRange::all);
  model.appear();
  const auto rows = CandlestickChartHover::tooltipRows(model, up);
  EXPECT_EQ(rows[3].color(), DataColor::positive());
  EXPECT_EQ(rows[3].systemImage(), QString("arrow.up.right"));
  EXPECT_EQ(rows[4].color(), DataColor::positive());
  EXPECT_EQ(rows[6].color(), DataColor::neutral());
  EXPECT_EQ(CandlestickChartHover::tooltipSubtitle(model), QString::fromUtf8("AAPL \u2014 daily \u00b7 Percent"));
  // The candle rises from 0 to 1, but a percentage of an open of zero does not exist. The colour
  // turns neutral, while the arrow still points up.
  const auto flat = CandlestickChartHover::tooltipRows(model, {"2024-01-03", 0, 1, 0, 1, 0, std::nullopt});
  EXPECT_EQ(flat[5].color(), DataColor::neutral()) << "an open of zero changes nothing";
  EXPECT_EQ(flat[5].systemImage(), QString("arrow.up.right"));
}

// The tooltip's volume is a shown number: its digits, grouping and separator are the user's.
TEST(CandlestickChartHover, VolumeTextsFollowTheUsersLocale) {
  struct Case {
    std::int64_t volume;
    const char *english;
    const char *german;
  };
  // Below 1,000 the number stands plain, negative ones included. From 1,000 it is counted in K
  // with one decimal, and from a million in M with two. The unit is chosen before rounding:
  // 999,999 is 999.999 thousand and shows as 1,000.0K, not as 1.00M. There is no larger unit, so
  // 2.5 billion reads 2,500.00M.
  const Case cases[] = {{999, "999", "999"},
                        {1'000, "1.0K", "1,0K"},
                        {15'300, "15.3K", "15,3K"},
                        {999'999, "1,000.0K", "1.000,0K"},
                        {1'234'567, "1.23M", "1,23M"},
                        {2'500'000'000, "2,500.00M", "2.500,00M"},
                        {-5, "-5", "-5"}};
  for (const auto &c : cases) {
    {
      // The block ends the English locale before the German one is set, so the two scopes never
      // overlap.
      testing::ScopedIcuLocale locale("en_US");
      EXPECT_EQ(CandlestickChartHover::formatVolume(c.volume), c.english) << c.volume;
    }
    testing::ScopedIcuLocale locale("de_DE");
    EXPECT_EQ(CandlestickChartHover::formatVolume(c.volume), c.german) << c.volume;
  }

  testing::ScopedIcuLocale locale("de_DE");
  FakeHttpClient http;
  ManualClock clock;
  NativeMarketDataService service(http, clock, clock.steady());
  // The service gets a recorded response for this path, so the volume formatted below comes
  // through the real parsing and not from a literal.
  http.route("/v8/finance/chart/", 200,
             FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/chart-api/tankful__yahoo_chart_gspc.json"));
  const auto candles = service.candles("^GSPC", "1d", 180).candles;
  // The bar is found by its volume, not its position. 6,055,670,000 / 1,000,000 = 6055.67, which
  // German writes as 6.055,67.
  const auto recorded = std::find_if(candles.begin(), candles.end(),
                                     [](const MarketCandle &candle) { return candle.volume == 6'055'670'000; });
  // The iterator is dereferenced next, so a missing bar has to stop the test.
  ASSERT_NE(recorded, candles.end());
  EXPECT_EQ(CandlestickChartHover::formatVolume(recorded->volume), "6.055,67M");
}

// The provider stamps a daily bar at its session's open: the title is the bar's day alone, in the
// order and digits of the reader's locale.
TEST(CandlestickChartHover, TheTitleIsTheBarsDayAsTheLocaleWritesIt) {
  struct Case {
    const char *locale;
    const char *stamp;
    const char *title;
  };
  // The last case guards the day boundary: at 21:00 UTC on 31 December, zones three or more hours
  // ahead are already in the new year, yet the title has to stay on the 31st.
  const Case cases[] = {{"en_US", "2025-08-04T13:30:00Z", "8/4/25"},
                        {"de_DE", "2025-08-04T13:30:00Z", "04.08.25"},
                        {"de_DE", "2025-12-31T21:00:00Z", "31.12.25"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.stamp);
    testing::ScopedIcuLocale locale(c.locale);
    EXPECT_EQ(CandlestickChartHover::tooltipTitle(*parseIso8601(c.stamp)).toStdString(), c.title);
  }
}

TEST(ChartTooltipView, CombinesTitleSubtitleAndRowsForAccessibility) {
  // The second row also carries an arrow's name, which must not turn up in the combined text.
  const std::vector<ChartTooltipRow> rows = {{"Open", "$10.00", AppPalette::ice},
                                             {"Close", "$11.00", DataColor::positive(), QString("arrow.up.right")}};
  EXPECT_EQ(ChartTooltipView::accessibilityCombined("2024-03-15", std::nullopt, rows),
            "2024-03-15. Open $10.00, Close $11.00");
  EXPECT_EQ(ChartTooltipView::accessibilityCombined("2024-03-15", QString("AAPL"), rows),
            "2024-03-15. AAPL. Open $10.00, Close $11.00");
  // An empty subtitle is not the same as none: it still adds its separator, hence the second full
  // stop, while nullopt leaves it out. The card below treats the empty one differently and gives
  // it no label.
  EXPECT_EQ(ChartTooltipView::accessibilityCombined("2024-03-15", QString(""), {}), "2024-03-15. . ");
  EXPECT_EQ(ChartTooltipView::accessibilityCombined("2024-03-15", std::nullopt, {}), "2024-03-15. ");

  ChartTooltipView empty("2024-03-15", QString(""), {});
  EXPECT_EQ(empty.findChild<QWidget *>("chart_tooltip_divider"), nullptr) << "no rows, no divider";
  // The one label left is the title's.
  EXPECT_EQ(empty.findChildren<QLabel *>().size(), 1) << "an empty subtitle shows no line";
  ChartTooltipView card("2024-03-15", QString("AAPL"), rows);
  EXPECT_NE(card.findChild<QWidget *>("chart_tooltip_divider"), nullptr);
  // A card that took mouse events would cut the canvas off from the pointer as soon as it lay
  // under it, and hovering would stop or flicker.
  EXPECT_TRUE(card.testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(card.accessibleName(), "2024-03-15. AAPL. Open $10.00, Close $11.00");
}

TEST(CandlestickChartView, HoveringTheRecordedChartShowsCrosshairAndTooltip) {
  testing::ScopedIcuLocale locale("en_US");
  ManualClock clock(*parseIso8601("2025-06-15T12:00:00Z"));
  ManualKitTimer timer(clock);
  CandlestickChartView view(clock, std::nullopt, nullptr, &timer);
  CandlestickChartInputs inputs;
  inputs.candles = testing::recordedAaplDailyCandles();
  inputs.symbol = "AAPL";
  view.setInputs(inputs);
  view.setRange(ChartTimeRange::all);
  // The size is set and the view shown before the frame is read, because the plot's place depends
  // on the canvas's size.
  view.resize(900, 460);
  view.show();
  const auto frame = view.canvas()->currentFrame();
  const QRectF plot = frame.proxy.plotFrame();
  const QPoint inside(static_cast<int>(plot.center().x()), static_cast<int>(plot.center().y()));
  QTest::mouseMove(view.canvas(), inside);
  // Both ASSERTs guard the dereferences that follow.
  ASSERT_TRUE(view.hover()->crosshair());
  ASSERT_NE(view.tooltip(), nullptr);
  // The text is only searched for its middle part, as the date before it and the price after it
  // depend on which recorded candle lies under the centre.
  EXPECT_TRUE(view.tooltip()->accessibleName().contains(" \u2014 daily \u00b7 Linear. Open $"));
  EXPECT_EQ(view.tooltip()->y(), 8);
  EXPECT_EQ(view.chartArea()->height(), 340) << "the card never changes the area";

  const auto lines = CandlestickChartHover::crosshairLines(view.model(), *view.hover()->crosshair(), frame.proxy);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines[0].second);

  // The event is sent straight to the canvas, and sendEvent handles it before it returns, so the
  // checks can follow at once.
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(view.canvas(), &leave);
  EXPECT_FALSE(view.hover()->crosshair());
  EXPECT_EQ(view.tooltip(), nullptr);
}

TEST(CandlestickChartView, TheTooltipFadesInAndOut) {
  // The fades checked below need motion switched on, whatever an earlier test chose.
  setReduceMotion(false);
  ManualClock clock(*parseIso8601("2025-06-15T12:00:00Z"));
  ManualKitTimer timer(clock);
  CandlestickChartView view(clock, std::nullopt, nullptr, &timer);
  CandlestickChartInputs inputs;
  inputs.candles = testing::recordedAaplDailyCandles();
  view.setInputs(inputs);
  view.setRange(ChartTimeRange::all);
  view.resize(900, 460);
  view.show();
  const QRectF plot = view.canvas()->currentFrame().proxy.plotFrame();
  const QPoint inside(static_cast<int>(plot.center().x()), static_cast<int>(plot.center().y()));
  // The pointer may already rest where an earlier test left it, and a move to the same place sends nothing.
  QTest::mouseMove(view.canvas(), inside - QPoint(40, 0));
  QTest::mouseMove(view.canvas(), inside);
  ASSERT_NE(view.tooltip(), nullptr);
  // Looks only at the card's direct children, so a fade belonging to a widget deeper inside is not
  // taken for the card's own.
  auto fadeOf = [](QWidget *card) { return card->findChild<WidgetFade *>(QString(), Qt::FindDirectChildrenOnly); };
  WidgetFade *fade = fadeOf(view.tooltip());
  ASSERT_NE(fade, nullptr);
  EXPECT_LT(fade->opacity(), 1) << "a new card fades in";
  // Setting the animation's time by hand puts the fade at its middle without waiting for it.
  fade->animation().setCurrentTime(fade->animation().duration() / 2);
  const qreal halfWay = fade->opacity();
  EXPECT_GT(halfWay, 0);

  // Moving on replaces the card without starting its fade again.
  QTest::mouseMove(view.canvas(), inside + QPoint(40, 0));
  // The move has put a new card in place of the first one, so the pointer held in fade may be
  // dangling. From here on the fade is looked up again through the current card.
  ASSERT_NE(view.tooltip(), nullptr);
  // The fade runs on Qt's own animation clock, which may move on a little while the events are handled.
  EXPECT_GE(fadeOf(view.tooltip())->opacity(), halfWay - 1e-9) << "the new card goes on from where the old one stood";
  fadeOf(view.tooltip())->animation().setCurrentTime(fadeOf(view.tooltip())->animation().duration());
  EXPECT_EQ(fadeOf(view.tooltip())->opacity(), 1);

  // The view forgets the card before the card is destroyed. A QPointer tells the two apart, as it
  // turns null only when the widget is deleted.
  QPointer<QWidget> leaving = view.tooltip();
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(view.canvas(), &leave);
  EXPECT_EQ(view.tooltip(), nullptr) << "no longer the chart's card";
  ASSERT_FALSE(leaving.isNull()) << "it fades out first";
  EXPECT_TRUE(leaving->isVisible());
  // Running the fade to its end lets the card ask for its deletion. That is a posted event, which
  // is delivered here by its type because no event loop runs in the test.
  fadeOf(leaving)->animation().setCurrentTime(fadeOf(leaving)->animation().duration());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(leaving.isNull());
}

} // namespace
} // namespace lv
