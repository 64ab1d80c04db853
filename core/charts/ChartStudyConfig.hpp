// The description of one chart study: its kind, parameters and formula, with validation and JSON.
#pragma once

#include "core/foundation/EnumText.hpp"
#include "core/foundation/JsonFwd.hpp"

#include <span>
#include <string>
#include <string_view>

namespace lv {

// JSON is the raw value (the case name); any other text, a title such as "SMA" included, fails.
enum class ChartStudyKind {
  sma,
  ema,
  vwap,
  bollinger,
  rsi,
  macd,
  atr,
  stochastic,
  adx,
  ichimoku,
  obv,
  volumeProfile,
  pivots,
  relativeReturn,
  beta,
  correlation,
  drawdown,
  custom
};

inline constexpr EnumCase<ChartStudyKind> kChartStudyKindCases[] = {
    {ChartStudyKind::sma, "sma"},
    {ChartStudyKind::ema, "ema"},
    {ChartStudyKind::vwap, "vwap"},
    {ChartStudyKind::bollinger, "bollinger"},
    {ChartStudyKind::rsi, "rsi"},
    {ChartStudyKind::macd, "macd"},
    {ChartStudyKind::atr, "atr"},
    {ChartStudyKind::stochastic, "stochastic"},
    {ChartStudyKind::adx, "adx"},
    {ChartStudyKind::ichimoku, "ichimoku"},
    {ChartStudyKind::obv, "obv"},
    {ChartStudyKind::volumeProfile, "volumeProfile"},
    {ChartStudyKind::pivots, "pivots"},
    {ChartStudyKind::relativeReturn, "relativeReturn"},
    {ChartStudyKind::beta, "beta"},
    {ChartStudyKind::correlation, "correlation"},
    {ChartStudyKind::drawdown, "drawdown"},
    {ChartStudyKind::custom, "custom"},
};
inline EnumCases<ChartStudyKind> enumCases(ChartStudyKind) { return kChartStudyKindCases; }

// The display title; series titles are built from it.
std::string_view title(ChartStudyKind kind);
// True for the studies drawn over the price pane: sma, ema, vwap, bollinger, ichimoku, pivots.
bool isOverlay(ChartStudyKind kind);
// The eighteen kinds in declaration order.
std::span<const ChartStudyKind> allChartStudyKinds();

inline constexpr std::string_view kDefaultStudyFormula = "score = (close - sma) / sma * 100";
// What validate() throws for a parameter out of bounds, inside NativeStrategyError::invalid.
inline constexpr std::string_view kInvalidStudyParametersMessage = "Invalid study parameters or schema.";
inline constexpr std::string_view kStudyFormulaTooLongMessage = "Formula exceeds the size limit.";
inline constexpr std::size_t kStudyFormulaByteLimit = 4096;

// JSON: exactly the ten field names, all required; decoding does not validate.
struct ChartStudyConfig {
  std::string id;
  int version = 1;
  ChartStudyKind kind = ChartStudyKind::sma;
  int period = 20;
  int secondary = 26;
  int smoothing = 9;
  double multiplier = 2;
  std::string formula = std::string(kDefaultStudyFormula);
  bool favorite = false;
  bool enabled = true;

  // Throws NativeStrategyError::invalid: kInvalidStudyParametersMessage when the version is not 1 or
  // a parameter is out of its inclusive bounds (every kind checks every parameter); for a custom study,
  // kStudyFormulaTooLongMessage past 4096 UTF-8 bytes, then the script parser's own error.
  void validate() const;

  bool operator==(const ChartStudyConfig &) const = default;
};

Json toJson(const ChartStudyConfig &value);
void fromJson(const JsonReader &reader, ChartStudyConfig &out);

} // namespace lv
