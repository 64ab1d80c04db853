// Render data, both thinning rules, the summaries and the shared hover date of the Macro screen.
#include "app/macro/ChartGroupProxy.hpp"
#include "app/macro/MacroRenderData.hpp"
#include "app/macro/SmallMultipleModel.hpp"
#include "tests/support/ScopedNumberLocales.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace lv {
namespace {

// Daily points from 2020-01-01 (day strings are valid for up to a few thousand points).
std::vector<MacroSeriesPoint> valuedPoints(std::size_t n) {
  // Each point's value is its own index, so after thinning or reordering a value tells which point
  // it was.
  std::vector<MacroSeriesPoint> points;
  const Date start = *parseDayGMT("2020-01-01");
  for (std::size_t i = 0; i < n; ++i)
    points.push_back({formatDayGMT(addCalendarDays(start, static_cast<int>(i), "UTC")), static_cast<double>(i)});
  return points;
}

// Only points and title vary between tests; the summaries quote the title and the unit "Percent"
// set here.
MacroSeries seriesOf(std::vector<MacroSeriesPoint> points, std::string title = "Federal Funds Effective Rate") {
  MacroSeries series;
  series.seriesId = "FEDFUNDS";
  series.title = std::move(title);
  series.units = "Percent";
  series.observations = std::move(points);
  return series;
}

TEST(MacroRenderData, KeepsValuedPointsAndListsTheNewestSix) {
  // The middle month has no value: it is dropped from the observations, and the newest point with
  // a value becomes the latest.
  const MacroRenderData gaps = macroRenderData(seriesOf({{"2024-01-01", 4.1}, {"2024-02-01", std::nullopt}, {"2024-03-01", 4.3}}));
  EXPECT_EQ(gaps.observations.size(), 2u);
  EXPECT_EQ(gaps.values, (std::vector<double>{4.1, 4.3}));
  ASSERT_TRUE(gaps.latest);
  EXPECT_EQ(gaps.latest->date, "2024-03-01");

  const MacroRenderData three = macroRenderData(seriesOf(valuedPoints(3)));
  ASSERT_EQ(three.recentObservations.size(), 3u);
  // The newest comes first: the values are 0, 1 and 2, and 2 leads. Fewer than six points are
  // listed as they are, without padding.
  EXPECT_EQ(three.recentObservations.front().value, 2.0);

  const MacroRenderData ten = macroRenderData(seriesOf(valuedPoints(10)));
  std::vector<double> recent;
  for (const MacroSeriesPoint &point : ten.recentObservations)
    recent.push_back(*point.value);
  EXPECT_EQ(recent, (std::vector<double>{9, 8, 7, 6, 5, 4}));

  const MacroRenderData none = macroRenderData(std::nullopt);
  EXPECT_TRUE(none.observations.empty() && none.chartObservations.empty() && none.recentObservations.empty());
  EXPECT_FALSE(none.latest);
  // A series holding nothing but absent values ends up as empty as no series at all.
  const MacroRenderData blank = macroRenderData(seriesOf({{"2024-01-01", std::nullopt}}));
  EXPECT_TRUE(blank.observations.empty());
  EXPECT_FALSE(blank.latest);
}

// Panels and details round the stride up; cards round it down. Both always keep the last point.
TEST(MacroThinning, PanelsRoundUpCardsRoundDown) {
  struct Case {
    std::size_t n;
    std::size_t panel;
    std::size_t card;
  };
  // Up to 600 points pass untouched; above that the stride is n / 300, rounded up or down. For
  // 1000 a panel steps by 4, taking 0 to 996 (250 points) and then the last, 251 in all; a card
  // steps by 3 and lands on 999 itself, 334 in all. 900 and 1200 divide evenly, so both rules
  // agree there.
  const Case cases[] = {{600, 600, 600}, {601, 201, 301}, {602, 202, 302}, {899, 301, 450},
                        {900, 301, 301}, {1000, 251, 334}, {1200, 301, 301}, {1201, 241, 301}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.n);
    const std::vector<MacroSeriesPoint> points = valuedPoints(c.n);
    const std::vector<MacroSeriesPoint> panel = downsampleMacroObservations(points, 300, 600);
    EXPECT_EQ(panel.size(), c.panel);
    EXPECT_EQ(panel.front(), points.front());
    EXPECT_EQ(panel.back(), points.back());
    const std::vector<MacroObs> parsed = parseMacroObservations(seriesOf(points));
    // Parsing may drop points with bad dates; a loss here would shift the card counts below, so it
    // is ruled out first.
    ASSERT_EQ(parsed.size(), c.n);
    const std::vector<MacroObs> card = downsampleSmallMultiple(parsed, 300, 600);
    EXPECT_EQ(card.size(), c.card);
    EXPECT_EQ(card.front(), parsed.front());
    EXPECT_EQ(card.back(), parsed.back());
  }
  const std::vector<MacroSeriesPoint> thousand = downsampleMacroObservations(valuedPoints(1000), 300, 600);
  // With a stride of 4 the last regular pick is 996, and 999 is added after it, so the final gap
  // is shorter than the others.
  EXPECT_EQ(*thousand[thousand.size() - 2].value, 996.0);
  EXPECT_EQ(*thousand.back().value, 999.0);
}

