// Hand-made candles, drawings and research records for the Charts screen tests.
#pragma once

#include "core/charts/ChartDrawing.hpp"
#include "core/marketdata/MarketRecords.hpp"
#include "core/research/DecisionMemoryEntry.hpp"
#include "core/research/RecommendationRecords.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lv::testing {

// "yyyy-MM-dd" of the day `offset` days after 2024-01-01.
inline std::string screenDay(int offset) {
  using namespace std::chrono;
  // The sum is made on a count of days and then turned back into a date, so month ends and the
  // leap day come out right: offset 31 gives 2024-02-01 and offset 59 gives 2024-02-29.
  const year_month_day day{sys_days{year{2024} / January / 1} + days{offset}};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()));
  return text;
}

// `count` daily candles from 2024-01-01 whose close rises by `step` from `first`.
inline std::vector<MarketCandle> screenCandles(int count, double first = 100, double step = 1,
                                               std::int64_t volume = 1'500) {
  std::vector<MarketCandle> candles;
  for (int index = 0; index < count; ++index) {
    // Worked out from the index instead of by repeated adding, so rounding does not build up. With
    // the defaults, index 3 closes at 103, opens at 102.5 and ranges from 101 to 105.
    const double close = first + step * index;
    candles.push_back({screenDay(index), close - 0.5, close + 2, close - 2, close, volume, std::nullopt});
  }
  return candles;
}

// The anchors lie on the closes of the default `screenCandles`: day 1 closes at 101 and day 5 at
// 105.
inline ChartDrawing screenDrawing(std::string id, bool locked = false, std::string label = "line") {
  ChartDrawing drawing;
  drawing.id = std::move(id);
  drawing.start = {screenDay(1), 101};
  drawing.end = {screenDay(5), 105};
  drawing.label = std::move(label);
  drawing.color = "#f5b85b";
  drawing.locked = locked;
  return drawing;
}

// Fields not set here keep the record's defaults.
inline Recommendation screenRecommendation(std::string id, std::string ticker, RecommendationAction action,
                                           std::int64_t confidence, std::string reasoning = "Margins widen") {
  Recommendation rec;
  rec.id = std::move(id);
  rec.ticker = std::move(ticker);
  rec.action = action;
  rec.confidence = confidence;
  rec.reasoning = std::move(reasoning);
  return rec;
}

inline DecisionMemoryEntry screenDecision(std::string runID, std::string ticker, std::string action,
                                          std::int64_t confidence, std::string thesis, std::string decisionAt) {
  DecisionMemoryEntry entry;
  // Has to come before the moves below, which may leave the strings empty. "run", "AAPL" and
  // "2024-01-02" give "run-AAPL-2024-01-02".
  entry.id = runID + "-" + ticker + "-" + decisionAt;
  entry.runID = std::move(runID);
  entry.ticker = std::move(ticker);
  entry.action = std::move(action);
  entry.confidence = confidence;
  entry.thesis = std::move(thesis);
  entry.decisionAt = std::move(decisionAt);
  return entry;
}

} // namespace lv::testing
