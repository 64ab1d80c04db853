// The working state of one study calculation, shared by the engine's two source files.
#pragma once

#include "core/charts/ChartStudyEngine.hpp"
#include "core/marketdata/MarketRecords.hpp"
#include "core/strategy/NativeStrategyScript.hpp"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace lv {

// The candles (already checked), the shared lists every call computes, and the result so far.
struct ChartStudyFrame {
  const ChartStudyConfig &config;
  const NativeStrategyScript *script; // the parsed formula of a custom study, else null
  std::span<const MarketCandle> candles;
  std::vector<double> closes;
  ChartStudyValues sma;
  ChartStudyValues ema;
  std::vector<double> trueRange;
  ChartStudyValues atr;
  ChartStudyResult result;

  ChartStudyFrame(const ChartStudyConfig &studyConfig, const NativeStrategyScript *formula,
                  std::span<const MarketCandle> studyCandles);

  // Appends the present, finite entries as a series "<id>:<suffix>" titled "<kind title><suffix>";
  // a list without any such entry appends nothing.
  void emit(std::string_view suffix, const ChartStudyValues &values);
  // A series built directly: id without suffix, always appended.
  void appendDirect(std::string title, std::vector<ChartStudyPoint> points);
};

// What ChartStudyConfig::validate() checks, keeping the parsed formula of a custom study so that one
// calculation parses it once.
std::optional<NativeStrategyScript> validatedStudyFormula(const ChartStudyConfig &config);

// The kinds of the volume, benchmark and formula group. Each returns false when the engine's final
// insufficient-data check is to be skipped.
bool computeVwapStudy(ChartStudyFrame &frame);
bool computeObvStudy(ChartStudyFrame &frame);
bool computeVolumeProfileStudy(ChartStudyFrame &frame);
bool computeBenchmarkStudy(ChartStudyFrame &frame, std::span<const MarketCandle> benchmark);
bool computeCustomStudy(ChartStudyFrame &frame);

} // namespace lv
