// The replay cut over each kind of chart object: live it keeps all, in replay nothing dated after
// the last shown bar, and an edit of what it shows keeps what it hides.
#include "core/charts/ChartReplayCut.hpp"

#include "core/charts/ChartReplay.hpp"
#include "tests/core/charts/ChartTestSupport.hpp"

#include <gtest/gtest.h>

namespace lv {
namespace {

using lv::testing::chartDayText;

// Checks what a replay cut shows of ten daily bars and of the objects drawn over them, next to a
// live cut made from an empty state. One test filters each kind of object by date; the other edits
// the filtered drawings and merges them back through withHidden. Bars and objects both take dates
// from chartDayText, so a cursor index and a day number mean the same day.
std::vector<MarketCandle> tenBars() {
  std::vector<MarketCandle> candles;
  for (int index = 0; index < 10; ++index)
    candles.push_back(lv::testing::closeCandle(chartDayText(index), 100 + index));
  return candles;
}

ChartDrawing drawingBetween(std::string id, int from, int to) {
  ChartDrawing drawing;
  drawing.id = std::move(id);
  drawing.start = {chartDayText(from), 100};
  drawing.end = {chartDayText(to), 110};
  return drawing;
}

TEST(ChartReplayCut, KeepsOnlyWhatTheShownBarsDate) {
  const std::vector<MarketCandle> candles = tenBars();
  const ChartReplayState replayAt3{.modeEnabled = true, .cursorIndex = 3};
  const ChartReplayCut live = ChartReplayCut::of({}, candles);
  const ChartReplayCut cut = ChartReplayCut::of(replayAt3, candles);
  EXPECT_TRUE(live.isLive());
  EXPECT_EQ(cut.through(), chartDayText(3));

  // Both ends must be readable and no later than day 3. "ends first" is hidden because its start,
  // day 8, counts too.
  const std::vector<ChartTrendLine> lines{
      {"early", "", chartDayText(0), 1, chartDayText(3), 2},
      {"reaches later", "", chartDayText(1), 1, chartDayText(9), 2},
      {"ends first", "", chartDayText(8), 1, chartDayText(2), 2},
      {"unreadable", "", "someday", 1, chartDayText(2), 2},
  };
  std::vector<std::string> kept;
  for (const ChartTrendLine &line : cut.trendLines(lines))
    kept.push_back(line.id);
  EXPECT_EQ(kept, std::vector<std::string>{"early"});
  EXPECT_EQ(live.trendLines(lines), lines);

  // A retracement without a date is kept, and one dated on the cursor's own day still shows.
  const std::vector<FibonacciRetracement> retracements{
      {"typed", "", 1, 2, std::nullopt},
      {"at the cursor", "", 1, 2, chartDayText(3)},
      {"later", "", 1, 2, chartDayText(4)},
  };
  kept.clear();
  for (const FibonacciRetracement &retracement : cut.retracements(retracements))
    kept.push_back(retracement.id);
  EXPECT_EQ(kept, (std::vector<std::string>{"typed", "at the cursor"}));

  const std::vector<double> levels{120, 110, 105, 101};
  // Origins are matched to levels by near equality: 105.00001 belongs to 105 and hides it with day
  // 6. 120 has no origin, so it stays.
  const std::vector<ChartLevelOrigin> origins{{110, chartDayText(9)}, {105.00001, chartDayText(6)}, {101, chartDayText(1)}};
  EXPECT_EQ(cut.levels(levels, origins), (std::vector<double>{120, 101})) << "a typed level and one read from an early bar";
  EXPECT_EQ(live.levels(levels, origins), levels);

  std::vector<MarketCandle> comparison = candles;
  // Days 0 to 3 are four bars; the unreadable one is dropped in replay, leaving three, but kept
  // live.
  comparison[2].date = "not a date";
  EXPECT_EQ(cut.candles(comparison).size(), 3u);
  EXPECT_EQ(live.candles(comparison).size(), 10u);
}

TEST(ChartReplayCut, AnEditOfTheShownDrawingsKeepsTheHiddenOnes) {
  const std::vector<MarketCandle> candles = tenBars();
  const ChartReplayCut cut = ChartReplayCut::of({.modeEnabled = true, .cursorIndex = 4}, candles);
  const std::vector<ChartDrawing> all{drawingBetween("a", 0, 2), drawingBetween("later", 1, 8), drawingBetween("b", 3, 4)};
  const std::vector<ChartDrawing> shown = cut.drawings(all);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].id, "a");
  EXPECT_EQ(shown[1].id, "b");

  // The edit renames b and deletes a by leaving it out.
  std::vector<ChartDrawing> edited{shown[1]};
  edited[0].label = "renamed";
  const std::vector<ChartDrawing> stored = cut.withHidden(all, edited);
  ASSERT_EQ(stored.size(), 2u) << "the deleted one goes, the hidden one stays";
  EXPECT_EQ(stored[0].label, "renamed");
  EXPECT_EQ(stored[1].id, "later");
  // A live cut hides nothing, so "later", missing from the edit, counts as deleted.
  EXPECT_EQ(ChartReplayCut::of({}, candles).withHidden(all, edited), edited);
}

} // namespace
} // namespace lv
