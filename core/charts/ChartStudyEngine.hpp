// The stateless study calculator: one configuration and candles in, lines, bins and notes out.
#pragma once

#include "core/charts/ChartStudyConfig.hpp"
#include "core/charts/ChartStudyResult.hpp"

#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

struct MarketCandle;

// One entry per bar; an absent entry is a bar where the value is undefined.
using ChartStudyValues = std::vector<std::optional<double>>;

// Pure functions over plain data; nothing is cached between calls. Every windowed value is summed
// afresh over its whole window, oldest first, so results match the written formulas to the last bit.
// Every list these functions return has as many entries as their input.
struct ChartStudyEngine {
  ChartStudyEngine() = delete;

  // Validates the configuration, then (for an enabled study) checks the candles and computes the
  // kind. Throws NativeStrategyError: the validation error; "Invalid or unordered observed candles.";
  // for the benchmark kinds "Invalid benchmark observations."; for a custom formula the script's
  // parse or evaluation error. Never returns part of a failed study.
  static ChartStudyResult calculate(const ChartStudyConfig &config, std::span<const MarketCandle> candles,
                                    std::span<const MarketCandle> benchmark);

  // The names a custom formula may read.
  static const std::set<std::string, std::less<>> &formulaInputs();

  static ChartStudyValues mean(std::span<const double> values, int length);
  static ChartStudyValues meanOptional(const ChartStudyValues &values, int length);
  static ChartStudyValues exponential(std::span<const double> values, int length);
  static ChartStudyValues wilder(std::span<const double> values, int length);
  // 100 − 100 / (G / L + 1) of Wilder-smoothed gains and losses; 50 when both are 0, 100 when only
  // losses are. The first value is at index `length`.
  static ChartStudyValues relativeStrength(std::span<const double> values, int length);
  // Seeded by the mean of the first `length` present values; a gap restarts the seeding.
  static ChartStudyValues smooth(const ChartStudyValues &values, int length, double alpha);
};

inline constexpr std::string_view kInvalidStudyCandlesMessage = "Invalid or unordered observed candles.";
inline constexpr std::string_view kInvalidBenchmarkMessage = "Invalid benchmark observations.";
inline constexpr std::string_view kInsufficientStudyDataNote =
    "Insufficient warm-up observations or undefined denominator; no placeholder series is plotted.";
inline constexpr std::string_view kIchimokuStudyNote =
    "Spans are shifted only onto observed bars. Future cloud and backward Chikou are omitted to preserve replay causality.";
inline constexpr std::string_view kPivotsStudyNote = "Pivots use the previous observed bar, not a consolidated previous session.";
inline constexpr std::string_view kVwapStudyNote =
    "VWAP resets each UTC date; daily bars are typical price, not an intraday execution VWAP.";
inline constexpr std::string_view kVolumeProfileStudyNote =
    "Approximation: each bar's volume is distributed uniformly over its high\u2013low range. This is not tick-level volume at price.";
inline constexpr std::string_view kNoAlignedBenchmarkNote =
    "No aligned benchmark observations; comparative study is unavailable.";

} // namespace lv
