// The chart window summary: its refusals, extremes and average volume.
#include "core/marketdata/ChartWindowMetrics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lv {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kMaxVolume = std::numeric_limits<std::int64_t>::max();

MarketCandle bar(const char *date, double close, double high, double low, std::int64_t volume = 100) {
  return {date, close, high, low, close, volume};
}

TEST(ChartWindowMetrics, SummarisesOrRefuses) {
  struct Case {
    const char *description;
    std::vector<MarketCandle> candles;
    std::optional<ChartWindowMetrics> expected;
  };
  const Case cases[] = {
      {"empty window", {}, std::nullopt},
      {"one candle", {bar("d1", 10, 11, 9)},
       ChartWindowMetrics{1, "d1", "d1", 0, (11.0 - 9) / 9 * 100, 11, 9, 100}},
      {"first close 0", {bar("d1", 0, 11, 9), bar("d2", 10, 11, 9)}, std::nullopt},
      {"first close negative", {bar("d1", -1, 11, 9), bar("d2", 10, 11, 9)}, std::nullopt},
      {"first close infinite", {bar("d1", kInf, 11, 9), bar("d2", 10, 11, 9)}, std::nullopt},
      {"first close NaN", {bar("d1", kNaN, 11, 9), bar("d2", 10, 11, 9)}, std::nullopt},
      {"tiny positive first close", {bar("d1", 1e-300, 11, 9)},
       ChartWindowMetrics{1, "d1", "d1", 0, (11.0 - 9) / 9 * 100, 11, 9, 100}},
      {"last close NaN", {bar("d1", 10, 11, 9), bar("d2", kNaN, 11, 9)}, std::nullopt},
      {"last close 0 is a full loss", {bar("d1", 10, 11, 9), bar("d2", 0, 11, 9)},
       ChartWindowMetrics{2, "d1", "d2", -100, (11.0 - 9) / 9 * 100, 11, 9, 100}},
      {"a low of 0 anywhere", {bar("d1", 10, 11, 9), bar("d2", 10, 11, 0)}, std::nullopt},
      {"every low NaN", {bar("d1", 10, 11, kNaN), bar("d2", 10, 11, kNaN)}, std::nullopt},
      {"every high NaN", {bar("d1", 10, kNaN, 9)}, std::nullopt},
      {"only one finite high", {bar("d1", 10, kNaN, 9), bar("d2", 12, 14, 8), bar("d3", 11, kNaN, 10)},
       ChartWindowMetrics{3, "d1", "d3", 10, (14.0 - 8) / 8 * 100, 14, 8, 100}},
      {"infinite high still counts for low and volume", {bar("d1", 10, 11, 9, 10), bar("d2", 10, kInf, 5, 20)},
       ChartWindowMetrics{2, "d1", "d2", 0, (11.0 - 5) / 5 * 100, 11, 5, 15}},
      {"volumes 1 and 2 round toward zero", {bar("d1", 10, 10, 10, 1), bar("d2", 10, 10, 10, 2)},
       ChartWindowMetrics{2, "d1", "d2", 0, 0, 10, 10, 1}},
      {"negative volume counts as 0", {bar("d1", 10, 10, 10, -5), bar("d2", 10, 10, 10, 5)},
       ChartWindowMetrics{2, "d1", "d2", 0, 0, 10, 10, 2}},
      {"volume sum beyond 64 bits", {bar("d1", 10, 10, 10, kMaxVolume), bar("d2", 10, 10, 10, kMaxVolume)},
       ChartWindowMetrics{2, "d1", "d2", 0, 0, 10, 10, kMaxVolume}},
      {"inconsistent bars give a negative range", {bar("d1", 10, 5, 20)},
       ChartWindowMetrics{1, "d1", "d1", 0, (5.0 - 20) / 20 * 100, 5, 20, 100}},
      {"dates are copied as they are", {bar("not a date", 10, 11, 9), bar("", 20, 21, 9)},
       ChartWindowMetrics{2, "not a date", "", 100, (21.0 - 9) / 9 * 100, 21, 9, 100}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(ChartWindowMetrics::make(c.candles), c.expected);
  }
}

} // namespace
} // namespace lv