// A German user hears and reads Fmt's decimal comma, grouping and percent style, whatever the C
// library's locale; dates stay as the series gives them.
TEST(MacroSummary, FiguresInAGermanUsersLocale) {
  // Lives to the end of the test, and the two locales differ on purpose: output that followed the
  // C library's would show a decimal point.
  const test::ScopedNumberLocales german("C.UTF-8", "de_DE");
  // Without the German locale each figure below would fail for the wrong reason, so the test stops
  // here.
  ASSERT_TRUE(german.applied());
  const MacroSeries series = seriesOf({{"2023-01-01", 21562.2}, {"2024-01-01", 314.175}});
  EXPECT_EQ(seriesAccessibilitySummary(series, macroRenderData(series)),
            "Federal Funds Effective Rate: 2 observations from 2023-01-01 to 2024-01-01. Value moved down from "
            "21.560 to 314,2 Percent.");
  struct Case {
    const char *what;
    std::vector<MacroSeriesPoint> points;
    std::string unit;
    std::string expected;
  };
  // 5.33 / 5.2 is 1.025, a rise of 2,5 per cent. The percent sign follows a no-break space in this
  // locale, whereas a unit such as "B" is joined straight to the number.
  const Case cards[] = {
      {"rise in percent", {{"2024-01-01", 5.2}, {"2024-02-01", 5.33}}, "%",
       "Fed Funds Rate: 5,33\u00A0%, up 2,5\u00A0% over the visible period."},
      {"a grouped level", {{"2024-01-01", 21000.0}}, "B", "Fed Funds Rate: 21.000,00B, up 0,0\u00A0% over the visible period."},
  };
  for (const Case &c : cards) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(smallMultipleSummary("Fed Funds Rate", c.unit, parseMacroObservations(seriesOf(c.points))), c.expected);
  }
  EXPECT_EQ(macroValueText(4.33, 2, "%"), "4,33\u00A0%");
}

