// The Charts screen's values on hand-made stores: readout, badges, evidence, legend, recommendation
// tags and marker, study series and the drawings handed to the web chart.
#include "tests/app/chartworkspace/ChartScreenFixtures.hpp"

#include "app/chartworkspace/ChartViewValues.hpp"
#include "app/core/ChartStore.hpp"
#include "app/kit/AppTokens.hpp"
#include "core/charts/ChartStudyEngine.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "tests/support/ScopedNumberLocales.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace lv {
namespace {

using namespace lv::testing;

// Flattens tags to their texts in order, so one comparison catches a missing, extra or misplaced
// tag. Tints are not part of it and are checked separately.
QStringList textsOf(const std::vector<ChartTagSpec> &tags) {
  QStringList texts;
  for (const auto &tag : tags)
    texts.push_back(tag.text);
  return texts;
}

// Goes through Fmt::shortDate, so an expected text follows whatever locale the test runs in rather
// than one fixed spelling of the date.
QString shortDay(int offset) { return QString::fromStdString(Fmt::shortDate(screenDay(offset))); }

TEST(ChartViewValues, VolumesReadShortInBothForms) {
  struct Case {
    std::int64_t volume;
    const char *readout;
    const char *compact;
  };
  // The pair 999,949 and 999,999 guards the step from K to M. The first is 999.949 thousand and
  // reads 999.9K; the second would round to 1000.0K, so it has to move up to 1.0M. Zero and
  // negative volumes pass through unshortened.
  const Case cases[] = {
      {-5, "-5", "-5"},          {0, "0", "0"},
      {999, "999", "999"},       {1'000, "1000", "1.0K"},
      {1'500, "1500", "1.5K"},   {999'999, "999999", "1.0M"},
      {1'000'000, "1.00M", "1.0M"}, {1'234'567, "1.23M", "1.2M"},
      {2'345'678, "2.35M", "2.3M"},     {999'949, "999949", "999.9K"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.volume);
    EXPECT_EQ(barReadoutVolume(c.volume), QString::fromLatin1(c.readout));
    EXPECT_EQ(compactVolume(c.volume), QString::fromLatin1(c.compact));
  }
  // The bar's four prices all differ, so 1.25 in row 3 can only be the close. A readout that mixed
  // up two prices would fail here.
  const auto readout = barReadout({"2024-01-02", 1, 2.5, 0.5, 1.25, 1'000'000, std::nullopt});
  ASSERT_EQ(readout.size(), 5u);
  EXPECT_EQ(readout[0].first, "Open");
  EXPECT_EQ(readout[3].second, QString::fromStdString(Fmt::currency(1.25, 2)));
  EXPECT_EQ(readout[4], (std::pair<QString, QString>{"Volume", "1.00M"}));
}

TEST(ChartViewValues, BadgesFollowReplayScaleAndComparison) {
  struct Case {
    const char *description;
    std::function<void(ChartStore &)> setup;
    QStringList texts;
  };
  // Each setup runs on a store whose source is already Yahoo. The first case therefore shows that
  // a known source alone gives no badge; candles are needed too.
  const Case cases[] = {
      {"no candles, no badges", [](ChartStore &) {}, {}},
      {"live on a linear scale",
       [](ChartStore &c) { c.setChartData(screenCandles(730)); },
       {"SOURCE YAHOO", "SCALE LINEAR", "LAST BAR " + shortDay(729)}},
      {"replay at the twelfth of 730 candles",
       [](ChartStore &c) {
         c.setChartData(screenCandles(730));
         // The replay index counts from zero, so 11 reads as candle 12 of 730. LAST BAR then names
         // day 11, the last candle on display, not day 729, the last one loaded.
         c.startReplay(11);
       },
       {"REPLAY 12/730", "SOURCE YAHOO", "SCALE LINEAR", "LAST BAR " + shortDay(11)}},
      {"a comparison on the linear scale shows no overlay",
       [](ChartStore &c) {
         c.setChartData(screenCandles(40));
         c.benchmarkOverlay.set("spy");
         // The comparison candles are in the store here, so it is the linear scale alone that
         // keeps the OVERLAY badge away. The next case differs only in the scale.
         c.setComparisonData("spy", screenCandles(40, 50));
       },
       {"SOURCE YAHOO", "SCALE LINEAR", "LAST BAR " + shortDay(39)}},
      {"a comparison on the percent scale shows as stored",
       [](ChartStore &c) {
         c.setChartData(screenCandles(40));
         // The symbol is given in lower case on purpose of the check: the badge must read OVERLAY
         // spy, without upper-casing, although the source badge turns Yahoo into YAHOO.
         c.benchmarkOverlay.set("spy");
         c.setComparisonData("spy", screenCandles(40, 50));
         c.selectedChartScale.set(ChartScale::percent);
       },
       {"SOURCE YAHOO", "SCALE PERCENT", "OVERLAY spy", "LAST BAR " + shortDay(39)}},
      {"an indexed scale without comparison candles shows no overlay",
       [](ChartStore &c) {
         c.setChartData(screenCandles(40));
         c.selectedChartScale.set(ChartScale::indexed);
       },
       {"SOURCE YAHOO", "SCALE INDEXED", "LAST BAR " + shortDay(39)}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    // A new pair for each case keeps scale, overlay and replay state from carrying over. The
    // defaults are declared before the store built from them, so they are also destroyed after it.
    UserDefaults defaults;
    ChartStore chart(defaults);
    chart.chartDataSource.set("Yahoo");
    c.setup(chart);
    const auto badges = chartBadges(chart);
    EXPECT_EQ(textsOf(badges), c.texts);
    // Tints are looked up by text prefix because the number and position of the badges change from
    // case to case. SOURCE and OVERLAY tints are not asserted.
    for (const auto &badge : badges) {
      if (badge.text.startsWith("LAST BAR")) {
        EXPECT_EQ(badge.tint, AppPalette::success);
      }
      if (badge.text.startsWith("REPLAY") || badge.text.startsWith("SCALE")) {
        EXPECT_EQ(badge.tint, AppPalette::ember);
      }
    }
  }
}

// The return compares the last close with the first, and the range is high minus low as a
// percentage of the low. For the falling window the closes go from 100 to 80, giving -20.00%, and
// the range is 24 / 78, giving 30.77%.
TEST(ChartViewValues, EvidenceTilesNeedAMeasurableWindow) {
  struct Case {
    const char *description;
    std::vector<MarketCandle> candles;
    std::vector<QString> values; // empty: no strip
    // Read only for cases that have tiles; the loop moves on before this check when the strip is
    // empty.
    QColor returnTint;
  };
  std::vector<MarketCandle> zeroFirst = screenCandles(5);
  // The first close is the divisor of the return. With zero there, no return can be stated, and
  // the whole strip is left out instead of just that tile.
  zeroFirst.front().close = 0;
  std::vector<MarketCandle> infiniteRange = screenCandles(2);
  // Together with the tiny low below, this makes the range overflow: 1e308 divided by 1e-308 is
  // far beyond what a double can hold, so the result is infinite.
  infiniteRange[1].high = 1e308;
  infiniteRange[0].low = 1e-308;
  const QString sameDay = shortDay(0) + " \u2192 " + shortDay(0);
  // With one candle the window starts and ends on the same day and the return is exactly zero.
  // Zero is shown with a plus sign and the success tint, so only a real loss takes the danger
  // tint.
  const Case cases[] = {
      {"no candles", {}, {}, {}},
      {"a first close of zero", zeroFirst, {}, {}},
      {"one candle",
       screenCandles(1),
       {sameDay, "+0.00%", QString::fromStdString(Fmt::decimal(400.0 / 98.0, 2)) + "%", QString::fromStdString(Fmt::currency(102, 2)),
        QString::fromStdString(Fmt::currency(98, 2)), "1", "1.5K"},
       AppPalette::success},
      {"a falling window",
       screenCandles(3, 100, -10, 999),
       {shortDay(0) + " \u2192 " + shortDay(2), "-20.00%", QString::fromStdString(Fmt::decimal(2400.0 / 78.0, 2)) + "%",
        QString::fromStdString(Fmt::currency(102, 2)), QString::fromStdString(Fmt::currency(78, 2)), "3", "999"},
       AppPalette::danger},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const auto tiles = chartEvidenceTiles(c.candles);
    // Must stop the test on a mismatch, because the loop below uses the tile's index to read the
    // expected values.
    ASSERT_EQ(tiles.size(), c.values.size());
    if (tiles.empty())
      continue;
    const QStringList labels{"Window", "Return", "Range", "High", "Low", "Bars", "Avg volume"};
    for (std::size_t index = 0; index < tiles.size(); ++index) {
      EXPECT_EQ(tiles[index].label, labels[static_cast<qsizetype>(index)]);
      EXPECT_EQ(tiles[index].value, c.values[index]) << tiles[index].label.toStdString();
    }
    EXPECT_EQ(tiles[1].tint, c.returnTint);
  }
  const auto unbounded = chartEvidenceTiles(infiniteRange);
  // A range that is not finite costs only its own value: all seven tiles remain and the Range tile
  // shows a dash. A zero first close, by contrast, removes the strip.
  ASSERT_EQ(unbounded.size(), 7u);
  EXPECT_EQ(unbounded[2].value, "\u2014") << "a range that is not finite";
}

// A German user reads the tiles and the bar readout with Fmt's decimal comma and percent style,
// whatever the C library's locale.
TEST(ChartViewValues, EvidenceTilesAndReadoutInTheUsersLocale) {
  // The two locales disagree on the decimal sign, a point in C.UTF-8 and a comma in de_DE. A tile
  // that took its digits from the C library would read 30.77 and fail.
  const test::ScopedNumberLocales german("C.UTF-8", "de_DE");
  ASSERT_TRUE(german.applied());
  const auto tiles = chartEvidenceTiles(screenCandles(3, 100, -10, 58'200'000));
  ASSERT_EQ(tiles.size(), 7u);
  const std::pair<const char *, std::string> expected[] = {
      {"Return", "-20,00\u00A0%"},
      {"Range", "30,77\u00A0%"},
      {"High", Fmt::currency(102, 2, "de_DE")},
      {"Avg volume", "58,2M"},
  };
  for (const auto &[label, value] : expected) {
    // Looks tiles up by label because only four of the seven are compared. The assertion after it
    // has to come before the iterator is dereferenced.
    const auto tile = std::find_if(tiles.begin(), tiles.end(), [&](const ChartEvidenceTile &t) { return t.label == label; });
    ASSERT_NE(tile, tiles.end()) << label;
    EXPECT_EQ(tile->value, QString::fromStdString(value)) << label;
  }
  EXPECT_EQ(compactVolume(1'500), "1,5K");
  const auto readout = barReadout({"2024-01-02", 1, 2.5, 0.5, 1.25, 1'234'567, std::nullopt});
  ASSERT_EQ(readout.size(), 5u);
  EXPECT_EQ(readout[3].second, QString::fromStdString(Fmt::currency(1.25, 2, "de_DE")));
  EXPECT_EQ(readout[4].second, "1,23M");
}

TEST(ChartViewValues, LegendNamesEachIndicatorUpperCased) {
  EXPECT_TRUE(indicatorLegend({}).isEmpty());
  EXPECT_EQ(indicatorLegend({ChartIndicator::sma20, ChartIndicator::ema20, ChartIndicator::bollinger}),
            (QStringList{"SMA 20", "EMA 20", "BOLLINGER"}));
}

// Tags start with the benchmark and then take the first three recommendations whose ticker matches
// exactly. For AAPL, r2 drops out for its lower-case ticker, r1, r3 and r4 fill the three places,
// and r5 and r6 are cut off.
TEST(ChartViewValues, RecommendationTagsShowTheBenchAndThreeOfTheTicker) {
  const std::vector<Recommendation> five{
      screenRecommendation("r1", "AAPL", RecommendationAction::buy, 72),
      screenRecommendation("r2", "aapl", RecommendationAction::sell, 10),
      screenRecommendation("r3", "AAPL", RecommendationAction::none, 0),
      screenRecommendation("r4", "AAPL", RecommendationAction::cover, 55),
      screenRecommendation("r5", "AAPL", RecommendationAction::short_, 61),
      screenRecommendation("r6", "AAPL", RecommendationAction::hold, 40),
  };
  const auto tags = recommendationContextTags("AAPL", "SPY", five);
  EXPECT_EQ(textsOf(tags), (QStringList{"BENCH SPY", "BUY 72%", "NONE 0%", "COVER 55%"}));
  ASSERT_EQ(tags.size(), 4u);
  EXPECT_EQ(tags[0].tint, AppPalette::ocean);
  EXPECT_EQ(tags[1].tint, AppPalette::success);
  EXPECT_EQ(tags[2].tint, AppPalette::ember);
  EXPECT_EQ(tags[3].tint, AppPalette::success);
  // A ticker without recommendations still gets its benchmark tag, so the list is not empty.
  EXPECT_EQ(textsOf(recommendationContextTags("MSFT", "QQQ", five)), (QStringList{"BENCH QQQ"}));
  // Index 4 is r5, which the limit of three cut off above. On its own it appears, and the action
  // short_ must read SHORT without the underscore.
  EXPECT_EQ(textsOf(recommendationContextTags("AAPL", "SPY", {{five[4]}})), (QStringList{"BENCH SPY", "SHORT 61%"}));
}

// A decision links only if run, ticker, confidence and thesis agree exactly and the action agrees
// apart from letter case. Most cases change one of these from a matching pair, so a failure points
// at the rule that broke.
TEST(ChartViewValues, TheMarkerLinksTheRunsFirstRecommendationToItsDecision) {
  const Recommendation buy = screenRecommendation("rec-1", "AAPL", RecommendationAction::buy, 72);
  // In the case with two recommendations, this one's matching decision comes first in the decision
  // list. The marker must still be rec-1, which shows that the order of recommendations decides,
  // not that of decisions.
  const Recommendation second = screenRecommendation("rec-2", "AAPL", RecommendationAction::sell, 30, "Other");
  const auto decision = [](std::string action, std::int64_t confidence, std::string thesis, std::string at,
                           std::string run = "run-1", std::string ticker = "AAPL") {
    return screenDecision(std::move(run), std::move(ticker), std::move(action), confidence, std::move(thesis), std::move(at));
  };
  struct Case {
    const char *description;
    std::optional<std::string> runID;
    std::vector<Recommendation> recommendations;
    std::vector<DecisionMemoryEntry> decisions;
    // Empty means that no marker is expected; the decision date is then not compared.
    std::optional<std::string> linkedID;
    std::string decisionDate;
  };
  // The date must be a full timestamp with a zone, and it is handed on as written, offset
  // included. A bare date ends the search at the first matching decision, even when a later match
  // has a usable timestamp.
  const Case cases[] = {
      {"no run selected", std::nullopt, {buy}, {decision("buy", 72, "Margins widen", "2024-05-01T13:30:00Z")}, {}, ""},
      {"an upper-case action links", "run-1", {buy}, {decision("BUY", 72, "Margins widen", "2024-05-01T13:30:00Z")},
       "rec-1", "2024-05-01T13:30:00Z"},
      {"the first of two recommendations is linked", "run-1", {buy, second},
       {decision("sell", 30, "Other", "2024-05-02T10:00:00Z"), decision("buy", 72, "Margins widen", "2024-05-01T13:30:00+02:00")},
       "rec-1", "2024-05-01T13:30:00+02:00"},
      {"a lower-case ticker is another ticker", "run-1",
       {screenRecommendation("rec-3", "aapl", RecommendationAction::buy, 72)},
       {decision("buy", 72, "Margins widen", "2024-05-01T13:30:00Z", "run-1", "aapl")}, {}, ""},
      {"another confidence", "run-1", {buy}, {decision("buy", 71, "Margins widen", "2024-05-01T13:30:00Z")}, {}, ""},
      {"a thesis one character off", "run-1", {buy}, {decision("buy", 72, "Margins widen.", "2024-05-01T13:30:00Z")}, {}, ""},
      {"another run's decision", "run-1", {buy},
       {decision("buy", 72, "Margins widen", "2024-05-01T13:30:00Z", "run-2")}, {}, ""},
      {"a bare date stops the search", "run-1", {buy},
       {decision("buy", 72, "Margins widen", "2024-05-01"), decision("buy", 72, "Margins widen", "2024-05-01T13:30:00Z")},
       {}, ""},
      {"fractional seconds are not the default form", "run-1", {buy},
       {decision("buy", 72, "Margins widen", "2024-05-01T13:30:00.250Z")}, {}, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const auto marker = linkedRecommendationMarker("AAPL", c.runID, c.recommendations, c.decisions);
    // Presence has to agree before anything else, since the lines after the check dereference both
    // the marker and the expected id.
    ASSERT_EQ(marker.has_value(), c.linkedID.has_value());
    if (!marker)
      continue;
    EXPECT_EQ(marker->recommendation.id, *c.linkedID);
    EXPECT_EQ(marker->decisionDate, c.decisionDate);
  }
}

// Sets only the fields these tests depend on; the others keep the defaults of ChartStudyConfig.
ChartStudyConfig screenStudy(std::string id, ChartStudyKind kind, int period, bool enabled = true) {
  ChartStudyConfig study;
  study.id = std::move(id);
  study.kind = kind;
  study.period = period;
  study.enabled = enabled;
  return study;
}

// The market access message is appended, after a space, only when both statuses are errors and the
// chart message does not already contain it. Without a chart error the text falls back to the
// plain "No chart candles" form, even if market access is down.
TEST(ChartViewValues, AFailedLoadWhileMarketAccessIsDownSaysWhy) {
  const std::string offline = "Charts are unavailable until market access is ready.";
  const std::string cause = "Native market access unavailable: Could not connect to the server.";
  struct Case {
    const char *description;
    DiagnosticStatus chartStatus;
    DiagnosticStatus marketAccess;
    QString title;
    QString message;
  } cases[] = {
      {"offline: the cause follows", {DiagnosticSeverity::error, offline}, {DiagnosticSeverity::error, cause},
       "Chart data failed", QString::fromStdString(offline + " " + cause)},
      {"a load failure with market access ready", {DiagnosticSeverity::error, "Unable to load chart data: x"},
       {DiagnosticSeverity::success, "Native workspace ready"}, "Chart data failed", "Unable to load chart data: x"},
      {"the cause already in the message", {DiagnosticSeverity::error, "Unable to load chart data: " + cause},
       {DiagnosticSeverity::error, cause}, "Chart data failed", QString::fromStdString("Unable to load chart data: " + cause)},
      {"no failure: no candles", {DiagnosticSeverity::info, "Loading"}, {DiagnosticSeverity::error, cause},
       "No chart candles",
       "No OHLCV data is available for AAPL at 1d. Lumbrevault will not draw sample market data."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    UserDefaults defaults;
    ChartStore chart(defaults);
    // Ticker and interval are set because the "no candles" message names them, as in "AAPL at 1d".
    chart.selectedChartTicker.set("AAPL");
    chart.selectedChartInterval.set("1d");
    chart.chartDataStatus.set(c.chartStatus);
    const ChartEmptyContent content = chartEmptyContent(chart, c.marketAccess);
    EXPECT_EQ(content.title, c.title);
    EXPECT_EQ(content.message, c.message);
  }
}

TEST(ChartViewValues, StudySeriesSkipFailingAndDisabledStudies) {
  UserDefaults defaults;
  ChartStore chart(defaults);
  chart.setChartData(screenCandles(60));
  // An average over period 1 is the study that fails. It stands first, so the test also shows that
  // one failure does not stop the studies after it.
  chart.selectedStudies.set({screenStudy("broken", ChartStudyKind::sma, 1), screenStudy("sma", ChartStudyKind::sma, 10),
                             screenStudy("hidden", ChartStudyKind::ema, 10, false),
                             screenStudy("ema", ChartStudyKind::ema, 5)});
  const auto series = studySeries(chart);
  ASSERT_EQ(series.size(), 2u);
  // Computes the expected points from the same displayed candles when called, so the test compares
  // studySeries with the engine itself and needs no numbers written out.
  const auto alone = [&](const ChartStudyConfig &study) {
    return ChartStudyEngine::calculate(study, chart.displayedChartCandles(), chart.displayedComparisonCandles()).series;
  };
  // Positions 1 and 3 are the surviving studies, since 0 fails and 2 is disabled. The series keep
  // the order of the selection.
  EXPECT_EQ(series[0].points, alone(chart.selectedStudies()[1]).front().points);
  EXPECT_EQ(series[1].points, alone(chart.selectedStudies()[3]).front().points);

  // Replay at index 20 leaves 21 candles on display, still enough for a 10-period average, so both
  // series survive and only their end moves.
  chart.startReplay(20);
  const auto replayed = studySeries(chart);
  ASSERT_EQ(replayed.size(), 2u);
  EXPECT_EQ(replayed[0].points.back().date, screenDay(20)) << "the studies stop at the replay cursor";
}

// A drawing is left out if it is hidden, belongs to another symbol or lies beyond the replay
// cursor. The cursor at day 10 therefore removes the drawing on days 20 to 25 until replay returns
// to live.
TEST(ChartViewValues, RenderableDrawingsFollowTheTickerAndTheReplayCursor) {
  UserDefaults defaults;
  ChartStore chart(defaults);
  chart.setChartData(screenCandles(30));
  ChartDrawing early = screenDrawing("early");
  ChartDrawing late = screenDrawing("late");
  late.start.date = screenDay(20);
  late.end.date = screenDay(25);
  ChartDrawing other = screenDrawing("other");
  other.symbol = "MSFT";
  ChartDrawing hidden = screenDrawing("hidden");
  hidden.isVisible = false;
  chart.interactiveDrawings.set({early, late, other, hidden});
  // Asks the store anew on every call, so the same helper shows the list before, during and after
  // replay.
  const auto ids = [&] {
    std::vector<std::string> found;
    for (const auto &drawing : renderableChartDrawings(chart))
      found.push_back(drawing.id);
    return found;
  };
  EXPECT_EQ(ids(), (std::vector<std::string>{"early", "late"}));
  chart.startReplay(10);
  EXPECT_EQ(ids(), (std::vector<std::string>{"early"}));
  chart.returnReplayToLive();
  EXPECT_EQ(ids(), (std::vector<std::string>{"early", "late"}));
  EXPECT_EQ(chart.interactiveDrawings().size(), 4u) << "the store's list is left alone";
}

} // namespace
} // namespace lv