TEST(MacroSummary, SpokenSeriesAndCardSentences) {
  // Three points go in but the sentence counts two, since the absent one is no observation. Its
  // figures keep four significant digits: 21562.2 reads as 21,560 and 314.175 as 314.2.
  const MacroSeries series = seriesOf({{"2023-01-01", 21562.2}, {"2023-06-01", std::nullopt}, {"2024-01-01", 314.175}});
  EXPECT_EQ(seriesAccessibilitySummary(series, macroRenderData(series)),
            "Federal Funds Effective Rate: 2 observations from 2023-01-01 to 2024-01-01. Value moved down from "
            "21,560 to 314.2 Percent.");
  // Equal values are worded as "up": only a real fall says "down".
  const MacroSeries flat = seriesOf({{"2024-01-01", 4.33}, {"2024-02-01", 4.33}});
  EXPECT_EQ(seriesAccessibilitySummary(flat, macroRenderData(flat)),
            "Federal Funds Effective Rate: 2 observations from 2024-01-01 to 2024-02-01. Value moved up from 4.33 to "
            "4.33 Percent.");
  const MacroSeries empty = seriesOf({{"2024-01-01", std::nullopt}});
  EXPECT_EQ(seriesAccessibilitySummary(empty, macroRenderData(empty)), "Federal Funds Effective Rate — no data available");

  struct Case {
    const char *what;
    std::vector<MacroSeriesPoint> points;
    std::string unit;
    std::string expected;
  };
  // The date with slashes cannot be parsed, so its point is dropped like an absent one. A first
  // value of zero allows no percentage, and the sentence ends after the level. From 4.0 to 3.0 is
  // a quarter less, given as "down 25.0%" without a minus sign. A single point is compared with
  // itself, hence 0.0%.
  const std::vector<Case> cards = {
      {"no points", {}, "%", "Fed Funds Rate: no data"},
      {"absent and malformed skipped", {{"2024-01-01", std::nullopt}, {"2024/01/02", 3.0}}, "%", "Fed Funds Rate: no data"},
      {"first value zero", {{"2024-01-01", 0.0}, {"2024-02-01", 5.333}}, "%", "Fed Funds Rate: 5.33%"},
      {"rise", {{"2024-01-01", 5.2}, {"2024-02-01", 5.33}}, "%", "Fed Funds Rate: 5.33%, up 2.5% over the visible period."},
      {"fall, bare unit", {{"2024-01-01", 4.0}, {"2024-02-01", 3.0}}, "", "Fed Funds Rate: 3.00, down 25.0% over the visible period."},
      {"one point", {{"2024-01-01", 21000.0}}, "B", "Fed Funds Rate: 21,000.00B, up 0.0% over the visible period."},
  };
  for (const Case &c : cards) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(smallMultipleSummary("Fed Funds Rate", c.unit, parseMacroObservations(seriesOf(c.points))), c.expected);
  }
}

TEST(SmallMultipleHover, NearestObservationToTheSharedDate) {
  const std::vector<MacroObs> points =
      parseMacroObservations(seriesOf({{"2024-01-01", 1.0}, {"2024-01-03", 3.0}, {"2024-01-05", 5.0}}));
  const Date day = *parseDayGMT("2024-01-01");
  struct Case {
    const char *what;
    Date hover;
    double expected;
  };
  // The first two points are 48 hours apart. At 24 hours both are equally near and the earlier
  // wins; at 25 the second is 23 hours away and takes over. Dates outside the range go to the
  // nearest end.
  const Case cases[] = {
      {"before the first", day - std::chrono::hours(240), 1.0},
      {"after the last", day + std::chrono::hours(24 * 30), 5.0},
      {"halfway goes to the earlier", day + std::chrono::hours(24), 1.0},
      {"just past halfway", day + std::chrono::hours(25), 3.0},
      {"exact", day + std::chrono::hours(96), 5.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<MacroObs> nearest = nearestMacroObs(points, c.hover);
    ASSERT_TRUE(nearest);
    EXPECT_EQ(nearest->value, c.expected);
  }
  // No hover date, or no points, gives an empty result.
  EXPECT_FALSE(nearestMacroObs(points, std::nullopt));
  EXPECT_FALSE(nearestMacroObs({}, day));
  // There is no limit on distance: a lone point answers even 999 hours away.
  EXPECT_EQ(nearestMacroObs({points.front()}, day + std::chrono::hours(999))->value, 1.0);
}

TEST(SmallMultipleHover, ProxyEmitsOnlyOnARealChange) {
  ChartGroupProxy proxy;
  // Connected before the first setHover, so an early stray signal would be counted too.
  QSignalSpy spy(&proxy, &ChartGroupProxy::hoverChanged);
  const Date day = *parseDayGMT("2024-01-01");
  // A new proxy has no date, so clearing it changes nothing. Of the six calls only the first date,
  // the move by an hour and the first clearing after it count, which makes three.
  proxy.setHover(std::nullopt);
  proxy.setHover(day);
  proxy.setHover(day);
  proxy.setHover(day + std::chrono::hours(1));
  proxy.setHover(std::nullopt);
  proxy.setHover(std::nullopt);
  EXPECT_EQ(spy.count(), 3);
  EXPECT_FALSE(proxy.hoverDate());
}

} // namespace
} // namespace lv
